// Whole runs through the six entry points, as a host drives them: published
// optima, the final statuses, the design limit, the reports of a run, a work
// array that starts with garbage, and the two instances side by side.
//
// Every run goes in a child process of its own, so that it sees the library as
// freshly loaded (the convergence test keeps a saved objective per instance
// from one run to the next). The child prints each design it analyses as the
// hex of its bits, on lines beginning with "@ ", between the engine's reports.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "problems.h"
#include "saopt.h"

namespace {

using saopt::testing::run_child;
using saopt::testing::TestProblem;

constexpr int kGuardWord = 123456789;
constexpr int kCanaryWords = 16;
constexpr int kCanary = 0x5A5A5A5A;

struct EntryPoints {
  decltype(&SV_ask_num_bytes_to_alloc) ask;
  decltype(&SV_init_routine) init;
  decltype(&SV_do_optimization) step;
};
constexpr EntryPoints kPrimary{SV_ask_num_bytes_to_alloc, SV_init_routine, SV_do_optimization};
constexpr EntryPoints kSecondary{SV_ask_num_bytes_to_alloc_sub, SV_init_routine_sub,
                                 SV_do_optimization_sub};

struct RunOptions {
  int maxdes = 100;
  double maxviol = 0.001, relconv = 1e-4, absconv = 1e-4, initstep = 0.0;
  int iprint = 0;
  bool garbage = false;  // work array filled with a bit pattern instead of zeros
  bool secondary = false;
};

TestProblem problem_named(std::string_view name) {
  for (const TestProblem& p : saopt::testing::test_problems())
    if (p.name == name) return p;
  ADD_FAILURE() << "no problem " << name;
  std::exit(2);
}

// A host: owns the problem, the work array and the analyses.
class HostRun {
 public:
  HostRun(TestProblem p, RunOptions o) : p_(std::move(p)), o_(o) {
    ndv_ = p_.ndv(), ncon_ = p_.ncon(), nsys_ = p_.nsys();
    x_ = p_.x0;
    resp_.assign(p_.nresp(), 0.0);
    bound_ = p_.bound, target_ = p_.target, ctype_ = p_.ctype;
    // The engine may read one element of an empty array argument.
    bound_.push_back(0.0), target_.push_back(0.0);
    const EntryPoints& e = entry();
    e.ask(&o_.maxviol, &o_.relconv, &o_.absconv, &o_.initstep, &o_.maxdes, &ndv_, &ncon_, &nsys_,
          &nbytes_);
    lenwork_ = nbytes_ / 4;
    work_.assign(lenwork_ + kCanaryWords, kCanary);
    for (int i = 0; i < lenwork_; ++i)
      work_[i] = o_.garbage ? int(0x9E3779B9u * unsigned(i + 1) ^ 0x7FF80001u) : 0;
    double none = 0.0;
    int nrst = 0;
    e.init(work_.data(), &lenwork_, &p_.isense, x_.data(), p_.xlow.data(), p_.xupp.data(),
           bound_.data(), ctype_.data(), target_.data(), &none, &none, &ndv_, &ncon_, &nsys_,
           &nrst);
    // Runs of ten guard words: one after every block, and the array's last ten.
    for (int i = 0; i + 10 <= lenwork_; ++i) {
      if (std::all_of(&work_[i], &work_[i] + 10, [](int w) { return w == kGuardWord; })) {
        guards_.push_back(i);
        i += 9;
      }
    }
  }

  // Analyses x and takes one step; false once the run has ended.
  bool step() {
    designs_.push_back(x_);
    p_.analyse(x_.data(), resp_.data());
    int unused = 0x7531;
    const EntryPoints& e = entry();
    e.step(work_.data(), &unused, &p_.isense, x_.data(), p_.xlow.data(), p_.xupp.data(),
           bound_.data(), ctype_.data(), target_.data(), &ndv_, &ncon_, &nsys_, resp_.data(),
           &istat_, &ifailed_, &o_.iprint);
    return istat_ == 0;
  }

  void finish() {
    while (step()) {
    }
  }

  int status() const { return istat_; }
  const std::vector<std::vector<double>>& designs() const { return designs_; }
  const std::vector<int>& guards() const { return guards_; }

  // Whether the blocks' guard words, the array's last ten words and the host's
  // words beyond the array are as initialisation left them.
  bool intact() const {
    for (int g : guards_)
      for (int k = 0; k < 10; ++k)
        if (work_[g + k] != kGuardWord) return false;
    for (int i = lenwork_; i < lenwork_ + kCanaryWords; ++i)
      if (work_[i] != kCanary) return false;
    return !guards_.empty() && guards_.back() == lenwork_ - 10;
  }

