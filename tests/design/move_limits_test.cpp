#include "design/move_limits.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace saopt::design {
namespace {

// A start design at column ndes with unit nominal moves, so that the upper
// limit of variable i is its half-width factor when x(i) = 0.
struct Box {
  int ndv, ndes;
  std::vector<double> dvar, xlow, xupp, la, ua, dvmove;
  std::vector<int> iactiv;
  Box(int ndv_, int ndes_, double x0 = 0.0, double bound = 1e9)
      : ndv(ndv_), ndes(ndes_), dvar(std::size_t(ndv_) * ndes_, -5.0), xlow(ndv_, -bound),
        xupp(ndv_, bound), la(ndv_, 0.0), ua(ndv_, 0.0), dvmove(2 * std::size_t(ndv_)),
        iactiv(2 * std::size_t(ndv_), 0) {
    for (int i = 0; i < ndv; ++i) {
      dvar[std::size_t(ndes - 1) * ndv + i] = x0;
      dvmove[2 * i] = 0.2;
      dvmove[2 * i + 1] = 1.0;
    }
  }
  void run(double c = 0.05) {
    movlim(RealMat(dvar.data(), ndv, ndes), RealVec(xlow.data(), ndv), RealVec(xupp.data(), ndv),
           RealVec(la.data(), ndv), RealVec(ua.data(), ndv), IntMat(iactiv.data(), 2, ndv),
           RealMat(dvmove.data(), 2, ndv), ndv, ndes, c);
  }
};

struct FactorCase {
  int ndv, ndes;
  std::vector<double> factors;
};

TEST(Movlim, HalfWidthFactorsCycleOverTheVariables) {
  const FactorCase cases[] = {
      {3, 7, {1.05, 0.95, 1.00}},
      {3, 8, {0.95, 1.00, 1.05}},
      {3, 9, {1.00, 1.05, 0.95}},
      {1, 3, {1.0}},
      {1, 4, {1.0}},
      {4, 6, {1.05, 0.90, 0.95, 1.00}},
      {2, 4, {1.00, 0.95}},
      {2, 5, {0.95, 1.00}},
  };
  for (const auto& c : cases) {
    Box b(c.ndv, c.ndes);
    b.run();
    for (int i = 0; i < c.ndv; ++i) {
      EXPECT_NEAR(b.ua[i], c.factors[i], 1e-12) << "ndv " << c.ndv << " ndes " << c.ndes << " var " << i + 1;
      EXPECT_EQ(b.la[i], -b.ua[i]);
    }
  }
}

TEST(Movlim, RunningFactorKeepsItsRoundingBitForBit) {
  // ndv = 3, ndes = 7: F = 1 - 0.05 + 0.05, then F + c, F + c - 3c, F + c.
  Box b(3, 7);
  b.run();
  double f = 1.0 - 1 * 0.05 + 1 * 0.05;
  f = f + 0.05;
  EXPECT_EQ(b.ua[0], f);
  f = f + 0.05 - 3 * 0.05;
  EXPECT_EQ(b.ua[1], f);
  f = f + 0.05;
  EXPECT_EQ(b.ua[2], f);
}

TEST(Movlim, NominalMoveAndBoundCut) {
  // Variable 1: |x| * 0.2 = 1 beats the smallest move 0.1; variable 2 at 0
  // takes the smallest move; variable 3 is cut by its upper bound only.
  Box b(3, 7);
  b.dvar[18] = 5.0;
  b.dvmove[1] = 0.1;
  b.dvar[19] = 0.0;
  b.dvmove[3] = 0.1;
  b.dvar[20] = 9.9;
  b.dvmove[5] = 0.0;
  b.xupp[2] = 10.0;
  b.xlow[2] = 0.0;
  b.run();
  EXPECT_DOUBLE_EQ(b.ua[0], 5.0 + 1.05);
  EXPECT_DOUBLE_EQ(b.la[0], 5.0 - 1.05);
  EXPECT_DOUBLE_EQ(b.ua[1], 0.95 * 0.1);
  EXPECT_EQ(b.la[1], -b.ua[1]);
  const double d = 1.0 * (9.9 * 0.2);
  EXPECT_EQ(b.ua[2], 10.0);
  EXPECT_EQ(b.la[2], 9.9 - d);
  // A box that reaches exactly to the bound keeps x + d.
  Box e(1, 2, 0.0, 1.0);
  e.run();
  EXPECT_EQ(e.ua[0], 1.0);
  EXPECT_EQ(e.la[0], -1.0);
}

TEST(Movlim, ActivityHistoryShiftsOnlyInTheApproximationPhase) {
  Box b(2, 3);  // ndes = ndv + 1: no shift
  b.iactiv = {-1, 7, 1, 7};
  b.run();
  EXPECT_EQ(b.iactiv, (std::vector<int>{-1, 7, 1, 7}));
  Box a(2, 4);
  a.iactiv = {-1, 7, 1, 7};
  a.run();
  EXPECT_EQ(a.iactiv, (std::vector<int>{-1, -1, 1, 1}));
}

TEST(Movlim, ManyVariablesKeepEveryBoxOpen) {
  for (int ndv : {39, 40, 41, 100, 1000}) {
    for (int ndes : {ndv + 2, ndv + 3, 2 * ndv + 5}) {
      Box b(ndv, ndes, 0.0, 1.5);  // bounds cut the widest boxes
      b.run();
      std::vector<double> f(ndv);
      for (int i = 0; i < ndv; ++i) {
        const double x = 0.0;
        ASSERT_LT(b.la[i], x) << ndv << " " << ndes << " var " << i + 1;
        ASSERT_GT(b.ua[i], x) << ndv << " " << ndes << " var " << i + 1;
        ASSERT_GE(b.la[i], -1.5);
        ASSERT_LE(b.ua[i], 1.5);
      }
      // Uncut, the upper limits are the factors: one per value of k, all positive.
      Box u(ndv, ndes);
      u.run();
      f = u.ua;
      std::sort(f.begin(), f.end());
      ASSERT_GT(f.front(), 0.0) << ndv;
      const double step = (f.back() - f.front()) / (ndv - 1);
      for (int k = 1; k < ndv; ++k) ASSERT_NEAR(f[k] - f[k - 1], step, 1e-9) << ndv << " k " << k;
      if (ndv >= 40) {
        EXPECT_NEAR(f.front(), 0.025, 1e-12) << ndv;
        EXPECT_LE(f.back(), 1.975 + 1e-12) << ndv;
      } else {
        EXPECT_NEAR(f.front(), 1.0 - 19 * 0.05, 1e-12);
      }
    }
  }
}

TEST(Movlim, ManyVariablesShiftTheCycleByOneEachIteration) {
  Box a(100, 150), b(100, 151);
  a.run();
  b.run();
  for (int i = 1; i < 100; ++i) EXPECT_EQ(b.ua[i - 1], a.ua[i]) << i;
  EXPECT_EQ(b.ua[99], a.ua[0]);
}

}  // namespace
}  // namespace saopt::design
