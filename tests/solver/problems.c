#include "problems.h"

#include <math.h>

#include "saopt_solver.h"

#define U SAOPT_SOLVER_UPPER
#define L SAOPT_SOLVER_LOWER

static int truss(const double *a, double *r) {
  const double s2 = sqrt(2.0), den = s2 * a[0] * a[0] + 2.0 * a[0] * a[1];
  r[0] = 2.0 * (s2 * a[0] + a[1]) / den;
  r[1] = 2.0 * a[1] / den;
  r[2] = 2.0 / (a[0] + s2 * a[1]);
  r[3] = (2.0 * s2 * a[0] + a[1]) * 100.0;
  return 1;
}

static int rosen(const double *x, double *r) {
  const double a = x[0], b = x[1], c = x[2], d = x[3];
  r[0] = a * a + b * b + c * c + d * d + a - b + c - d - 8.0;
  r[1] = a * a + 2 * b * b + c * c + 2 * d * d - a - d - 10.0;
  r[2] = 2 * a * a + b * b + c * c + 2 * a - b - d - 5.0;
  r[3] = a * a + b * b + 2 * c * c + d * d - 5 * a - 5 * b - 21 * c + 7 * d;
  return 1;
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
  static const Problem p = {"three-bar truss", 2, 3, {0.5, 0.5}, {0.1, 0.1}, {1.0, 1.0},
                            {U, U, U}, {2.0, 2.0, 2.0}, truss, 263.8958};
  return &p;
}

const Problem *rosen_suzuki(void) {
  static const Problem p = {"Rosen-Suzuki", 4, 3, {1, 1, 1, 1}, {-10, -10, -10, -10},
                            {10, 10, 10, 10}, {U, U, U}, {0, 0, 0}, rosen, -44.0};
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
