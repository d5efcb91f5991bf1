// The trust region's map and the restart designs of its runs, on small
// problems and stores where the answer is known by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "solver/trust_region.h"
#include "solver/variable_map.h"

namespace saopt::solver {
namespace {

Problem box(std::vector<double> lo, std::vector<double> hi) {
  Problem p;
  p.ndv = static_cast<int>(lo.size());
  p.xlow = p.wlow = std::move(lo);
  p.xupp = p.wupp = std::move(hi);
  p.x0 = p.xlow;
  p.fixed.assign(p.ndv, false);
  for (int i = 0; i < p.ndv; ++i) p.fixed[i] = p.xlow[i] == p.xupp[i];
  p.magnitude.assign(p.ndv, 1.0);
  p.opt.maxviol = 1e-3;
  return p;
}

// A store whose designs were all needed by the solve, with objective f.
int put(Store& s, const Problem& p, std::vector<double> x, double f) {
  const int id = s.add(x.data(), p.ndv);
  std::vector<double> resp{f};
  s.complete(id, p, resp.data());
  s.at(id).first_run = 1;
  return id;
}

TEST(TrustRegionMap, CentreIsExactAndTheBoxIsCutAtTheHostsBounds) {
  struct Row {
    double lo, hi, c, rho;
    double unit;             // expected s
    double ylo, yhi;         // expected engine bounds
  } rows[] = {
      {-10, 10, 5.0, 0.1, 5.0, 0.1, 1.9},        // s = |c|
      {-10, 10, 0.0, 0.1, 4.0, 0.1, 1.9},        // s = 0.2 range near zero
      {-10, 10, -3.0, 0.1, 4.0, 0.1, 1.9},       // and wherever |c| is below it
      {100, 101, 100.5, 0.1, 1.0, 0.1, 1.9},     // far from zero: s = the range, not |c|
      {100, 101, 101.0, 0.1, 1.0, 0.1, 1.0},     // at the upper bound: cut there
      {0, 1, 0.98, 0.5, 0.98, 0.1, 1 + 0.02 / 0.49},
  };
  for (const Row& r : rows) {
    const Problem p = box({r.lo}, {r.hi});
    EXPECT_DOUBLE_EQ(unit_of(p, 0, r.c), r.unit);
    const VariableMap m = VariableMap::trust_region(p, {r.c}, r.rho);
    EXPECT_EQ(m.engine({r.c})[0], 1.0);
    EXPECT_EQ(m.host({1.0})[0], r.c);
    EXPECT_NEAR(m.low()[0], r.ylo, 1e-12) << r.lo << " " << r.hi << " " << r.c;
    EXPECT_NEAR(m.upp()[0], r.yhi, 1e-12) << r.lo << " " << r.hi << " " << r.c;
    EXPECT_NEAR(m.host({1.5})[0], std::min(r.c + 0.5 * r.rho * r.unit, r.hi), 1e-12);
  }
}

TEST(TrustRegionMap, FixedVariablesAreNotTheEnginesAndKeepTheirValue) {
  Problem p = box({0, 3, -1}, {1, 3, 1});
  p.x0 = {0.5, 3, 0};
  const VariableMap first = VariableMap::conditioning(p);
  ASSERT_EQ(first.size(), 2);
  EXPECT_EQ(first.host({0.25, 0.5}), (std::vector<double>{0.25, 3, 0.5}));
  const VariableMap m = VariableMap::trust_region(p, {0.5, 3, 0}, 0.1);
  ASSERT_EQ(m.size(), 2);
  EXPECT_EQ(m.engine({0.5, 3, 0}), (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(m.host({1.0, 1.0}), (std::vector<double>{0.5, 3, 0}));
}

TEST(TrustRegionMap, OnlyTheBoxsOwnSidesAreItsEdge) {
  const Problem p = box({0, 0}, {10, 10});
  const VariableMap m = VariableMap::trust_region(p, {5, 0}, 0.1);  // x2 at its lower bound
  EXPECT_TRUE(m.on_box_edge({5 + 0.9 * 0.5, 0}));    // the box's upper side in x1
  EXPECT_FALSE(m.on_box_edge({5 + 0.5 * 0.5, 0}));   // inside
  EXPECT_FALSE(m.on_box_edge({5, 0}));               // x2 on the host's bound only
  EXPECT_TRUE(m.contains({5.4, 0.005}));
  EXPECT_FALSE(m.contains({5.6, 0.005}));            // beyond 0.9 rho s = 0.45
  EXPECT_TRUE(m.contains({5.0, 0.17}));
  EXPECT_FALSE(m.contains({5.0, 0.19}));             // x2's unit is 0.2 of its range
}

TEST(RestartDesigns, NearestInsideTheBoxFarthestFirstBestLast) {
  const Problem p = box({-2.5, -2.5}, {2.5, 2.5});  // units |c|: 1 and 2
  Store s;
  const int best = put(s, p, {1.0, 2.0}, 0.0);
  const int a = put(s, p, {1.05, 2.0}, 1.0);   // y = (1.5, 1)
  const int b = put(s, p, {1.0, 2.1}, 1.0);    // y = (1, 1.5)
  const int c = put(s, p, {0.96, 1.96}, 1.0);  // y = (0.6, 0.8)
  put(s, p, {1.2, 2.0}, 1.0);                  // outside the box (0.9 rho |c1| = 0.09)
  const int failed = s.add(std::vector<double>{1.01, 2.01}.data(), 2);
  s.complete(failed, p, nullptr);
  s.at(failed).first_run = 1;
  const int unneeded = put(s, p, {1.02, 2.02}, 1.0);
  s.at(unneeded).first_run = 0;
  const VariableMap m = VariableMap::trust_region(p, s.at(best).x, 0.1);
  // Distances in engine units: a 0.5, b 0.5, c 0.447; ties keep the store's order.
  EXPECT_EQ(restart_designs(s, m, best, 10, false), (std::vector<int>{a, b, c, best}));
  // At most three in all: the two nearest and the best.
  EXPECT_EQ(restart_designs(s, m, best, 3, false), (std::vector<int>{a, c, best}));
  // The host's designs count when the first run restarts from them.
  const std::vector<int> with = restart_designs(s, m, best, 10, true);
  EXPECT_EQ(with.back(), best);
  EXPECT_NE(std::find(with.begin(), with.end(), unneeded), with.end());
}

TEST(RestartDesigns, DesignsThatDoNotSpanStartTheRunFresh) {
  const Problem p = box({-10, -10}, {10, 10});
  Store s;
  const int best = put(s, p, {1.0, 2.0}, 0.0);
  put(s, p, {1.05, 2.0}, 1.0);
  put(s, p, {0.95, 2.0}, 1.0);
  put(s, p, {1.0 + 1e-6, 2.0}, 1.0);  // too near to tell apart
  const VariableMap m = VariableMap::trust_region(p, s.at(best).x, 0.1);
  EXPECT_TRUE(restart_designs(s, m, best, 10, false).empty());
}

TEST(RestartDesigns, TooLittleSpreadInTheFirstVariableKeepsOnlyTheSpanningDesigns) {
  // The engine fits the restart designs but the last at once; its first
  // variable must vary among them, or the fit ends the process.
  const Problem p = box({-2.5, -2.5}, {2.5, 2.5});  // units |c|: 1 and 2
  Store s;
  const int best = put(s, p, {1.0, 2.0}, 0.0);
  const int a = put(s, p, {1.002, 2.0}, 1.0);  // y = (1.02, 1): x1 varies by 0.02 only
  const int b = put(s, p, {1.0, 2.15}, 1.0);   // y = (1, 1.75)
  const int c = put(s, p, {1.0, 1.9}, 1.0);    // y = (1, 0.5)
  const VariableMap m = VariableMap::trust_region(p, s.at(best).x, 0.1);
  // n spanning designs and the best: the engine does not fit at the restart.
  EXPECT_EQ(restart_designs(s, m, best, 10, false), (std::vector<int>{c, a, best}));
  // With x1 varying enough, every design inside the box.
  const int d = put(s, p, {0.99, 2.0}, 1.0);   // y = (0.9, 1)
  EXPECT_EQ(restart_designs(s, m, best, 10, false), (std::vector<int>{b, c, d, a, best}));
}

}  // namespace
}  // namespace saopt::solver
