// The restart designs of a continuation, on small stores where the choice is
// known by hand.
#include "solver/continuation.h"

#include <gtest/gtest.h>

namespace saopt::solver {
namespace {

Problem box(int n) {
  Problem p;
  p.ndv = n;
  p.xlow.assign(n, -10.0);
  p.xupp.assign(n, 10.0);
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

TEST(RestartDesigns, NearIndependentNeighboursFirstThenFillsAlongTheUncoveredAxis) {
  const Problem p = box(3);
  Store s;
  const int best = put(s, p, {1.0, 2.0, 4.0}, 0.0);
  put(s, p, {1.1, 2.0, 4.0}, 1.0);    // 0.1 along x1: kept
  put(s, p, {1.05, 2.0, 4.0}, 1.0);   // along x1 again, nearer: kept first
  put(s, p, {1.0, 3.0, 4.0}, 1.0);    // 0.5 of |x2|: beyond reach
  put(s, p, {1.0, 2.0 + 1e-6, 4.0}, 1.0);  // too near to determine a fit
  put(s, p, {1.02, 2.2, 4.0}, 1.0);   // mostly along x2: kept
  const auto r = restart_designs(p, s, best, region_around(p, s.at(best).x, 0.2), false);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r.back(), s.at(best).x);
  // Scaled distances 0.102, 0.05 and the filler's 0.02 (a step of 0.02·|x3|
  // along x3), farthest first; (1.1, 2, 4) repeats the direction of x1.
  EXPECT_EQ(r[0], (std::vector<double>{1.02, 2.2, 4.0}));
  EXPECT_EQ(r[1], (std::vector<double>{1.05, 2.0, 4.0}));
  EXPECT_EQ(r[2], (std::vector<double>{1.0, 2.0, 4.0 + 0.02 * 4.0}));
}

TEST(RestartDesigns, FailedAndUnneededDesignsAreNoNeighbours) {
  const Problem p = box(2);
  Store s;
  const int best = put(s, p, {1.0, 1.0}, 0.0);
  const int failed = s.add(std::vector<double>{1.05, 1.0}.data(), 2);
  s.complete(failed, p, nullptr);
  s.at(failed).first_run = 1;
  const int given = put(s, p, {1.0, 1.05}, 1.0);
  s.at(given).first_run = 0;  // given by the host, never needed
  const Region near = region_around(p, s.at(best).x, 0.2);
  const auto fills = restart_designs(p, s, best, near, false);
  ASSERT_EQ(fills.size(), 3u);
  for (std::size_t k = 0; k + 1 < fills.size(); ++k) {
    EXPECT_NE(fills[k], s.at(failed).x);
    EXPECT_NE(fills[k], s.at(given).x);
  }
  const auto with_given = restart_designs(p, s, best, near, true);
  EXPECT_EQ(with_given[0], s.at(given).x);
}

TEST(RestartDesigns, FillingStaysWithinTheBounds) {
  Problem p = box(2);
  p.xlow = {0.0, 0.0};
  p.xupp = {1.0, 1.0};
  Store s;
  const int best = put(s, p, {1.0, 0.0}, 0.0);  // at an upper and a lower bound
  const auto r = restart_designs(p, s, best, region_around(p, s.at(best).x, 0.2), false);
  ASSERT_EQ(r.size(), 3u);
  for (const auto& x : r)
    for (int i = 0; i < 2; ++i) {
      EXPECT_GE(x[i], p.xlow[i]);
      EXPECT_LE(x[i], p.xupp[i]);
    }
  EXPECT_LT(r[0][0] + r[1][0], 2.0);  // x1 moved down from its upper bound
}

}  // namespace
}  // namespace saopt::solver
