// Stress campaign: thousands of whole runs of random smooth problems through
// the exported entry points, with every call checked (work-array guards and
// canaries, proposed designs finite and inside their bounds, recovery designs,
// untouched x at the end, the design limit, the end after too many failed
// analyses in a row), size queries of other problems in the middle of runs,
// and every run ending with a status from 1 to 5. The problems come from a fixed seed, so a failing run is
// reproduced by its number.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "child.h"
#include "run_checks.h"

namespace {

using saopt::reliability::EntryPoints;
using saopt::reliability::HostRun;
using saopt::reliability::Problem;

class Random {
 public:
  explicit Random(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() { return saopt::reliability::splitmix(s_); }
  double uniform() { return double(next() >> 11) * 0x1p-53; }  // [0, 1)
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  int integer(int lo, int hi) { return lo + int(next() % std::uint64_t(hi - lo + 1)); }
  bool chance(double p) { return uniform() < p; }

 private:
  std::uint64_t s_;
};

// A random quadratic of the variables mapped to [-1, 1]: a diagonal part, a
// linear part and a coupling of neighbouring variables.
struct Quadratic {
  double c0 = 0.0;
  std::vector<double> lin, diag, cross;

  double operator()(const std::vector<double>& u) const {
    double v = c0;
    const std::size_t n = u.size();
    for (std::size_t i = 0; i < n; ++i)
      v += lin[i] * u[i] + diag[i] * u[i] * u[i] + cross[i] * u[i] * u[(i + 1) % n];
    return v;
  }
};

struct Case {
  Problem p;
  std::vector<double> mid, half;
  std::vector<Quadratic> resp;  // one per response, in response order
  int extra_words = 0;
  double fail_rate = 0.0;
  double requery_rate = 0.0;  // chance of a size query for another problem before a step
  bool restart = false;

