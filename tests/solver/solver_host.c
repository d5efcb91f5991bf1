/*
 * A C host of the solver layer, run natively and under wine:
 *   solver_host <case>        runs one check, exit status 0 when it holds
 *   solver_host transcript    prints the designs and results of two solves
 *                             bit for bit, for comparing two builds
 */
#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "problems.h"
#include "saopt_solver.h"

#define MAX_ANALYSES 2000

typedef struct Record {
  int count;
  double x[MAX_ANALYSES][MAX_NDV];
  double resp[MAX_ANALYSES][MAX_NCON + 1];
  int failed[MAX_ANALYSES];
} Record;

typedef struct Option {
  const char *name;
  double value;
} Option;

static int failures_seen = 0;

#define CHECK(cond)                                                        \
  do {                                                                     \
    if (!(cond)) {                                                         \
      printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);      \
      ++failures_seen;                                                     \
    }                                                                      \
  } while (0)

static saopt_solver *setup(const Problem *p, const Option *opts, int nopt) {
  saopt_solver *s = saopt_solver_new(p->ndv, p->ncon, 0);
  int i;
  CHECK(saopt_solver_set_variables(s, p->x0, p->xlow, p->xupp) == SAOPT_SOLVER_OK);
  for (i = 0; i < p->ncon; ++i)
    CHECK(saopt_solver_set_constraint(s, i, p->kind[i], p->bound[i], 0.0) == SAOPT_SOLVER_OK);
  for (i = 0; i < nopt; ++i)
    CHECK(saopt_solver_set_option(s, opts[i].name, opts[i].value) == SAOPT_SOLVER_OK);
  return s;
}

/* Analyses every design the solver asks for, one at a time; fail(k) says
 * whether analysis k (0-based) fails. Records what was handed out. */
static void drive(saopt_solver *s, const Problem *p, Record *rec, int (*fail)(int k)) {
  double x[MAX_NDV], resp[MAX_NCON + 1];
  int id, r, first = 0;
  rec->count = 0;
  while ((r = saopt_solver_ask(s, x, &id)) == SAOPT_SOLVER_ANALYSE && rec->count < MAX_ANALYSES) {
    const int k = rec->count++;
    memcpy(rec->x[k], x, sizeof(double) * p->ndv);
    rec->failed[k] = (fail != NULL && fail(k)) || !p->analyse(x, resp);
    memcpy(rec->resp[k], resp, sizeof(double) * (p->ncon + 1));
    if (k == 0) first = id;
    CHECK(id == first + k); /* ids count the analyses */
    if (rec->failed[k])
      CHECK(saopt_solver_tell_failure(s, id) == SAOPT_SOLVER_OK);
    else
      CHECK(saopt_solver_tell(s, id, resp) == SAOPT_SOLVER_OK);
  }
  CHECK(r == SAOPT_SOLVER_DONE);
  if (r < 0) printf("ask: %s\n", saopt_solver_error(s));
}

static double best_objective(const saopt_solver *s) {
  return saopt_solver_value(s, SAOPT_SOLVER_VALUE_OBJECTIVE);
}

/* ---- cases --------------------------------------------------------------- */

/* Each problem reaches its published optimum, acceptable, and says success. */
static void case_optimum(void) {
  struct {
    const Problem *p;
    double tol;       /* relative, of max(1, |f*|) */
    int confirmed;    /* the solve also says success */
  } rows[] = {{0, 1e-3, 1}, {0, 1e-4, 0}, {0, 1e-12, 1}, {0, 1e-3, 1}};
  int i;
  rows[0].p = three_bar_truss();
  rows[1].p = rosen_suzuki();
  rows[2].p = wide_variable();
  rows[3].p = zero_bound_start();
  for (i = 0; i < 4; ++i) {
    static Record rec;
    const Problem *p = rows[i].p;
    saopt_solver *s = setup(p, NULL, 0);
    double f;
    drive(s, p, &rec, NULL);
    f = best_objective(s);
    printf("%s: f = %.10g (published %.10g) after %d analyses: %s\n", p->name, f, p->fopt,
           rec.count, saopt_solver_message(s));
    if (rows[i].confirmed) CHECK(saopt_solver_success(s));
    CHECK(fabs(f - p->fopt) <= rows[i].tol * fmax(1.0, fabs(p->fopt)));
    CHECK(saopt_solver_value(s, SAOPT_SOLVER_VALUE_VIOLATION) <= 1e-4);
    saopt_solver_free(s);
  }
}

/* The problems of the trust region: an optimum beyond the first box that the
 * box grows to, bounds far from zero against their range, a start whose
 * objective dwarfs the late improvements, a fixed variable and a vertex.
 * Each reaches its optimum; success comes with a small final region. */
static void case_trust_region(void) {
  struct {
    const Problem *p;
    double tol; /* on f, absolute */
    int success; /* 1 success, 0 not (a vertex: its runs end at once, confirming nothing) */
  } rows[5];
  int i, k;
  rows[0].p = unbounded(), rows[0].tol = 1e-6, rows[0].success = 1;
  rows[1].p = far_from_zero(), rows[1].tol = 1e-8, rows[1].success = 1;
  rows[2].p = large_start(), rows[2].tol = 1e-6, rows[2].success = 1;
  rows[3].p = fixed_variable(), rows[3].tol = 1e-3, rows[3].success = 1;
  rows[4].p = bound_vertex(), rows[4].tol = 1e-9, rows[4].success = 0;
  for (i = 0; i < 5; ++i) {
    static Record rec;
    const Problem *p = rows[i].p;
    saopt_solver *s = setup(p, NULL, 0);
    double f, region;
    drive(s, p, &rec, NULL);
    f = best_objective(s);
    region = saopt_solver_value(s, SAOPT_SOLVER_VALUE_REGION);
    printf("%s: f = %.12g (published %.12g) after %d analyses, region %g: %s\n", p->name, f,
           p->fopt, rec.count, region, saopt_solver_message(s));
    CHECK(fabs(f - p->fopt) <= rows[i].tol);
    CHECK(saopt_solver_success(s) == rows[i].success);
    /* Success only once the region has shrunk (half-width 0.9 rho, rho <= 1e-3). */
    if (saopt_solver_success(s)) CHECK(region <= 0.9e-3);
    for (k = 0; k < rec.count; ++k) {
      int j;
      for (j = 0; j < p->ndv; ++j) CHECK(rec.x[k][j] >= p->xlow[j] && rec.x[k][j] <= p->xupp[j]);
    }
    if (p == fixed_variable())
      for (k = 0; k < rec.count; ++k) CHECK(rec.x[k][2] == 2.0);
    saopt_solver_free(s);
  }
}

