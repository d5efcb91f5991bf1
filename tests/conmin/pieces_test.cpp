// The optimizer's operations on their own: polynomial fits, the direction
// sub-problem, the directions, finite-difference gradients and both searches.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "conmin/dirlp.h"
#include "conmin/directions_feasible.h"
#include "conmin/directions_unconstrained.h"
#include "conmin/fdgrad.h"
#include "conmin/polynomials.h"
#include "conmin/search_constrained.h"
#include "conmin/search_unconstrained.h"
#include "conmin_harness.h"

namespace saopt::conmin::testing {
namespace {

// ---------------------------------------------------------------------------
// POLMIN and POLZER.

struct PolminRow {
  const char* name;
  int mode;
  double eps;
  double x1, y1, slope, x2, y2, x3, y3, x4, y4;
  double xbar;
  int mode_after;
};

// f = x^3 - 3x has its minimum at 1: f(0) = 0, f'(0) = -3, f(0.5) = -1.375,
// f(2) = 2, f(3) = 18. The quadratic through its first three points has its
// minimum at 0.8.
TEST(Polmin, Table) {
  const PolminRow rows[] = {
      {"quadratic with slope", 1, 0.0, 0, 1, -2, 1, 1, 0, 0, 0, 0, 0.5, 1},
      {"no minimum: a <= 0", 1, 0.0, 0, 1, 0, 1, 0.5, 0, 0, 0, 0, -1.0, 1},
      {"other modes are mode 1", 7, 0.0, 0, 1, -2, 1, 1, 0, 0, 0, 0, 0.5, 1},
      {"coincident points", 3, 0.0, 1, 1, -2, 1, 0, 2, 3, 0, 0, -1.0, 3},
      {"three-point quadratic", 2, 0.0, 0, 0, -3, 0.5, -1.375, 2, 2, 0, 0, 0.8, 2},
      {"three-point below eps", 2, 1.5, 0, 0, -3, 0.5, -1.375, 2, 2, 0, 0, 0.5, 2},
      {"concave, no slope fallback", 2, 0.0, 0, 0, 0, 1, 1, 2, 0, 0, 0, -1.0, 2},
      {"cubic with slope", 3, 0.0, 0, 0, -3, 0.5, -1.375, 2, 2, 0, 0, 1.0, 3},
      {"cubic below eps gives eps", 3, 1.5, 0, 0, -3, 0.5, -1.375, 2, 2, 0, 0, 1.5, 3},
      {"cubic of quadratic data", 3, 0.0, 0, 0.25, -1, 1, 0.25, 2, 2.25, 0, 0, 0.5, 2},
      {"four-point cubic", 4, 0.0, 0, 0, 99, 0.5, -1.375, 2, 2, 3, 18, 1.0, 4},
      {"four-point below eps", 4, 1.5, 0, 0, 99, 0.5, -1.375, 2, 2, 3, 18, 0.5, 4},
      {"quadratic below eps", 1, 4.0, 0, 0, -3, 0.5, -1.375, 0, 0, 0, 0, 3.0, 1},
      {"quadratic beyond its minimum", 1, 3.5, 0, 0, -3, 0.5, -1.375, 0, 0, 0, 0, 2.5, 1},
  };
  for (const PolminRow& r : rows) {
    int mode = r.mode;
    double xbar = 12345.0;
    polmin(mode, xbar, r.eps, r.x1, r.y1, r.slope, r.x2, r.y2, r.x3, r.y3, r.x4, r.y4);
    EXPECT_NEAR(xbar, r.xbar, 1.0E-12) << r.name;
    EXPECT_EQ(mode, r.mode_after) << r.name;
  }
}

struct PolzerRow {
  const char* name;
  int mode;
  double eps;
  double x1, y1, x2, y2, x3, y3;
  double xbar;
  int mode_after;
};

TEST(Polzer, Table) {
  const PolzerRow rows[] = {
      {"quadratic, smaller root at 1", 2, 0.0, 0, -1, 1, 0, 2, 3, 1.0, 2},
      {"no root beyond eps", 2, 1.5, 0, -1, 1, 0, 2, 3, 0.5, 2},
      {"root -1 at or beyond eps", 2, -1.0, 0, -1, 1, 0, 2, 3, -1.0, 2},
      {"vanishing quadratic term", 2, 0.0, 0, -1, 1, 0, 2, 1, 1.0, 1},
      {"line through two points", 1, 0.0, 0, -2, 2, 2, 0, 0, 1.0, 1},
      {"flat line", 1, 0.0, 0, 1, 2, 1, 0, 0, -1.0, 1},
      {"zero behind the start", 1, 0.0, 0, 1, 1, 2, 0, 0, -1.0, 1},
      {"coincident points", 2, 0.0, 1, -1, 1, 1, 2, 3, -1.0, 2},
  };
  for (const PolzerRow& r : rows) {
    int mode = r.mode;
    double xbar = 12345.0;
    polzer(mode, xbar, r.eps, r.x1, r.y1, r.x2, r.y2, r.x3, r.y3);
    EXPECT_NEAR(xbar, r.xbar, 1.0E-12) << r.name;
    EXPECT_EQ(mode, r.mode_after) << r.name;
  }
}

// ---------------------------------------------------------------------------
// DIRLP.

struct Lp {
  explicit Lp(int m) : m(m), b(std::size_t(m) * m), c(m), mw(2 * m) {}
  int m;
  std::vector<double> b, c;
  std::vector<std::int32_t> mw;
  RealMat B() { return RealMat(b.data(), m, m); }
  int solve() {
    int ner = -1;
    dirlp(m, ner, RealVec(c.data(), m), IntVec(mw.data(), 2 * m), B());
    return ner;
  }
};

TEST(Dirlp, EveryPositiveRightHandSideGivesZero) {
  Lp lp(3);
  lp.b = {-2, 1, 0, 1, -3, 1, 0, 1, -1};
  lp.c = {0.5, 2.0, 1.0E-3};
  EXPECT_EQ(lp.solve(), 0);
  EXPECT_EQ(lp.c, (std::vector<double>{0, 0, 0}));
}

// u >= 0 with B u = c where it can be met: B = -[[2,1],[1,2]], c = (-1,-1)
// gives u = (1/3, 1/3); with c = (-1, 1) the second component stays 0.
TEST(Dirlp, SolvesSmallSubproblems) {
  struct Row {
    std::vector<double> c;
    std::vector<double> u;
  };
  const Row rows[] = {{{-1, -1}, {1.0 / 3.0, 1.0 / 3.0}}, {{-1, 1}, {0.5, 0.0}}};
  for (const Row& r : rows) {
    Lp lp(2);
    lp.b = {-2, -1, -1, -2};
    lp.c = r.c;
    EXPECT_EQ(lp.solve(), 0);
    EXPECT_NEAR(lp.c[0], r.u[0], 1.0E-14);
    EXPECT_NEAR(lp.c[1], r.u[1], 1.0E-14);
  }
}

// ---------------------------------------------------------------------------
// UNCDIR.

TEST(Uncdir, Table) {
  struct Row {
    const char* name;
    int iconj;
    double ggprev;
    std::vector<double> s_before, dobj;
    std::vector<double> s;
    double slope, ggprev_after;
    int iconj_after;
  };
  const Row rows[] = {
      {"steepest descent", 0, 0.0, {0, 0}, {2, -4}, {-0.5, 1}, -5.0, 5.0, 0},
      {"conjugate", 1, 5.0, {-0.5, 1}, {1, 1}, {-1.0, -0.5}, -1.5, 2.0 / 1.2, 1},
      {"restart when GGPREV is tiny", 1, 1.0E-21, {-0.5, 1}, {1, 1}, {-1, -1}, -2.0, 2.0, 0},
      {"zero gradient", 0, 3.0, {7, 7}, {0, 0}, {0, 0}, 0.0, 0.0, 0},
  };
  for (const Row& r : rows) {
    std::vector<double> s = r.s_before, d = r.dobj;
    int iconj = r.iconj;
    double slope = 99.0, gg = r.ggprev;
    uncdir(2, iconj, slope, gg, RealVec(d.data(), 2), RealVec(s.data(), 2));
    EXPECT_NEAR(s[0], r.s[0], 1.0E-15) << r.name;
    EXPECT_NEAR(s[1], r.s[1], 1.0E-15) << r.name;
    EXPECT_NEAR(slope, r.slope, 1.0E-15) << r.name;
    EXPECT_NEAR(gg, r.ggprev_after, 1.0E-15) << r.name;
    EXPECT_EQ(iconj, r.iconj_after) << r.name;
  }
}

// ---------------------------------------------------------------------------
// FEASDR.

// Two variables; the listed constraints have the given values and gradients.
struct FeasdrSetup {
  explicit FeasdrSetup(int ncon) : h(2, ncon) {
    h.st.cb.NDV = 2;
    h.st.cb.NCON = ncon;
    h.st.cb.CT = -0.1;
    h.st.cb.CTMIN = 0.001;
    h.st.cb.CTL = -0.01;
    h.st.cb.CTLMIN = 0.001;
    h.st.cb.THETA = 1.0;
  }
  void add(int j, double g, std::vector<double> grad) {
    const int k = ++h.st.cb.NAC;
    h.ic[k - 1] = j;
    h.g[j - 1] = g;
    h.a[std::size_t(k - 1) * h.n1] = grad[0];
    h.a[std::size_t(k - 1) * h.n1 + 1] = grad[1];
  }
  double a(int i, int k) const { return h.a[std::size_t(k - 1) * h.n1 + (i - 1)]; }
  void run() { feasdr(h.st.cb, h.ar, 5.0, slope, nviol, ner); }
  Harness h;
  double slope = 0.0;
  int nviol = -1, ner = -1;
};

TEST(Feasdr, PushOffFactors) {
  struct Row {
    const char* name;
    double g;
    double theta;
  };
  const Row rows[] = {
      {"at the edge of the thickness", -0.1, 0.0},
      {"half way", -0.05, 0.25},
      {"at zero", 0.0, 1.0},
  };
  for (const Row& r : rows) {
    FeasdrSetup f(1);
    f.add(1, r.g, {3.0, 4.0});
    f.h.dobj = {1.0, 1.0, 0, 0};
    f.run();
    EXPECT_EQ(f.nviol, 0) << r.name;
    EXPECT_NEAR(f.a(3, 1), r.theta, 1.0E-14) << r.name;
    EXPECT_EQ(f.a(4, 1), 5.0) << r.name << ": length before normalization";
    EXPECT_NEAR(f.a(1, 1), 0.6, 1.0E-15) << r.name;
    EXPECT_EQ(f.a(3, 2), 1.0) << r.name << ": objective column";
    EXPECT_EQ(f.ner, 0) << r.name;
    EXPECT_LT(f.slope, 0.0) << r.name << ": a usable direction";
  }
}

// Violated: theta = THETA (1 + g/|CT|)^2 capped at 50, then all factors are
// divided by the largest.
TEST(Feasdr, ViolatedConstraintsScaleTheFactors) {
  struct Row {
    double gviol;
    double theta_viol;
  };
  for (const Row& r : {Row{0.5, 36.0}, Row{1.0, 50.0}}) {
    FeasdrSetup f(2);
    f.add(1, r.gviol, {1.0, 0.0});
    f.add(2, 0.0, {0.0, 1.0});
    f.h.dobj = {1.0, 1.0, 0, 0};
    f.run();
    EXPECT_EQ(f.nviol, 1);
    EXPECT_NEAR(f.a(3, 1), 1.0, 1.0E-14);
    EXPECT_NEAR(f.a(3, 2), 1.0 / r.theta_viol, 1.0E-14);
    EXPECT_EQ(f.a(3, 3), -5.0) << "objective enters with -PHI";
    // The violated constraint decreases along S.
    EXPECT_LT(f.h.s[0], 0.0);
  }
}

// A lower bound of x1 active: no push-off, the direction slides along it.
TEST(Feasdr, OnlyBoundsActive) {
  FeasdrSetup f(1);
  f.h.isc[1] = 1;
  f.add(2, 0.0, {-1.0, 0.0});  // constraint NCON+1: the bound
  f.h.dobj = {1.0, 1.0, 0, 0};
  f.run();
  EXPECT_EQ(f.nviol, 0);
  EXPECT_EQ(f.a(3, 1), 0.0);
  EXPECT_EQ(f.a(4, 1), 1.0);
  EXPECT_EQ(f.a(1, 1), -1.0) << "bound columns keep their unit vectors";
  EXPECT_NEAR(f.h.s[0], 0.0, 1.0E-12);
  EXPECT_NEAR(f.h.s[1], -1.0, 1.0E-12);
  EXPECT_NEAR(f.slope, -1.0, 1.0E-12);
  EXPECT_GT(f.h.s[2], 1.0E-6) << "BETA";
}

// ---------------------------------------------------------------------------
// FDGRAD.

TEST(Fdgrad, StepSizes) {
  struct Row {
    const char* name;
    double x0;
    int nscal;
    double scal;
    int nside;
    double vub;
    double h;
  };
  const Row rows[] = {
      {"relative step", 5.0, 0, 1.0, 0, 0.0, 0.005},
      {"smallest step at zero", 0.0, 0, 1.0, 0, 0.0, 1.0E-4},
      {"smallest step, scaled", 0.0, 1, 2.0, 0, 0.0, 0.5E-4},
      {"backward at the upper bound", 5.0, 0, 1.0, 1, 5.001, -0.005},
      {"bounds ignored without NSIDE", 5.0, 0, 1.0, 0, 5.001, 0.005},
  };
  for (const Row& r : rows) {
    Harness h(1, 0);
    ControlBlock& cb = h.st.cb;
    cb.NFDG = 0;
    cb.FDCH = 0.001;
    cb.FDCHM = 1.0E-4;
    cb.NSCAL = r.nscal;
    cb.NSIDE = r.nside;
    cb.IREQ = 2;
    cb.OBJ = 3.0;
    h.x[0] = r.x0;
    h.scal[0] = r.scal;
    h.vub[0] = r.vub;
    int jentry = 0, nfeval = 0, k = 0;
    FdStep fd;
    fdgrad(cb, h.ar, jentry, nfeval, fd, k);
    EXPECT_EQ(jentry, kFdPerturbed) << r.name;
    EXPECT_EQ(cb.IREQ, 1) << r.name;
    EXPECT_EQ(cb.IFDSTP, 1) << r.name;
    EXPECT_EQ(nfeval, 1) << r.name;
    EXPECT_NEAR(h.x[0] - r.x0, r.h, 1.0E-15) << r.name;
    // Answer f = 3 + 2 (x - x0): the difference quotient is 2.
    cb.OBJ = 3.0 + 2.0 * (h.x[0] - r.x0);
    fdgrad(cb, h.ar, jentry, nfeval, fd, k);
    EXPECT_EQ(jentry, 0) << r.name;
    EXPECT_NEAR(h.dobj[0], 2.0, 1.0E-9) << r.name;
    EXPECT_EQ(h.x[0], r.x0) << r.name;
    EXPECT_EQ(cb.OBJ, 3.0) << r.name;
    EXPECT_EQ(cb.IREQ, 2) << r.name << ": request put back";
    EXPECT_EQ(cb.IFDSTP, 0) << r.name;
  }
}

// Constraint gradients by differences; G is put back afterwards.
TEST(Fdgrad, ActiveConstraintGradients) {
  Harness h(2, 2);
  ControlBlock& cb = h.st.cb;
  cb.NFDG = 2;
  cb.FDCH = 0.001;
  cb.FDCHM = 1.0E-4;
  cb.CT = -0.1;
  cb.CTL = -0.01;
  h.x = {1.0, 2.0, 0, 0};
  h.g = {-0.05, -0.5, 0, 0, 0, 0};  // constraint 1 active, 2 not
  auto g1 = [](double a, double b) { return -0.05 + 3.0 * (a - 1.0) - (b - 2.0); };
  int jentry = 0, nfeval = 0, k = 0;
  FdStep fd;
  fdgrad(cb, h.ar, jentry, nfeval, fd, k);
  ASSERT_EQ(jentry, kFdObjGradient) << "objective gradient from the caller first";
  fdgrad(cb, h.ar, jentry, nfeval, fd, k);
  ASSERT_EQ(cb.NAC, 1);
  EXPECT_EQ(h.ic[0], 1);
  int evaluations = 0;
  while (jentry == kFdPerturbed && evaluations < 5) {
    ++evaluations;
    h.g[0] = g1(h.x[0], h.x[1]);
    h.g[1] = 99.0;  // not active: never used
    fdgrad(cb, h.ar, jentry, nfeval, fd, k);
  }
  EXPECT_EQ(evaluations, 2);
  EXPECT_EQ(nfeval, 2);
  EXPECT_NEAR(h.a[0], 3.0, 1.0E-9);
  EXPECT_NEAR(h.a[1], -1.0, 1.0E-9);
  EXPECT_EQ(h.g[0], -0.05);
  EXPECT_EQ(h.g[1], -0.5);
}

TEST(Fdgrad, NothingToDifference) {
  struct Row {
    const char* name;
    int nfdg;
    int linobj;
    int iter;
    int first_jentry;
  };
  const Row rows[] = {
      {"NFDG = 2 without constraints", 2, 0, 1, kFdObjGradient},
      {"linear objective after the first iteration", 0, 1, 2, 0},
  };
  for (const Row& r : rows) {
    Harness h(2, 0);
    ControlBlock& cb = h.st.cb;
    cb.NFDG = r.nfdg;
    cb.LINOBJ = r.linobj;
    cb.ITER = r.iter;
    cb.FDCH = 0.001;
    cb.FDCHM = 1.0E-4;
    h.x = {1.0, 2.0, 0, 0};
    h.dobj = {7.0, 8.0, 0, 0};
    int jentry = 0, nfeval = 0, k = 0;
    FdStep fd;
    fdgrad(cb, h.ar, jentry, nfeval, fd, k);
    EXPECT_EQ(jentry, r.first_jentry) << r.name;
    if (jentry != 0) fdgrad(cb, h.ar, jentry, nfeval, fd, k);
    EXPECT_EQ(jentry, 0) << r.name;
    EXPECT_EQ(nfeval, 0) << r.name;
    EXPECT_EQ(h.dobj[0], 7.0) << r.name;
    EXPECT_EQ(h.x[0], 1.0) << r.name;
  }
}

// ---------------------------------------------------------------------------
// UNCSRCH.

// f(x) along x = alpha for a one-variable problem.
template <class F>
int drive_uncsrch(Harness& h, F f) {
  int evaluations = 0;
  uncsrch(h.st.cb, h.st.ps, h.ar);
  while (h.st.ps.JENTRY > 0 && evaluations < 100) {
    ++evaluations;
    h.st.cb.OBJ = f(h.x[0]);
    uncsrch(h.st.cb, h.st.ps, h.ar);
  }
  return evaluations;
}

Harness one_variable_search(double slope, double alpha, double obj) {
  Harness h(1, 0);
  h.st.cb.NDV = 1;
  h.x[0] = 0.0;
  h.s[0] = 1.0;
  h.st.ps.SLOPE = slope;
  h.st.ps.ALPHA = alpha;
  h.st.cb.OBJ = obj;
  return h;
}

TEST(Uncsrch, NonNegativeSlopeEndsAtOnce) {
  for (double slope : {0.0, 2.0}) {
    Harness h = one_variable_search(slope, 0.5, 4.0);
    const int n = drive_uncsrch(h, [](double x) { return x; });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(h.st.ps.ALPHA, 0.0);
    EXPECT_EQ(h.x[0], 0.0);
    EXPECT_EQ(h.st.ps.JENTRY, 0);
    EXPECT_EQ(h.st.ps.NFEVAL, 0);
  }
}

TEST(Uncsrch, EveryTrialWorseGoesBackToTheStart) {
  Harness h = one_variable_search(-1.0, 0.5, 1.0);
  const int n = drive_uncsrch(h, [](double x) { return 1.0 + x * x + 0.1; });
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 100);
  EXPECT_EQ(h.st.ps.NFEVAL, n);
  EXPECT_EQ(h.st.ps.ALPHA, 0.0);
  EXPECT_EQ(h.st.cb.OBJ, 1.0);
  EXPECT_NEAR(h.x[0], 0.0, 1.0E-15);
}

TEST(Uncsrch, FindsTheMinimumOfAParabola) {
  struct Row {
    const char* name;
    double alpha;  // proposed move; the minimum is at 2
  };
  for (const Row& r : {Row{"bracket by doubling", 0.5}, Row{"interpolate back", 3.0},
                       Row{"far beyond", 40.0}}) {
    Harness h = one_variable_search(-4.0, r.alpha, 4.0);
    const int n = drive_uncsrch(h, [](double x) { return (x - 2.0) * (x - 2.0); });
    EXPECT_LT(n, 100) << r.name;
    EXPECT_EQ(h.st.ps.NFEVAL, n) << r.name;
    EXPECT_NEAR(h.x[0], 2.0, 1.0E-6) << r.name;
    EXPECT_NEAR(h.st.ps.ALPHA, h.x[0], 1.0E-12) << r.name;
    EXPECT_NEAR(h.st.cb.OBJ, (h.x[0] - 2.0) * (h.x[0] - 2.0), 1.0E-15) << r.name;
  }
}

// ---------------------------------------------------------------------------
// CONSRCH.

struct ConsrchSetup {
  ConsrchSetup(int ndv, int ncon) : h(ndv, ncon) {
    h.st.cb.NDV = ndv;
    h.st.cb.NCON = ncon;
    h.st.cb.CT = -0.1;
    h.st.cb.CTL = -0.01;
    h.st.cb.CTMIN = 0.001;
    h.st.cb.CTLMIN = 0.001;
  }
  // Answers from f and g(j, x) until the search ends; returns the evaluations.
  template <class F, class G>
  int drive(F f, G g) {
    int n = 0;
    consrch(h.st.cb, h.st.ps, h.ar);
    while (h.st.ps.JENTRY > 0 && n < 100) {
      ++n;
      h.st.cb.OBJ = f(h.x);
      for (int j = 1; j <= h.st.cb.NCON; ++j) h.g[j - 1] = g(j, h.x);
      consrch(h.st.cb, h.st.ps, h.ar);
    }
    return n;
  }
  Harness h;
};

auto no_constraint = [](int, const std::vector<double>&) { return 0.0; };

TEST(Consrch, EveryComponentAtItsBound) {
  ConsrchSetup c(2, 0);
  Harness& h = c.h;
  h.st.cb.NSIDE = 4;
  h.x = {1.0, -2.0, 0, 0};
  h.vlb = {1.0, -2.0, 0, 0};
  h.vub = {5.0, 5.0, 0, 0};
  h.s = {-1.0, -0.5, 0, 0};
  h.dobj = {1.0, 2.0, 0, 0};
  h.st.ps.SLOPE = -2.0;
  h.st.ps.ALPHA = 0.3;
  const int n = c.drive([](const std::vector<double>&) { return 0.0; }, no_constraint);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(h.st.ps.NFEVAL, 0);
  EXPECT_EQ(h.st.ps.ALPHA, 0.0);
  EXPECT_EQ(h.s[0], 0.0);
  EXPECT_EQ(h.s[1], 0.0);
  EXPECT_EQ(h.st.ps.SLOPE, 0.0);  // -2 - (-1)(1) - (-0.5)(2)
  EXPECT_EQ(h.x[0], 1.0);
}

TEST(Consrch, PositiveSlopeAfterRemovalDoesNotMove) {
  ConsrchSetup c(2, 0);
  Harness& h = c.h;
  h.st.cb.NSIDE = 4;
  h.x = {0.0, 1.0, 0, 0};
  h.vlb = {0.0, -5.0, 0, 0};
  h.vub = {5.0, 5.0, 0, 0};
  h.s = {-1.0, 1.0, 0, 0};
  h.dobj = {2.0, 1.0, 0, 0};
  h.st.ps.SLOPE = -1.0;
  h.st.ps.ALPHA = 0.3;
  h.st.ps.NVIOL = 0;
  const int n = c.drive([](const std::vector<double>&) { return 0.0; }, no_constraint);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(h.st.ps.SLOPE, 1.0);
  EXPECT_EQ(h.st.ps.ALPHA, 0.0);
  EXPECT_EQ(h.x[1], 1.0);
}

// Two violated constraints; the first trial point satisfies one of them.
TEST(Consrch, FewerViolationsAcceptTheFirstTrial) {
  ConsrchSetup c(1, 2);
  Harness& h = c.h;
  h.x = {0.0, 0, 0};
  h.s = {1.0, 0, 0};
  h.dobj = {1.0, 0, 0};
  auto g = [](int j, const std::vector<double>& x) { return j == 1 ? 0.5 - x[0] : 2.0 - x[0]; };
  h.g = {g(1, h.x), g(2, h.x), 0, 0};
  h.st.cb.OBJ = 0.0;
  h.st.ps.SLOPE = 1.0;
  h.st.ps.ALPHA = 1.0;
  h.st.ps.NVIOL = 2;
  const int n = c.drive([](const std::vector<double>& x) { return x[0]; }, g);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(h.st.ps.ALPHA, 1.0);
  EXPECT_EQ(h.x[0], 1.0);
  EXPECT_EQ(h.g[1], 1.0);
}

// Minimising (x - 2)^2 along x until x <= 1 becomes active.
TEST(Consrch, StopsWhereTheConstraintBecomesActive) {
  for (int isc : {0, 1}) {
    ConsrchSetup c(1, 1);
    Harness& h = c.h;
    h.x = {0.0, 0, 0};
    h.s = {1.0, 0, 0};
    h.dobj = {-4.0, 0, 0};
    h.isc[0] = isc;
    auto f = [](const std::vector<double>& x) { return (x[0] - 2.0) * (x[0] - 2.0); };
    auto g = [](int, const std::vector<double>& x) { return x[0] - 1.0; };
    h.g[0] = -1.0;
    h.st.cb.OBJ = 4.0;
    h.st.ps.SLOPE = -4.0;
    h.st.ps.ALPHA = 0.25;
    h.st.ps.NVIOL = 0;
    const int n = c.drive(f, g);
    EXPECT_LE(n, 3) << isc;
    EXPECT_EQ(h.st.ps.NFEVAL, n);
    EXPECT_NEAR(h.x[0], 1.0, 0.002) << isc;
    EXPECT_LE(h.g[0], 0.001) << isc;
    EXPECT_EQ(h.g[0], g(1, h.x)) << isc << ": G belongs to the design returned";
    EXPECT_EQ(h.st.cb.OBJ, f(h.x)) << isc;
    EXPECT_NEAR(h.st.ps.ALPHA, h.x[0], 1.0E-15) << isc;
  }
}

}  // namespace
}  // namespace saopt::conmin::testing