  std::vector<double> analyse(const std::vector<double>& x) const {
    std::vector<double> u(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) u[i] = (x[i] - mid[i]) / half[i];
    std::vector<double> r;
    for (const Quadratic& q : resp) r.push_back(q(u));
    return r;
  }
};

Quadratic random_quadratic(Random& rng, int ndv, double curvature, double scale) {
  Quadratic q;
  q.c0 = scale * rng.uniform(-1.0, 1.0);
  for (int i = 0; i < ndv; ++i) {
    q.lin.push_back(scale * rng.uniform(-1.0, 1.0));
    q.diag.push_back(scale * curvature * rng.uniform(0.1, 1.0));
    q.cross.push_back(scale * curvature * rng.uniform(-0.05, 0.05));
  }
  return q;
}

// Mostly small problems, so that a few thousand runs stay quick in the
// sanitizer build; now and then one of up to 39 variables.
int random_size(Random& rng) {
  const double u = rng.uniform();
  if (u < 0.60) return rng.integer(1, 4);
  if (u < 0.88) return rng.integer(5, 9);
  if (u < 0.98) return rng.integer(10, 16);
  return rng.integer(17, 39);
}

Case random_case(std::uint64_t seed) {
  Random rng(seed);
  Case c;
  Problem& p = c.p;
  p.ndv = random_size(rng);
  p.ncon = rng.integer(0, 4);
  p.nsys = rng.chance(0.1) ? rng.integer(1, 3) : 0;
  p.maxdes = rng.chance(0.04) ? rng.integer(1, p.ndv + 2) : p.ndv + 2 + rng.integer(3, 30);
  p.maxviol = rng.chance(0.5) ? 0.01 : rng.uniform(0.0, 0.1);
  p.relconv = rng.chance(0.5) ? 1e-3 : std::pow(10.0, rng.uniform(-6.0, -1.0));
  p.absconv = rng.chance(0.5) ? 1e-3 : std::pow(10.0, rng.uniform(-8.0, -1.0));
  p.initstep = rng.chance(0.3) ? rng.uniform(0.02, 0.6) : 0.0;
  p.isense = p.nsys == 0 && rng.chance(0.15) ? 1 : 0;
  for (int i = 0; i < p.ndv; ++i) {
    double lo = rng.uniform(-10.0, 10.0), hi = lo + rng.uniform(0.1, 20.0);
    if (rng.chance(0.1)) {  // a range around zero
      hi = rng.uniform(0.1, 10.0);
      lo = -hi;
    }
    p.xlow.push_back(lo);
    p.xupp.push_back(hi);
    p.x0.push_back(rng.chance(0.1) ? (rng.chance(0.5) ? lo : hi) : rng.uniform(lo, hi));
    c.mid.push_back(0.5 * (lo + hi));
    c.half.push_back(0.5 * (hi - lo));
  }
  static constexpr std::array<int, 3> kKinds{1, -1, 0};
  for (int j = 0; j < p.ncon; ++j) {
    // Constraints curve the same way as their kind, so that they bound a
    // region.
    const int kind = kKinds[std::size_t(rng.integer(0, 2))];
    Quadratic q = random_quadratic(rng, p.ndv, kind == -1 ? -1.0 : 1.0, 1.0);
    p.ctype.push_back(kind);
    p.bound.push_back(rng.chance(0.1) ? 0.0
                                      : q.c0 + (kind == -1 ? -1.0 : 1.0) * rng.uniform(0.0, 2.0));
    c.resp.push_back(q);
  }
  const double sense = p.isense == 1 ? -1.0 : 1.0;
  const double scale = std::pow(10.0, rng.uniform(-3.0, 4.0));
  if (p.nsys == 0) {
    c.resp.push_back(random_quadratic(rng, p.ndv, sense, scale));
    p.ctype.push_back(0);
  }
  for (int j = 0; j < p.nsys; ++j) {
    c.resp.push_back(random_quadratic(rng, p.ndv, 1.0, 1.0));
    p.target.push_back(rng.chance(0.2) ? 0.0 : rng.uniform(-2.0, 2.0));
    p.ctype.push_back(0);
  }
  // An identification run's response vector has one entry more, unused.
  if (p.nsys > 0) {
    c.resp.push_back(random_quadratic(rng, p.ndv, 1.0, 1.0));
    p.ctype.push_back(0);
  }
  c.extra_words = rng.chance(0.5) ? 0 : rng.integer(1, 40);
  // Now and then an analysis that fails everywhere but at the start.
  c.fail_rate = rng.chance(0.02) ? 1.0 : rng.chance(0.3) ? rng.uniform(0.01, 0.15) : 0.0;
  c.requery_rate = rng.chance(0.1) ? 0.05 : 0.0;
  c.restart = p.maxdes >= p.ndv + 4 && rng.chance(0.1);
  return c;
}

struct Tally {
  int runs = 0, steps = 0, failures = 0, restarts = 0;
  std::array<int, 6> status{};
};

// One run; returns "" or the first violated check.
std::string run_case(const EntryPoints& ep, const Case& c, std::uint64_t seed, Tally& tally) {
  Random rng(seed ^ 0x5bd1e995u);
  HostRun run(ep, c.p);
  if (c.restart) {
    // The first analyses of an earlier run become the restart designs.
    HostRun earlier(ep, c.p);
    if (std::string e = earlier.start(); !e.empty()) return "earlier run: " + e;
    const int nrst = rng.integer(1, c.p.maxdes - 1);
    std::vector<double> xrst, rrst;
    int n = 0;
    while (!earlier.ended() && n < nrst) {
      const std::vector<double> r = c.analyse(earlier.x());
      xrst.insert(xrst.end(), earlier.x().begin(), earlier.x().end());
      rrst.insert(rrst.end(), r.begin(), r.end());
      ++n;
      if (std::string e = earlier.step(r, false); !e.empty()) return "earlier run: " + e;
    }
    if (std::string e = run.start(c.extra_words, n, xrst, rrst); !e.empty()) return e;
    ++tally.restarts;
  } else if (std::string e = run.start(c.extra_words); !e.empty()) {
    return e;
  }
  // Between two analysed designs at most ndv^2 + 9 failed ones.
  const int limit = (c.p.maxdes + 1) * run.failure_limit() + 100;
  while (!run.ended()) {
    if (run.steps() >= limit) return "no final status after " + std::to_string(limit) + " steps";
    if (rng.chance(c.requery_rate)) {
      // Another problem's size query: the run keeps its own parameters.
      if (std::string e = run.query_sizes(random_case(rng.next()).p); !e.empty()) return e;
    }
    std::vector<double> r = c.analyse(run.x());
    bool failed = false;
    if (run.may_fail() && rng.chance(c.fail_rate)) {
      if (rng.chance(0.7))
        failed = true;
      else
        r[std::size_t(rng.integer(0, int(r.size()) - 1))] = std::nan("");
    }
    if (std::string e = run.step(r, failed); !e.empty()) return e;
  }
  ++tally.runs;
  tally.steps += run.steps();
  tally.failures += run.failures();
  ++tally.status[std::size_t(run.status())];
  return {};
}

TEST(StressCampaign, RandomSmoothProblemsEndWithAFinalStatusAndKeepEveryCheck) {
  constexpr int kRuns = 3000;
  constexpr std::uint64_t kSeed = 20261218;
  Tally tally;
  int faults = 0;
  // The engine's failure lines go to standard output; keep them out of the log.
  saopt::testing::capture_stdout([&] {
    for (int k = 0; k < kRuns && faults < 5; ++k) {
      const std::uint64_t seed = kSeed + std::uint64_t(k);
      const Case c = random_case(seed);
      // Both instances, alternately.
      const EntryPoints& ep =
          k % 2 == 0 ? saopt::reliability::kPrimary : saopt::reliability::kSecondary;
      const std::string e = run_case(ep, c, seed, tally);
      if (!e.empty()) {
        ++faults;
        ADD_FAILURE() << "run " << k << " (" << ep.name << ", ndv " << c.p.ndv << ", ncon "
                      << c.p.ncon << ", nsys " << c.p.nsys << ", maxdes " << c.p.maxdes
                      << "): " << e;
      }
    }
  });
  std::printf(
      "stress campaign: %d runs (%d restarted), %d steps, %d failed analyses; "
      "final status 1: %d, 2: %d, 3: %d, 4: %d, 5: %d\n",
      tally.runs, tally.restarts, tally.steps, tally.failures, tally.status[1], tally.status[2],
      tally.status[3], tally.status[4], tally.status[5]);
  EXPECT_EQ(tally.runs, kRuns);
  // The campaign exercises the failure path and the convergence tests.
  EXPECT_GT(tally.failures, kRuns / 10);
  EXPECT_GT(tally.status[1] + tally.status[4], kRuns / 10);
  EXPECT_GT(tally.status[5], kRuns / 100);
}

}  // namespace