/* An equality constraint: the solve reaches the optimum with the equality
 * holding within maxviol, and says success only then. */
static void case_equality(void) {
  static Record rec;
  const Problem *p = hs28();
  saopt_solver *s = setup(p, NULL, 0);
  double x[3], resp[2];
  drive(s, p, &rec, NULL);
  saopt_solver_best(s, x, resp);
  printf("%s: f = %.10g at (%g, %g, %g), residual %g after %d analyses: %s\n", p->name, resp[1],
         x[0], x[1], x[2], resp[0], rec.count, saopt_solver_message(s));
  CHECK(saopt_solver_success(s));
  CHECK(fabs(resp[0]) <= 1e-4);
  CHECK(resp[1] <= 1e-4);
  CHECK(saopt_solver_value(s, SAOPT_SOLVER_VALUE_MAXCV) == fabs(resp[0]));
  CHECK(saopt_solver_value(s, SAOPT_SOLVER_VALUE_VIOLATION) == fabs(resp[0]));
  saopt_solver_free(s);
}

/* A start outside its bounds is moved onto them, and the report says so. */
static void case_start_outside(void) {
  static Record rec;
  static char text[1 << 16];
  const Problem *p = three_bar_truss();
  const double outside[2] = {2.0, 0.05};
  saopt_solver *s = saopt_solver_new(2, 3, 0);
  int i, n;
  CHECK(saopt_solver_set_variables(s, outside, p->xlow, p->xupp) == SAOPT_SOLVER_OK);
  for (i = 0; i < 3; ++i)
    CHECK(saopt_solver_set_constraint(s, i, p->kind[i], p->bound[i], 0.0) == SAOPT_SOLVER_OK);
  CHECK(saopt_solver_set_option(s, "capture", 1) == SAOPT_SOLVER_OK);
  drive(s, p, &rec, NULL);
  CHECK(rec.x[0][0] == 1.0 && rec.x[0][1] == 0.1);
  n = saopt_solver_take_report(s, text, (int)sizeof text - 1);
  text[n] = '\0';
  CHECK(strstr(text, " saopt solver: variable 0: the start value 2 lies outside its bounds; moved "
                     "to 1\n") != NULL);
  CHECK(strstr(text, " saopt solver: variable 1: the start value 0.05 lies outside its bounds; "
                     "moved to 0.1\n") != NULL);
  CHECK(fabs(best_objective(s) - p->fopt) <= 1e-3 * p->fopt);
  saopt_solver_free(s);
}

/* No design is handed out twice, and the analyses counted are the ones made. */
static void case_cache(void) {
  static Record rec;
  const Problem *p = rosen_suzuki();
  saopt_solver *s = setup(p, NULL, 0);
  int i, j;
  drive(s, p, &rec, NULL);
  for (i = 0; i < rec.count; ++i)
    for (j = 0; j < i; ++j) CHECK(memcmp(rec.x[i], rec.x[j], sizeof(double) * p->ndv) != 0);
  CHECK(saopt_solver_info(s, SAOPT_SOLVER_INFO_ANALYSES) == rec.count);
  CHECK(saopt_solver_info(s, SAOPT_SOLVER_INFO_RUNS) >= 2);
  saopt_solver_free(s);
}

static int fail_after_first(int k) { return k > 0; }
static int fail_always(int k) { (void)k; return 1; }

/* Budgets end the solve, and what ends it is never called success. */
static void case_budgets(void) {
  static Record rec;
  saopt_solver *s;
  Option few = {"max_analyses", 8}, limit[2] = {{"continuation", 0}, {"maxdes", 4}};

  s = setup(three_bar_truss(), &few, 1);
  drive(s, three_bar_truss(), &rec, NULL);
  CHECK(rec.count == 8);
  CHECK(saopt_solver_outcome(s) == SAOPT_SOLVER_BUDGET);
  CHECK(!saopt_solver_success(s));
  saopt_solver_free(s);

  s = setup(three_bar_truss(), limit, 2);
  drive(s, three_bar_truss(), &rec, NULL);
  CHECK(rec.count == 4);
  CHECK(saopt_solver_outcome(s) == SAOPT_SOLVER_DESIGN_LIMIT);
  CHECK(!saopt_solver_success(s));
  saopt_solver_free(s);

  /* Every analysis after the first fails: the run ends after max_failures. */
  s = setup(rosen_suzuki(), NULL, 0);
  drive(s, rosen_suzuki(), &rec, fail_after_first);
  CHECK(saopt_solver_outcome(s) == SAOPT_SOLVER_FAILURES);
  CHECK(saopt_solver_info(s, SAOPT_SOLVER_INFO_FAILURES) == rec.count - 1);
  CHECK(rec.count - 1 <= 10); /* the default max_failures for 4 variables */
  CHECK(!saopt_solver_success(s));
  CHECK(saopt_solver_best(s, NULL, NULL) == 1);
  saopt_solver_free(s);

  s = setup(rosen_suzuki(), NULL, 0);
  drive(s, rosen_suzuki(), &rec, fail_always);
  CHECK(rec.count == 1);
  CHECK(saopt_solver_outcome(s) == SAOPT_SOLVER_FIRST_FAILED);
  CHECK(saopt_solver_best(s, NULL, NULL) == 0);
  saopt_solver_free(s);
}

/* An infeasible problem ends without success, with the least violated design. */
static void case_infeasible(void) {
  static Record rec;
  const Problem *p = infeasible();
  saopt_solver *s = setup(p, NULL, 0);
  double x[2];
  drive(s, p, &rec, NULL);
  CHECK(!saopt_solver_success(s));
  CHECK(saopt_solver_outcome(s) == SAOPT_SOLVER_INFEASIBLE);
  CHECK(strstr(saopt_solver_message(s), "infeasible") != NULL);
  CHECK(strstr(saopt_solver_message(s), "no acceptable design") != NULL);
  saopt_solver_best(s, x, NULL);
  CHECK(x[0] + x[1] > 1.99); /* the least violated corner, (1, 1) */
  CHECK(saopt_solver_value(s, SAOPT_SOLVER_VALUE_MAXCV) >= 0.99);
  saopt_solver_free(s);
}

/* A solve without a trust region (continuation 0: one engine run; every
 * variable fixed: one design) says what it did, never that a trust region
 * shrank; a single run without an acceptable design is no proof of
 * infeasibility, nor success. */
