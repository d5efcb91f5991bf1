#include "test_problems.h"

#include <math.h>
#include <string.h>

#define U SAOPT_TP_UPPER
#define L SAOPT_TP_LOWER

/* Each analysis keeps the order of operations its tests were written with:
 * the report fixtures and the analysis counts of whole runs depend on the
 * last bit of every response. */

/* Schmit's three-bar truss in the form of Ray and Saini: weight
 * (2 sqrt2 A1 + A2) L under three stress limits sigma <= 2, L = 100, P = 2. */
static int three_bar_truss(const double *a, double *r) {
  const double s2 = sqrt(2.0), p = 2.0;
  const double den = s2 * a[0] * a[0] + 2.0 * a[0] * a[1];
  r[0] = p * (s2 * a[0] + a[1]) / den;
  r[1] = p * a[1] / den;
  r[2] = p / (a[0] + s2 * a[1]);
  r[3] = (2.0 * s2 * a[0] + a[1]) * 100.0;
  return 1;
}

/* Svanberg's cantilever beam: five square hollow segments, weight
 * 0.0624 sum(x) under one tip-deflection limit. */
static int cantilever_beam(const double *x, double *r) {
  r[0] = 61.0 / (x[0] * x[0] * x[0]) + 37.0 / (x[1] * x[1] * x[1]) +
         19.0 / (x[2] * x[2] * x[2]) + 7.0 / (x[3] * x[3] * x[3]) + 1.0 / (x[4] * x[4] * x[4]);
  r[1] = 0.0624 * (x[0] + x[1] + x[2] + x[3] + x[4]);
  return 1;
}

/* Tension/compression spring: wire diameter d, mean coil diameter D, active
 * coils N; weight (N + 2) D d^2. Deflection and surge frequency from below,
 * shear stress and outer diameter from above. */
static int spring(const double *x, double *r) {
  const double d = x[0], D = x[1], n = x[2];
  r[0] = D * D * D * n / (71785.0 * d * d * d * d);
  r[1] = (4.0 * D * D - d * D) / (12566.0 * (D * d * d * d - d * d * d * d)) +
         1.0 / (5108.0 * d * d);
  r[2] = 140.45 * d / (D * D * n);
  r[3] = (d + D) / 1.5;
  r[4] = (n + 2.0) * D * d * d;
  return 1;
}

/* Largest box of a given surface: maximise x1 x2 x3 with
 * 2(x1x2 + x2x3 + x1x3) <= 6; the unit cube. */
static int box_volume(const double *x, double *r) {
  r[0] = 2.0 * (x[0] * x[1] + x[1] * x[2] + x[0] * x[2]);
  r[1] = x[0] * x[1] * x[2];
  return 1;
}

/* Rosenbrock's function as an identification: the residuals 10(x2 - x1^2)
 * with target 0 and x1 with target 1 give 100(x2 - x1^2)^2 + (x1 - 1)^2. */
static int rosenbrock_identification(const double *x, double *r) {
  r[0] = 10.0 * (x[1] - x[0] * x[0]);
  r[1] = x[0];
  r[2] = 0.0;
  return 1;
}

/* Booth's function: (x1 + 2x2 - 7)^2 + (2x1 + x2 - 5)^2. */
static int booth(const double *x, double *r) {
  const double a = x[0] + 2.0 * x[1] - 7.0, b = 2.0 * x[0] + x[1] - 5.0;
  r[0] = a * a + b * b;
  return 1;
}

/* Minimise x subject to x^2 >= 4. */
static int one_variable(const double *x, double *r) {
  r[0] = x[0] * x[0];
  r[1] = x[0];
  return 1;
}

/* Rosen-Suzuki, its constraints in the form g(x) <= 0. */
static int rosen_suzuki(const double *x, double *r) {
  const double a = x[0], b = x[1], c = x[2], d = x[3];
  r[0] = a * a + a + b * b - b + c * c + c + d * d - d - 8.0;
  r[1] = a * a - a + 2.0 * b * b + c * c + 2.0 * d * d - d - 10.0;
  r[2] = 2.0 * a * a + 2.0 * a + b * b - b + c * c - d - 5.0;
  r[3] = x[0] * x[0] - 5.0 * x[0] + x[1] * x[1] - 5.0 * x[1] + 2.0 * x[2] * x[2] - 21.0 * x[2] +
         x[3] * x[3] + 7.0 * x[3];
  return 1;
}

static void rosen_suzuki_gradient(const double *x, double *j) {
  const double a = x[0], b = x[1], c = x[2], e = x[3];
  const double rows[4][4] = {{2.0 * a + 1.0, 2.0 * b - 1.0, 2.0 * c + 1.0, 2.0 * e - 1.0},
                             {2.0 * a - 1.0, 4.0 * b, 2.0 * c, 4.0 * e - 1.0},
                             {4.0 * a + 2.0, 2.0 * b - 1.0, 2.0 * c, -1.0},
                             {2.0 * a - 5.0, 2.0 * b - 5.0, 4.0 * c - 21.0, 2.0 * e + 7.0}};
  memcpy(j, rows, sizeof rows);
}