 private:
  const EntryPoints& entry() const { return o_.secondary ? kSecondary : kPrimary; }

  TestProblem p_;
  RunOptions o_;
  int ndv_, ncon_, nsys_, nbytes_ = 0, lenwork_ = 0, istat_ = 0, ifailed_ = 0;
  std::vector<double> x_, resp_, bound_, target_;
  std::vector<int> ctype_, work_, guards_;
  std::vector<std::vector<double>> designs_;
};

std::string hex(double v) {
  char buf[17];
  auto r = std::to_chars(buf, buf + 16, std::bit_cast<std::uint64_t>(v), 16);
  return std::string(buf, r.ptr);
}

double unhex(std::string_view s) {
  std::uint64_t bits = 0;
  std::from_chars(s.data(), s.data() + s.size(), bits, 16);
  return std::bit_cast<double>(bits);
}

void print_design(std::string_view tag, const std::vector<double>& x) {
  std::string line = "@ ";
  line += tag;
  for (double v : x) line += ' ' + hex(v);
  line += '\n';
  std::fputs(line.c_str(), stdout);
}

void print_end(std::string_view tag, const HostRun& run) {
  std::string line = "@ ";
  line += tag;
  line += " end " + std::to_string(run.status()) + (run.intact() ? " intact" : " broken") + '\n';
  std::fputs(line.c_str(), stdout);
}

// What a child reported: per tag the designs and the end line, and the
// engine's own text with the child's lines taken out.
struct RunRecord {
  int exit_status = -1;
  std::vector<std::vector<double>> designs;  // of tag "x" (or the tag asked for)
  int status = -1;
  bool intact = false;
  std::string transcript;
  std::string raw;  // the tagged lines as printed
};

RunRecord parse(const saopt::testing::ChildResult& r, std::string_view tag = "x") {
  RunRecord rec;
  rec.exit_status = r.exit_status;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("@ ", 0) != 0) {
      rec.transcript += line + '\n';
      continue;
    }
    std::istringstream words(line.substr(2));
    std::string t, w;
    words >> t;
    if (t != tag) continue;
    rec.raw += line + '\n';
    std::vector<double> x;
    while (words >> w) {
      if (w == "end") {
        words >> rec.status >> w;
        rec.intact = w == "intact";
        break;
      }
      x.push_back(unhex(w));
    }
    if (!x.empty()) rec.designs.push_back(x);
  }
  return rec;
}

// Child argument: problem,maxdes,iprint,fill,instance.
std::string run_argument(std::string_view problem, int maxdes, int iprint = 0,
                         bool garbage = false, bool secondary = false) {
  return std::string(problem) + ',' + std::to_string(maxdes) + ',' + std::to_string(iprint) +
         ',' + (garbage ? "garbage" : "zero") + ',' + (secondary ? "secondary" : "primary");
}

std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

SAOPT_CHILD_CASE(whole_run) {
  const std::vector<std::string> a = split(saopt::testing::child_argument());
  RunOptions o;
  o.maxdes = std::stoi(a[1]);
  o.iprint = std::stoi(a[2]);
  o.garbage = a[3] == "garbage";
  o.secondary = a[4] == "secondary";
  HostRun run(problem_named(a[0]), o);
  while (run.step()) print_design("x", run.designs().back());
  print_design("x", run.designs().back());
  print_end("x", run);
}

// Both instances stepped alternately, one step each while both run.
SAOPT_CHILD_CASE(alternate_runs) {
  const std::vector<std::string> a = split(saopt::testing::child_argument());
  RunOptions op, os;
  op.maxdes = os.maxdes = std::stoi(a[2]);
  os.secondary = true;
  HostRun primary(problem_named(a[0]), op), secondary(problem_named(a[1]), os);
  bool p_on = true, s_on = true;
  while (p_on || s_on) {
    if (p_on) {
      p_on = primary.step();
      print_design("p", primary.designs().back());
    }
    if (s_on) {
      s_on = secondary.step();
      print_design("s", secondary.designs().back());
    }
  }
  print_end("p", primary);
  print_end("s", secondary);
}

RunRecord whole_run(std::string_view problem, int maxdes, int iprint = 0, bool garbage = false,
                    bool secondary = false) {
  return parse(run_child("whole_run", run_argument(problem, maxdes, iprint, garbage, secondary)));
}

// The host's view of a design: objective (identification: the sum of squared
// relative deviations) and whether every constraint holds within maxviol.
struct Assessment {
  double f;
  bool feasible;
};

