// Whole runs of the optimizer on analytic problems, and the run-level edge cases.
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "child.h"
#include "conmin_harness.h"

namespace saopt::conmin::testing {
namespace {

using saopt::testing::capture_stdout;

double largest(const std::vector<double>& g, int n) {
  double m = -1.0E30;
  for (int j = 0; j < n; ++j) m = std::max(m, g[j]);
  return m;
}

// ---------------------------------------------------------------------------
// Rosen-Suzuki in every gradient and scaling mode, with and without bounds.

struct RosenCase {
  int nfdg;
  int nscal;
  bool bounds;
};

class RosenSuzukiRuns : public ::testing::TestWithParam<RosenCase> {};

TEST_P(RosenSuzukiRuns, ReachesTheOptimum) {
  const RosenCase c = GetParam();
  const TableProblem p{"rosen_suzuki"};
  Harness h(4, 3);
  h.x = {1, 1, 1, 1, 0, 0};
  h.scal = {2, 0.5, 1, 3, 0, 0};  // used by NSCAL < 0 only
  h.vlb = {-99, -99, -99, -99, 0, 0};
  h.vub = {99, 99, 99, 99, 0, 0};
  h.st.cb.NSIDE = c.bounds ? 8 : 0;
  h.st.cb.NSCAL = c.nscal;
  h.st.cb.NFDG = c.nfdg;
  const std::string out = capture_stdout([&] { h.run(p); });

  EXPECT_EQ(h.st.cb.IENTRY, 0);
  EXPECT_EQ(out, "");  // IPRINT = 0 writes nothing
  // Three iterations with a relative change below DELFUN = 0.001.
  EXPECT_NEAR(h.st.cb.OBJ, -44.0, 0.1);
  const double xopt[4] = {0.0, 1.0, 2.0, -1.0};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(h.x[i], xopt[i], 0.15) << "x" << i + 1;
  EXPECT_LE(largest(h.g, 3), 0.001);  // feasible to CTMIN
  // OBJ belongs to the design returned, in the caller's units.
  EXPECT_NEAR(h.st.cb.OBJ, p.f(h.design()), 1.0E-12);
  EXPECT_LE(h.st.cb.ITER, 40);

  EXPECT_EQ(h.value_requests, h.st.ps.NFEVAL);
  EXPECT_EQ(h.gradient_requests, c.nfdg == 0 ? 0 : h.st.ps.NGEVAL);
  if (c.nfdg == 1) {
    EXPECT_EQ(h.entries, (std::set<int>{1, 2, 5}));
  } else {
    EXPECT_TRUE(h.entries.count(3)) << "finite-difference requests";
    EXPECT_FALSE(h.entries.count(2));
    EXPECT_FALSE(h.entries.count(4));
  }
  if (c.bounds && c.nscal != 0) {
    // The bounds come back in the caller's units.
    EXPECT_DOUBLE_EQ(h.vlb[1], -99.0);
    EXPECT_DOUBLE_EQ(h.vub[3], 99.0);
  }
}

std::vector<RosenCase> rosen_cases() {
  std::vector<RosenCase> cases;
  for (int nfdg : {0, 1, 2})
    for (int nscal : {0, 1, -1})
      for (bool bounds : {false, true}) cases.push_back({nfdg, nscal, bounds});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllModes, RosenSuzukiRuns, ::testing::ValuesIn(rosen_cases()),
                         [](const ::testing::TestParamInfo<RosenCase>& i) {
                           const RosenCase& c = i.param;
                           return "nfdg" + std::to_string(c.nfdg) + "_nscal" +
                                  (c.nscal < 0 ? "m" : "") + std::to_string(std::abs(c.nscal)) +
                                  (c.bounds ? "_bounds" : "_free");
                         });

// The optimum has x3 = 2: with that upper bound the bound is active there.
TEST(RosenSuzukiBoundAtOptimum, EndsOnTheBound) {
  for (int nscal : {0, -1}) {
    const TableProblem p{"rosen_suzuki"};
    Harness h(4, 3);
    h.x = {1, 1, 1, 1, 0, 0};
    h.scal = {1, 1, 1, 1, 0, 0};
    h.vlb = {-99, -99, -99, -99, 0, 0};
    h.vub = {99, 99, 2, 99, 0, 0};
    h.st.cb.NSIDE = 8;
    h.st.cb.NSCAL = nscal;
    h.st.cb.NFDG = 1;
    h.run(p);
    EXPECT_NEAR(h.st.cb.OBJ, -44.0, 0.1) << nscal;
    EXPECT_LE(h.x[2], 2.0);
    EXPECT_NEAR(h.x[2], 2.0, 0.05);
    EXPECT_EQ(h.value_requests, h.st.ps.NFEVAL);
    EXPECT_EQ(h.gradient_requests, h.st.ps.NGEVAL);
  }
}

// ---------------------------------------------------------------------------
// Unconstrained problems go through the unconstrained search.

struct FreeCase {
  const char* name;
  const Problem* problem;
  std::vector<double> x0;
  std::vector<double> xmin;
  double xtol;
  int nfdg;
};

TEST(UnconstrainedRuns, ReachTheMinimum) {
  static const TableProblem quadratic{"quadratic"};
  static const TableProblem rosenbrock{"rosenbrock"};
  const FreeCase cases[] = {
      {"quadratic, caller's gradients", &quadratic, {0, 0, 0}, {1.0, -2.0, 0.5}, 0.01, 1},
      {"quadratic, differences", &quadratic, {0, 0, 0}, {1.0, -2.0, 0.5}, 0.01, 0},
      {"rosenbrock, caller's gradients", &rosenbrock, {-1.2, 1.0}, {1.0, 1.0}, 0.05, 1},
  };
  for (const FreeCase& c : cases) {
    const int n = c.problem->ndv();
    Harness h(n, 0);
    for (int i = 0; i < n; ++i) h.x[i] = c.x0[i];
    h.st.cb.NFDG = c.nfdg;
    h.st.cb.ITMAX = 200;
    h.st.cb.DELFUN = 1.0E-6;
    h.st.cb.DABFUN = 1.0E-8;
    h.run(*c.problem);
    EXPECT_EQ(h.st.cb.IENTRY, 0) << c.name;
    for (int i = 0; i < n; ++i) EXPECT_NEAR(h.x[i], c.xmin[i], c.xtol) << c.name << " x" << i + 1;
    EXPECT_LT(h.st.cb.OBJ, 1.0E-3) << c.name;
    EXPECT_LT(h.st.cb.ITER, 200) << c.name << ": ended by the convergence tests";
    EXPECT_EQ(h.value_requests, h.st.ps.NFEVAL) << c.name;
    EXPECT_EQ(h.gradient_requests, c.nfdg == 0 ? 0 : h.st.ps.NGEVAL) << c.name;
    EXPECT_TRUE(h.entries.count(4)) << c.name;
    EXPECT_FALSE(h.entries.count(5)) << c.name;
  }
}

// A linear objective with linear constraints ends on the vertex.
TEST(LinearRun, EndsOnTheVertex) {
  const TableProblem p{"linear_vertex"};
  Harness h(2, 2);
  h.isc = {1, 1, 0, 0, 0, 0};
  h.st.cb.LINOBJ = 1;
  h.st.cb.NFDG = 1;
  h.run(p);
  EXPECT_EQ(h.st.cb.IENTRY, 0);
  EXPECT_NEAR(h.st.cb.OBJ, -7.0, 0.01);
  EXPECT_NEAR(h.x[0], 3.0, 0.01);
  EXPECT_NEAR(h.x[1], 1.0, 0.02);
  EXPECT_LE(largest(h.g, 2), 0.001);
  EXPECT_EQ(h.value_requests, h.st.ps.NFEVAL);
  EXPECT_EQ(h.gradient_requests, h.st.ps.NGEVAL);
}

// ---------------------------------------------------------------------------
// Defaults, and the caller's values put back after the run.

TEST(Defaults, AppliedDuringTheRunAndPutBackAfter) {
  struct Row {
    std::vector<double> x0;
    double dabfun;  // default from the initial objective
  };
  // f(1,1,1,1) = -19; f(0,0,0,0) = 0 gives the floor 1.0E-10.
  const Row rows[] = {{{1, 1, 1, 1}, 0.001 * 19.0}, {{0, 0, 0, 0}, 1.0E-10}};
  for (const Row& r : rows) {
    const TableProblem p{"rosen_suzuki"};
    Harness h(4, 3);
    for (int i = 0; i < 4; ++i) h.x[i] = r.x0[i];
    h.st.cb.NFDG = 1;
    ASSERT_TRUE(h.step(p));  // initial values requested
    const ControlBlock& cb = h.st.cb;
    EXPECT_EQ(cb.DELFUN, 0.001);
    EXPECT_EQ(cb.CT, -0.1);
    EXPECT_EQ(cb.CTMIN, 0.001);
    EXPECT_EQ(cb.CTL, -0.01);
    EXPECT_EQ(cb.CTLMIN, 0.001);
    EXPECT_EQ(cb.THETA, 1.0);
    EXPECT_EQ(cb.ABOBJ1, 0.1);
    EXPECT_EQ(cb.ALPHAX, 0.2);
    EXPECT_EQ(cb.FDCH, 0.001);
    EXPECT_EQ(cb.FDCHM, 0.0001);
    EXPECT_EQ(cb.ITRM, 3);
    EXPECT_EQ(cb.ITMAX, 40);
    EXPECT_EQ(cb.ICNDIR, 5);
    EXPECT_EQ(cb.DABFUN, 0.0);  // not before the first evaluation
    EXPECT_EQ(cb.IREQ, 1);
    EXPECT_EQ(cb.IENTRY, 1);
    ASSERT_TRUE(h.step(p));  // gradients requested
    EXPECT_DOUBLE_EQ(cb.DABFUN, r.dabfun);
    EXPECT_EQ(cb.IENTRY, 2);
    EXPECT_EQ(cb.IREQ, 2);
    h.run(p);
    EXPECT_EQ(cb.IENTRY, 0);
    EXPECT_EQ(cb.DELFUN, 0.0);
    EXPECT_EQ(cb.DABFUN, 0.0);
    EXPECT_EQ(cb.CT, 0.0);
    EXPECT_EQ(cb.CTMIN, 0.0);
    EXPECT_EQ(cb.CTL, 0.0);
    EXPECT_EQ(cb.CTLMIN, 0.0);
    EXPECT_EQ(cb.THETA, 0.0);
    EXPECT_EQ(cb.ABOBJ1, 0.0);
    EXPECT_EQ(cb.ALPHAX, 0.0);
    EXPECT_EQ(cb.FDCH, 0.0);
    EXPECT_EQ(cb.FDCHM, 0.0);
    EXPECT_EQ(cb.ITRM, 0);
    EXPECT_EQ(cb.ITMAX, 0);
    EXPECT_EQ(cb.ICNDIR, 0);
    EXPECT_EQ(h.st.ps.PHI, 0.0);
  }
}

TEST(Defaults, PositiveThicknessesAreUsedNegative) {
  const TableProblem p{"rosen_suzuki"};
  Harness h(4, 3);
  h.st.cb.NFDG = 1;
  h.st.cb.CT = 0.05;
  h.st.cb.CTL = 0.02;
  h.st.cb.CTMIN = -0.002;
  ASSERT_TRUE(h.step(p));
  EXPECT_EQ(h.st.cb.CT, -0.05);
  EXPECT_EQ(h.st.cb.CTL, -0.02);
  EXPECT_EQ(h.st.cb.CTMIN, 0.002);
  h.run(p);
  EXPECT_EQ(h.st.cb.CT, 0.05);
  EXPECT_EQ(h.st.cb.CTL, 0.02);
  EXPECT_EQ(h.st.cb.CTMIN, -0.002);
}

// ---------------------------------------------------------------------------
// The messages written at every report level.

TEST(Messages, BoundConflictIsRepairedAndReportedAtLevelZero) {
  const TableProblem p{"rosen_suzuki"};
  Harness h(4, 3);
  h.x = {1, 7, 1, 1, 0, 0};
  h.vlb = {-10, 3, -10, -10, 0, 0};
  h.vub = {10, 1, 10, 10, 0, 0};
  h.st.cb.NSIDE = 8;
  h.st.cb.NFDG = 1;
  const std::string out = capture_stdout([&] { ASSERT_TRUE(h.step(p)); });
  EXPECT_EQ(out,
            "\n\n\n     * * CONMIN DETECTS VLB(I).GT.VUB(I)\n"
            "     FIX ISSET X(I)=VLB(I)=VUB(I) = .5*(VLB(I)+VUB(I) FOR I =,    2\n");
  EXPECT_EQ(h.x[1], 2.0);
  EXPECT_EQ(h.vlb[1], 2.0);
  EXPECT_EQ(h.vub[1], 2.0);
  EXPECT_EQ(h.x[0], 1.0);
}

TEST(Messages, InitialDesignOutsideItsBoundsIsMovedOntoThem) {
  const TableProblem p{"rosen_suzuki"};
  Harness h(4, 3);
  h.x = {-20, 1, 30, 1, 0, 0};
  h.vlb = {-10, -10, -10, -10, 0, 0};
  h.vub = {10, 10, 10, 10, 0, 0};
  h.st.cb.NSIDE = 8;
  h.st.cb.NFDG = 1;
  const std::string out = capture_stdout([&] { ASSERT_TRUE(h.step(p)); });
  EXPECT_EQ(out, "");  // the corrections are reported from level 1 on
  EXPECT_EQ(h.x[0], -10.0);
  EXPECT_EQ(h.x[2], 10.0);
}

TEST(Messages, UnboundedObjectiveEndsTheRun) {
  struct Row {
    double obj;
    bool ends;
  };
  const Row rows[] = {{-1.0E+35, true}, {-2.0E+35, true}, {-0.99E+35, false}};
  for (const Row& r : rows) {
    const TableProblem p{"rosen_suzuki"};
    Harness h(4, 3);
    h.x = {1, 1, 1, 1, 0, 0};
    h.st.cb.NFDG = 1;
    ASSERT_TRUE(h.step(p));  // conmin returned asking for the initial values
    h.st.cb.OBJ = r.obj;     // answered with an objective of r.obj
    const std::string out = capture_stdout([&] { conmin(h.st, h.ar); });
    if (r.ends) {
      EXPECT_EQ(h.st.cb.IENTRY, 0) << r.obj;
      EXPECT_EQ(out,
                "\n\n\n     CONMIN HAS ACHIEVED A SOLUTION OF OBJ LESS THAN -1.0D+35\n"
                "     SOLUTION APPEARS TOABE UNBOUNDED\n"
                "     OPTIMIZATIONIS TERMINATED\n");
      EXPECT_EQ(h.st.cb.CT, 0.0) << "input values put back";
    } else {
      EXPECT_EQ(h.st.cb.IENTRY, 2) << r.obj;
      EXPECT_EQ(out, "");
    }
  }
}

TEST(Messages, LinearObjectiveWithoutConstraintsOrBoundsIsRefused) {
  struct Row {
    int iprint;
    bool banner;
  };
  const std::string refusal =
      "\n\n\n     A COMPLETELY UNCONSTRAINED FUNCTION WITH A LINEAR OBJECTIVE IS SPECIFIED\n"
      "\n"
      "          LINOBJ =    1\n"
      "          NCON   =    0\n"
      "          NSIDE  =    0\n"
      "\n"
      "     CONTROL RETURNED TO CALLING PROGRAM\n";
  for (const Row& r : {Row{0, false}, Row{1, true}}) {
    const TableProblem p{"quadratic"};
    Harness h(3, 0);
    h.x = {1, 2, 3, 0, 0};
    h.st.cb.LINOBJ = 1;
    h.st.cb.NFDG = 1;
    h.st.cb.IPRINT = r.iprint;
    std::string out = capture_stdout([&] { EXPECT_FALSE(h.step(p)); });
    EXPECT_EQ(h.value_requests, 0);
    EXPECT_EQ(h.st.cb.IENTRY, 0);
    EXPECT_EQ(h.st.cb.IREQ, 0);
    EXPECT_EQ(h.st.cb.ITMAX, 0);  // no default applied
    EXPECT_EQ(h.st.cb.CT, 0.0);
    EXPECT_EQ(h.st.ps.NFEVAL, 0);
    EXPECT_EQ(h.x[0], 1.0);
    if (r.banner) {
      ASSERT_EQ(out.rfind("1\n\n\n\n            * * * ", 0), 0u) << out;
      EXPECT_NE(out.find("C O NM I N,"), std::string::npos);
      ASSERT_GE(out.size(), refusal.size());
      out = out.substr(out.size() - refusal.size());
    }
    EXPECT_EQ(out, refusal) << r.iprint;
  }
}

// The caller lists nac constraints at the first gradient request; N3 = 3.
// The capacity message is written at every level, and no final block.
TEST(Messages, CapacityOfTheActiveSet) {
  const std::string capacity =
      "\n     THE NUMBER OF ACTIVE AND VIOLATED CONSTRAINTS EXCEEDS N3-1.\n"
      "     DIMENSIONED SIZE OF MATRICES A AND B AND VECTOR ICIS INSUFFICIENT/     OPTIMIZATION "
      "TERMINATED AND CONTROL RETURNED TO MAIN PROGRAM.\n";
  for (int iprint : {0, 1, 5}) {
    for (int nac : {2, 3}) {
      const TableProblem p{"rosen_suzuki"};
      Harness h(4, 3, 3);
      h.x = {1, 1, 1, 1, 0, 0};
      h.st.cb.NFDG = 1;
      h.st.cb.IPRINT = iprint;
      capture_stdout([&] {
        ASSERT_TRUE(h.step(p));
        conmin(h.st, h.ar);  // after the initial values: the gradient request
      });
      ASSERT_EQ(h.st.cb.IENTRY, 2);
      std::vector<double> grad(4);
      for (int k = 1; k <= nac; ++k) {
        h.ic[k - 1] = k;
        h.g[k - 1] = 0.0;
        p.dg(k, h.design(), grad);
        for (int i = 0; i < 4; ++i) h.a[std::size_t(k - 1) * h.n1 + i] = grad[i];
      }
      p.df(h.design(), grad);
      for (int i = 0; i < 4; ++i) h.dobj[i] = grad[i];
      h.st.cb.NAC = nac;
      const std::string out = capture_stdout([&] { conmin(h.st, h.ar); });
      if (nac < 3) {
        EXPECT_EQ(h.st.cb.IENTRY, 5) << iprint;
        EXPECT_EQ(out.find("THE NUMBER OF ACTIVE"), std::string::npos) << iprint;
      } else {
        EXPECT_EQ(h.st.cb.IENTRY, 0) << iprint;
        EXPECT_EQ(out, capacity) << iprint << ": no final block after the capacity message";
      }
    }
  }
}

// Active bounds appended beyond the capacity end the run the same way: with
// N3 = 2, a design at two bounds (the second makes NAC = N3) ends it, at one
// bound it goes on.
TEST(Messages, CapacityReachedByActiveBounds) {
  struct Row {
    double x2;  // x1 = 0 lies at its lower bound
    bool ends;
  };
  for (const Row& r : {Row{0.0, true}, Row{1.0, false}}) {
    for (int iprint : {0, 3}) {
      const TableProblem p{"tilted_bowl"};
      Harness h(2, 0, 2);
      h.x = {0.0, r.x2, 0, 0};
      h.vub = {5.0, 5.0, 0, 0};
      h.st.cb.NSIDE = 4;
      h.st.cb.NFDG = 1;
      h.st.cb.IPRINT = iprint;
      capture_stdout([&] {
        ASSERT_TRUE(h.step(p));  // initial values
        ASSERT_TRUE(h.step(p));  // gradients
      });
      const std::string out = capture_stdout([&] { conmin(h.st, h.ar); });
      const bool message = out.find("\n     THE NUMBER OF ACTIVE AND VIOLATED CONSTRAINTS EXCEEDS "
                                    "N3-1.\n") != std::string::npos;
      EXPECT_EQ(message, r.ends) << r.x2 << " " << iprint;
      EXPECT_EQ(out.find("FINAL OPTIMIZATION"), std::string::npos) << r.x2 << " " << iprint;
      EXPECT_EQ(h.st.cb.IENTRY, r.ends ? 0 : 5) << r.x2 << " " << iprint;
      if (r.ends) {
        EXPECT_EQ(h.st.cb.NAC, 2);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Run-level edge cases.

TEST(Scaling, GivenZeroFactorBecomesTenToTheMinusFive) {
  const TableProblem p{"rosen_suzuki"};
  Harness h(4, 3);
  h.x = {1, 3, 1, 1, 0, 0};
  h.scal = {2, 0, -4, 1, 0, 0};
  h.vlb = {-10, -6, -10, -10, 0, 0};
  h.vub = {10, 6, 10, 10, 0, 0};
  h.st.cb.NSIDE = 8;
  h.st.cb.NSCAL = -1;
  h.st.cb.NFDG = 1;
  ASSERT_TRUE(h.step(p));
  EXPECT_EQ(h.scal[0], 2.0);
  EXPECT_EQ(h.scal[1], 1.0E-5);
  EXPECT_EQ(h.scal[2], 4.0);
  // Held scaled inside the run, returned in the caller's units.
  EXPECT_DOUBLE_EQ(h.cwork[1], 3.0 / 1.0E-5);
  EXPECT_DOUBLE_EQ(h.vlb[1], -6.0 / 1.0E-5);
  EXPECT_DOUBLE_EQ(h.vub[1], 6.0 / 1.0E-5);
  EXPECT_DOUBLE_EQ(h.x[1], 3.0);
  EXPECT_DOUBLE_EQ(h.x[2], 1.0);
  h.run(p);
  EXPECT_EQ(h.st.cb.IENTRY, 0);
  EXPECT_DOUBLE_EQ(h.vlb[1], -6.0);
  EXPECT_DOUBLE_EQ(h.vub[1], 6.0);
}

TEST(IterationLimit, OneIterationEndsOnItmax) {
  const TableProblem p{"rosen_suzuki"};
  Harness h(4, 3);
  h.x = {1, 1, 1, 1, 0, 0};
  h.st.cb.NFDG = 1;
  h.st.cb.ITMAX = 1;
  h.st.cb.IPRINT = 1;
  const std::string out = capture_stdout([&] { h.run(p); });
  EXPECT_EQ(h.st.cb.ITER, 1);
  EXPECT_EQ(h.st.ps.NGEVAL, 1);
  EXPECT_NE(out.find("\n     TERMINATION CRITERION\n          ITER EQUALS ITMAX\n\n"
                     "     NUMBER OF ITERATIONS =    1\n"),
            std::string::npos)
      << out;
  EXPECT_LT(h.st.cb.OBJ, -19.0) << "the one search improved the design";
  // Level 1: banner, initial design and final block only.
  EXPECT_EQ(out.rfind("1\n\n\n\n", 0), 0u);
  EXPECT_NE(out.find("\n     INITIAL FUNCTION INFORMATION\n\n     OBJ =  -0.190000E+02\n"),
            std::string::npos);
  EXPECT_NE(out.find("\n1\n\n\n\n    FINAL OPTIMIZATION INFORMATION\n"), std::string::npos);
  EXPECT_EQ(out.find("BEGIN ITERATION"), std::string::npos);
  EXPECT_EQ(out.find("CONTROL PARAMETERS"), std::string::npos);
}

// VLB(2) = VUB(2) = X(2): both bounds of variable 2 are active.
TEST(ActiveBounds, BothBoundsOfOneVariable) {
  const TableProblem p{"rosen_suzuki"};
  Harness h(4, 3);
  h.x = {1, 1, 1, 1, 0, 0};
  h.vlb = {-10, 1, -10, -10, 0, 0};
  h.vub = {10, 1, 10, 10, 0, 0};
  h.st.cb.NSIDE = 8;
  h.st.cb.NFDG = 1;
  ASSERT_TRUE(h.step(p));
  ASSERT_TRUE(h.step(p));  // gradients: no constraint lies within CT
  ASSERT_EQ(h.st.cb.NAC, 0);
  conmin(h.st, h.ar);
  ASSERT_EQ(h.st.cb.IENTRY, 5);
  EXPECT_EQ(h.st.cb.NAC, 2);
  EXPECT_EQ(h.ic[0], 4);
  EXPECT_EQ(h.ic[1], 5);
  EXPECT_EQ(h.isc[3], 1);
  EXPECT_EQ(h.isc[4], 1);
  EXPECT_EQ(h.g[3], 0.0);
  EXPECT_EQ(h.g[4], 0.0);
  auto a = [&](int i, int k) { return h.a[std::size_t(k - 1) * h.n1 + (i - 1)]; };
  EXPECT_EQ(a(2, 1), -1.0);
  EXPECT_EQ(a(2, 2), 1.0);
  EXPECT_EQ(a(1, 1), 0.0);
  EXPECT_EQ(a(3, 2), 0.0);
  EXPECT_EQ(h.s[1], 0.0) << "no move across either bound";
  h.run(p);
  EXPECT_EQ(h.x[1], 1.0);
}

// Started on the vertex of linear constraints: the sub-problem gives BETA = 0,
// so no search is made and the run ends on the tests of the change.
TEST(NoSearch, BetaBelowTheThresholdAtAConstrainedOptimum) {
  const TableProblem p{"linear_vertex"};
  Harness h(2, 2);
  h.x = {3, 1, 0, 0};
  h.isc = {1, 1, 0, 0, 0, 0};
  h.st.cb.LINOBJ = 1;
  h.st.cb.NFDG = 1;
  ASSERT_TRUE(h.step(p));
  ASSERT_TRUE(h.step(p));  // first gradients
  ASSERT_TRUE(h.step(p));  // iteration 1: no search, iteration 2 reuses them
  EXPECT_EQ(h.st.cb.IENTRY, 2);
  EXPECT_EQ(h.st.cb.ITER, 3);
  EXPECT_DOUBLE_EQ(h.st.cb.ALPHAX, 0.05);  // halved twice from 0.2
  h.run(p);
  EXPECT_EQ(h.st.cb.IENTRY, 0);
  EXPECT_EQ(h.st.cb.ITER, 3);
  EXPECT_EQ(h.st.ps.NFEVAL, 1);
  EXPECT_EQ(h.st.ps.NGEVAL, 2);
  EXPECT_EQ(h.st.ps.NABSC, 3);
  EXPECT_EQ(h.st.ps.NRELC, 2);
  EXPECT_EQ(h.x[0], 3.0);
  EXPECT_EQ(h.x[1], 1.0);
  EXPECT_EQ(h.st.cb.OBJ, -7.0);
  EXPECT_EQ(h.value_requests, h.st.ps.NFEVAL);
  EXPECT_EQ(h.gradient_requests, h.st.ps.NGEVAL);
}

// The full report at level 5 follows the run: one heading per iteration and
// one proposed design per search evaluation.
int count_lines_starting(const std::string& out, const std::string& prefix) {
  int n = 0;
  std::size_t pos = 0;
  while (pos < out.size()) {
    const std::size_t end = out.find('\n', pos);
    // A prefix that ends with a line break must match the whole line.
    const std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
    if (line.rfind(prefix, 0) == 0) ++n;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return n;
}

TEST(FullReport, FollowsTheRun) {
  struct Row {
    const char* name;
    bool constrained;
    const char* trial_line;  // written once per search evaluation
  };
  for (const Row& r : {Row{"constrained", true, "     PROPOSED DESIGN"},
                       Row{"unconstrained", false, "     ALPHA ="}}) {
    const TableProblem rs{"rosen_suzuki"};
    const TableProblem q{"quadratic"};
    const Problem& p = r.constrained ? static_cast<const Problem&>(rs) : q;
    Harness h(p.ndv(), p.ncon());
    for (int i = 0; i < p.ndv(); ++i) h.x[i] = 1.0;
    std::fill(h.vlb.begin(), h.vlb.end(), -99.0);
    std::fill(h.vub.begin(), h.vub.end(), 99.0);
    h.st.cb.NSIDE = r.constrained ? 2 * p.ndv() : 0;
    h.st.cb.NSCAL = 1;
    h.st.cb.NFDG = 1;
    h.st.cb.IPRINT = 5;
    const std::string out = capture_stdout([&] { h.run(p); });
    EXPECT_EQ(h.st.cb.IENTRY, 0) << r.name;
    EXPECT_EQ(count_lines_starting(out, "     BEGIN ITERATION NUMBER"), h.st.cb.ITER) << r.name;
    EXPECT_EQ(count_lines_starting(out, r.trial_line), h.st.ps.NFEVAL - 1) << r.name;
    EXPECT_EQ(count_lines_starting(out, "     GRADIENT OF OBJ\n"), h.st.cb.ITER) << r.name;
    char evaluated[80];
    std::snprintf(evaluated, sizeof evaluated, "     OBJECTIVE FUNCTION WAS EVALUATED        %5d  TIMES",
                  h.st.ps.NFEVAL);
    EXPECT_EQ(count_lines_starting(out, evaluated), 1) << r.name;
    EXPECT_EQ(count_lines_starting(out, "     CONSTRAINED FUNCTION MINIMIZATION"),
              r.constrained ? 1 : 0);
    EXPECT_EQ(count_lines_starting(out, "     UNCONSTRAINED FUNCTION MINIMIZATION"),
              r.constrained ? 0 : 1);
  }
}

// g = 1 + x1^2 + x2^2 can never be satisfied: ten infeasible iterations.
struct NeverFeasible : Problem {
  int ndv() const override { return 2; }
  int ncon() const override { return 1; }
  double f(const std::vector<double>& x) const override { return x[0] + x[1]; }
  void df(const std::vector<double>&, std::vector<double>& d) const override { d = {1.0, 1.0}; }
  double g(int, const std::vector<double>& x) const override { return 1.0 + x[0] * x[0] + x[1] * x[1]; }
  void dg(int, const std::vector<double>& x, std::vector<double>& d) const override {
    d = {2.0 * x[0], 2.0 * x[1]};
  }
};

TEST(Infeasible, TenConsecutiveInfeasibleIterationsEndTheRun) {
  NeverFeasible p;
  Harness h(2, 1);
  h.x = {1.0, 2.0, 0, 0};
  h.st.cb.NFDG = 1;
  h.st.cb.IPRINT = 1;
  const std::string out = capture_stdout([&] { h.run(p); });
  EXPECT_EQ(h.st.cb.IENTRY, 0);
  EXPECT_EQ(h.st.cb.ITER, 10);
  EXPECT_EQ(h.st.ps.NINFS, 10);
  EXPECT_GT(h.g[0], 1.0);
  // The recount lists the violated constraint; the criterion names the stop.
  EXPECT_NE(out.find("\n     THERE ARE    0 ACTIVE CONSTRAINTS\n"
                     "\n     THERE ARE    1 VIOLATED CONSTRAINTS\n"
                     "     CONSTRAINT NUMBERS ARE\n"
                     "         1\n"
                     "\n     TERMINATION CRITERION\n"
                     "           10 CONSECUTIVE ITERATIONS FAILED TO PRODUCE A FEASIBLE DESIGN\n"
                     "\n     NUMBER OF ITERATIONS =   10\n"),
            std::string::npos)
      << out;
}

// NSCAL = 2: the factors become |X| at every second gradient request.
TEST(Scaling, AutomaticRescalingPeriod) {
  const TableProblem p{"rosen_suzuki"};
  Harness h(4, 3);
  h.x = {0.5, 1.5, 2.5, -3.0, 0, 0};
  h.st.cb.NFDG = 1;
  h.st.cb.NSCAL = 2;
  std::vector<double> previous(4, 0.0);
  int requests = 0;
  while (h.step(p)) {
    if (h.st.cb.IENTRY != kEntryGradients) continue;
    ++requests;
    bool rescaled = true, unchanged = true;
    for (int i = 0; i < 4; ++i) {
      if (std::abs(h.scal[i] - std::abs(h.x[i])) > 1.0E-14 * std::abs(h.x[i])) rescaled = false;
      if (h.scal[i] != previous[i]) unchanged = false;
      previous[i] = h.scal[i];
    }
    if (requests % 2 == 1)
      EXPECT_TRUE(rescaled) << "request " << requests;
    else
      EXPECT_TRUE(unchanged) << "request " << requests;
  }
  EXPECT_GE(requests, 4);
  EXPECT_NEAR(h.st.cb.OBJ, -44.0, 0.1);
}

// NSCAL = 1: every gradient request rescales to |x|, except that a variable
// with |x| < 1.0E-10 keeps its factor. Rosen-Suzuki with x3 <= 2 from
// (1, 1, 1, 1) brings x4 to within round-off of 0 (a move of ALPHAX = 1 times
// its scaled value 1); its factor is kept once, then follows |x4| ~ 5E-4, and
// with a factor that small x4 hardly moves any more: the run ends on the
// relative change near -39.98 rather than at -44. Scaling by |x| does that to
// a variable that passes through 0.
TEST(Scaling, AutomaticFactorsFollowTheDesignExceptNearZero) {
  const TableProblem p{"rosen_suzuki"};
  Harness h(4, 3);
  h.x = {1, 1, 1, 1, 0, 0};
  h.vlb = {-99, -99, -99, -99, 0, 0};
  h.vub = {99, 99, 2, 99, 0, 0};
  h.st.cb.NSIDE = 8;
  h.st.cb.NSCAL = 1;
  h.st.cb.NFDG = 1;
  std::vector<double> previous(4, 1.0);
  int kept = 0;
  while (h.step(p)) {
    if (h.st.cb.IENTRY != kEntryGradients) continue;
    for (int i = 0; i < 4; ++i) {
      const double x = std::abs(h.x[i]);
      if (x < 1.0E-10) {
        EXPECT_EQ(h.scal[i], previous[i]) << "x" << i + 1;
        ++kept;
      } else {
        EXPECT_NEAR(h.scal[i], x, 1.0E-14 * x) << "x" << i + 1;
      }
      previous[i] = h.scal[i];
    }
  }
  EXPECT_EQ(kept, 1);
  EXPECT_LT(h.scal[3], 1.0E-3);
  EXPECT_GE(h.st.ps.NRELC, 3);  // the default ITRM: ended on the relative change
  EXPECT_GT(h.st.cb.OBJ, -41.0);
  EXPECT_LE(h.x[2], 2.0);
}

// A second run in the same state starts afresh.
TEST(Restart, ASecondRunRepeatsTheFirst) {
  const TableProblem p{"rosen_suzuki"};
  Harness h(4, 3);
  h.st.cb.NFDG = 1;
  h.st.cb.NSCAL = 1;
  h.x = {1, 1, 1, 1, 0, 0};
  h.run(p);
  const std::vector<double> first = h.design();
  const int nfeval = h.st.ps.NFEVAL, iter = h.st.cb.ITER;
  h.x = {1, 1, 1, 1, 0, 0};
  h.calls = 0;
  h.run(p);
  EXPECT_EQ(h.design(), first);
  EXPECT_EQ(h.st.ps.NFEVAL, nfeval);
  EXPECT_EQ(h.st.cb.ITER, iter);
}

// Two instances side by side on two threads of state: one run does not
// disturb the other.
TEST(Instances, InterleavedRunsMatchSeparateOnes) {
  const TableProblem rs{"rosen_suzuki"};
  const TableProblem rb{"rosenbrock"};
  Harness a1(4, 3), b1(2, 0);
  a1.x = {1, 1, 1, 1, 0, 0};
  b1.x = {-1.2, 1.0, 0, 0};
  a1.st.cb.NFDG = b1.st.cb.NFDG = 1;
  a1.run(rs);
  b1.run(rb);
  Harness a2(4, 3), b2(2, 0);
  a2.x = {1, 1, 1, 1, 0, 0};
  b2.x = {-1.2, 1.0, 0, 0};
  a2.st.cb.NFDG = b2.st.cb.NFDG = 1;
  bool ra = true, rb_ = true;
  while (ra || rb_) {
    if (ra) ra = a2.step(rs);
    if (rb_) rb_ = b2.step(rb);
  }
  EXPECT_EQ(a1.x, a2.x);
  EXPECT_EQ(b1.x, b2.x);
  EXPECT_EQ(a1.st.ps.NFEVAL, a2.st.ps.NFEVAL);
  EXPECT_EQ(b1.st.ps.NFEVAL, b2.st.ps.NFEVAL);
}

}  // namespace
}  // namespace saopt::conmin::testing