/* sum c_i (x_i - m_i)^2 with c = (1, 4, 9), m = (1, -2, 0.5). */
static const double kQuadC[3] = {1.0, 4.0, 9.0}, kQuadM[3] = {1.0, -2.0, 0.5};

static int quadratic(const double *x, double *r) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i) s += kQuadC[i] * (x[i] - kQuadM[i]) * (x[i] - kQuadM[i]);
  r[0] = s;
  return 1;
}

static void quadratic_gradient(const double *x, double *j) {
  for (int i = 0; i < 3; ++i) j[i] = 2.0 * kQuadC[i] * (x[i] - kQuadM[i]);
}

/* 100 (x2 - x1^2)^2 + (1 - x1)^2. */
static int rosenbrock(const double *x, double *r) {
  const double t = x[1] - x[0] * x[0];
  r[0] = 100.0 * t * t + (1.0 - x[0]) * (1.0 - x[0]);
  return 1;
}

static void rosenbrock_gradient(const double *x, double *j) {
  const double t = x[1] - x[0] * x[0];
  j[0] = -400.0 * x[0] * t - 2.0 * (1.0 - x[0]);
  j[1] = 200.0 * t;
}

/* -2 x1 - x2 with (x1 + x2)/4 - 1 <= 0 and x1/3 - 1 <= 0: the vertex (3, 1). */
static int linear_vertex(const double *x, double *r) {
  r[0] = (x[0] + x[1]) / 4.0 - 1.0;
  r[1] = x[0] / 3.0 - 1.0;
  r[2] = -2.0 * x[0] - x[1];
  return 1;
}

static void linear_vertex_gradient(const double *x, double *j) {
  (void)x;
  const double rows[6] = {0.25, 0.25, 1.0 / 3.0, 0.0, -2.0, -1.0};
  memcpy(j, rows, sizeof rows);
}

/* (x1 - 3)^2 + (x2 - 2)^2 with (x1^2 + x2^2)/5 - 1 <= 0 and
 * (x1 + 2 x2)/4 - 1 <= 0, both active at (2, 1) (multipliers 5/3 and 8/3). */
static int circle_and_line(const double *x, double *r) {
  r[0] = (x[0] * x[0] + x[1] * x[1]) / 5.0 - 1.0;
  r[1] = (x[0] + 2.0 * x[1]) / 4.0 - 1.0;
  r[2] = (x[0] - 3.0) * (x[0] - 3.0) + (x[1] - 2.0) * (x[1] - 2.0);
  return 1;
}

static void circle_and_line_gradient(const double *x, double *j) {
  const double rows[6] = {0.4 * x[0], 0.4 * x[1], 0.25, 0.5, 2.0 * (x[0] - 3.0),
                          2.0 * (x[1] - 2.0)};
  memcpy(j, rows, sizeof rows);
}

/* a^2 + 4 b^2 + a b with a = x1 - 1, b = x2 - 2. */
static int tilted_bowl(const double *x, double *r) {
  const double a = x[0] - 1.0, b = x[1] - 2.0;
  r[0] = a * a + 4.0 * b * b + a * b;
  return 1;
}

static void tilted_bowl_gradient(const double *x, double *j) {
  const double a = x[0] - 1.0, b = x[1] - 2.0;
  j[0] = 2.0 * a + b;
  j[1] = 8.0 * b + a;
}

/* Maximise x1 x2 subject to x1 + 2 x2 <= 4. */
static int product(const double *x, double *r) {
  r[0] = x[0] + 2.0 * x[1];
  r[1] = x[0] * x[1];
  return 1;
}

#define A(...) ((const double[]){__VA_ARGS__})
#define K(...) ((const int[]){__VA_ARGS__})