static void case_lone_run(void) {
  static const double rosen_optimum[4] = {0.0, 1.0, 2.0, -1.0};
  struct {
    const char *what;
    const Problem *p;
    int fix;          /* every variable fixed at fixed_at (else x0) */
    const double *fixed_at;
    int outcome, success;
    const char *says[2];
  } rows[] = {
      {"one run, no acceptable design", 0, 0, NULL, SAOPT_SOLVER_NO_PROGRESS, 0,
       {"the single engine run ended, and with continuation 0 no trust region followed it",
        "no acceptable design was found"}},
      /* The multipliers never move: the equality holds only as far as the penalty took it. */
      {"one run, an equality left open", 0, 0, NULL, SAOPT_SOLVER_NO_PROGRESS, 0,
       {"the single engine run ended, and with continuation 0 no trust region followed it",
        "no acceptable design was found"}},
      {"one run, converged", 0, 0, NULL, SAOPT_SOLVER_CONVERGED, 1,
       {"the single engine run met the engine's convergence test, and with continuation 0 no trust "
        "region followed to confirm it",
        "the best design is acceptable"}},
      {"fixed, not acceptable", 0, 1, NULL, SAOPT_SOLVER_INFEASIBLE, 0,
       {"every variable is fixed, and the only design is not acceptable",
        "no acceptable design was found"}},
      {"fixed, acceptable", 0, 1, rosen_optimum, SAOPT_SOLVER_CONVERGED, 1,
       {"every variable is fixed, and the only design was analysed", "the best design is acceptable"}},
  };
  int i, k;
  rows[0].p = infeasible();
  rows[1].p = pulled_equality();
  rows[2].p = rosen_suzuki();
  rows[3].p = infeasible();
  rows[4].p = rosen_suzuki();
  for (i = 0; i < 5; ++i) {
    static Record rec;
    Problem p = *rows[i].p;
    saopt_solver *s;
    const char *m;
    const Option once = {"continuation", 0};
    if (rows[i].fix)
      for (k = 0; k < p.ndv; ++k)
        p.x0[k] = p.xlow[k] = p.xupp[k] = rows[i].fixed_at ? rows[i].fixed_at[k] : p.x0[k];
    s = setup(&p, &once, rows[i].fix ? 0 : 1);
    drive(s, &p, &rec, NULL);
    m = saopt_solver_message(s);
    printf("%s: %d analyses, outcome %d: %s\n", rows[i].what, rec.count, saopt_solver_outcome(s), m);
    CHECK(saopt_solver_outcome(s) == rows[i].outcome);
    CHECK(saopt_solver_success(s) == rows[i].success);
    /* Success only with an acceptable best design, and that only after the engine converged. */
    CHECK(saopt_solver_success(s) ==
          (saopt_solver_outcome(s) == SAOPT_SOLVER_CONVERGED &&
           (saopt_solver_analysis(s, saopt_solver_best(s, NULL, NULL), NULL, NULL, NULL, NULL) &
            SAOPT_SOLVER_ACCEPTABLE) != 0));
    CHECK(saopt_solver_info(s, SAOPT_SOLVER_INFO_RUNS) == 1);
    CHECK(strstr(m, "trust region around") == NULL && strstr(m, "shrank") == NULL);
    CHECK(strstr(m, "appears infeasible") == NULL);
    CHECK(strstr(m, rows[i].says[0]) != NULL);
    CHECK(strstr(m, rows[i].says[1]) != NULL);
    saopt_solver_free(s);
  }
}

/* Designs asked for ahead and told in reverse give the serial solve exactly. */
static void case_parallel(void) {
  static Record serial;
  const Problem *p = rosen_suzuki();
  saopt_solver *s = setup(p, NULL, 0);
  double x[MAX_ANALYSES][MAX_NDV], resp[MAX_NCON + 1], bs[MAX_NDV], bp[MAX_NDV];
  int ids[MAX_ANALYSES], n = 0, total = 0, first_batch = -1, r, k;
  drive(s, p, &serial, NULL);
  saopt_solver_best(s, bs, NULL);
  saopt_solver_free(s);

  s = setup(p, NULL, 0);
  for (;;) {
    while (n < MAX_ANALYSES && (r = saopt_solver_ask(s, x[n], &ids[n])) == SAOPT_SOLVER_ANALYSE) ++n;
    if (first_batch < 0) first_batch = n;
    if (n == 0) break;
    for (k = n - 1; k >= 0; --k) {
      CHECK(memcmp(x[k], serial.x[ids[k] - 1], sizeof(double) * p->ndv) == 0);
      p->analyse(x[k], resp);
      CHECK(saopt_solver_tell(s, ids[k], resp) == SAOPT_SOLVER_OK);
    }
    total += n;
    n = 0;
  }
  CHECK(first_batch == p->ndv + 1); /* design 1 and one perturbation per variable */
  CHECK(total == serial.count);
  saopt_solver_best(s, bp, NULL);
  CHECK(memcmp(bs, bp, sizeof(double) * p->ndv) == 0);
  saopt_solver_free(s);
}

/* A host with q workers: asks until the solver waits, then tells the round's
 * results in reverse (order 0) or in a pseudo-random order. Records each
 * design by its id and returns the host's rounds. */
static int drive_rounds(saopt_solver *s, const Problem *p, Record *rec, int q, unsigned order) {
  double x[MAX_NDV], resp[MAX_NCON + 1];
  int ids[64], n, r, k, rounds = 0;
  rec->count = 0;
  for (;;) {
    n = 0;
    while (n < 64 && (r = saopt_solver_ask(s, x, &ids[n])) == SAOPT_SOLVER_ANALYSE) {
      CHECK(ids[n] == rec->count + 1);
      memcpy(rec->x[rec->count++], x, sizeof(double) * p->ndv);
      ++n;
    }
    CHECK(r == SAOPT_SOLVER_WAIT || r == SAOPT_SOLVER_DONE);
    CHECK(n <= q);
    if (n == 0) break;
    ++rounds;
    while (n > 0) {
      k = order == 0 ? n - 1 : (int)((order = order * 1103515245u + 12345u) >> 16) % n;
      rec->failed[ids[k] - 1] = !p->analyse(rec->x[ids[k] - 1], resp);
      if (rec->failed[ids[k] - 1])
        CHECK(saopt_solver_tell_failure(s, ids[k]) == SAOPT_SOLVER_OK);
      else
        CHECK(saopt_solver_tell(s, ids[k], resp) == SAOPT_SOLVER_OK);
      ids[k] = ids[--n];
    }
  }
  return rounds;
}

