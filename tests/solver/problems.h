/* The solver host's problems: the published ones from the shared table
 * (tests/support/test_problems.h), and fixtures made to provoke one behaviour
 * each. */
#ifndef SOLVER_TEST_PROBLEMS_H
#define SOLVER_TEST_PROBLEMS_H

#define MAX_NDV 8
#define MAX_NCON 8

typedef struct Problem {
  const char *name;
  int ndv, ncon;
  double x0[MAX_NDV], xlow[MAX_NDV], xupp[MAX_NDV];
  int kind[MAX_NCON];
  double bound[MAX_NCON];
  /* Constraint responses resp[0..ncon-1], then the objective. Returns 0 when
   * the analysis failed. */
  int (*analyse)(const double *x, double *resp);
  double fopt; /* published optimum of the objective */
} Problem;

/* Schmit's three-bar truss: weight 263.8958 at (0.78868, 0.40825). */
const Problem *three_bar_truss(void);
/* Rosen-Suzuki: -44 at (0, 1, 2, -1). */
const Problem *rosen_suzuki(void);
/* One variable starting at 0 with bounds (0, 1e6): (x - 3e5)^2 / 1e10, 0 at 3e5. */
const Problem *wide_variable(void);
/* A zero bound met by the start: (x1-2)^2 + (x2-2)^2 with x1 + x2 - 2 <= 0
 * from (0.5, 1.5): 2 at (1, 1). */
const Problem *zero_bound_start(void);
/* No design satisfies x1 + x2 >= 3 within the bounds (0, 1). */
const Problem *infeasible(void);

#endif
