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
/* 1 + (x - 100.3)^2 within [100, 101], far from zero against its range: 1 at 100.3. */
const Problem *far_from_zero(void);
/* (x1 - 1000)^2 + (x2 + 300)^2 + 5 from (0, 0), both variables unbounded: 5. */
const Problem *unbounded(void);
/* (x1 - 1)^2 + (x2 - 1)^2 from (1e4, 1e4) within [-1e4, 1e4]: a start whose
 * objective (2e8) dwarfs every late improvement; 0 at (1, 1). */
const Problem *large_start(void);
/* Rosen-Suzuki with x3 fixed at its optimal value 2 (xlow = xupp): -44. */
const Problem *fixed_variable(void);
/* x1 + x2 within [1, 2] x [3, 4]: 4 at the vertex (1, 3) of the bounds. */
const Problem *bound_vertex(void);
/* Hock-Schittkowski 28: (x1 + x2)^2 + (x2 + x3)^2 with x1 + 2 x2 + 3 x3 - 1 = 0
 * (response 0, bound 0) from (-4, 1, 1) within [-10, 10]: 0 at (0.5, -0.5, 0.5). */
const Problem *hs28(void);
/* x1^2 + x2^2 with x1 + x2 = 2 from (0, 0) within [-5, 5]: 2 at (1, 1). The
 * objective pulls the penalised problem's minimum off the equality, so the
 * multipliers must move before it holds. */
const Problem *pulled_equality(void);

#endif
