/*
 * Checks the weighted fit of response surfaces, both in direct terms of the variables and in terms
 * of their reciprocals. Small problems with known answers go through the fit helper, which gives
 * fitrsp a fresh workspace, and are judged by coefficients, ifail flags and the restart answer, or
 * by evaluating the fitted surface with evalrsp. Coefficients, h and ifail live in the problem's
 * blocks, so a second fit on the same problem reuses h and ifail. The last test runs fitrsp and
 * the oracle on two copies of a random problem and compares their memory word by word.
 */
#include "approx/fit.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "approx/indexing.h"
#include "approx/surface.h"
#include "approx/terms.h"
#include "fit_oracle.h"
#include "fit_problem.h"

namespace saopt::approx {
namespace {

using testing::FitProblem;
using testing::given_problem;
using Rows = std::vector<std::vector<double>>;

// Relative, not absolute: the tolerance a diagonal is raised to is this factor times the mean
// diagonal of the fit, as the tau of the tiny-diagonal test works out.
constexpr double kPivmin = 1e-8;

// The output starts at -99 so that a term left unwritten fails the comparison. The copy is there
// because RealVec is built here from a pointer to mutable data.
std::vector<double> terms_at(const std::vector<double>& x, int nfit, int kind) {
  std::vector<double> xs = x;
  std::vector<double> phi(std::size_t(nfit), -99.0);
  term_values(RealVec(xs.data(), int(xs.size())), int(xs.size()), nfit, kind, phi.data());
  return phi;
}

// The guard looks at the denominator of the term itself, so a squared term need not be the square
// of its linear term. For x = 1e-8 the linear term inverts to 1e8, but x² = 1e-16 is too small and
// stays direct. In the last row 4e-16 stays direct while 2e-15 is inverted.
TEST(Terms, ListsConstantLinearSquaresThenCrossTerms) {
  struct Row { std::vector<double> x; int nfit, kind; std::vector<double> phi; };
  const Row rows[] = {
      // ndv = 2, full quadratic: 1, u1, u2, u1², u2², u1·u2
      {{2, 3}, 6, kDirect, {1, 2, 3, 4, 9, 6}},
      {{2, -4}, 6, kReciprocal, {1, 0.5, -0.25, 0.25, 1.0 / 16, -0.125}},
      // ndv = 3, 7 terms: the squares but no cross term yet
      {{2, 3, 5}, 7, kDirect, {1, 2, 3, 5, 4, 9, 25}},
      {{2, 3, 5}, 10, kDirect, {1, 2, 3, 5, 4, 9, 25, 6, 10, 15}},
      // zero guard: a tiny denominator keeps the direct value
      {{0, 4}, 6, kReciprocal, {1, 0, 0.25, 0, 1.0 / 16, 0}},
      {{1e-8, 1e-8}, 6, kReciprocal, {1, 1e8, 1e8, 1e-16, 1e-16, 1e-16}},
      {{2e-8, 1e-7}, 6, kReciprocal, {1, 5e7, 1e7, 2e-8 * 2e-8, 1.0 / (1e-7 * 1e-7), 1.0 / (2e-8 * 1e-7)}},
  };
  for (const Row& row : rows) {
    const auto phi = terms_at(row.x, row.nfit, row.kind);
    for (int i = 0; i < row.nfit; ++i)
      EXPECT_DOUBLE_EQ(phi[std::size_t(i)], row.phi[std::size_t(i)])
          << "term " << i + 1 << " kind " << row.kind << " x1 " << row.x[0];
  }
}

// The walk starts at term 2, since the constant has no variables, which is why seen begins at 1.
// Linear terms give (i - 1, 0); later ones must agree with index2, whose numbering starts after
// the ndv + 1 constant and linear terms. The check on seen after the walk catches one that stops
// early.
TEST(Terms, WalkYieldsThePairsOfIndex2) {
  for (int ndv = 1; ndv <= 9; ++ndv) {
    int seen = 1;
    for_each_term(ndv, full_terms(ndv), [&](int i, int p, int q) {
      ASSERT_EQ(i, seen + 1);
      seen = i;
      if (i <= ndv + 1) {
        EXPECT_EQ(p, i - 1);
        EXPECT_EQ(q, 0);
        return;
      }
      int p2 = 0, q2 = 0;
      index2(i - ndv - 1, ndv, p2, q2, 6, InstanceId::Primary);
      EXPECT_EQ(p, p2) << "ndv " << ndv << " term " << i;
      EXPECT_EQ(q, q2) << "ndv " << ndv << " term " << i;
    });
    EXPECT_EQ(seen, full_terms(ndv));
  }
}

// Fits response j of kind `kind` with every design's weight as set.
struct FitResult {
  // Holds the first nfit entries, copied out of the problem's blocks so that they outlive a later
  // fit.
  std::vector<double> a;
  std::vector<int> ifail;
  int restart;
};
// The coefficients are written through a view into p, in the column for response j and this kind,
// so callers can pass the same column to evalrsp afterwards. The -1 in restart shows up if fitrsp
// sets no answer.
FitResult fit(FitProblem& p, int j, int kind, int nfit) {
  FitWorkspace ws;
  ws.size_for(p.ncoeff, p.maxdes, p.nresp);
  int restart = -1;
  const RealVec a = p.blocks.coeff.col(j, kind);
  fitrsp(p.blocks.weight, p.blocks.value.col(j), p.blocks.dvar, a, p.blocks.h, p.blocks.ifail, kind,
         p.ndes, p.ndv, nfit, kPivmin, restart, 6, InstanceId::Primary, ws);
  FitResult r{{}, {}, restart};
  for (int i = 1; i <= nfit; ++i) {
    r.a.push_back(a(i));
    r.ifail.push_back(p.blocks.ifail(i));
  }
  return r;
}

// Three terms through three points leave no residual, so the uneven weights must not change the
// answer. The reciprocal surface is 25 - 60/x + 36/x²; at x = 2 it gives 25 - 30 + 9 = 4, as the
// direct x² does.
TEST(Fitrsp, QuadraticAndReciprocalThroughThreePoints) {
  FitProblem p = given_problem(1, {{1}, {2}, {3}}, {{1}, {4}, {9}});
  p.blocks.weight(1) = 0.3;
  p.blocks.weight(2) = 1.0;
  p.blocks.weight(3) = 0.05;
  struct Row { int kind; std::vector<double> a; };
  const Row rows[] = {{kDirect, {0, 0, 1}}, {kReciprocal, {25, -60, 36}}};
  for (const Row& row : rows) {
    const FitResult r = fit(p, 1, row.kind, 3);
    ASSERT_EQ(r.restart, 0);
    EXPECT_EQ(r.ifail, (std::vector<int>{0, 0, 0}));
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(r.a[std::size_t(i)], row.a[std::size_t(i)], 1e-9) << "kind " << row.kind;
    for (int d = 1; d <= 3; ++d) {
      double f = 0;
      evalrsp(p.blocks.dvar.col(d), p.blocks.coeff.col(1, row.kind), f, 1, 3, row.kind);
      EXPECT_NEAR(f, double(d * d), 1e-9);
    }
  }
}

// Four designs determine the constant and three linear terms exactly, whatever the weights.
// Fitting both responses also shows that the column of values and the column of coefficients
// belong together.
TEST(Fitrsp, LinearSurfacePassesThroughNdvPlusOneDesigns) {
  FitProblem p = given_problem(3, {{1.0, 2.0, 0.5}, {1.5, 0.7, 2.0}, {-0.8, 1.2, 1.1}, {2.2, -1.4, 0.3}},
                               {{3.0, -1.0}, {0.25, 7.5}, {-2.0, 4.0}, {11.0, 0.0}});
  const double weights[] = {1.0, 0.01, 0.4, 0.9};
  for (int d = 1; d <= 4; ++d) p.blocks.weight(d) = weights[d - 1];
  for (int kind : {kDirect, kReciprocal}) {
    for (int j = 1; j <= 2; ++j) {
      const FitResult r = fit(p, j, kind, 4);
      ASSERT_EQ(r.restart, 0);
      for (int d = 1; d <= 4; ++d) {
        double f = 0;
        evalrsp(p.blocks.dvar.col(d), p.blocks.coeff.col(j, kind), f, 3, 4, kind);
        EXPECT_NEAR(f, p.blocks.value(d, j), 1e-10) << "kind " << kind << " response " << j;
      }
    }
  }
}

// With ndv = 3, seven terms are the constant, three linear terms and three squares, so the cross
// terms stay out. The data come from such a surface, and the fit has to return its coefficients in
// term order.
TEST(Fitrsp, SevenDesignsInThreeVariablesDetermineTheSquares) {
  // y = 1 + 2x1 - x2 + 0.5x3 + 3x1² - x2² + 2x3²: the 7 terms of nfit = 7.
  const Rows designs = {{0.3, 1.1, 2.0}, {1.7, 0.4, 0.9}, {2.5, 1.9, 0.2}, {0.8, 2.6, 1.5},
                        {1.2, 0.6, 2.8}, {2.1, 2.2, 1.0}, {0.5, 1.5, 0.6}};
  Rows values;
  for (const auto& x : designs)
    values.push_back({1 + 2 * x[0] - x[1] + 0.5 * x[2] + 3 * x[0] * x[0] - x[1] * x[1] +
                      2 * x[2] * x[2]});
  FitProblem p = given_problem(3, designs, values);
  const FitResult r = fit(p, 1, kDirect, 7);
  ASSERT_EQ(r.restart, 0);
  const double want[] = {1, 2, -1, 0.5, 3, -1, 2};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(r.a[std::size_t(i)], want[i], 1e-8) << "term " << i + 1;
}

TEST(Fitrsp, ReciprocalFitTakesTheDirectValueAtZero) {
  // Terms 1, u1 with u1 = (0, 1, 1/2) for x = (0, 1, 2): y = 4 + 6·u1 exactly.
  FitProblem p = given_problem(1, {{0}, {1}, {2}}, {{4}, {10}, {7}});
  const FitResult r = fit(p, 1, kReciprocal, 2);
  ASSERT_EQ(r.restart, 0);
  EXPECT_NEAR(r.a[0], 4.0, 1e-12);
  EXPECT_NEAR(r.a[1], 6.0, 1e-12);
  double f = 0;
  evalrsp(p.blocks.dvar.col(1), p.blocks.coeff.col(1, kReciprocal), f, 1, 2, kReciprocal);
  EXPECT_EQ(f, r.a[0]);  // the guarded term adds a(2)·0
}

TEST(Fitrsp, TinyDiagonalIsRaisedToTheToleranceAndItsTermDropped) {
  // Variable 2 is ~1e-7: its diagonal (~1e-14) is far below 1e-8 times the
  // mean diagonal (~470), so the term is fitted with that tolerance and zeroed.
  FitProblem p = given_problem(2, {{10, 1e-7}, {20, 2e-7}, {30, -1e-7}}, {{32}, {62}, {92}});
  const FitResult r = fit(p, 1, kDirect, 3);
  ASSERT_EQ(r.restart, 0);
  EXPECT_EQ(r.ifail, (std::vector<int>{0, 0, 1}));
  EXPECT_NEAR(r.a[0], 2.0, 1e-6);
  EXPECT_NEAR(r.a[1], 3.0, 1e-7);
  EXPECT_EQ(r.a[2], 0.0);
  // The diagonals are sums of squared terms at unit weight: 3, then 100 + 400 + 900 = 1400, then
  // (1 + 4 + 1)·1e-14. Their mean times kPivmin is about 4.7e-6, far above the third diagonal.
  const double tau = (3.0 + 1400.0 + 6e-14) / 3 * 1e-8;
  EXPECT_NEAR(p.blocks.h(3), tau, 1e-12);  // h(3, 1): the raised pivot after elimination
}

// Terms 2 and 3 have equal rows in the normal equations, so elimination leaves nothing for the
// third pivot. Small integers keep the sums exact, which allows the comparison of the right-hand
// side by equality. Dropping to two terms removes the repeated one, and the same problem then
// fits.
TEST(Fitrsp, VanishingPivotAsksForFewerTermsAndLeavesTheRightHandSide) {
  // Collinear designs x2 = x1: term 3 repeats term 2.
  FitProblem p = given_problem(2, {{1, 1}, {2, 2}, {4, 4}}, {{1}, {2}, {5}});
  const FitResult r = fit(p, 1, kDirect, 3);
  EXPECT_EQ(r.restart, 1);
  // a(i) = Σ w·y·φ_i with unit weights
  EXPECT_EQ(r.a, (std::vector<double>{8, 25, 25}));
  const FitResult two = fit(p, 1, kDirect, 2);
  EXPECT_EQ(two.restart, 0);
}

// A restart of -1 in a row means that the outcome is not prescribed, just that both fits must
// agree on it. In the ConstantVar rows the last linear term is a multiple of the constant, so its
// pivot vanishes: term 5 for ndv = 4, term 13 for ndv = 12.
TEST(Fitrsp, MatchesTheStepByStepFitBitForBit) {
  struct Row { testing::DesignPattern pattern; int ndv, ndes; int restart; };
  const Row rows[] = {{testing::DesignPattern::General, 4, 17, 0},
                      {testing::DesignPattern::WithZeros, 3, 10, 0},
                      {testing::DesignPattern::ConstantVar, 4, 15, 1},
                      // a vanishing pivot (13) past the first block of eliminated rows
                      {testing::DesignPattern::ConstantVar, 12, 24, 1},
                      {testing::DesignPattern::IntegerGrid, 5, 25, -1},
                      // designs in more than one chunk of the streamed sums
                      {testing::DesignPattern::General, 3, kChunk + 5, 0},
                      {testing::DesignPattern::General, 6, 2 * kChunk, 0}};
  for (const Row& row : rows) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      FitProblem fast = testing::random_problem(row.ndv, row.ndes, 2, row.pattern, seed);
      // The weights differ from design to design (0.1, 0.19, 0.28, ...), so one applied to the
      // wrong design changes the sums. They must be set before the copy below, or the two problems
      // would differ from the start.
      for (int d = 1; d <= row.ndes; ++d) fast.blocks.weight(d) = 0.01 + 0.09 * d;
      FitProblem slow = fast;
      FitWorkspace ws;
      ws.size_for(fast.ncoeff, fast.maxdes, fast.nresp);
      const int nfit = std::min(fast.ncoeff, row.ndes);
      for (int kind : {kDirect, kReciprocal}) {
        int r1 = -1, r2 = -1;
        fitrsp(fast.blocks.weight, fast.blocks.value.col(2), fast.blocks.dvar,
               fast.blocks.coeff.col(2, kind), fast.blocks.h, fast.blocks.ifail, kind, row.ndes,
               row.ndv, nfit, kPivmin, r1, 6, InstanceId::Primary, ws);
        testing::oracle::fitrsp(slow.blocks.weight, slow.blocks.value.col(2), slow.blocks.dvar,
                                slow.blocks.coeff.col(2, kind), slow.blocks.h, slow.blocks.ifail,
                                kind, row.ndes, row.ndv, nfit, kPivmin, r2, 6, InstanceId::Primary);
        EXPECT_EQ(r1, r2) << "pattern " << int(row.pattern) << " seed " << seed;
        if (row.restart >= 0) {
          EXPECT_EQ(r1, row.restart) << "pattern " << int(row.pattern);
        }
        // Comparing the whole memory also covers entries that a fit should leave alone, which hold
        // garbage from random_problem. The assertion ends the test on a mismatch, because the
        // second kind continues on the same blocks.
        ASSERT_EQ(fast.words(), slow.words()) << "pattern " << int(row.pattern) << " seed " << seed;
      }
    }
  }
}

}  // namespace
}  // namespace saopt::approx
