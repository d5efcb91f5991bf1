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
