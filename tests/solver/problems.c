#include "problems.h"

#include <math.h>
#include <string.h>

#include "saopt_solver.h"
#include "test_problems.h"

#define U SAOPT_SOLVER_UPPER
#define L SAOPT_SOLVER_LOWER

/* The published problems come from the shared table, under the names the
 * problems below use for their analyses. */
static int truss(const double *x, double *r) {
  return saopt_test_problem_named("three_bar_truss")->analyse(x, r);
}

static int rosen(const double *x, double *r) {
  return saopt_test_problem_named("rosen_suzuki")->analyse(x, r);
}

static Problem from_table(const char *name, int (*analyse)(const double *, double *)) {
  const saopt_test_problem *t = saopt_test_problem_named(name);
  Problem p = {t->title, t->ndv, t->ncon, {0}, {0}, {0}, {0}, {0}, analyse, t->fopt};
  memcpy(p.x0, t->x0, sizeof(double) * t->ndv);
  memcpy(p.xlow, t->xlow, sizeof(double) * t->ndv);
  memcpy(p.xupp, t->xupp, sizeof(double) * t->ndv);
  memcpy(p.kind, t->kind, sizeof(int) * t->ncon);
  memcpy(p.bound, t->bound, sizeof(double) * t->ncon);
  return p;
}

static int wide(const double *x, double *r) {
  const double d = x[0] - 3e5;
  r[0] = d * d / 1e10;
  return 1;
}

static int zero_bound(const double *x, double *r) {
  r[0] = x[0] + x[1] - 2.0;
  r[1] = (x[0] - 2.0) * (x[0] - 2.0) + (x[1] - 2.0) * (x[1] - 2.0);
  return 1;
}

static int impossible(const double *x, double *r) {
  r[0] = x[0] + x[1];
  r[1] = x[0] * x[0] + x[1];
  return 1;
}

const Problem *three_bar_truss(void) {
  static Problem p;
  if (p.name == NULL) p = from_table("three_bar_truss", truss);
  return &p;
}

const Problem *rosen_suzuki(void) {
  static Problem p;
  if (p.name == NULL) {
    p = from_table("rosen_suzuki", rosen);
    for (int i = 0; i < 4; ++i) p.x0[i] = 1.0; /* the solver tests' start */
  }
  return &p;
}

const Problem *wide_variable(void) {
  static const Problem p = {"wide variable", 1, 0, {0.0}, {0.0}, {1e6}, {0}, {0}, wide, 0.0};
  return &p;
}

const Problem *zero_bound_start(void) {
  static const Problem p = {"zero bound at the start", 2, 1, {0.5, 1.5}, {0, 0}, {3, 3}, {U},
                            {0.0}, zero_bound, 2.0};
  return &p;
}

const Problem *infeasible(void) {
  static const Problem p = {"infeasible", 2, 1, {0.5, 0.5}, {0, 0}, {1, 1}, {L}, {3.0},
                            impossible, 0.0};
  return &p;
}

static int far(const double *x, double *r) {
  r[0] = 1.0 + (x[0] - 100.3) * (x[0] - 100.3);
  return 1;
}

static int unbounded_bowl(const double *x, double *r) {
  r[0] = (x[0] - 1000.0) * (x[0] - 1000.0) + (x[1] + 300.0) * (x[1] + 300.0) + 5.0;
  return 1;
}

static int bowl(const double *x, double *r) {
  r[0] = (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 1.0) * (x[1] - 1.0);
  return 1;
}

static int linear(const double *x, double *r) {
  r[0] = x[0] + x[1];
  return 1;
}

const Problem *far_from_zero(void) {
  static const Problem p = {"far from zero", 1, 0, {100.9}, {100.0}, {101.0}, {0}, {0}, far, 1.0};
  return &p;
}

const Problem *unbounded(void) {
  static Problem p = {"unbounded", 2, 0, {0.0, 0.0}, {0, 0}, {0, 0}, {0}, {0}, unbounded_bowl, 5.0};
  p.xlow[0] = p.xlow[1] = -HUGE_VAL;
  p.xupp[0] = p.xupp[1] = HUGE_VAL;
  return &p;
}

const Problem *large_start(void) {
  static const Problem p = {"large start", 2, 0, {1e4, 1e4}, {-1e4, -1e4}, {1e4, 1e4}, {0}, {0},
                            bowl, 0.0};
  return &p;
}

const Problem *fixed_variable(void) {
  static const Problem p = {"a fixed variable", 4, 3, {1, 1, 2, 1}, {-10, -10, 2, -10},
                            {10, 10, 2, 10}, {U, U, U}, {0, 0, 0}, rosen, -44.0};
  return &p;
}

const Problem *bound_vertex(void) {
  static const Problem p = {"vertex of the bounds", 2, 0, {1.5, 3.5}, {1, 3}, {2, 4}, {0}, {0},
                            linear, 4.0};
  return &p;
}

static int hs28_analysis(const double *x, double *r) {
  return saopt_test_problem_named("hs28")->analyse(x, r);
}

/* The table's kinds are the solver's, so that its problems pass them on. */
_Static_assert(SAOPT_TP_LOWER == SAOPT_SOLVER_LOWER && SAOPT_TP_UPPER == SAOPT_SOLVER_UPPER &&
                   SAOPT_TP_EQUAL == SAOPT_SOLVER_EQUAL,
               "constraint kinds");

const Problem *hs28(void) {
  static Problem p;
  if (p.name == NULL) p = from_table("hs28", hs28_analysis);
  return &p;
}

static int pulled_analysis(const double *x, double *r) {
  r[0] = x[0] + x[1];
  r[1] = x[0] * x[0] + x[1] * x[1];
  return 1;
}

const Problem *pulled_equality(void) {
  static const Problem p = {"an equality the objective pulls off", 2, 1, {0, 0}, {-5, -5},
                            {5, 5}, {SAOPT_SOLVER_EQUAL}, {2.0}, pulled_analysis, 2.0};
  return &p;
}
