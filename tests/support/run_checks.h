// A host that drives one run through the exported entry points and checks,
// after every call, what a host must be able to rely on:
//   - the engine wrote nothing outside the work array (canary words around it),
//   - every guard word of the work array still holds 123456789 (the ten words
//     after every block and the final ten words; the positions follow from the
//     sizes, with the blocks laid out one after another from word 1),
//   - a proposed design is finite and inside its bounds, a failed analysis is
//     answered with the midpoint back to the previous design, a final status
//     leaves x alone, the run ends by the design limit, and it ends with
//     status 5 exactly when ndv^2 + 10 analyses in a row have failed.
// Used by the fuzz target, the stress campaign and the concurrency test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "saopt.h"

namespace saopt::reliability {

// One instance's three entry points, typed as the header declares them.
struct EntryPoints {
  decltype(&SV_ask_num_bytes_to_alloc) ask;
  decltype(&SV_init_routine) init;
  decltype(&SV_do_optimization) step;
  const char* name;
};

inline const EntryPoints kPrimary{&SV_ask_num_bytes_to_alloc, &SV_init_routine, &SV_do_optimization,
                                  "primary"};
inline const EntryPoints kSecondary{&SV_ask_num_bytes_to_alloc_sub, &SV_init_routine_sub,
                                    &SV_do_optimization_sub, "secondary"};

inline constexpr int kGuardValue = 123456789;
inline constexpr int kGuardWords = 10;
inline constexpr int kCanaryWords = 16;
inline constexpr int kCanaryValue = 0x5a5a1234;
inline constexpr int kStatusTooManyFailures = 5;

// What the host describes to the engine: the run parameters and the problem.
struct Problem {
  int ndv = 1, ncon = 0, nsys = 0, maxdes = 10;
  double maxviol = 0.01, relconv = 1e-3, absconv = 1e-3, initstep = 0.0;
  int isense = 0, iprint = 0;
  std::vector<double> x0, xlow, xupp, bound, target;
  std::vector<int> ctype;
  int nresp() const { return ncon + nsys + 1; }
};

inline int round_up_even(int v) { return v % 2 != 0 ? v + 1 : v; }

// The next number of the SplitMix64 sequence of state s: reproducible
// problems from a seed.
inline std::uint64_t splitmix(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Word numbers (1-based) that hold the guard value after initialisation of a
// fresh work array of lenwork words; empty when the blocks do not fit.
inline std::vector<int> guard_positions(int ndv, int ncon, int nsys, int maxdes, int lenwork) {
  const int nresp = ncon + nsys + 1;
  const int ncon1 = std::max(ncon, 1);
  const int ncoeff = ndv + ndv * (ndv + 1) / 2 + 1;
  const int n1 = ndv + 2, n2 = ncon1 + 2 * ndv, n3 = n2 + 1, n4 = std::max(n3, ndv), n5 = 2 * n4;
  const int lenwk = n1 + 2 * ndv + n1 * n3 + 2 * n2 + n3 * n3 + n4;
  const int leniwk = 2 * round_up_even(n2) + round_up_even(n5);
  struct Block {
    bool integers;
    int count;
  };
  const Block blocks[] = {
      {false, ndv * maxdes},
      {true, leniwk},
      {false, ncon1 + 2 * ndv},
      {false, lenwk},
      {false, 2 * maxdes},
      {true, ncoeff},
      {false, maxdes},
      {false, maxdes * nresp},
      {false, ndv},
      {false, ndv},
      {false, ncoeff * ncoeff},
      {false, ncoeff * nresp * 2},
      {false, nresp * 2},
      {true, 2 * ndv},
      {false, 2 * ndv},
      {true, nresp},
      {false, ndv},
      {false, (ndv + 1) * (ndv * ndv + 10)},
  };
  std::vector<int> words;
  long long start = 1;
  for (const Block& b : blocks) {
    const int w = b.integers ? b.count : 2 * b.count;
    const int s = round_up_even(w) + kGuardWords;
    if (b.integers && b.count % 2 != 0) words.push_back(int(start + s - kGuardWords - 1));
    for (int k = 0; k < kGuardWords; ++k) words.push_back(int(start + s - kGuardWords + k));
    start += s;
  }
  if (start - 1 > (long long)lenwork - kGuardWords) return {};
  for (int k = 0; k < kGuardWords; ++k) words.push_back(lenwork - kGuardWords + 1 + k);
  return words;
}

// A real as text that shows every bit of it.
inline std::string exact(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

inline bool finite_all(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}

// Checks the memory a host laid out as kCanaryWords canaries, the lenwork
// words of the work array and kCanaryWords canaries: "" when the canaries and
// the guard words (1-based positions in the work array) are intact.
inline std::string check_work_memory(const int* mem, int lenwork, const std::vector<int>& guards,
                                     const std::string& at) {
  for (int k = 0; k < kCanaryWords; ++k) {
    if (mem[k] != kCanaryValue)
      return at + ": word " + std::to_string(k - kCanaryWords + 1) +
             " before the work array written";
    if (mem[kCanaryWords + lenwork + k] != kCanaryValue)
      return at + ": word " + std::to_string(lenwork + k + 1) + " after the work array written";
  }
  for (const int w : guards)
    if (mem[kCanaryWords + w - 1] != kGuardValue)
      return at + ": guard word " + std::to_string(w) + " of " + std::to_string(lenwork) +
             " overwritten";
  return {};
}

// One run on one instance. Every method returns "" when all checks hold, else
// a description of the first violation.
class HostRun {
 public:
  HostRun(const EntryPoints& ep, const Problem& p) : ep_(ep), p_(p) {}

  // Size query, allocation of nbytes/4 + extra_words words, initialisation.
  std::string start(int extra_words = 0, int nrst = 0, std::vector<double> xrst = {},
                    std::vector<double> rrst = {}) {
    double maxviol = p_.maxviol, relconv = p_.relconv, absconv = p_.absconv, initstep = p_.initstep;
    int maxdes = p_.maxdes, ndv = p_.ndv, ncon = p_.ncon, nsys = p_.nsys, nbytes = -1;
    ep_.ask(&maxviol, &relconv, &absconv, &initstep, &maxdes, &ndv, &ncon, &nsys, &nbytes);
    if (nbytes <= 0) return "size query returned " + std::to_string(nbytes) + " bytes";
    lenwork_ = nbytes / 4 + extra_words;
    guards_ = guard_positions(p_.ndv, p_.ncon, p_.nsys, p_.maxdes, lenwork_);
    if (guards_.empty()) return "the blocks of the run do not fit in nbytes/4 words";
    const std::size_t words = std::size_t(lenwork_) + 2 * kCanaryWords;
    if (external_ == nullptr) {
      mem_.assign(words, 0);
      base_ = mem_.data();
    } else if (external_words_ < words) {
      return "the host's memory holds " + std::to_string(external_words_) + " words, not " +
             std::to_string(words);
    } else {
      base_ = external_;
    }
    std::fill(base_, base_ + words, kCanaryValue);
    // Host memory as a host leaves it: anything but guard values.
    for (int i = 0; i < lenwork_; ++i) base_[kCanaryWords + i] = int(0x6b8b4567u * unsigned(i + 1));

    x_ = p_.x0;
    xlow_ = p_.xlow;
    xupp_ = p_.xupp;
    bound_ = p_.bound;
    target_ = p_.target;
    ctype_ = p_.ctype;
    // Arrays the host passes are never empty, so that every pointer is valid.
    bound_.resize(std::max<std::size_t>(bound_.size(), 1), 0.0);
    target_.resize(std::max<std::size_t>(target_.size(), 1), 0.0);
    if (xrst.empty()) xrst.assign(1, 0.0);
    if (rrst.empty()) rrst.assign(1, 0.0);
    const std::vector<double> x_before = x_;
    int isense = p_.isense, nrst_io = nrst;
    ep_.init(work(), &lenwork_, &isense, x_.data(), xlow_.data(), xupp_.data(), bound_.data(),
             ctype_.data(), target_.data(), xrst.data(), rrst.data(), &ndv, &ncon, &nsys, &nrst_io);
    if (std::string e = check_memory("initialisation"); !e.empty()) return e;
    if (nrst_io != 0) return "initialisation left nrst = " + std::to_string(nrst_io);
    if (std::memcmp(x_.data(), x_before.data(), x_.size() * sizeof(double)) != 0)
      return "initialisation changed x";
    if (nrst > 0) {
      // The host analyses restart design nrst next; design nrst-1 precedes it.
      x_.assign(xrst.begin() + std::ptrdiff_t(p_.ndv) * (nrst - 1),
                xrst.begin() + std::ptrdiff_t(p_.ndv) * nrst);
      previous_ = nrst >= 2
                      ? std::vector<double>(xrst.begin() + std::ptrdiff_t(p_.ndv) * (nrst - 2),
                                            xrst.begin() + std::ptrdiff_t(p_.ndv) * (nrst - 1))
                      : std::vector<double>();
      ndes_ = nrst;
    } else {
      ndes_ = 1;
    }
    analyses_left_ = p_.maxdes - ndes_ + 1;
    return {};
  }

  // Hands the responses of the design in x() to the engine (failed: ifailed =
  // 1).
  std::string step(std::vector<double> resp, bool failed) {
    if (ended()) return "step called after the run ended";
    resp.resize(std::size_t(p_.nresp()), 0.0);
    const std::vector<double> analysed = x_;
    int unused = int(0x7fffffff), isense = p_.isense, ndv = p_.ndv, ncon = p_.ncon, nsys = p_.nsys,
        istat = 0, ifailed = failed ? 1 : 0, iprint = p_.iprint;
    ep_.step(work(), &unused, &isense, x_.data(), xlow_.data(), xupp_.data(), bound_.data(),
             ctype_.data(), target_.data(), &ndv, &ncon, &nsys, resp.data(), &istat, &ifailed,
             &iprint);
    ++steps_;
    const std::string at =
        "step " + std::to_string(steps_) + " (design " + std::to_string(ndes_) + ")";
    if (std::string e = check_memory(at); !e.empty()) return e;
    if (ifailed != 0) return at + ": ifailed not reset";
    if (istat < 0 || istat > kStatusTooManyFailures)
      return at + ": istat = " + std::to_string(istat);
    const bool counts_as_failure = failed || !finite_all(resp);
    failures_in_row_ = counts_as_failure ? failures_in_row_ + 1 : 0;
    const bool limit = failures_in_row_ >= failure_limit();
    if ((istat == kStatusTooManyFailures) != limit)
      return at + ": istat = " + std::to_string(istat) + " after " +
             std::to_string(failures_in_row_) + " failed analyses in a row";
    if (istat != 0) {
      status_ = istat;
      if (counts_as_failure) ++failures_;
      if (std::memcmp(x_.data(), analysed.data(), x_.size() * sizeof(double)) != 0)
        return at + ": the final status changed x";
      return {};
    }
    if (std::string e = check_design(at); !e.empty()) return e;
    if (counts_as_failure) {
      // Recovery: halfway back to the design analysed before the failed one.
      // The engine's copy of that design has been through the scaling of every
      // fit (x / s * s), which may have moved it by a few units in the last
      // place.
      for (int i = 0; i < p_.ndv; ++i) {
        const double a = previous_[std::size_t(i)], b = analysed[std::size_t(i)];
        const double mid = (a + b) * 0.5;
        if (!(std::abs(x_[std::size_t(i)] - mid) <= 1e-12 * std::max(std::abs(a), std::abs(b))))
          return at + ": recovery design " + exact(x_[std::size_t(i)]) + " is not the midpoint " +
                 exact(mid) + " in variable " + std::to_string(i + 1);
      }
      ++failures_;
      return {};
    }
    previous_ = analysed;
    ++ndes_;
    if (--analyses_left_ <= 0)
      return at + ": the run goes on past maxdes = " + std::to_string(p_.maxdes);
    return {};
  }

  // The run's memory (canaries and work array) goes to words..words+count
  // instead of memory of its own, for instance a shared mapping that outlives
  // a process ended by a fatal error. Call before start().
  void use_memory(int* words, std::size_t count) {
    external_ = words;
    external_words_ = count;
  }

  // Calls the step as a host that lost track would: after the end of the run
  // too, and with the sizes given (arrays long enough for them). Returns "" only
  // when the engine answered and the memory checks hold.
  std::string step_out_of_order(int ndv, int ncon, int nsys) {
    const std::size_t n = std::size_t(std::max(ndv, p_.ndv)), m = std::size_t(ncon + nsys + 1);
    std::vector<double> x(n, 0.0), xlow(n, 0.0), xupp(n, 1.0), bound(std::size_t(ncon) + 1, 1.0),
        target(std::size_t(nsys) + 1, 0.0), resp(std::max(m, std::size_t(p_.nresp())), 1.0);
    std::vector<int> ctype(resp.size(), 0);
    std::copy(x_.begin(), x_.end(), x.begin());
    std::copy(xlow_.begin(), xlow_.end(), xlow.begin());
    std::copy(xupp_.begin(), xupp_.end(), xupp.begin());
    int unused = 0, isense = p_.isense, istat = 0, ifailed = 0, iprint = p_.iprint;
    ep_.step(work(), &unused, &isense, x.data(), xlow.data(), xupp.data(), bound.data(),
             ctype.data(), target.data(), &ndv, &ncon, &nsys, resp.data(), &istat, &ifailed,
             &iprint);
    return check_memory("out-of-order step");
  }

  // A step with istat = -1: the start-up of initialisation again, from x0 and
  // without restart designs, also after the end of the run. The engine must
  // return istat = -1 and leave x alone; the run then starts over.
  std::string start_again() {
    x_ = p_.x0;
    std::vector<double> resp(std::size_t(p_.nresp()), 0.0);
    int unused = 0, isense = p_.isense, ndv = p_.ndv, ncon = p_.ncon, nsys = p_.nsys,
        istat = -1, ifailed = 0, iprint = p_.iprint;
    ep_.step(work(), &unused, &isense, x_.data(), xlow_.data(), xupp_.data(), bound_.data(),
             ctype_.data(), target_.data(), &ndv, &ncon, &nsys, resp.data(), &istat, &ifailed,
             &iprint);
    if (std::string e = check_memory("start-up again"); !e.empty()) return e;
    if (istat != -1) return "start-up again returned istat = " + std::to_string(istat);
    if (x_ != p_.x0) return "start-up again changed x";
    ndes_ = 1;
    analyses_left_ = p_.maxdes;
    failures_in_row_ = 0;
    status_ = 0;
    previous_.clear();
    return {};
  }

  // A size query in the middle of the run, with the parameters and sizes of
  // another problem: it stores the next run's parameters and leaves this run,
  // its work array and its design limit alone.
  std::string query_sizes(const Problem& other) {
    double maxviol = other.maxviol, relconv = other.relconv, absconv = other.absconv,
           initstep = other.initstep;
    int maxdes = other.maxdes, ndv = other.ndv, ncon = other.ncon, nsys = other.nsys, nbytes = -1;
    ep_.ask(&maxviol, &relconv, &absconv, &initstep, &maxdes, &ndv, &ncon, &nsys, &nbytes);
    if (nbytes <= 0) return "size query returned " + std::to_string(nbytes) + " bytes";
    return check_memory("size query after step " + std::to_string(steps_));
  }

  // Whether the engine may be told that the analysis of x() failed: never for
  // the first design of a run, which is fatal by design.
  bool may_fail() const { return ndes_ >= 2; }
  // Failed analyses in a row that end the run: the failure spheres' capacity.
  int failure_limit() const { return p_.ndv * p_.ndv + 10; }
  bool ended() const { return status_ != 0; }
  int status() const { return status_; }
  int steps() const { return steps_; }
  int failures() const { return failures_; }
  const std::vector<double>& x() const { return x_; }
  const Problem& problem() const { return p_; }

 private:
  int* work() { return base_ + kCanaryWords; }

  std::string check_memory(const std::string& at) const {
    return check_work_memory(base_, lenwork_, guards_, at);
  }

  std::string check_design(const std::string& at) const {
    for (int i = 0; i < p_.ndv; ++i) {
      const double v = x_[std::size_t(i)];
      if (!std::isfinite(v) || v < xlow_[std::size_t(i)] || v > xupp_[std::size_t(i)])
        return at + ": variable " + std::to_string(i + 1) + " = " + exact(v) + " outside [" +
               exact(xlow_[std::size_t(i)]) + ", " + exact(xupp_[std::size_t(i)]) + "]";
    }
    return {};
  }

  const EntryPoints& ep_;
  Problem p_;
  int lenwork_ = 0;
  std::vector<int> mem_, guards_, ctype_;
  int* external_ = nullptr;  // host memory given by use_memory, else mem_
  std::size_t external_words_ = 0;
  int* base_ = nullptr;      // the canaries before the work array, the array, the canaries after
  std::vector<double> x_, xlow_, xupp_, bound_, target_, previous_;
  int ndes_ = 1, analyses_left_ = 0, steps_ = 0, failures_ = 0, failures_in_row_ = 0, status_ = 0;
};

}  // namespace saopt::reliability
