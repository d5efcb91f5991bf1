#include "design/initial_designs.h"

#include <array>
#include <gtest/gtest.h>

namespace saopt::design {
namespace {

struct InitCase {
  const char* what;
  int mode;
  double g, lo, hi, frac, absmin, initstep;
  double expected;
};

TEST(Initdes, PerturbsOneVariableInsideItsBounds) {
  const InitCase cases[] = {
      {"step up", kStepFromMove, 2.0, 0.0, 10.0, 0.2, 0.0, 0.0, 2.0 + 1.1 * 0.4},
      {"step down when up leaves the bounds", kStepFromMove, 9.8, 0.0, 10.0, 0.2, 0.0, 0.0,
       9.8 - 1.1 * (0.2 * 9.8)},
      {"smallest absolute move", kStepFromMove, 0.0, -1.0, 1.0, 0.2, 0.1, 0.0, 1.1 * 0.1},
      {"negative value uses |g|", kStepFromMove, -5.0, -10.0, 0.0, 0.2, 0.0, 0.0,
       -5.0 + 1.1 * 1.0},
      {"range step", kStepFromRange, 0.2, 0.0, 2.0, 0.2, 0.0, 0.1, 0.2 + (2.0 - 0.0) * 0.1},
      {"range step, fits neither side, tie goes to g - lo then up", kStepFromRange, 0.5, 0.0,
       1.0, 0.2, 0.0, 0.8, 1.0},
      {"fits neither side, upper bound farther", kStepFromRange, 0.25, 0.0, 1.0, 0.2, 0.0, 0.9,
       1.0},
      {"fits neither side, lower bound farther: step up overshoots, so down", kStepFromRange,
       0.75, 0.0, 1.0, 0.2, 0.0, 0.9, 0.0},
      {"other modes step like mode 1", 2, 2.0, 0.0, 10.0, 0.2, 0.0, 0.5, 2.0 + 1.1 * 0.4},
  };
  for (const auto& c : cases) {
    // ndv = 2, designs in columns 1..3; design 3 perturbs variable 2.
    std::array<double, 6> dvar{7.0, c.g, -1, -1, -1, -1};
    std::array<double, 2> xlow{-100.0, c.lo}, xupp{100.0, c.hi};
    std::array<double, 4> dvmove{0.2, 0.0, c.frac, c.absmin};
    initdes(RealVec(xlow.data(), 2), RealVec(xupp.data(), 2), RealMat(dvar.data(), 2, 3),
            RealMat(dvmove.data(), 2, 2), c.initstep, 3, 1.1, 2, c.mode);
    EXPECT_EQ(dvar[4], 7.0) << c.what << ": other variables copy design 1";
    EXPECT_EQ(dvar[5], c.expected) << c.what;
    EXPECT_EQ(dvar[2], -1.0) << c.what << ": design 2 untouched";
  }
}

TEST(Initdes, DesignTwoPerturbsTheFirstVariable) {
  std::array<double, 6> dvar{2.0, 3.0, 0, 0, 0, 0};
  std::array<double, 2> xlow{0.0, 0.0}, xupp{10.0, 10.0};
  std::array<double, 4> dvmove{0.2, 0.0, 0.2, 0.0};
  initdes(RealVec(xlow.data(), 2), RealVec(xupp.data(), 2), RealMat(dvar.data(), 2, 3),
          RealMat(dvmove.data(), 2, 2), 0.0, 2, 1.1, 2, kStepFromMove);
  EXPECT_EQ(dvar[2], 2.0 + 1.1 * (0.2 * 2.0));
  EXPECT_EQ(dvar[3], 3.0);
}

}  // namespace
}  // namespace saopt::design