/* Rounds of q designs (option parallel): the optimum of a constrained, an
 * unbounded and a fixed-variable problem in fewer rounds than analyses; an
 * infeasible problem called infeasible; and the same designs, ids and best
 * design whatever the order of telling. With an equality the solve is the
 * sequential one, one design a round. */
static void case_rounds(void) {
  struct {
    const Problem *p;
    double tol; /* on f, relative to max(1, |f*|) */
    int outcome;
  } rows[5];
  int i, q;
  rows[0].p = rosen_suzuki(), rows[0].tol = 1e-3, rows[0].outcome = SAOPT_SOLVER_CONVERGED;
  rows[1].p = hs28(), rows[1].tol = 1e-4, rows[1].outcome = SAOPT_SOLVER_CONVERGED;
  rows[2].p = unbounded(), rows[2].tol = 1e-6, rows[2].outcome = SAOPT_SOLVER_CONVERGED;
  rows[3].p = fixed_variable(), rows[3].tol = 1e-3, rows[3].outcome = SAOPT_SOLVER_CONVERGED;
  rows[4].p = infeasible(), rows[4].tol = -1.0, rows[4].outcome = SAOPT_SOLVER_INFEASIBLE;
  for (q = 2; q <= 8; q *= 2)
    for (i = 0; i < 5; ++i) {
      static Record reverse, random;
      const Problem *p = rows[i].p;
      const Option opts[] = {{"parallel", q}, {"capture", 1}};
      saopt_solver *s = setup(p, opts, 2), *t = setup(p, opts, 2);
      double bs[MAX_NDV], bt[MAX_NDV];
      const int sequential = p == hs28(), most = sequential ? 64 : q;
      const int rounds = drive_rounds(s, p, &reverse, most, 0);
      const int rounds_random = drive_rounds(t, p, &random, most, 7u + (unsigned)i);
      const double f = best_objective(s);
      int k;
      printf("%s, q = %d: f = %.10g (published %.10g) after %d analyses in %d rounds: %s\n", p->name,
             q, f, p->fopt, reverse.count, rounds, saopt_solver_message(s));
      CHECK(saopt_solver_outcome(s) == rows[i].outcome);
      CHECK(saopt_solver_success(s) == (rows[i].outcome == SAOPT_SOLVER_CONVERGED));
      if (rows[i].tol > 0.0) CHECK(fabs(f - p->fopt) <= rows[i].tol * fmax(1.0, fabs(p->fopt)));
      /* Sequential: a round per design, more than the host's batches. */
      if (sequential)
        CHECK(saopt_solver_info(s, SAOPT_SOLVER_INFO_ROUNDS) > rounds);
      else
        CHECK(saopt_solver_info(s, SAOPT_SOLVER_INFO_ROUNDS) == rounds);
      CHECK(rounds < reverse.count);
      CHECK(rounds == rounds_random && reverse.count == random.count);
      for (k = 0; k < reverse.count && k < random.count; ++k)
        CHECK(memcmp(reverse.x[k], random.x[k], sizeof(double) * p->ndv) == 0);
      CHECK(saopt_solver_best(s, bs, NULL) == saopt_solver_best(t, bt, NULL));
      CHECK(memcmp(bs, bt, sizeof(double) * p->ndv) == 0);
      CHECK(strcmp(saopt_solver_message(s), saopt_solver_message(t)) == 0);
      saopt_solver_free(s);
      saopt_solver_free(t);
    }
}

/* A solve given back its first analyses continues exactly as the whole one. */
static void case_resume(void) {
  static Record whole, rest;
  const Problem *p = three_bar_truss();
  const int given = 9;
  saopt_solver *s = setup(p, NULL, 0);
  double bw[MAX_NDV], br[MAX_NDV];
  int k, flags;
  drive(s, p, &whole, NULL);
  saopt_solver_best(s, bw, NULL);
  saopt_solver_free(s);

  s = setup(p, NULL, 0);
  for (k = 0; k < given; ++k) CHECK(saopt_solver_add_analysis(s, whole.x[k], whole.resp[k]) == 0);
  drive(s, p, &rest, NULL);
  CHECK(rest.count == whole.count - given);
  for (k = 0; k < rest.count && k + given < whole.count; ++k)
    CHECK(memcmp(rest.x[k], whole.x[k + given], sizeof(double) * p->ndv) == 0);
  saopt_solver_best(s, br, NULL);
  CHECK(memcmp(bw, br, sizeof(double) * p->ndv) == 0);
  flags = saopt_solver_analysis(s, 1, NULL, NULL, NULL, NULL);
  CHECK(flags >= 0 && (flags & SAOPT_SOLVER_CACHED));
  saopt_solver_free(s);
}

/* Every refusal comes before a design is handed out, with a message. */
static void case_refusals(void) {
  const Problem *p = three_bar_truss();
  const double crossed[2] = {1.0, 0.05}; /* below the lower bounds 0.1 */
  double x[2], resp[4];
  int id = 0;
  saopt_solver *s;
  Option small = {"maxdes", 3};

  /* Sizes refused at once, with the reason for NULL: out of range, or engine
   * work memory beyond 2^31 bytes even at the smallest design limit (no
   * allocation is tried, so none can fail). */
  {
    static const struct {
      int ndv, ncon, nsys;
      const char *why;
    } sizes[] = {{0, 1, 0, "ndv >= 1"},          {1, -1, 0, "ncon >= 0"},
                 {1, 0, -1, "nsys >= 0"},        {1, INT_MAX, 0, "work memory"},
                 {1, 0, INT_MAX, "work memory"}, {INT_MAX, 0, 0, "work memory"},
                 {179, 0, 0, "work memory"},     {INT_MAX, INT_MAX, INT_MAX, "work memory"}};
    size_t k;
    for (k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
      CHECK(saopt_solver_new(sizes[k].ndv, sizes[k].ncon, sizes[k].nsys) == NULL);
      CHECK(strstr(saopt_solver_error(NULL), sizes[k].why) != NULL);
    }
    s = saopt_solver_new(178, 0, 0); /* the largest ndv whose smallest run fits */
    CHECK(s != NULL);
    saopt_solver_free(s);
  }

  s = setup(p, &small, 1);
  CHECK(saopt_solver_ask(s, x, &id) == SAOPT_SOLVER_EINVAL);
  CHECK(strstr(saopt_solver_error(s), "maxdes") != NULL);
  saopt_solver_free(s);

  s = saopt_solver_new(2, 3, 0);
  CHECK(saopt_solver_set_variables(s, p->x0, p->xlow, crossed) == SAOPT_SOLVER_EINVAL);
  CHECK(strstr(saopt_solver_error(s), "variable 1: the lower bound") != NULL);
  CHECK(saopt_solver_set_variables(s, p->x0, p->xlow, p->xupp) == SAOPT_SOLVER_OK);
  CHECK(saopt_solver_set_option(s, "maxiter", 5) == SAOPT_SOLVER_EINVAL);
  CHECK(saopt_solver_set_option(s, "maxviol", -1) == SAOPT_SOLVER_EINVAL);
  CHECK(saopt_solver_set_constraint(s, 3, SAOPT_SOLVER_UPPER, 2.0, 0) == SAOPT_SOLVER_EINVAL);
  CHECK(saopt_solver_ask(s, x, &id) == SAOPT_SOLVER_EINVAL); /* constraints not set */
  CHECK(strstr(saopt_solver_error(s), "constraint 0") != NULL);
  saopt_solver_free(s);

  s = setup(p, NULL, 0);
  CHECK(saopt_solver_ask(s, x, &id) == SAOPT_SOLVER_ANALYSE);
  CHECK(saopt_solver_set_option(s, "maxviol", 0.01) == SAOPT_SOLVER_ESTATE);
  p->analyse(x, resp);
  CHECK(saopt_solver_tell(s, id + 1, resp) == SAOPT_SOLVER_EID);
  CHECK(saopt_solver_tell(s, id, resp) == SAOPT_SOLVER_OK);
  CHECK(saopt_solver_tell(s, id, resp) == SAOPT_SOLVER_EID); /* told already */
  saopt_solver_free(s);
}

