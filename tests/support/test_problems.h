/* Analytic test problems with published optima: one table read by the C and
 * C++ tests, the fuzz targets, the benchmarks and (through the shared library
 * saopt_test_problems and ctypes) the Python tests and benchmarks.
 *
 * A problem has ndv variables within [xlow, xupp], ncon constraint responses,
 * each bounded above (kind SAOPT_TP_UPPER: c <= bound), below
 * (SAOPT_TP_LOWER: c >= bound) or held to it (SAOPT_TP_EQUAL: c = bound; the
 * kinds have the solver's values, saopt_solver.h), and either an objective (nsys = 0) or nsys
 * identification responses matched to their targets. An analysis writes
 * ncon + nsys + 1 responses in the engine's order: the constraint responses,
 * then the identification responses, then the objective (0 in an
 * identification problem, whose objective is the misfit). */
#ifndef SAOPT_TEST_PROBLEMS_H
#define SAOPT_TEST_PROBLEMS_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(SAOPT_TEST_PROBLEMS_SHARED)
#define SAOPT_TP_EXPORT __declspec(dllexport)
#elif defined(__GNUC__) && !defined(_WIN32)
#define SAOPT_TP_EXPORT __attribute__((visibility("default")))
#else
#define SAOPT_TP_EXPORT
#endif

#define SAOPT_TP_LOWER (-1)
#define SAOPT_TP_UPPER 1
#define SAOPT_TP_EQUAL 2

typedef struct saopt_test_problem {
  const char *name;      /* identifier, e.g. "three_bar_truss" */
  const char *title;     /* as reports print it */
  const char *reference; /* where the problem and its optimum are published */
  int ndv, ncon, nsys;
  int isense;         /* 1 maximises the objective, 0 minimises */
  const double *x0;   /* ndv: a start; NULL when the problem has none */
  const double *xlow; /* ndv */
  const double *xupp; /* ndv */
  const int *kind;    /* ncon: SAOPT_TP_LOWER, SAOPT_TP_UPPER or SAOPT_TP_EQUAL */
  const double *bound;  /* ncon */
  const double *target; /* nsys */
  /* Writes the ncon + nsys + 1 responses at x; returns 0 when the analysis
   * fails (none of the table's do within the bounds). */
  int (*analyse)(const double *x, double *resp);
  /* Derivatives of the responses: row r (response r, in the order above) of
   * ndv entries at jac[r * ndv]; NULL when the table gives none. */
  void (*gradient)(const double *x, double *jac);
  double fopt;        /* published optimum of the objective (misfit); NaN when none exists */
  const double *xopt; /* ndv: where it lies; NULL when not unique or not known */
  /* How far xopt, rounded to its published digits, may violate a constraint
   * (an equality on either side) relative to max(1, |bound|). */
  double xopt_slack;
  /* Bounds the publication leaves open, added here wide enough not to be
   * active at the optimum; NULL when every bound is published. */
  const char *bounds_added;
  int x0_published; /* 1 when x0 is the published start */
} saopt_test_problem;

/* The number of problems, the problem at index i (0-based; NULL outside the
 * table) and the problem of the given name (NULL when there is none). */
SAOPT_TP_EXPORT int saopt_test_problem_count(void);
SAOPT_TP_EXPORT const saopt_test_problem *saopt_test_problem_at(int i);
SAOPT_TP_EXPORT const saopt_test_problem *saopt_test_problem_named(const char *name);

#ifdef __cplusplus
}
#endif

#endif
