/*
 * Checks the maps from a running number to matrix positions and to variable pairs, with
 * hand-picked values near the upper limits and then exhaustive small ranges against the closed
 * formulas. The packed triangle is read both as column and row and as row and band, and the two
 * readings must agree. Numbers past a limit end the process, so those calls are made in child
 * cases that the last test starts by name and judges by exit status and output.
 */
#include "approx/indexing.h"

#include <gtest/gtest.h>

#include "child.h"

namespace saopt::approx {
namespace {

constexpr int kUnit = 6;
constexpr InstanceId kPrimary = InstanceId::Primary;
constexpr InstanceId kSecondary = InstanceId::Secondary;

TEST(Indexing, PackedPositionsWalkTheLowerTriangleRowByRow) {
  struct Row { int t, c, r; };
  const Row rows[] = {{1, 1, 1},         {2, 1, 2},          {3, 2, 2},       {4, 1, 3},
                      {6, 3, 3},         {7, 1, 4},          {501500, 1000, 1001},
                      {501501, 1001, 1001}, {500500, 1000, 1000}, {500501, 1, 1001}};
  for (const Row& row : rows) {
    int c = 0, r = 0, cb = 0, b = 0;
    index1(row.t, c, r, kUnit, kPrimary);
    iband(row.t, cb, b, kUnit, kPrimary);
    EXPECT_EQ(c, row.c) << "t = " << row.t;
    EXPECT_EQ(r, row.r) << "t = " << row.t;
    EXPECT_EQ(cb, row.c) << "t = " << row.t;
    // The band counts from 1 on the diagonal: t = 4 is column 1 of row 3, hence band 3.
    EXPECT_EQ(b, row.r - row.c + 1) << "t = " << row.t;
  }
  // Every position of the first rows, against t = r(r-1)/2 + c.
  int t = 0;
  for (int r = 1; r <= 60; ++r) {
    for (int c = 1; c <= r; ++c) {
      ++t;
      int c1 = 0, r1 = 0, c2 = 0, b = 0;
      index1(t, c1, r1, kUnit, kSecondary);
      iband(t, c2, b, kUnit, kSecondary);
      ASSERT_EQ(c1, c) << "t = " << t;
      ASSERT_EQ(r1, r) << "t = " << t;
      ASSERT_EQ(c2, c) << "t = " << t;
      ASSERT_EQ(b, r - c + 1) << "t = " << t;
    }
  }
}

TEST(Indexing, SecondOrderTermsAreSquaresThenPairsByColumn) {
  struct Row { int k, ndv, p, q; };
  const Row rows[] = {{1, 3, 1, 1}, {2, 3, 2, 2}, {3, 3, 3, 3}, {4, 3, 1, 2},
                      {5, 3, 1, 3}, {6, 3, 2, 3}, {1, 1, 1, 1}, {3, 2, 1, 2},
                      {2 + 500500, 2, 1000, 1001}, {7 + 500499, 7, 999, 1001}};
  for (const Row& row : rows) {
    int p = 0, q = 0;
    index2(row.k, row.ndv, p, q, kUnit, kPrimary);
    EXPECT_EQ(p, row.p) << "k = " << row.k << ", ndv = " << row.ndv;
    EXPECT_EQ(q, row.q) << "k = " << row.k << ", ndv = " << row.ndv;
  }
  // The cross terms of 9 variables, against m = (q-1)(q-2)/2 + p.
  const int ndv = 9;
  int m = 0;
  for (int q = 2; q <= ndv; ++q) {
    for (int p = 1; p < q; ++p) {
      ++m;
      int p1 = 0, q1 = 0;
      index2(ndv + m, ndv, p1, q1, kUnit, kSecondary);
      ASSERT_EQ(p1, p) << "m = " << m;
      ASSERT_EQ(q1, q) << "m = " << m;
    }
  }
}

SAOPT_CHILD_CASE(index1_limit_primary) {
  int c = 0, r = 0;
  index1(501502, c, r, kUnit, kPrimary);
}
SAOPT_CHILD_CASE(index1_limit_secondary) {
  int c = 0, r = 0;
  index1(501502, c, r, kUnit, kSecondary);
}
SAOPT_CHILD_CASE(iband_limit_primary) {
  int c = 0, b = 0;
  iband(600000, c, b, kUnit, kPrimary);
}
SAOPT_CHILD_CASE(iband_limit_secondary) {
  int c = 0, b = 0;
  iband(501502, c, b, kUnit, kSecondary);
}
SAOPT_CHILD_CASE(index2_limit_primary) {
  int p = 0, q = 0;
  index2(4 + 500501, 4, p, q, kUnit, kPrimary);
}
SAOPT_CHILD_CASE(index2_limit_secondary) {
  int p = 0, q = 0;
  // The limit applies to k - ndv, not to k: this k is 500502, which is accepted above with two
  // variables but refused with one.
  index2(1 + 500501, 1, p, q, kUnit, kSecondary);
}

TEST(Indexing, BeyondTheLimitsOneLineEndsTheProcess) {
  struct Row { const char* child; const char* out; };
  const Row rows[] = {
      {"index1_limit_primary", " Error in index1\n"},
      {"index1_limit_secondary", " Error in index1_1\n"},
      {"iband_limit_primary", " Error in iband\n"},
      {"iband_limit_secondary", " Error in iband1\n"},
      {"index2_limit_primary", " Error in index2\n"},
      {"index2_limit_secondary", " Error in index2_1\n"},
  };
  for (const Row& row : rows) {
    const auto r = testing::run_child(row.child);
    EXPECT_EQ(r.exit_status, 3) << row.child;
    EXPECT_EQ(r.out, row.out) << row.child;
  }
}

}  // namespace
}  // namespace saopt::approx