/* Two solves hold the two instances; a third is refused until one ends. */
static void case_instances(void) {
  const Problem *p = three_bar_truss();
  saopt_solver *a = setup(p, NULL, 0), *b = setup(p, NULL, 0), *c = setup(p, NULL, 0);
  double x[2];
  int id;
  CHECK(saopt_solver_ask(a, x, &id) == SAOPT_SOLVER_ANALYSE);
  CHECK(saopt_solver_ask(b, x, &id) == SAOPT_SOLVER_ANALYSE);
  CHECK(saopt_solver_info(a, SAOPT_SOLVER_INFO_INSTANCE) +
            saopt_solver_info(b, SAOPT_SOLVER_INFO_INSTANCE) == 1);
  CHECK(saopt_solver_ask(c, x, &id) == SAOPT_SOLVER_EBUSY);
  saopt_solver_free(a);
  CHECK(saopt_solver_ask(c, x, &id) == SAOPT_SOLVER_ANALYSE);
  saopt_solver_free(b);
  /* Waits longer than the clock can count mean as long as it takes; with an
   * instance free the ask goes ahead at once. */
  {
    const double forever[2] = {INFINITY, 1e300};
    int k;
    for (k = 0; k < 2; ++k) {
      Option wait = {"instance_wait", forever[k]};
      saopt_solver *d = setup(p, &wait, 1);
      CHECK(saopt_solver_ask(d, x, &id) == SAOPT_SOLVER_ANALYSE);
      saopt_solver_free(d);
    }
  }
  saopt_solver_free(c);
}

/* The engine's reports and the solver's lines are kept for the host. */
static void case_capture(void) {
  static Record rec;
  static char text[1 << 20];
  const Problem *p = three_bar_truss();
  Option opts[2] = {{"capture", 1}, {"iprint", 1}};
  saopt_solver *s = setup(p, opts, 2);
  int n;
  drive(s, p, &rec, NULL);
  n = saopt_solver_take_report(s, text, (int)sizeof text - 1);
  text[n] = '\0';
  /* The engine's variables are the host's over 2^-3, just above a tenth of the range 0.9. */
  CHECK(strstr(text, "design variables are the host's divided by 0.125 0.125\n") != NULL);
  CHECK(strstr(text, "DESIGN #  1 - OBJECTIVE FUNCTION") != NULL);
  CHECK(strstr(text, "CONVERGENCE ACHEIVED") != NULL);
  CHECK(strstr(text, " saopt solver: continuation 1 from the best design") != NULL);
  CHECK(saopt_solver_take_report(s, text, 10) == 0); /* taken */
  saopt_solver_free(s);
}

typedef struct Verdict {
  int flags, best, run, round;
  double objective, violation, scaled[MAX_NCON];
} Verdict;

static Verdict verdict_of(const saopt_solver *s, int id) {
  Verdict v;
  v.flags = saopt_solver_verdict(s, id, &v.objective, &v.violation, v.scaled, &v.best, &v.run,
                                 &v.round);
  return v;
}

static int fail_fifth(int k) { return k == 4; }

/* The verdicts of every analysis: consistent with the analysis, the best
 * design and the continuations; the same when the results come in another
 * order or from an earlier solve. */
