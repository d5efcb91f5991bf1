/*
 * Checks how responses become optimiser quantities: cnorm turns one response and its bound into a
 * constraint value, sysobj sums squared misfits, and objcon combines them into an objective, a
 * largest constraint and the conval entries. Tables of hand-worked rows drive the first two, while
 * ObjconFixture supplies the arrays for objcon. Exact comparisons pin the order of the arithmetic,
 * and the looser ones allow a few units of rounding. The scaling test at the end is one sequence
 * on shared arrays, so its calls must stay in their order.
 */
#include "design/objective.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>

#include "design/scaling.h"

namespace saopt::design {
namespace {

// b is the bound, r the response and g the expected value, positive when the constraint is
// violated. r1 is the response of design 1, which matters only when b is zero.
struct CnormCase {
  const char* what;
  double b, r;
  int kind;
  double r1, g;
};

TEST(Cnorm, NormalisesAgainstTheBoundMagnitude) {
  // A lower bound of -200 with response -250 gives (-200 + 250)/200 = 0.25. A zero bound divides
  // by |r1|, so 2/4 = 0.5, or by 1e-4 when r1 is zero too, so 2/1e-4 = 20000. The widened rows
  // pass r1 = 7 to show that a small but nonzero bound ignores it.
  const CnormCase cases[] = {
      {"upper bound, violated", 100.0, 105.0, kUpperBound, 0.0, 0.05},
      {"lower bound, satisfied", 100.0, 105.0, kLowerBound, 0.0, -0.05},
      {"lower bound, negative bound", -200.0, -250.0, kLowerBound, 0.0, 0.25},
      {"small upper bound widened", 5e-5, 0.0, kUpperBound, 7.0, -5e-5 / (5e-5 + 1e-4)},
      {"small lower bound widened", -5e-5, 1e-4, kLowerBound, 7.0, (-5e-5 - 1e-4) / 1.5e-4},
      {"bound exactly 1e-4 is widened", 1e-4, 0.0, kUpperBound, 0.0, -1e-4 / 2e-4},
      {"zero upper bound, design 1 unit", 0.0, 2.0, kUpperBound, -4.0, 0.5},
      {"zero upper bound, no unit", 0.0, 2.0, kUpperBound, 0.0, 20000.0},
      {"zero lower bound, design 1 unit", 0.0, 2.0, kLowerBound, -4.0, -0.5},
      {"zero lower bound, no unit", 0.0, -3.0, kLowerBound, 0.0, 30000.0},
      {"no bound passes the response", 100.0, 105.0, 0, 3.0, 105.0},
      {"kind 2 passes the response", 100.0, -7.5, 2, 3.0, -7.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(cnorm(c.b, c.r, c.kind, c.r1), c.g) << c.what;
  }
  // The bit pattern of the widened quotient: (r - b)/(|b| + 1e-4).
  EXPECT_EQ(cnorm(5e-5, 0.0, kUpperBound, 0.0), (0.0 - 5e-5) / (5e-5 + 1e-4));
}

// With a zero bound the value is -r/unit (lower) or r/unit (upper), the sign of
// a zero response included, whatever the sign of the zero bound.
TEST(Cnorm, ZeroBoundKeepsTheSignOfAZeroResponse) {
  struct Row { double b, r; int kind; double r1; bool negative; };
  // Computing a lower bound as b - r would turn 0 - 0 into +0, but the first row expects -0. The
  // rows therefore tell a negated response from a difference.
  const Row rows[] = {
      {0.0, 0.0, kLowerBound, 2.0, true},     {0.0, 0.0, kLowerBound, 0.0, true},
      {-0.0, -0.0, kLowerBound, 2.0, false},  {0.0, -0.0, kUpperBound, 2.0, true},
      {-0.0, -0.0, kUpperBound, 0.0, true},   {-0.0, 0.0, kUpperBound, 2.0, false},
  };
  for (const Row& row : rows) {
    const double g = cnorm(row.b, row.r, row.kind, row.r1);
    // This comparison accepts -0.0 as well, so the sign needs the separate signbit check.
    EXPECT_EQ(g, 0.0);
    EXPECT_EQ(std::signbit(g), row.negative)
        << "b " << row.b << " r " << row.r << " kind " << row.kind << " r1 " << row.r1;
  }
}

struct SysobjCase {
  const char* what;
  std::array<double, 3> y, t;
  int n;
  double f;
};

TEST(Sysobj, SumsSquaredRelativeMisfits) {
  // In the last row the terms are (1/1)^2, (-1/2)^2 and (2/2)^2, which add up to 2.25. A count of
  // zero or less must give 0 without using the arrays' first entries, which would add 16.
  const SysobjCase cases[] = {
      {"target 1 and target 0", {1.1, 0.0, 0}, {1.0, 0.0, 0}, 2,
       ((1.1 - 1.0) / 1.0) * ((1.1 - 1.0) / 1.0) + 0.0},
      {"zero target divides by 1", {0.0, 3.0, 0}, {0.0, 0.0, 0}, 2, 9.0},
      {"negative target keeps its sign", {-3.0, 0, 0}, {-2.0, 0, 0}, 1, 0.25},
      {"tiny target widened", {1e-10, 0, 0}, {5e-12, 0, 0}, 1,
       ((1e-10 - 5e-12) / (5e-12 + 1e-10)) * ((1e-10 - 5e-12) / (5e-12 + 1e-10))},
      {"tiny negative target widened by its magnitude", {0.0, 0, 0}, {-1e-11, 0, 0}, 1,
       (1e-11 / (1e-11 + 1e-10)) * (1e-11 / (1e-11 + 1e-10))},
      {"n = 0", {5.0, 0, 0}, {1.0, 0, 0}, 0, 0.0},
      {"negative n", {5.0, 0, 0}, {1.0, 0, 0}, -1, 0.0},
      {"three terms", {2.0, 1.0, 4.0}, {1.0, 2.0, 2.0}, 3, 1.0 + 0.25 + 1.0},
  };
  // Each case is copied because the table is const and the views are built from pointers to
  // mutable doubles.
  for (auto c : cases) {
    EXPECT_EQ(sysobj(RealVec(c.y.data(), 3), RealVec(c.t.data(), 3), c.n), c.f) << c.what;
  }
}

// Host-style arrays for objcon: responses (c1, c2, obj/identification...).
struct ObjconFixture {
  std::array<double, 4> bound{};
  std::array<double, 4> resp{};
  std::array<int, 4> ctype{};
  std::array<double, 4> target{};
  // Stored by columns, so value(i,j) is at index (j-1)*3 + (i-1).
  std::array<double, 12> value{};  // maxdes = 3 rows, nresp = 4 columns
  // The marker -99 reveals which entries objcon has written.
  std::array<double, 4> conval{-99, -99, -99, -99};
  // The views keep their full length of 4 whatever the counts, so a test must keep ncon plus the
  // objective or misfit responses within 4.
  ObjCon run(int ncon, int nsys) {
    return objcon(RealVec(bound.data(), 4), RealVec(resp.data(), 4), IntVec(ctype.data(), 4),
                  RealVec(target.data(), 4), ncon, nsys, RealMat(value.data(), 3, 4),
                  RealVec(conval.data(), 4));
  }
};

TEST(Objcon, ConstraintsAndPlainObjective) {
  ObjconFixture f;
  f.bound = {100.0, 0.0, 0.0, 0.0};
  f.ctype = {kUpperBound, kUpperBound, 0, 0};
  f.resp = {105.0, 2.0, -250.0, 0.0};
  f.value[0 * 3 + 0] = 1.0;   // value(1,1)
  f.value[1 * 3 + 0] = -4.0;  // value(1,2): unit of the zero bound
  f.value[1 * 3 + 1] = 99.0;  // value(2,2) must not be used
  const ObjCon r = f.run(2, 0);
  EXPECT_EQ(r.obj, -250.0);
  EXPECT_DOUBLE_EQ(f.conval[0], 0.05);
  // The unit comes from row 1 of the constraint's own column, so 2/|-4| = 0.5. Taking value(2,2)
  // would give 2/99.
  EXPECT_EQ(f.conval[1], 0.5);
  EXPECT_EQ(r.cmax, 0.5);
  EXPECT_EQ(f.conval[2], -99.0) << "only ncon entries are written";
}

TEST(Objcon, CmaxOfSatisfiedAndUnboundedConstraints) {
  ObjconFixture f;
  f.bound = {100.0, 100.0, 0.0, 0.0};
  f.ctype = {kUpperBound, 0, 0, 0};  // the second contributes its raw response
  f.resp = {50.0, -3.0, 1.0, 0.0};
  const ObjCon r = f.run(2, 0);
  EXPECT_EQ(f.conval[0], -0.5);
  EXPECT_EQ(f.conval[1], -3.0);
  // With constraints present the maximum may be negative; it is not raised to zero.
  EXPECT_EQ(r.cmax, -0.5);
  // The raw response of the unbounded one is the largest value.
  f.resp[1] = 3.0;
  EXPECT_EQ(f.run(2, 0).cmax, 3.0);
}

TEST(Objcon, NoConstraintsGivesZeroCmaxAndWritesNothing) {
  ObjconFixture f;
  f.resp = {7.0, 0.0, 0.0, 0.0};
  const ObjCon r = f.run(0, 0);
  EXPECT_EQ(r.obj, 7.0);
  // Zero is the defined result for an empty set of constraints, not the maximum of anything.
  EXPECT_EQ(r.cmax, 0.0);
  EXPECT_EQ(f.conval[0], -99.0);
}

// With ncon = 1 the misfits pair resp(2) and resp(3) with target(1) and target(2). The 1000 in
// resp(4) lies past nsys and must not enter the sum.
TEST(Objcon, IdentificationObjectiveStartsAfterTheConstraints) {
  ObjconFixture f;
  f.bound = {10.0, 0, 0, 0};
  f.ctype = {kLowerBound, 0, 0, 0};
  f.resp = {12.0, 1.1, 0.0, 1000.0};
  f.target = {1.0, 0.0, 0.0, 0.0};
  const ObjCon r = f.run(1, 2);
  EXPECT_EQ(r.obj, sysobj(RealVec(f.resp.data() + 1, 2), RealVec(f.target.data(), 2), 2));
  EXPECT_NEAR(r.obj, 0.01, 1e-15);
  EXPECT_DOUBLE_EQ(r.cmax, -0.2);
}

TEST(Dvscale, SetDivideMultiply) {
  std::array<double, 3> x{-2.0, 0.0, 3.0};
  std::array<double, 3> s{};
  // The views share storage with x and s, so the comparisons below see what dvscale wrote.
  const RealVec xv(x.data(), 3), sv(s.data(), 3);
  dvscale(xv, sv, 3, kScaleSet);
  // Each scale is the magnitude of its variable, with 1 standing in for zero so that the later
  // division is defined.
  EXPECT_EQ(s, (std::array<double, 3>{2.0, 1.0, 3.0}));
  EXPECT_EQ(x, (std::array<double, 3>{-2.0, 0.0, 3.0})) << "mode 0 leaves x alone";
  dvscale(xv, sv, 3, kScaleDivide);
  EXPECT_EQ(x, (std::array<double, 3>{-1.0, 0.0, 1.0}));
  dvscale(xv, sv, 3, kScaleMultiply);
  EXPECT_EQ(x, (std::array<double, 3>{-2.0, 0.0, 3.0}));
  // The scales are still {2, 1, 3}, so -2 becomes -4 and 3 becomes 9.
  dvscale(xv, sv, 3, 7);  // any other mode multiplies
  EXPECT_EQ(x, (std::array<double, 3>{-4.0, 0.0, 9.0}));
  dvscale(xv, sv, 2, kScaleDivide);  // only ndv entries
  EXPECT_EQ(x, (std::array<double, 3>{-2.0, 0.0, 9.0}));
}

}  // namespace
}  // namespace saopt::design
