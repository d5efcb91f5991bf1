/*
 * A C host of the solver layer, run natively and under wine:
 *   solver_host <case>        runs one check, exit status 0 when it holds
 *   solver_host transcript    prints the designs and results of two solves
 *                             bit for bit, for comparing two builds
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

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
  CHECK(strstr(saopt_solver_message(s), "no acceptable design") != NULL);
  saopt_solver_best(s, x, NULL);
  CHECK(x[0] + x[1] > 1.99); /* the least violated corner, (1, 1) */
  CHECK(saopt_solver_value(s, SAOPT_SOLVER_VALUE_MAXCV) >= 0.99);
  saopt_solver_free(s);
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

  CHECK(saopt_solver_new(0, 1, 0) == NULL);
  CHECK(saopt_solver_new(1, -1, 0) == NULL);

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

/* Bits of a double as hex, the same text from every C runtime. */
static void put_bits(double v) {
  unsigned char b[8];
  int i;
  memcpy(b, &v, 8);
  for (i = 7; i >= 0; --i) printf("%02x", b[i]);
}

static void case_transcript(void) {
  const Problem *ps[2];
  int i, k, j;
  ps[0] = three_bar_truss();
  ps[1] = rosen_suzuki();
  for (i = 0; i < 2; ++i) {
    static Record rec;
    saopt_solver *s = setup(ps[i], NULL, 0);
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
               {"capture", case_capture},     {"transcript", case_transcript}};
  size_t i;
  if (argc != 2) {
    printf("usage: solver_host <case>\n");
    return 2;
  }
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    if (strcmp(argv[1], cases[i].name) == 0) {
      cases[i].run();
      return failures_seen == 0 ? 0 : 1;
    }
  printf("unknown case %s\n", argv[1]);
  return 2;
}