static void case_verdicts(void) {
  static Record rec;
  static Verdict serial[MAX_ANALYSES];
  const Problem *p = rosen_suzuki();
  saopt_solver *s = setup(p, NULL, 0);
  double x[MAX_ANALYSES][MAX_NDV], resp[MAX_NCON + 1], objective, violation;
  int ids[MAX_ANALYSES], n, k, i, r, last_round = 0, runs_seen = 1, id;
  drive(s, p, &rec, fail_fifth);
  for (k = 0; k < rec.count; ++k) {
    const Verdict v = verdict_of(s, k + 1), before = k > 0 ? serial[k - 1] : v;
    double worst = -INFINITY;
    serial[k] = v;
    CHECK(v.flags >= 0 && (v.flags & SAOPT_SOLVER_TAKEN));
    CHECK(saopt_solver_analysis(s, k + 1, NULL, NULL, &objective, &violation) ==
          (v.flags & ~SAOPT_SOLVER_TAKEN));
    if (rec.failed[k]) {
      CHECK(v.flags & SAOPT_SOLVER_FAILED);
      CHECK(isnan(v.objective) && isnan(v.violation) && isnan(v.scaled[0]));
      CHECK(v.best == before.best); /* a failure changes nothing */
    } else {
      for (i = 0; i < p->ncon; ++i) {
        /* Rosen-Suzuki's bounds are 0: measured in the scale 1. */
        CHECK(v.scaled[i] == rec.resp[k][i] - p->bound[i]);
        if (v.scaled[i] > worst) worst = v.scaled[i];
      }
      CHECK(worst == v.violation && v.objective == objective && v.violation == violation);
      CHECK(((v.flags & SAOPT_SOLVER_ACCEPTABLE) != 0) == (v.violation <= 1e-4));
      /* The best so far is this design or the one before, and never worse. */
      CHECK(v.best == k + 1 || (k > 0 && v.best == before.best));
      if (k > 0 && (serial[before.best - 1].flags & SAOPT_SOLVER_ACCEPTABLE))
        CHECK(serial[v.best - 1].objective <= serial[before.best - 1].objective);
    }
    /* New designs come in the order of the runs (a continuation may need
     * stored designs only); each run counts its rounds from 1. */
    CHECK(v.run >= before.run);
    if (k > 0 && v.run != before.run) {
      ++runs_seen;
      last_round = 0;
      /* after at most the ndv + 1 restart designs */
      CHECK(v.round <= p->ndv + 2);
    }
    CHECK(v.round > last_round);
    last_round = v.round;
  }
  CHECK(serial[0].run == 1 && serial[0].round == 1);
  CHECK(runs_seen >= 2 && runs_seen <= saopt_solver_info(s, SAOPT_SOLVER_INFO_RUNS));
  CHECK(serial[rec.count - 1].best == saopt_solver_best(s, NULL, NULL));
  CHECK(verdict_of(s, rec.count + 1).flags == SAOPT_SOLVER_EID);
  saopt_solver_free(s);

  /* Told in reverse: the same runs, rounds and values. */
  s = setup(p, NULL, 0);
  n = 0;
  for (;;) {
    while (n < MAX_ANALYSES && (r = saopt_solver_ask(s, x[n], &ids[n])) == SAOPT_SOLVER_ANALYSE) ++n;
    if (n == 0) break;
    for (k = n - 1; k >= 0; --k) {
      const int failed = fail_fifth(ids[k] - 1);
      if (failed || !p->analyse(x[k], resp))
        CHECK(saopt_solver_tell_failure(s, ids[k]) == SAOPT_SOLVER_OK);
      else
        CHECK(saopt_solver_tell(s, ids[k], resp) == SAOPT_SOLVER_OK);
    }
    n = 0;
  }
  /* A design handed out ahead is judged once the solve needs it, so the
   * verdicts are compared when every result is in. */
  for (k = 0; k < rec.count; ++k) {
    const Verdict v = verdict_of(s, k + 1), w = serial[k];
    CHECK(v.flags == w.flags && v.run == w.run && v.round == w.round);
    CHECK(v.objective == w.objective || (isnan(v.objective) && isnan(w.objective)));
  }
  CHECK(saopt_solver_info(s, SAOPT_SOLVER_INFO_ANALYSES) == rec.count);
  saopt_solver_free(s);

  /* Given back: the verdicts of the whole solve, flagged as cached. */
  s = setup(p, NULL, 0);
  for (k = 0; k < 12; ++k)
    CHECK(saopt_solver_add_analysis(s, rec.x[k], rec.failed[k] ? NULL : rec.resp[k]) == 0);
  CHECK((verdict_of(s, 1).flags & SAOPT_SOLVER_TAKEN) == 0); /* not needed yet */
  CHECK(saopt_solver_ask(s, x[0], &id) == SAOPT_SOLVER_ANALYSE && id == 13);
  for (k = 0; k < 12; ++k) {
    const Verdict v = verdict_of(s, k + 1), w = serial[k];
    CHECK(v.flags == (w.flags | SAOPT_SOLVER_CACHED));
    CHECK(v.run == w.run && v.round == w.round && v.best == w.best);
  }
  saopt_solver_free(s);
}

/* An analysis the engine could not take counts as failed, with its reason;
 * the engine never receives a value that is not finite. */
typedef struct Mangle {
  int at;       /* analysis (0-based) whose response is replaced */
  int which;    /* the response replaced */
  double value; /* its value */
} Mangle;

static int zero_bound_resp(const double *x, double *r) {
  r[0] = x[0] + x[1] - 2.0;
  r[1] = (x[0] - 2.0) * (x[0] - 2.0) + (x[1] - 2.0) * (x[1] - 2.0);
  return 1;
}

static void case_overflows(void) {
  static const struct {
    const char *name;
    int kind;
    double bound, scale, target; /* target: an identification run (nsys 1, no constraint) */
    Mangle m;
    const char *reason;
  } rows[] = {
      {"shifted, later", SAOPT_SOLVER_UPPER, 0.0, 0.5, 0.0, {4, 0, 1e308}, "overflows 1 + (r - b)/scale"},
      {"shifted, first", SAOPT_SOLVER_UPPER, 0.0, 0.5, 0.0, {0, 0, 1e308}, "overflows 1 + (r - b)/scale"},
      {"shifted lower", SAOPT_SOLVER_LOWER, 0.0, 0.25, 0.0, {3, 0, -1e308}, "overflows 1 + (r - b)/scale"},
      {"engine's unit", SAOPT_SOLVER_UPPER, 0.5, 0.0, 0.0, {3, 0, 1e308}, "overflows the engine's (r - b)/|b|"},
      {"not finite", SAOPT_SOLVER_UPPER, 0.0, 0.0, 0.0, {2, 1, NAN}, "response 1 is nan"},
      {"infinite objective", SAOPT_SOLVER_UPPER, 0.0, 0.0, 0.0, {2, 1, -INFINITY}, "response 1 is -inf"},
      {"misfit", 0, 0.0, 0.0, 1.0, {3, 0, 1e200}, "identification misfit"},
      {"misfit, first", 0, 0.0, 0.0, 1.0, {0, 0, -1e160}, "identification misfit"},
  };
  size_t i;
  for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    const int ident = rows[i].target != 0.0;
    saopt_solver *s = saopt_solver_new(2, ident ? 0 : 1, ident ? 1 : 0);
    const double x0[2] = {0.5, 1.5}, lo[2] = {-5.0, -5.0}, hi[2] = {5.0, 5.0};
    double x[2], resp[2];
    const Mangle *mangle = &rows[i].m;
    int id, r, k = 0, failed = 0, first_failed = 0, bad_id = 0;
    printf("%s\n", rows[i].name);
    CHECK(saopt_solver_set_variables(s, x0, lo, hi) == SAOPT_SOLVER_OK);
    if (ident)
      CHECK(saopt_solver_set_targets(s, &rows[i].target) == SAOPT_SOLVER_OK);
    else
      CHECK(saopt_solver_set_constraint(s, 0, rows[i].kind, rows[i].bound, rows[i].scale) == 0);
    while ((r = saopt_solver_ask(s, x, &id)) == SAOPT_SOLVER_ANALYSE && k < 500) {
      zero_bound_resp(x, resp);
      if (ident) resp[0] = x[0] + x[1];
      if (k == mangle->at) {
        resp[mangle->which] = mangle->value;
        bad_id = id;
      }
      CHECK(saopt_solver_tell(s, id, resp) == SAOPT_SOLVER_OK);
      ++k;
    }
    CHECK(r == SAOPT_SOLVER_DONE);
    for (id = 1; id <= saopt_solver_info(s, SAOPT_SOLVER_INFO_ANALYSES); ++id) {
      const int flags = saopt_solver_analysis(s, id, NULL, NULL, NULL, NULL);
      const char *why = saopt_solver_failure_reason(s, id);
      CHECK(flags >= 0);
      if (flags & SAOPT_SOLVER_FAILED) {
        ++failed;
        if (id == 1) first_failed = 1;
        CHECK(strstr(why, rows[i].reason) != NULL);
      } else {
        CHECK(why[0] == '\0');
      }
    }
    /* Counted where failures are counted: exactly the mangled analysis. */
    CHECK(saopt_solver_info(s, SAOPT_SOLVER_INFO_FAILURES) == failed);
    CHECK(failed == 1);
    CHECK(saopt_solver_analysis(s, bad_id, NULL, NULL, NULL, NULL) & SAOPT_SOLVER_FAILED);
    if (first_failed) {
      CHECK(saopt_solver_outcome(s) == SAOPT_SOLVER_FIRST_FAILED);
      CHECK(strstr(saopt_solver_message(s), rows[i].reason) != NULL);
    } else {
      CHECK(saopt_solver_outcome(s) != SAOPT_SOLVER_FAILURES);
      CHECK(saopt_solver_info(s, SAOPT_SOLVER_INFO_RUNS) >= 2); /* the solve went on */
    }
    saopt_solver_free(s);
  }
  /* A failure told by the host says so. */
  {
    static Record rec;
    saopt_solver *s = setup(three_bar_truss(), NULL, 0);
    drive(s, three_bar_truss(), &rec, fail_after_first);
    CHECK(strcmp(saopt_solver_failure_reason(s, 2), "the host reported a failure") == 0);
    CHECK(strcmp(saopt_solver_failure_reason(s, 1), "") == 0);
    CHECK(strcmp(saopt_solver_failure_reason(s, 999), "") == 0);
    saopt_solver_free(s);
  }
}

