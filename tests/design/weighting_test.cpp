/*
 * Checks wtdes, which returns the 1-based number of the best design in a history and fills a
 * weight for each design up to ndes. The best is the acceptable design with the best objective or,
 * if none is acceptable, the least violated one. Weights fall with the relative distance from that
 * design down to a floor of 0.01. History owns the arrays and lends them to wtdes as column-wise
 * views.
 */
#include "design/weighting.h"

#include <gtest/gtest.h>
#include <vector>
#include <cmath>

namespace saopt::design {
namespace {

// Designs in one or more variables with their (objective, largest constraint).
struct History {
  int ndv;
  std::vector<double> dvar;    // ndv x maxdes
  std::vector<double> histry;  // 2 x maxdes
  std::vector<double> weight;
  // The weight array has one entry more than there are designs, filled with -7 to expose stray
  // writes. Its size is read from the histry member, which must stay declared before weight.
  History(int ndv_, std::vector<double> x, std::vector<double> h)
      : ndv(ndv_), dvar(std::move(x)), histry(std::move(h)), weight(histry.size() / 2 + 1, -7.0) {}
  int maxdes() const { return int(histry.size() / 2); }
  int run(int ndes, int isense, int nfit, double maxviol) {
    return wtdes(RealMat(dvar.data(), ndv, maxdes()), RealMat(histry.data(), 2, maxdes()), ndes,
                 ndv, 7, isense, nfit, maxviol, RealVec(weight.data(), int(weight.size())));
  }
};

struct BestCase {
  const char* what;
  std::vector<double> histry;
  int isense;
  double maxviol;
  int ibest;
};

TEST(Wtdes, ChoosesTheBestDesign) {
  // In the first row designs 2 and 4 exceed maxviol = 0.1, so design 3 with objective 2 beats
  // design 1 with 3, although design 4 has the lowest objective.
  const BestCase cases[] = {
      {"smallest acceptable objective", {3, 0.0, 1, 0.5, 2, -0.1, 0, 0.2}, 0, 0.1, 3},
      {"maximising", {3, 0.0, 1, -0.5, 5, 0.5, 2, 0.0}, 1, 0.1, 1},
      {"constraint equal to maxviol is acceptable", {3, 0.0, 1, 0.1}, 0, 0.1, 2},
      {"tie on objective: the later one", {2, 0.0, 1, 0.0, 1, -0.3, 4, 0.0}, 0, 0.1, 3},
      {"tie on objective when maximising", {5, 0.0, 5, 0.0, 1, 0.0}, 1, 0.1, 2},
      {"none acceptable: least violated", {1, 0.5, 2, 0.3, 0, 0.4}, 0, 0.1, 2},
      {"none acceptable, tie: the later one", {1, 0.3, 2, 0.5, 0, 0.3}, 0, 0.1, 3},
      {"acceptable beats less violated", {9, 0.05, 1, 0.2}, 0, 0.1, 1},
  };
  for (const auto& c : cases) {
    const int n = int(c.histry.size() / 2);
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = i + 1.0;
    History h(1, x, c.histry);
    EXPECT_EQ(h.run(n, c.isense, 99, c.maxviol), c.ibest) << c.what;
  }
}

TEST(Wtdes, OnlyDesignsUpToNdesCount) {
  History h(1, {1, 2, 3}, {5, 0, 4, 0, 1, 0});
  // Design 3 has the lowest objective, so a search over all columns would return 3.
  EXPECT_EQ(h.run(2, 0, 99, 0.1), 2);
  EXPECT_EQ(h.weight[2], -7.0) << "weight(3) is beyond ndes";
}

TEST(Wtdes, WeightsFallWithDistanceFromTheBest) {
  History h(1, {1.0, 2.0, 4.0}, {0, 0, 1, 0, 2, 0});
  ASSERT_EQ(h.run(3, 0, 2, 0.1), 1);
  // d = 0, 1, 3; m = 4/3; t = min(8/3, 3).
  const double t = std::fmin(2.0 * (4.0 / 3.0), 3.0);
  EXPECT_EQ(h.weight[0], 1.0);
  EXPECT_EQ(h.weight[1], ((t - 1.0) / t) * ((t - 1.0) / t));
  EXPECT_DOUBLE_EQ(h.weight[1], 0.390625);
  // The cut-off must be tested before squaring: with d = 3 and t = 8/3 the formula would give
  // (-0.125)^2 = 0.0156, above the floor.
  EXPECT_EQ(h.weight[2], 0.01);
}

TEST(Wtdes, RelativeDistanceOverVariablesWithZeroBestValue) {
  // ibest = 2 at (2, 0): design 1 at (1, 0.5) has d = 0.5 + 0.5, design 3 at
  // (3, -0.25) has d = 0.5 + 0.25, design 4 at (2, 0) has d = 0.
  History h(2, {1, 0.5, 2, 0, 3, -0.25, 2, 0}, {9, 0, 1, 0, 9, 0, 9, 0});
  // Variable 2 is zero in the best design, so its differences count as absolute values instead of
  // being divided by zero.
  ASSERT_EQ(h.run(4, 0, 1, 0.1), 2);
  const double m = (1.0 + 0.0 + 0.75 + 0.0) / 4;
  const double t = std::fmin(2 * m, 1.0);  // 0.875
  auto w = [t](double d) { return std::fmax(((t - d) / t) * ((t - d) / t), 0.01); };
  EXPECT_EQ(h.weight[0], 0.01);  // d = 1 >= t
  EXPECT_EQ(h.weight[1], 1.0);
  EXPECT_EQ(h.weight[2], w(0.75));
  // The formula gives (0.125/0.875)^2 = 0.0204 here, so this weight checks the curve and not the
  // floor.
  EXPECT_GT(h.weight[2], 0.01);
  EXPECT_EQ(h.weight[3], 1.0);
}

TEST(Wtdes, SmallWeightsAreRaisedToTheFloor) {
  // d = 0, 0, 5.6, 6: t = min(2 * 11.6/4, 6) = 5.8, and design 3 just inside t
  // would weigh (0.2/5.8)^2 = 0.0012 without the floor.
  History h(1, {1, 1, 6.6, 7}, {0, 0, 5, 0, 5, 0, 5, 0});
  ASSERT_EQ(h.run(4, 0, 2, 0.1), 1);
  EXPECT_EQ(h.weight[0], 1.0);
  EXPECT_EQ(h.weight[1], 1.0);
  EXPECT_EQ(h.weight[2], 0.01);
  EXPECT_EQ(h.weight[3], 0.01);
}

TEST(Wtdes, AsManyDesignsAsTermsWeighsAllOne) {
  History h(1, {1.0, 2.0, 40.0}, {0, 0, 1, 0, 2, 0});
  // Here nfit equals the number of designs, so none can be played down. Weighted by distance, the
  // design at 40 would fall to the floor.
  EXPECT_EQ(h.run(3, 0, 3, 0.1), 1);
  EXPECT_EQ(h.weight[0], 1.0);
  EXPECT_EQ(h.weight[1], 1.0);
  EXPECT_EQ(h.weight[2], 1.0);
}

TEST(Wtdes, AllDesignsAtTheBestWeighTheFloor) {
  History h(2, {3, 4, 3, 4, 3, 4}, {2, 0, 1, 0, 3, 0});
  // All distances are zero, and so is the cut-off. Even the best design gets the floor, and no 0/0
  // arises.
  EXPECT_EQ(h.run(3, 0, 2, 0.1), 2);
  EXPECT_EQ(h.weight[0], 0.01);
  EXPECT_EQ(h.weight[1], 0.01);
  EXPECT_EQ(h.weight[2], 0.01);
}

}  // namespace
}  // namespace saopt::design