Assessment assess(const TestProblem& p, const std::vector<double>& x, double maxviol) {
  std::vector<double> r(p.nresp());
  p.analyse(x.data(), r.data());
  bool feasible = true;
  for (int i = 0; i < p.ncon(); ++i) {
    const double b = p.bound[i], slack = maxviol * std::fabs(b);
    if (p.ctype[i] == 1 && r[i] > b + slack) feasible = false;
    if (p.ctype[i] == -1 && r[i] < b - slack) feasible = false;
  }
  double f = r[p.ncon()];
  if (p.nsys() > 0) {
    f = 0.0;
    for (int i = 0; i < p.nsys(); ++i) {
      const double t = p.target[i], d = t == 0.0 ? 1.0 : t;
      const double e = (r[p.ncon() + i] - t) / d;
      f += e * e;
    }
  }
  return {f, feasible};
}

}  // namespace

namespace {

// How far a run's best acceptable design is from the published optimum: the
// objective's shortfall (relative to |fopt|, absolute when fopt = 0; negative
// when the design is better, which a violation within maxviol allows) and
// the design's distance from the optimum in units of each variable's range.
struct Outcome {
  int status, analyses;
  double best, shortfall, distance;
};

Outcome outcome(const TestProblem& p, const RunRecord& rec, double maxviol) {
  Outcome o{rec.status, int(rec.designs.size()), NAN, INFINITY, INFINITY};
  const std::vector<double>* best = nullptr;
  for (const std::vector<double>& x : rec.designs) {
    const Assessment a = assess(p, x, maxviol);
    const bool better = std::isnan(o.best) || (p.isense == 1 ? a.f > o.best : a.f < o.best);
    if (a.feasible && better) o.best = a.f, best = &x;
  }
  if (best == nullptr) return o;
  const double gap = p.isense == 1 ? p.fopt - o.best : o.best - p.fopt;
  o.shortfall = p.fopt != 0.0 ? gap / std::fabs(p.fopt) : gap;
  double d2 = 0.0;
  for (int i = 0; i < p.ndv(); ++i) {
    const double d = ((*best)[i] - p.xopt[i]) / (p.xupp[i] - p.xlow[i]);
    d2 += d * d;
  }
  o.distance = std::sqrt(d2);
  return o;
}

TEST(WholeRuns, ReachPublishedOptima) {
  struct Case {
    const char* problem;
    int maxdes;
    double tolerance;  // largest shortfall accepted
  };
  // The runs are deterministic; the tolerances hold what they reach with a
  // margin of about two: the constrained problems within 1 % of the optimum
  // (they reach 0.01 % to 0.3 %, a violation within maxviol can even pass
  // below it), the smooth unconstrained ones to round-off. Rosenbrock's valley
  // is the exception: the objective test stops the run at 0.014 while the
  // objective still falls by less than relconv per design.
  const Case cases[] = {
      {"three_bar_truss", 100, 0.01},
      {"cantilever_beam", 100, 0.01},
      {"spring", 100, 0.01},
      {"box_volume", 100, 0.01},
      {"rosenbrock_identification", 100, 0.03},
      {"booth", 100, 1e-10},
      {"one_variable", 100, 1e-12},
  };
  std::ostringstream table;
  table << std::left << std::setw(27) << "problem" << std::right << std::setw(7) << "status"
        << std::setw(10) << "analyses" << std::setw(15) << "best" << std::setw(13)
        << "shortfall" << std::setw(11) << "distance" << '\n';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const TestProblem p = problem_named(c.problem);
    const RunRecord rec = whole_run(c.problem, c.maxdes);
    ASSERT_EQ(rec.exit_status, 0);
    EXPECT_GE(rec.status, 1);
    EXPECT_LE(rec.status, 4);
    EXPECT_TRUE(rec.intact);
    EXPECT_LE(int(rec.designs.size()), c.maxdes);
    for (const std::vector<double>& x : rec.designs) {
      ASSERT_EQ(int(x.size()), p.ndv());
      for (int i = 0; i < p.ndv(); ++i) {
        EXPECT_TRUE(std::isfinite(x[i]));
        EXPECT_GE(x[i], p.xlow[i]);
        EXPECT_LE(x[i], p.xupp[i]);
      }
    }
    const Outcome o = outcome(p, rec, 0.001);
    EXPECT_LE(o.shortfall, c.tolerance);
    table << std::left << std::setw(27) << c.problem << std::right << std::setw(7) << o.status
          << std::setw(10) << o.analyses << std::setw(15) << std::setprecision(7) << o.best
          << std::setw(13) << std::setprecision(3) << o.shortfall << std::setw(11)
          << std::setprecision(3) << o.distance << '\n';
  }
  std::cout << table.str();
}

}  // namespace