/* Bounds whose range overflows are refused; ranges near the largest double
 * give designs that stay finite and inside their bounds, continuations too. */
static int huge_ranges(const double *x, double *r) {
  const double a = x[0] / 1e307 - 1.0, b = (x[1] - 1.5e308) / 1e307;
  r[0] = a * a + b * b;
  return 1;
}

static void case_ranges(void) {
  static const struct {
    double lo, hi;
  } refused[] = {{-1e308, 1e308}, {-DBL_MAX, DBL_MAX}, {-1e300, DBL_MAX}};
  const double x0[2] = {0.0, 1.2e308}, lo[2] = {-8e307, 1e308}, hi[2] = {8e307, DBL_MAX};
  double x[2], resp[1], prev_id = 0;
  int id, r, k, analyses = 0;
  saopt_solver *s;
  for (k = 0; k < (int)(sizeof refused / sizeof refused[0]); ++k) {
    const double z = 0.0;
    s = saopt_solver_new(1, 0, 0);
    CHECK(saopt_solver_set_variables(s, &z, &refused[k].lo, &refused[k].hi) == SAOPT_SOLVER_EINVAL);
    CHECK(strstr(saopt_solver_error(s), "range") != NULL);
    CHECK(saopt_solver_ask(s, x, &id) == SAOPT_SOLVER_EINVAL); /* no variables */
    saopt_solver_free(s);
  }
  s = saopt_solver_new(2, 0, 0);
  CHECK(saopt_solver_set_variables(s, x0, lo, hi) == SAOPT_SOLVER_OK);
  while ((r = saopt_solver_ask(s, x, &id)) == SAOPT_SOLVER_ANALYSE) {
    for (k = 0; k < 2; ++k) CHECK(isfinite(x[k]) && x[k] >= lo[k] && x[k] <= hi[k]);
    CHECK(id > prev_id);
    prev_id = id;
    huge_ranges(x, resp);
    CHECK(saopt_solver_tell(s, id, resp) == SAOPT_SOLVER_OK);
    ++analyses;
  }
  CHECK(r == SAOPT_SOLVER_DONE);
  CHECK(saopt_solver_info(s, SAOPT_SOLVER_INFO_RUNS) >= 2); /* continuations ran */
  printf("huge ranges: %d analyses, %s\n", analyses, saopt_solver_message(s));
  saopt_solver_free(s);
}

/* Options read back: the defaults are the values the solve uses. */
static void case_options(void) {
  static Record plain, given;
  static const struct {
    const char *name;
    double value; /* the default for three_bar_truss (2 variables) */
  } defaults[] = {{"maxviol", 1e-4},   {"relconv", 1e-4},     {"absconv", 1e-4},
                  {"initstep", 0.0},   {"maxdes", 50},        {"max_analyses", 200},
                  {"max_failures", 10}, {"continuation", 1},  {"iprint", 0},
                  {"instance", -1},    {"instance_wait", 0},  {"restart", 0},
                  {"capture", 0}};
  const Problem *p = three_bar_truss();
  Option read[4];
  const char *passed[4] = {"maxviol", "maxdes", "max_analyses", "max_failures"};
  saopt_solver *s = setup(p, NULL, 0);
  double v = -1.0;
  size_t i;
  int k;
  for (i = 0; i < sizeof defaults / sizeof defaults[0]; ++i) {
    CHECK(saopt_solver_get_option(s, defaults[i].name, &v) == SAOPT_SOLVER_OK);
    CHECK(v == defaults[i].value);
  }
  CHECK(saopt_solver_get_option(s, "maxiter", &v) == SAOPT_SOLVER_EINVAL);
  CHECK(strstr(saopt_solver_error(s), "known: maxviol") != NULL);
  CHECK(saopt_solver_get_option(s, "maxviol", NULL) == SAOPT_SOLVER_EINVAL);
  CHECK(saopt_solver_get_option(s, NULL, &v) == SAOPT_SOLVER_EINVAL);
  CHECK(saopt_solver_get_option(NULL, "maxviol", &v) == SAOPT_SOLVER_EINVAL);
  CHECK(saopt_solver_set_option(s, "maxdes", 30) == SAOPT_SOLVER_OK);
  CHECK(saopt_solver_get_option(s, "maxdes", &v) == SAOPT_SOLVER_OK && v == 30);
  saopt_solver_free(s);

  /* A solve given the defaults it read is the solve without them, bit for bit. */
  s = setup(p, NULL, 0);
  for (k = 0; k < 4; ++k) {
    read[k].name = passed[k];
    CHECK(saopt_solver_get_option(s, passed[k], &read[k].value) == SAOPT_SOLVER_OK);
  }
  drive(s, p, &plain, NULL);
  CHECK(saopt_solver_get_option(s, "max_analyses", &v) == SAOPT_SOLVER_OK && v == read[2].value);
  saopt_solver_free(s);
  s = setup(p, read, 4);
  drive(s, p, &given, NULL);
  CHECK(given.count == plain.count);
  CHECK(memcmp(given.x, plain.x, sizeof(double) * MAX_NDV * (size_t)plain.count) == 0);
  saopt_solver_free(s);
}