static const saopt_test_problem kProblems[] = {
    {"three_bar_truss", "three-bar truss",
     "Schmit 1960; Ray and Saini, Engineering Optimization 33 (2001)", 2, 3, 0, 0, A(0.5, 0.5),
     A(0.1, 0.1), A(1.0, 1.0), K(U, U, U), A(2.0, 2.0, 2.0), NULL, three_bar_truss, NULL,
     263.8958434, A(0.78867513, 0.40824828), 0.0},
    {"cantilever_beam", "cantilever beam", "Svanberg, Int. J. Numer. Meth. Eng. 24 (1987)", 5, 1,
     0, 0, A(5, 5, 5, 5, 5), A(1, 1, 1, 1, 1), A(10, 10, 10, 10, 10), K(U), A(1.0), NULL,
     cantilever_beam, NULL, 1.33996, A(6.0160, 5.3092, 4.4943, 3.5015, 2.1527), 0.0},
    {"spring", "tension/compression spring",
     "Arora 1989; Coello, Computers in Industry 41 (2000)", 3, 4, 0, 0, A(0.1, 0.5, 8.0),
     A(0.05, 0.25, 2.0), A(0.2, 1.3, 15.0), K(L, U, L, U), A(1.0, 1.0, 1.0, 1.0), NULL, spring,
     NULL, 0.0126652, A(0.051689061, 0.356717736, 11.288966), 0.0},
    {"box_volume", "largest box of a given surface", "the unit cube", 3, 1, 0, 1,
     A(0.5, 0.8, 0.6), A(0.1, 0.1, 0.1), A(3.0, 3.0, 3.0), K(U), A(6.0), NULL, box_volume, NULL,
     1.0, A(1.0, 1.0, 1.0), 0.0},
    {"rosenbrock_identification", "Rosenbrock as an identification", "Rosenbrock 1960", 2, 0, 2,
     0, A(-1.2, 1.0), A(-2.0, -2.0), A(2.0, 2.0), NULL, NULL, A(0.0, 1.0),
     rosenbrock_identification, NULL, 0.0, A(1.0, 1.0), 0.0},
    {"booth", "Booth's function", "Booth 1949", 2, 0, 0, 0, A(-3.0, 8.0), A(-10.0, -10.0),
     A(10.0, 10.0), NULL, NULL, NULL, booth, NULL, 0.0, A(1.0, 3.0), 0.0},
    {"one_variable", "one variable", "x = 2 by inspection", 1, 1, 0, 0, A(4.0), A(0.5), A(5.0),
     K(L), A(4.0), NULL, one_variable, NULL, 2.0, A(2.0), 0.0},
    {"rosen_suzuki", "Rosen-Suzuki",
     "Rosen and Suzuki 1965; Hock and Schittkowski 1981, problem 43", 4, 3, 0, 0,
     A(1.0, 1.0, 1.0, 1.0), A(-10.0, -10.0, -10.0, -10.0), A(10.0, 10.0, 10.0, 10.0),
     K(U, U, U), A(0.0, 0.0, 0.0), NULL, rosen_suzuki, rosen_suzuki_gradient, -44.0,
     A(0.0, 1.0, 2.0, -1.0), 0.0},
    {"quadratic", "weighted quadratic", "m = (1, -2, 0.5) by inspection", 3, 0, 0, 0,
     A(0.0, 0.0, 0.0), A(-10.0, -10.0, -10.0), A(10.0, 10.0, 10.0), NULL, NULL, NULL, quadratic,
     quadratic_gradient, 0.0, A(1.0, -2.0, 0.5), 0.0},
    {"rosenbrock", "Rosenbrock's function", "Rosenbrock, Computer Journal 3 (1960)", 2, 0, 0, 0,
     A(-1.2, 1.0), A(-2.0, -2.0), A(2.0, 2.0), NULL, NULL, NULL, rosenbrock, rosenbrock_gradient,
     0.0, A(1.0, 1.0), 0.0},
    {"linear_vertex", "linear program at a vertex", "the vertex (3, 1) by inspection", 2, 2, 0, 0,
     A(1.0, 1.0), A(0.0, 0.0), A(10.0, 10.0), K(U, U), A(0.0, 0.0), NULL, linear_vertex,
     linear_vertex_gradient, -7.0, A(3.0, 1.0), 0.0},
    {"circle_and_line", "circle and line", "(2, 1) by the optimality conditions", 2, 2, 0, 0,
     A(0.0, 0.0), A(-5.0, -5.0), A(5.0, 5.0), K(U, U), A(0.0, 0.0), NULL, circle_and_line,
     circle_and_line_gradient, 2.0, A(2.0, 1.0), 0.0},
    {"tilted_bowl", "tilted bowl", "(1, 2) by inspection", 2, 0, 0, 0, A(0.0, 0.0),
     A(-5.0, -5.0), A(5.0, 5.0), NULL, NULL, NULL, tilted_bowl, tilted_bowl_gradient, 0.0,
     A(1.0, 2.0), 0.0},
    {"product", "product under a budget", "(2, 1) by the optimality conditions", 2, 1, 0, 1,
     A(0.5, 0.5), A(0.2, 0.2), A(4.0, 4.0), K(U), A(4.0), NULL, product, NULL, 2.0, A(2.0, 1.0),
     0.0},
};

int saopt_test_problem_count(void) { return (int)(sizeof kProblems / sizeof kProblems[0]); }

const saopt_test_problem *saopt_test_problem_at(int i) {
  return i >= 0 && i < saopt_test_problem_count() ? &kProblems[i] : NULL;
}

const saopt_test_problem *saopt_test_problem_named(const char *name) {
  for (int i = 0; i < saopt_test_problem_count(); ++i)
    if (strcmp(kProblems[i].name, name) == 0) return &kProblems[i];
  return NULL;
}