/* Memory running short inside a call: the call returns EFAIL with a message
 * and ends the solve, no exception escapes, descriptor 1 and the report lock
 * are restored, and every later call that would change the solve is refused. */
#if defined(__SANITIZE_ADDRESS__)
#define NO_ADDRESS_LIMIT "the address sanitizer reserves more address space than any limit leaves"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NO_ADDRESS_LIMIT "the address sanitizer reserves more address space than any limit leaves"
#endif
#endif
#if defined(_WIN32)
#define NO_ADDRESS_LIMIT "no address-space limit on Windows"
#endif

static int case_memory_run(void) {
#if defined(NO_ADDRESS_LIMIT)
  printf("SKIPPED: %s\n", NO_ADDRESS_LIMIT);
  return 77;
#else
  static Record rec;
  const Problem *p = three_bar_truss();
  struct rlimit old, tight;
  struct stat before, after;
  double lo[150], hi[150], x0[150], x[150];
  Option capture = {"capture", 1};
  saopt_solver *s;
  int id, i;
  for (i = 0; i < 150; ++i) lo[i] = -1.0, hi[i] = 1.0, x0[i] = 0.0;
  CHECK(getrlimit(RLIMIT_AS, &old) == 0);
  CHECK(fstat(1, &before) == 0);
  tight = old;
  tight.rlim_cur = (rlim_t)512 << 20;
  CHECK(setrlimit(RLIMIT_AS, &tight) == 0);

  /* 150 variables: the engine's work array (about 1 GB) does not fit. */
  s = saopt_solver_new(150, 0, 0);
  CHECK(s != NULL);
  CHECK(saopt_solver_set_variables(s, x0, lo, hi) == SAOPT_SOLVER_OK);
  CHECK(saopt_solver_set_option(s, "capture", 1) == SAOPT_SOLVER_OK);
  CHECK(saopt_solver_ask(s, x, &id) == SAOPT_SOLVER_EFAIL);
  CHECK(strstr(saopt_solver_error(s), "memory is short") != NULL);
  CHECK(saopt_solver_outcome(s) == SAOPT_SOLVER_STOPPED);
  CHECK(strstr(saopt_solver_message(s), "memory is short") != NULL);
  CHECK(saopt_solver_ask(s, x, &id) == SAOPT_SOLVER_EFAIL);
  CHECK(saopt_solver_tell_failure(s, 1) == SAOPT_SOLVER_EFAIL);
  CHECK(saopt_solver_info(s, SAOPT_SOLVER_INFO_ANALYSES) == 0);
  saopt_solver_free(s);
  CHECK(setrlimit(RLIMIT_AS, &old) == 0);

  CHECK(fstat(1, &after) == 0);
  CHECK(before.st_dev == after.st_dev && before.st_ino == after.st_ino);
  /* The lock and both instances are free again: a captured solve runs. */
  s = setup(p, &capture, 1);
  drive(s, p, &rec, NULL);
  CHECK(saopt_solver_success(s));
  CHECK(saopt_solver_info(s, SAOPT_SOLVER_INFO_INSTANCE) >= 0);
  saopt_solver_free(s);
  return 0;
#endif
}

static int skipped = 0;
static void case_memory(void) { skipped = case_memory_run() == 77; }

/* Bits of a double as hex, the same text from every C runtime. */
static void put_bits(double v) {
  unsigned char b[8];
  int i;
  memcpy(b, &v, 8);
  for (i = 7; i >= 0; --i) printf("%02x", b[i]);
}

static void case_transcript(void) {
  const Problem *ps[3];
  int i, k, j;
  /* Rosen-Suzuki twice: sequential, and in rounds of 4. */
  const Option rounds[] = {{"parallel", 4}, {"capture", 1}};
  ps[0] = three_bar_truss();
  ps[1] = rosen_suzuki();
  ps[2] = rosen_suzuki();
  for (i = 0; i < 3; ++i) {
    static Record rec;
    saopt_solver *s = setup(ps[i], i == 2 ? rounds : NULL, i == 2 ? 2 : 0);
    drive(s, ps[i], &rec, NULL);
    printf("%s: %d analyses, outcome %d, success %d, best %d\n", ps[i]->name, rec.count,
           saopt_solver_outcome(s), saopt_solver_success(s), saopt_solver_best(s, NULL, NULL));
    for (k = 0; k < rec.count; ++k) {
      for (j = 0; j < ps[i]->ndv; ++j) {
        put_bits(rec.x[k][j]);
        printf(j + 1 < ps[i]->ndv ? " " : "\n");
      }
    }
    saopt_solver_free(s);
  }
}

int main(int argc, char **argv) {
  static const struct {
    const char *name;
    void (*run)(void);
  } cases[] = {{"optimum", case_optimum},     {"cache", case_cache},
               {"budgets", case_budgets},     {"infeasible", case_infeasible},
               {"parallel", case_parallel},   {"resume", case_resume},
               {"refusals", case_refusals},   {"instances", case_instances},
               {"capture", case_capture},     {"overflows", case_overflows},
               {"ranges", case_ranges},       {"options", case_options},
               {"memory", case_memory},       {"verdicts", case_verdicts},
               {"transcript", case_transcript},
               {"trust_region", case_trust_region}, {"start_outside", case_start_outside},
               {"equality", case_equality},   {"rounds", case_rounds},
               {"lone_run", case_lone_run}};
  size_t i;
  if (argc != 2) {
    printf("usage: solver_host <case>\n");
    return 2;
  }
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    if (strcmp(argv[1], cases[i].name) == 0) {
      cases[i].run();
      if (skipped) return 77;
      return failures_seen == 0 ? 0 : 1;
    }
  printf("unknown case %s\n", argv[1]);
  return 2;
}
