/*
 * Holds a table of small optimisation problems with listed optima, each tied to a function that
 * computes its responses and, for some, to one that fills in their gradients. A caller finds a row
 * by index or by name, reads the sizes, bounds and limits from it and calls the row's function
 * with a design. A response function writes the limited responses first, in the order of the row's
 * limits, then those with targets, and the objective last. Nothing here keeps state between calls,
 * so designs may be analysed in any order.
 */
#include "test_problems.h"

#include <math.h>
#include <string.h>

/* Short names for the kinds of limit in the table rows. They hold down to the end of the file, so
   a parameter or local variable called U, L or E would be replaced by the preprocessor; the
   functions below use lower-case l and e. */
#define U SAOPT_TP_UPPER
#define L SAOPT_TP_LOWER
#define E SAOPT_TP_EQUAL

/* Each analysis keeps the order of operations its tests were written with:
 * the report fixtures and the analysis counts of whole runs depend on the
 * last bit of every response. */

/* Schmit's three-bar truss in the form of Ray and Saini: weight
 * (2 sqrt2 A1 + A2) L under three stress limits sigma <= 2, L = 100, P = 2. */
static int three_bar_truss(const double *a, double *r) {
  const double s2 = sqrt(2.0), p = 2.0;
  /* Factors as A1 (sqrt2 A1 + 2 A2), which vanishes with A1; the row's lower bounds of 0.1 keep it
     positive. At the start (0.5, 0.5) it is 0.854 and the first stress comes to 2.83, above the
     limit 2, so a solve begins infeasible. */
  const double den = s2 * a[0] * a[0] + 2.0 * a[0] * a[1];
  r[0] = p * (s2 * a[0] + a[1]) / den;
  r[1] = p * a[1] / den;
  r[2] = p / (a[0] + s2 * a[1]);
  /* The objective comes after the three stresses. At the listed areas (0.78868, 0.40825) it is
     (2.2307 + 0.4082) * 100 = 263.896. */
  r[3] = (2.0 * s2 * a[0] + a[1]) * 100.0;
  return 1;
}

/* Svanberg's cantilever beam: five square hollow segments, weight
 * 0.0624 sum(x) under one tip-deflection limit. */
static int cantilever_beam(const double *x, double *r) {
  /* At the start, five times 5, the terms are 61, 37, 19, 7 and 1 over 125, which add up to the
     limit 1 apart from rounding: the solve starts on the edge of the feasible region. The lower
     bounds of 1 keep the cubes away from zero. */
  r[0] = 61.0 / (x[0] * x[0] * x[0]) + 37.0 / (x[1] * x[1] * x[1]) +
         19.0 / (x[2] * x[2] * x[2]) + 7.0 / (x[3] * x[3] * x[3]) + 1.0 / (x[4] * x[4] * x[4]);
  /* The start weighs 0.0624 * 25 = 1.56, against 1.33996 at the listed optimum. */
  r[1] = 0.0624 * (x[0] + x[1] + x[2] + x[3] + x[4]);
  return 1;
}

/* Tension/compression spring: wire diameter d, mean coil diameter D, active
 * coils N; weight (N + 2) D d^2. Deflection and surge frequency from below,
 * shear stress and outer diameter from above. */
static int spring(const double *x, double *r) {
  const double d = x[0], D = x[1], n = x[2];
  /* All four limits are scaled to 1, but their senses differ: r[0] and r[2] are held from below,
     r[1] and r[3] from above, so the row's kinds read L, U, L, U. At the start (0.1, 0.5, 8) this
     one is 1 / 7.1785 = 0.139, far short of 1. */
  r[0] = D * D * D * n / (71785.0 * d * d * d * d);
  /* The denominator is 12566 d^3 (D - d) and would vanish at D = d. The row's bounds, d at most
     0.2 and D at least 0.25, keep it positive; widening them needs care here. */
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
  /* At the start (0.5, 0.8, 0.6) this is 2 (0.4 + 0.48 + 0.3) = 2.36, well inside the limit 6; the
     unit cube gives exactly 6. */
  r[0] = 2.0 * (x[0] * x[1] + x[1] * x[2] + x[0] * x[2]);
  /* The volume is written with its own sign; the row's maximize entry, 1, carries the sense, so
     the function must not negate it. */
  r[1] = x[0] * x[1] * x[2];
  return 1;
}

/* Rosenbrock's function as an identification: the residuals 10(x2 - x1^2)
 * with target 0 and x1 with target 1 give 100(x2 - x1^2)^2 + (x1 - 1)^2. */
static int rosenbrock_identification(const double *x, double *r) {
  /* The residual keeps its sign and is not squared here: the squares arise from the deviations
     from the targets. At (-1.2, 1) it is -4.4 and x1 misses its target by 2.2, giving 19.36 + 4.84
     = 24.2, the value rosenbrock() returns there. */
  r[0] = 10.0 * (x[1] - x[0] * x[0]);
  r[1] = x[0];
  /* The objective slot has to be filled even though this problem has none; a constant 0 leaves the
     two targets alone to decide the design. */
  r[2] = 0.0;
  return 1;
}

/* Booth's function: (x1 + 2x2 - 7)^2 + (2x1 + x2 - 5)^2. */
static int booth(const double *x, double *r) {
  /* Both brackets vanish at (1, 3): 1 + 6 - 7 and 2 + 3 - 5. At the start (-3, 8) they are 6 and
     -3, so the response is 45. */
  const double a = x[0] + 2.0 * x[1] - 7.0, b = 2.0 * x[0] + x[1] - 5.0;
  r[0] = a * a + b * b;
  return 1;
}

/* Minimise x subject to x^2 >= 4. */
static int one_variable(const double *x, double *r) {
  /* The limit 4 is a lower one on the square, so between the bounds 0.5 and 5 the feasible designs
     are x >= 2. The start 4 gives 16, and the response falls to the limit at x = 2. */
  r[0] = x[0] * x[0];
  r[1] = x[0];
  return 1;
}

/* Rosen-Suzuki, its constraints in the form g(x) <= 0. */
static int rosen_suzuki(const double *x, double *r) {
  const double a = x[0], b = x[1], c = x[2], d = x[3];
  /* At the listed optimum (0, 1, 2, -1) the three constraints are 0, -1 and 0: the first and third
     are active and the second has slack 1. The start at the origin satisfies all of them, with -8,
     -10 and -5. */
  r[0] = a * a + a + b * b - b + c * c + c + d * d - d - 8.0;
  r[1] = a * a - a + 2.0 * b * b + c * c + 2.0 * d * d - d - 10.0;
  r[2] = 2.0 * a * a + 2.0 * a + b * b - b + c * c - d - 5.0;
  /* The objective; at (0, 1, 2, -1) its terms are 0 - 4 + (8 - 42) + (1 - 7) = -44. */
  r[3] = x[0] * x[0] - 5.0 * x[0] + x[1] * x[1] - 5.0 * x[1] + 2.0 * x[2] * x[2] - 21.0 * x[2] +
         x[3] * x[3] + 7.0 * x[3];
  return 1;
}

/* Gradients go out row by row: one row for each response in the order the response function writes
   them, with one column for each variable. Here j needs room for 4 * 4 doubles. A change to a
   response must be repeated in its row. */
static void rosen_suzuki_gradient(const double *x, double *j) {
  const double a = x[0], b = x[1], c = x[2], e = x[3];
  /* The fourth variable is called e here; rows follow r[0] to r[3]. The last entry of the third
     row is a plain -1 because that constraint is linear in the fourth variable. */
  const double rows[4][4] = {{2.0 * a + 1.0, 2.0 * b - 1.0, 2.0 * c + 1.0, 2.0 * e - 1.0},
                             {2.0 * a - 1.0, 4.0 * b, 2.0 * c, 4.0 * e - 1.0},
                             {4.0 * a + 2.0, 2.0 * b - 1.0, 2.0 * c, -1.0},
                             {2.0 * a - 5.0, 2.0 * b - 5.0, 4.0 * c - 21.0, 2.0 * e + 7.0}};
  /* The nested array is contiguous, so one copy moves all sixteen values in row order. */
  memcpy(j, rows, sizeof rows);
}

/* sum c_i (x_i - m_i)^2 with c = (1, 4, 9), m = (1, -2, 0.5). */
static const double kQuadC[3] = {1.0, 4.0, 9.0}, kQuadM[3] = {1.0, -2.0, 0.5};

/* Adds up the weighted squares in index order, which fixes the rounding of the sum. At the origin
   the terms are 1, 16 and 2.25, so the response is 19.25; it reaches 0 only at m. */
static int quadratic(const double *x, double *r) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i) s += kQuadC[i] * (x[i] - kQuadM[i]) * (x[i] - kQuadM[i]);
  r[0] = s;
  return 1;
}

/* The terms do not mix variables, so each entry needs only its own x. At the origin the gradient
   is (-2, 16, -9). There are no constraints, so the objective's row is the only one. */
static void quadratic_gradient(const double *x, double *j) {
  for (int i = 0; i < 3; ++i) j[i] = 2.0 * kQuadC[i] * (x[i] - kQuadM[i]);
}

/* 100 (x2 - x1^2)^2 + (1 - x1)^2. */
static int rosenbrock(const double *x, double *r) {
  /* The distance from the parabola x2 = x1^2 along the x2 axis. At (-1.2, 1) it is -0.44, and the
     response 19.36 + 4.84 = 24.2. */
  const double t = x[1] - x[0] * x[0];
  r[0] = 100.0 * t * t + (1.0 - x[0]) * (1.0 - x[0]);
  return 1;
}

/* The chain rule through t, whose derivative in x1 is -2 x1: hence -400 x1 t from the first
   square, and -2 (1 - x1) from the second. At (-1.2, 1) the result is (-211.2 - 4.4, -88) =
   (-215.6, -88). */
static void rosenbrock_gradient(const double *x, double *j) {
  const double t = x[1] - x[0] * x[0];
  j[0] = -400.0 * x[0] * t - 2.0 * (1.0 - x[0]);
  j[1] = 200.0 * t;
}

/* -2 x1 - x2 with (x1 + x2)/4 - 1 <= 0 and x1/3 - 1 <= 0: the vertex (3, 1). */
static int linear_vertex(const double *x, double *r) {
  /* The constant 1 is taken off inside the response, so the row's limits are 0. At (3, 1) both
     constraints are exactly active, and the objective is -6 - 1 = -7. */
  r[0] = (x[0] + x[1]) / 4.0 - 1.0;
  r[1] = x[0] / 3.0 - 1.0;
  r[2] = -2.0 * x[0] - x[1];
  return 1;
}

/* The responses are linear, so the gradient is the same at every design and x goes unused; the
   parameter stays because the table holds all gradient functions under one pointer type. */
static void linear_vertex_gradient(const double *x, double *j) {
  (void)x;
  /* Three rows of two: the two constraints, then the objective. The single 0 is the second
     constraint's derivative in x2, which it does not contain. */
  const double rows[6] = {0.25, 0.25, 1.0 / 3.0, 0.0, -2.0, -1.0};
  memcpy(j, rows, sizeof rows);
}

/* (x1 - 3)^2 + (x2 - 2)^2 with (x1^2 + x2^2)/5 - 1 <= 0 and
 * (x1 + 2 x2)/4 - 1 <= 0, both active at (2, 1) (multipliers 5/3 and 8/3). */
static int circle_and_line(const double *x, double *r) {
  /* At (2, 1) this is 5/5 - 1 = 0, the line below gives 4/4 - 1 = 0, and the objective is 1 + 1 =
     2. */
  r[0] = (x[0] * x[0] + x[1] * x[1]) / 5.0 - 1.0;
  r[1] = (x[0] + 2.0 * x[1]) / 4.0 - 1.0;
  r[2] = (x[0] - 3.0) * (x[0] - 3.0) + (x[1] - 2.0) * (x[1] - 2.0);
  return 1;
}

/* Three rows of two, the objective last. At (2, 1) they are (0.8, 0.4), (0.25, 0.5) and (-2, -2);
   with the multipliers 5/3 and 8/3 the first two add up to (2, 2) and cancel the third, which is
   the optimality condition the listed design rests on. */
static void circle_and_line_gradient(const double *x, double *j) {
  const double rows[6] = {0.4 * x[0], 0.4 * x[1], 0.25, 0.5, 2.0 * (x[0] - 3.0),
                          2.0 * (x[1] - 2.0)};
  memcpy(j, rows, sizeof rows);
}

/* a^2 + 4 b^2 + a b with a = x1 - 1, b = x2 - 2. */
static int tilted_bowl(const double *x, double *r) {
  /* Shifting the origin to (1, 2) puts the minimum at a = b = 0. The product a b tilts the bowl,
     so the variables cannot be minimised one at a time, yet the form stays positive elsewhere. At
     the origin it is 1 + 16 + 2 = 19. */
  const double a = x[0] - 1.0, b = x[1] - 2.0;
  r[0] = a * a + 4.0 * b * b + a * b;
  return 1;
}

/* The cross term a b adds b to the first entry and a to the second. At the origin, with a = -1 and
   b = -2, this gives (-4, -17). */
static void tilted_bowl_gradient(const double *x, double *j) {
  const double a = x[0] - 1.0, b = x[1] - 2.0;
  j[0] = 2.0 * a + b;
  j[1] = 8.0 * b + a;
}

/* Maximise x1 x2 subject to x1 + 2 x2 <= 4. */
static int product(const double *x, double *r) {
  /* At the optimum (2, 1) the budget is used up, 2 + 2 = 4, and the product is 2. The row asks for
     the largest product, so r[1] keeps its sign. */
  r[0] = x[0] + 2.0 * x[1];
  r[1] = x[0] * x[1];
  return 1;
}

/* Hock and Schittkowski's problems, their constraints g(x) >= 0 as they stand. */
static int hs21(const double *x, double *r) {
  /* The row holds this with a lower limit of 0. At the optimum (2, 0) it is 10, so it is inactive:
     the design is stopped by the lower bound 2 on x1, with objective 0.04 - 100 = -99.96. */
  r[0] = 10.0 * x[0] - x[1] - 10.0;
  r[1] = 0.01 * x[0] * x[0] + x[1] * x[1] - 100.0;
  return 1;
}

/* The second and third constraints together keep x1 + sqrt3 x2 between 0 and 6. At (3, sqrt3) the
   first and third are active, and the objective is -9 * 3 sqrt3 / (27 sqrt3) = -1. */
static int hs24(const double *x, double *r) {
  const double s3 = sqrt(3.0);
  r[0] = x[0] / s3 - x[1];
  r[1] = x[0] + s3 * x[1];
  r[2] = -x[0] - s3 * x[1] + 6.0;
  r[3] = ((x[0] - 3.0) * (x[0] - 3.0) - 9.0) * x[1] * x[1] * x[1] / (27.0 * s3);
  return 1;
}

/* The exponentials are nested: x3 >= exp(x2) and x2 >= exp(x1). With x3 at its bound 10, the
   largest x2 is ln 10 = 2.302585 and the largest x1 is ln 2.302585 = 0.834032, the listed design.
   The bounds let x1 and x2 reach 100, where exp is about 2.7e43: steep, but still finite. */
static int hs34(const double *x, double *r) {
  r[0] = x[1] - exp(x[0]);
  r[1] = x[2] - exp(x[1]);
  /* To make x1 as large as possible is written as minimising -x1, so the row's maximize entry
     stays 0. */
  r[2] = -x[0];
  return 1;
}

/* A convex quadratic under one linear limit. At (4/3, 7/9, 4/9) the limit is 3 - 12/9 - 7/9 - 8/9
   = 0, so it is active, and the objective is 1/9. */
static int hs35(const double *x, double *r) {
  const double x1 = x[0], x2 = x[1], x3 = x[2];
  r[0] = 3.0 - x1 - x2 - 2.0 * x3;
  r[1] = 9.0 - 8.0 * x1 - 6.0 * x2 - 4.0 * x3 + 2.0 * x1 * x1 + 2.0 * x2 * x2 + x3 * x3 +
         2.0 * x1 * x2 + 2.0 * x1 * x3;
  return 1;
}

/* The first three constraints use only x1 and x2, the next three only x3 and x4; the objective
   alone couples the pairs, through products. At the listed vertex (0, 3, 0, 4) the third and fifth
   constraints are active and the objective is -3 - 12 = -15. */
static int hs44(const double *x, double *r) {
  const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3];
  r[0] = 8.0 - x1 - 2.0 * x2;
  r[1] = 12.0 - 4.0 * x1 - x2;
  r[2] = 12.0 - 3.0 * x1 - 4.0 * x2;
  r[3] = 8.0 - 2.0 * x3 - x4;
  r[4] = 8.0 - x3 - 2.0 * x4;
  r[5] = 5.0 - x3 - x4;
  r[6] = x1 - x2 - x3 - x1 * x3 + x1 * x4 + x2 * x3 - x2 * x4;
  return 1;
}

/* The constraint keeps the design inside a sphere of squared radius 48, and it is active at the
   listed optimum. The objective pulls towards (5, 5, 5), which lies beyond both the sphere and the
   row's bounds. */
static int hs65(const double *x, double *r) {
  const double x1 = x[0], x2 = x[1], x3 = x[2];
  r[0] = 48.0 - x1 * x1 - x2 * x2 - x3 * x3;
  r[1] = (x1 - x2) * (x1 - x2) + (x1 + x2 - 10.0) * (x1 + x2 - 10.0) / 9.0 +
         (x3 - 5.0) * (x3 - 5.0);
  return 1;
}

/* At the listed optimum the first constraint is active, 5 - 0.2727 - 4.1818 - 0.5455 = 0, and x3
   rests on its lower bound 0; the other two have slack, about 1.64 and 0.59. */
static int hs76(const double *x, double *r) {
  const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3];
  r[0] = 5.0 - x1 - 2.0 * x2 - x3 - x4;
  r[1] = 4.0 - 3.0 * x1 - x2 - 2.0 * x3 + x4;
  r[2] = x2 + 4.0 * x3 - 1.5;
  r[3] = x1 * x1 + 0.5 * x2 * x2 + x3 * x3 + 0.5 * x4 * x4 - x1 * x3 + x3 * x4 - x1 - 3.0 * x2 +
         x3 - x4;
  return 1;
}

/* The exponents given to pow are whole numbers, so negative variables, which the bounds allow,
   give proper values. The start (1, 2, 0, 4, 0, 1, 1) is feasible, with constraints 13, 265, 171
   and 4, and has the objective 714. */
static int hs100(const double *x, double *r) {
  const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4], x6 = x[5], x7 = x[6];
  r[0] = 127.0 - 2.0 * x1 * x1 - 3.0 * pow(x2, 4) - x3 - 4.0 * x4 * x4 - 5.0 * x5;
  r[1] = 282.0 - 7.0 * x1 - 3.0 * x2 - 10.0 * x3 * x3 - x4 + x5;
  r[2] = 196.0 - 23.0 * x1 - x2 * x2 - 6.0 * x6 * x6 + 8.0 * x7;
  r[3] = -4.0 * x1 * x1 - x2 * x2 + 3.0 * x1 * x2 - 2.0 * x3 * x3 - 5.0 * x6 + 11.0 * x7;
  r[4] = (x1 - 10.0) * (x1 - 10.0) + 5.0 * (x2 - 12.0) * (x2 - 12.0) + pow(x3, 4) +
         3.0 * (x4 - 11.0) * (x4 - 11.0) + 10.0 * pow(x5, 6) + 7.0 * x6 * x6 + pow(x7, 4) -
         4.0 * x6 * x7 - 10.0 * x6 - 8.0 * x7;
  return 1;
}

/* Eight constraints and then the objective, in ten variables. At the start the first constraint is
   105 - 8 - 15 + 21 - 27 = 76 and the objective is 753, against 24.306 at the listed optimum. */
static int hs113(const double *x, double *r) {
  const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4], x6 = x[5], x7 = x[6],
               x8 = x[7], x9 = x[8], x10 = x[9];
  r[0] = 105.0 - 4.0 * x1 - 5.0 * x2 + 3.0 * x7 - 9.0 * x8;
  r[1] = -10.0 * x1 + 8.0 * x2 + 17.0 * x7 - 2.0 * x8;
  r[2] = 8.0 * x1 - 2.0 * x2 - 5.0 * x9 + 2.0 * x10 + 12.0;
  r[3] = -3.0 * (x1 - 2.0) * (x1 - 2.0) - 4.0 * (x2 - 3.0) * (x2 - 3.0) - 2.0 * x3 * x3 +
         7.0 * x4 + 120.0;
  r[4] = -5.0 * x1 * x1 - 8.0 * x2 - (x3 - 6.0) * (x3 - 6.0) + 2.0 * x4 + 40.0;
  r[5] = -0.5 * (x1 - 8.0) * (x1 - 8.0) - 2.0 * (x2 - 4.0) * (x2 - 4.0) - 3.0 * x5 * x5 + x6 +
         30.0;
  r[6] = -x1 * x1 - 2.0 * (x2 - 2.0) * (x2 - 2.0) + 2.0 * x1 * x2 - 14.0 * x5 + 6.0 * x6;
  r[7] = 3.0 * x1 - 6.0 * x2 - 12.0 * (x9 - 8.0) * (x9 - 8.0) + 7.0 * x10;
  r[8] = x1 * x1 + x2 * x2 + x1 * x2 - 14.0 * x1 - 16.0 * x2 + (x3 - 10.0) * (x3 - 10.0) +
         4.0 * (x4 - 5.0) * (x4 - 5.0) + (x5 - 3.0) * (x5 - 3.0) + 2.0 * (x6 - 1.0) * (x6 - 1.0) +
         5.0 * x7 * x7 + 7.0 * (x8 - 11.0) * (x8 - 11.0) + 2.0 * (x9 - 10.0) * (x9 - 10.0) +
         (x10 - 7.0) * (x10 - 7.0) + 45.0;
  return 1;
}

/* Hock and Schittkowski's problems with equalities, each h(x) = 0 as it
 * stands (bound 0), beside their inequalities g(x) >= 0. */
static int hs6(const double *x, double *r) {
  /* The residual that rosenbrock() would square is held to zero here instead, which leaves only (1
     - x1)^2 to minimise. At the start (-1.2, 1) the equality is off by -4.4. */
  r[0] = 10.0 * (x[1] - x[0] * x[0]);
  r[1] = (1.0 - x[0]) * (1.0 - x[0]);
  return 1;
}

static int hs7(const double *x, double *r) {
  /* At least 1 for every x1, so the logarithm is defined and not negative. At the optimum (0,
     sqrt3) a is 1, the equality gives 1 + 3 - 4 = 0 and the objective is -sqrt3. */
  const double a = 1.0 + x[0] * x[0];
  r[0] = a * a + x[1] * x[1] - 4.0;
  r[1] = log(a) - x[1];
  return 1;
}

/* The start (-2.6, 2, 2) already satisfies the equality, 5 * -2.6 + 16 - 3 = 0. The objective is
   zero wherever the three variables agree, and the equality admits (1, 1, 1) among those designs. */
static int hs26(const double *x, double *r) {
  const double d = x[1] - x[2];
  r[0] = (1.0 + x[1] * x[1]) * x[0] + pow(x[2], 4) - 3.0;
  r[1] = (x[0] - x[1]) * (x[0] - x[1]) + d * d * d * d;
  return 1;
}

/* The equality forces x1 <= -1, because x3^2 cannot be negative. The objective wants x1 = 1, so
   the nearest choice is (-1, 1, 0), with 0.01 * 4 = 0.04. */
static int hs27(const double *x, double *r) {
  const double d = x[1] - x[0] * x[0];
  r[0] = x[0] + x[2] * x[2] + 1.0;
  r[1] = 0.01 * (x[0] - 1.0) * (x[0] - 1.0) + d * d;
  return 1;
}

/* The two squares vanish along x1 = -x2 = x3, and the linear equality picks the point (0.5, -0.5,
   0.5) from that line: 0.5 - 1 + 1.5 - 1 = 0. */
static int hs28(const double *x, double *r) {
  r[0] = x[0] + 2.0 * x[1] + 3.0 * x[2] - 1.0;
  r[1] = (x[0] + x[1]) * (x[0] + x[1]) + (x[1] + x[2]) * (x[1] + x[2]);
  return 1;
}

/* The inequality comes first and the equality second, matching the kinds L, E in the row; swapping
   the responses alone would exchange their roles. At (0, 0, 1) they are 1 and 0, and the objective
   is 1. */
static int hs32(const double *x, double *r) {
  const double a = x[0] + 3.0 * x[1] + x[2], b = x[0] - x[1];
  r[0] = 6.0 * x[1] + 4.0 * x[2] - x[0] * x[0] * x[0] - 3.0;
  r[1] = 1.0 - x[0] - x[1] - x[2];
  r[2] = a * a + 4.0 * b * b;
  return 1;
}

/* The squares of x3 and x4 act as slacks: the equalities say x2 >= x1^3 and x1^2 >= x2. Together
   they allow x1 up to 1, so minimising -x1 ends at (1, 1, 0, 0). */
static int hs39(const double *x, double *r) {
  r[0] = x[1] - x[0] * x[0] * x[0] - x[2] * x[2];
  r[1] = x[0] * x[0] - x[1] - x[3] * x[3];
  r[2] = -x[0];
  return 1;
}

/* Three equalities for four variables leave one degree of freedom. At the listed design x1^3 and
   x2^2 are both 0.5, and the product of the four variables is 0.25; the minus sign turns
   maximising it into minimising. */
static int hs40(const double *x, double *r) {
  r[0] = x[0] * x[0] * x[0] + x[1] * x[1] - 1.0;
  r[1] = x[0] * x[0] * x[3] - x[2];
  r[2] = x[3] * x[3] - x[1];
  r[3] = -x[0] * x[1] * x[2] * x[3];
  return 1;
}

/* The first equality fixes x1 at 2; the second puts (x3, x4) on a circle of radius sqrt2. The
   nearest point to (3, 4) is sqrt2 (0.6, 0.8), so the objective is 1 + (5 - sqrt2)^2 = 13.8579. */
static int hs42(const double *x, double *r) {
  r[0] = x[0] - 2.0;
  r[1] = x[2] * x[2] + x[3] * x[3] - 2.0;
  r[2] = (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0) +
         (x[2] - 3.0) * (x[2] - 3.0) + (x[3] - 4.0) * (x[3] - 4.0);
  return 1;
}

static int hs47(const double *x, double *r) {
  const double a = x[0] - x[1], b = x[1] - x[2], c = x[2] - x[3], d = x[3] - x[4];
  r[0] = x[0] + x[1] * x[1] + x[2] * x[2] * x[2] - 3.0;
  r[1] = x[1] - x[2] * x[2] + x[3] - 1.0;
  r[2] = x[0] * x[4] - 1.0;
  /* The cube of b keeps its sign, so this is not a sum of squares and can go below zero where x2 <
     x3. The listed value 0 belongs to (1, 1, 1, 1, 1), where all four differences vanish. */
  r[3] = a * a + b * b * b + c * c * c * c + d * d * d * d;
  return 1;
}

/* The start (3, 5, -3, 2, -2) meets both equalities, 5 - 5 = 0 and -3 - 0 + 3 = 0, and has the
   objective 4 + 64 + 16 = 84, against 0 when all variables are 1. */
static int hs48(const double *x, double *r) {
  r[0] = x[0] + x[1] + x[2] + x[3] + x[4] - 5.0;
  r[1] = x[2] - 2.0 * (x[3] + x[4]) + 3.0;
  r[2] = (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - x[2]) * (x[1] - x[2]) +
         (x[3] - x[4]) * (x[3] - x[4]);
  return 1;
}

/* The same weights 1, 2, 3 slide along the variables in the three equalities. The start (35, -31,
   11, 5, -5) satisfies all of them, and its size is the reason the row's bounds are 50 rather than
   the 10 of its neighbours. */
static int hs50(const double *x, double *r) {
  const double c = x[2] - x[3];
  r[0] = x[0] + 2.0 * x[1] + 3.0 * x[2] - 6.0;
  r[1] = x[1] + 2.0 * x[2] + 3.0 * x[3] - 6.0;
  r[2] = x[2] + 2.0 * x[3] + 3.0 * x[4] - 6.0;
  r[3] = (x[0] - x[1]) * (x[0] - x[1]) + (x[1] - x[2]) * (x[1] - x[2]) + c * c * c * c +
         (x[3] - x[4]) * (x[3] - x[4]);
  return 1;
}

/* The start (2.5, 0.5, 2, -1, 0.5) satisfies the three equalities and has the objective 4 + 0.25 +
   4 + 0.25 = 8.5; all ones bring it to 0. */
static int hs51(const double *x, double *r) {
  r[0] = x[0] + 3.0 * x[1] - 4.0;
  r[1] = x[2] + x[3] - 2.0 * x[4];
  r[2] = x[1] - x[4];
  r[3] = (x[0] - x[1]) * (x[0] - x[1]) + (x[1] + x[2] - 2.0) * (x[1] + x[2] - 2.0) +
         (x[3] - 1.0) * (x[3] - 1.0) + (x[4] - 1.0) * (x[4] - 1.0);
  return 1;
}

/* Differs from hs51 in the right side of the first equality, 0 instead of 4, and in the factor 4
   on x1. The squares can no longer all vanish, so the optimum is 1859/349, about 5.327. The start,
   five times 2, violates the first equality by 8. */
static int hs52(const double *x, double *r) {
  r[0] = x[0] + 3.0 * x[1];
  r[1] = x[2] + x[3] - 2.0 * x[4];
  r[2] = x[1] - x[4];
  r[3] = (4.0 * x[0] - x[1]) * (4.0 * x[0] - x[1]) +
         (x[1] + x[2] - 2.0) * (x[1] + x[2] - 2.0) + (x[3] - 1.0) * (x[3] - 1.0) +
         (x[4] - 1.0) * (x[4] - 1.0);
  return 1;
}

/* At the start, the origin, both equalities are violated, by -7 and -11, while the objective is 0.
   Only x2 and x3 are squared in them, so their signs are free there; the linear terms of the
   objective settle x2 negative and x3 positive. */
static int hs61(const double *x, double *r) {
  r[0] = 3.0 * x[0] - 2.0 * x[1] * x[1] - 7.0;
  r[1] = 4.0 * x[0] - x[2] * x[2] - 11.0;
  r[2] = 4.0 * x[0] * x[0] + 2.0 * x[1] * x[1] + 2.0 * x[2] * x[2] - 33.0 * x[0] + 16.0 * x[1] -
         24.0 * x[2];
  return 1;
}

/* A plane and a sphere of radius 5 meet in a curve, on which the objective is minimised. The start
   (2, 2, 2) lies on neither, with residuals 2 and -13, and has the objective 976. */
static int hs63(const double *x, double *r) {
  r[0] = 8.0 * x[0] + 14.0 * x[1] + 7.0 * x[2] - 56.0;
  r[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] - 25.0;
  r[2] = 1000.0 - x[0] * x[0] - 2.0 * x[1] * x[1] - x[2] * x[2] - x[0] * x[1] - x[0] * x[2];
  return 1;
}

/* At the start (1, 5, 5, 1) the product limit is exactly met, 25 - 25 = 0, but the equality is off
   by 12. The objective there is 11 + 5 = 16, less than the listed 17.014, which is possible only
   because that start is infeasible. */
static int hs71(const double *x, double *r) {
  r[0] = x[0] * x[1] * x[2] * x[3] - 25.0;
  r[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 40.0;
  r[2] = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
  return 1;
}

static int hs73(const double *x, double *r) {
  const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3];
  r[0] = 2.3 * x1 + 5.6 * x2 + 11.1 * x3 + 1.3 * x4 - 5.0;
  /* A linear sum less a multiple of a root; the weights under the root are positive, so it is
     defined for every design. It is not differentiable where all four variables are 0, but the
     equality, which makes them add up to 1, rules that point out. */
  r[1] = 12.0 * x1 + 11.9 * x2 + 41.8 * x3 + 52.1 * x4 - 21.0 -
         1.645 * sqrt(0.28 * x1 * x1 + 0.19 * x2 * x2 + 20.5 * x3 * x3 + 0.62 * x4 * x4);
  r[2] = x1 + x2 + x3 + x4 - 1.0;
  r[3] = 24.55 * x1 + 26.75 * x2 + 39.0 * x3 + 40.5 * x4;
  return 1;
}

/* At the start, five times 2, the sine vanishes and the equalities are off by 8 - 2 sqrt2 = 5.17
   and 66 - 8 - sqrt2 = 56.59. The objective there is 1 + 0 + 1 + 1 + 1 = 4. */
static int hs77(const double *x, double *r) {
  const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4];
  r[0] = x1 * x1 * x4 + sin(x4 - x5) - 2.0 * sqrt(2.0);
  r[1] = x2 + pow(x3, 4) * x4 * x4 - 8.0 - sqrt(2.0);
  r[2] = (x1 - 1.0) * (x1 - 1.0) + (x1 - x2) * (x1 - x2) + (x3 - 1.0) * (x3 - 1.0) +
         pow(x4 - 1.0, 4) + pow(x5 - 1.0, 6);
  return 1;
}

/* At the start, five times 2, only the first term of the objective is left, giving 1, while the
   equalities are off by 7.76, -0.83 and 2. A solve therefore has to restore them while lowering
   the objective. */
static int hs79(const double *x, double *r) {
  const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4];
  r[0] = x1 + x2 * x2 + x3 * x3 * x3 - 2.0 - 3.0 * sqrt(2.0);
  r[1] = x2 - x3 * x3 + x4 + 2.0 - 2.0 * sqrt(2.0);
  r[2] = x1 * x5 - 2.0;
  r[3] = (x1 - 1.0) * (x1 - 1.0) + (x1 - x2) * (x1 - x2) + (x2 - x3) * (x2 - x3) +
         pow(x3 - x4, 4) + pow(x4 - x5, 4);
  return 1;
}

/* scipy's tutorial: Rosenbrock's function with x1 + 2 x2 <= 1,
 * x1^2 + x2 <= 1, x1^2 - x2 <= 1 and 2 x1 + x2 = 1. */
static int tutorial_rosenbrock(const double *x, double *r) {
  r[0] = x[0] + 2.0 * x[1];
  r[1] = x[0] * x[0] + x[1];
  r[2] = x[0] * x[0] - x[1];
  r[3] = 2.0 * x[0] + x[1];
  /* Writes one value, the objective, straight into the fifth slot after the four constraints. At
     the start (0.5, 0) the equality holds, 2 * 0.5 + 0 = 1, and this value is 6.25 + 0.25 = 6.5. */
  rosenbrock(x, &r[4]);
  return 1;
}

/* Chapra and Canale's example: maximise 2 x y + 2 x - x^2 - 2 y^2 with x = y. */
static int chapra(const double *x, double *r) {
  /* On x = y the objective reduces to 2 x - x^2, which peaks at x = 1 with value 1. Two rows share
     this function: in the bounded one y may not pass 0.8, so the optimum moves to (0.8, 0.8) with
     1.6 - 0.64 = 0.96. */
  r[0] = x[0] - x[1];
  r[1] = 2.0 * x[0] * x[1] + 2.0 * x[0] - x[0] * x[0] - 2.0 * x[1] * x[1];
  return 1;
}

/* Maratos' problem: 2 (x1^2 + x2^2 - 1) - x1 on the unit circle (the
 * response x1^2 + x2^2 held to 1). */
static int maratos(const double *x, double *r) {
  r[0] = x[0] * x[0] + x[1] * x[1];
  /* Reads r[0] back, so the constraint has to be written first. On the circle the first part
     vanishes and only -x1 remains: -0.5 at the start, -1 at (1, 0). */
  r[1] = 2.0 * (r[0] - 1.0) - x[0];
  return 1;
}

/* Welded beam: weld size h, weld length l, bar height t, bar thickness b (in);
 * shear and bending stress, geometry, cost, weld size, deflection and buckling
 * load, then the cost of the weld and the bar. */
static int welded_beam(const double *x, double *r) {
  const double h = x[0], l = x[1], t = x[2], b = x[3];
  const double p = 6000.0, span = 14.0, e = 30e6, g = 12e6, s2 = sqrt(2.0);
  /* Half the height between the weld lines, used in both the radius and the polar moment below;
     changing it alters the bending part of the shear stress twice. */
  const double half = (h + t) / 2.0;
  /* The direct shear stress, dividing by h l. The bounds of 0.1 on both keep it finite, and the
     same product enters polar, so tau2 depends on them too. */
  const double tau1 = p / (s2 * h * l);
  const double moment = p * (span + l / 2.0);
  const double radius = sqrt(l * l / 4.0 + half * half);
  const double polar = 2.0 * (s2 * h * l * (l * l / 12.0 + half * half));
  const double tau2 = moment * radius / polar;
  /* Combines the direct stress and the one from the moment as vectors: l / (2 radius) is the
     cosine between them. The root is taken over tau1^2 + 2 tau1 tau2 cos + tau2^2. */
  r[0] = sqrt(tau1 * tau1 + 2.0 * tau1 * tau2 * l / (2.0 * radius) + tau2 * tau2);
  /* The product 6 p span is 504000. With the listed t = 9.0366 and b = 0.20573, b t^2 is 16.8, so
     the stress is 30000, right on its limit. */
  r[1] = 6.0 * p * span / (b * t * t);
  r[2] = h - b;
  r[3] = 0.10471 * h * h + 0.04811 * t * b * (14.0 + l);
  /* Repeats a variable as a response so that it can have a limit: at least 0.125, which is tighter
     than its lower bound of 0.1. */
  r[4] = h;
  r[5] = 4.0 * p * span * span * span / (e * t * t * t * b);
  /* Must stay at or above 6000, unlike the stresses and the deflection, which are limited from
     above; the row therefore has the kinds L for this and for h, and U for the rest. */
  r[6] = 4.013 * e * sqrt(t * t * pow(b, 6) / 36.0) / (span * span) *
         (1.0 - t / (2.0 * span) * sqrt(e / (4.0 * g)));
  r[7] = 1.10471 * h * h * l + 0.04811 * t * b * (14.0 + l);
  return 1;
}

/* Pressure vessel: shell and head thickness, inner radius, length (in). */
static int pressure_vessel(const double *x, double *r) {
  const double ts = x[0], th = x[1], rad = x[2], l = x[3], pi = 3.14159265358979323846;
  /* Shell and head thickness must each reach a share of the radius, so both differences have a
     lower limit of 0. At the listed radius 40.3196 the shares are 0.77817 and 0.38465, equal to
     the listed thicknesses. */
  r[0] = ts - 0.0193 * rad;
  r[1] = th - 0.00954 * rad;
  /* A cylinder of length l and a full sphere for the two ends. This is the one limit of large
     size, at least 1296000, beside differences near 0. */
  r[2] = pi * rad * rad * l + 4.0 / 3.0 * pi * rad * rad * rad;
  /* Limited to 240 by the row, while the variable's own upper bound is 200, so within the bounds
     this limit is never active. */
  r[3] = l;
  r[4] = 0.6224 * ts * rad * l + 1.7781 * th * rad * rad + 3.1661 * ts * ts * l +
         19.84 * ts * ts * rad;
  return 1;
}

/* Golinski's speed reducer: face width, module, teeth, shaft lengths and
 * diameters. */
static int speed_reducer(const double *x, double *r) {
  const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4], x6 = x[5], x7 = x[6];
  /* Shared by the two shaft stresses r[4] and r[5]. At the listed design x2 x3 is 11.9, so m4 is
     745 * 7.3 / 11.9 = 457. */
  const double m4 = 745.0 * x4 / (x2 * x3), m5 = 745.0 * x5 / (x2 * x3);
  /* All eleven constraints are ratios with the upper limit 1, which is why the row repeats one
     kind and one bound. The variables in the denominators have positive lower bounds. */
  r[0] = 27.0 / (x1 * x2 * x2 * x3);
  r[1] = 397.5 / (x1 * x2 * x2 * x3 * x3);
  r[2] = 1.93 * x4 * x4 * x4 / (x2 * x3 * pow(x6, 4));
  r[3] = 1.93 * x5 * x5 * x5 / (x2 * x3 * pow(x7, 4));
  r[4] = sqrt(m4 * m4 + 16.9e6) / (110.0 * x6 * x6 * x6);
  r[5] = sqrt(m5 * m5 + 157.5e6) / (85.0 * x7 * x7 * x7);
  r[6] = x2 * x3 / 40.0;
  /* At the listed design 5 * 0.7 / 3.5 = 1, so this ratio is active, and so is r[10], (1.1 *
     5.28665 + 1.9) / 7.71532 = 1. */
  r[7] = 5.0 * x2 / x1;
  r[8] = x1 / (12.0 * x2);
  r[9] = (1.5 * x6 + 1.9) / x4;
  r[10] = (1.1 * x7 + 1.9) / x5;
  r[11] = 0.7854 * x1 * x2 * x2 * (3.3333 * x3 * x3 + 14.9334 * x3 - 43.0934) -
          1.508 * x1 * (x6 * x6 + x7 * x7) + 7.4777 * (x6 * x6 * x6 + x7 * x7 * x7) +
          0.7854 * (x4 * x6 * x6 + x5 * x7 * x7);
  return 1;
}

/* A and K build unnamed constant arrays. At file scope such literals last for the whole run, so
   the table may keep bare pointers to them. The pointer carries no length: the number of values
   has to match the sizes in the same row. The variable arguments let a list with commas pass as
   one macro call. */
#define A(...) ((const double[]){__VA_ARGS__})
#define K(...) ((const int[]){__VA_ARGS__})
/* Ends in "problem " so that a row can add its number by placing a second string literal after it. */
#define HS "Hock and Schittkowski, Test Examples for Nonlinear Programming Codes (1981), problem "

/* Rows are filled by position: name, title, source; counts of variables, constraints and targets;
   maximize; start, lower and upper bounds; kinds, limits, targets; response and gradient
   functions; listed optimum and its design; then three closing entries. A pointer is NULL where a
   row has nothing to give, such as a start, limits, targets or a gradient, so readers must test
   before use. Moving an entry can still compile where neighbours share a type. */
static const saopt_test_problem kProblems[] = {
    {"three_bar_truss", "three-bar truss",
     "Schmit 1960; Ray and Saini, Engineering Optimization 33 (2001)", 2, 3, 0, 0, A(0.5, 0.5),
     A(0.1, 0.1), A(1.0, 1.0), K(U, U, U), A(2.0, 2.0, 2.0), NULL, three_bar_truss, NULL,
     263.8958434, A(0.78867513, 0.40824828), 0.0, NULL, 0},
    {"cantilever_beam", "cantilever beam", "Svanberg, Int. J. Numer. Meth. Eng. 24 (1987)", 5, 1,
     0, 0, A(5, 5, 5, 5, 5), A(1, 1, 1, 1, 1), A(10, 10, 10, 10, 10), K(U), A(1.0), NULL,
     cantilever_beam, NULL, 1.33996, A(6.0160, 5.3092, 4.4943, 3.5015, 2.1527), 0.0, NULL, 0},
    {"spring", "tension/compression spring",
     "Arora 1989; Coello, Computers in Industry 41 (2000)", 3, 4, 0, 0, A(0.1, 0.5, 8.0),
     A(0.05, 0.25, 2.0), A(0.2, 1.3, 15.0), K(L, U, L, U), A(1.0, 1.0, 1.0, 1.0), NULL, spring,
     NULL, 0.0126652, A(0.051689061, 0.356717736, 11.288966), 0.0, NULL, 0},
    {"box_volume", "largest box of a given surface", "the unit cube", 3, 1, 0, 1,
     A(0.5, 0.8, 0.6), A(0.1, 0.1, 0.1), A(3.0, 3.0, 3.0), K(U), A(6.0), NULL, box_volume, NULL,
     1.0, A(1.0, 1.0, 1.0), 0.0, NULL, 0},
    {"rosenbrock_identification", "Rosenbrock as an identification", "Rosenbrock 1960", 2, 0, 2,
     0, A(-1.2, 1.0), A(-2.0, -2.0), A(2.0, 2.0), NULL, NULL, A(0.0, 1.0),
     rosenbrock_identification, NULL, 0.0, A(1.0, 1.0), 0.0, NULL, 1},
    {"booth", "Booth's function", "Booth 1949", 2, 0, 0, 0, A(-3.0, 8.0), A(-10.0, -10.0),
     A(10.0, 10.0), NULL, NULL, NULL, booth, NULL, 0.0, A(1.0, 3.0), 0.0, NULL, 0},
    {"one_variable", "one variable", "x = 2 by inspection", 1, 1, 0, 0, A(4.0), A(0.5), A(5.0),
     K(L), A(4.0), NULL, one_variable, NULL, 2.0, A(2.0), 0.0, NULL, 0},
    {"rosen_suzuki", "Rosen-Suzuki",
     "Rosen and Suzuki 1965; Hock and Schittkowski 1981, problem 43", 4, 3, 0, 0,
     A(0.0, 0.0, 0.0, 0.0), A(-10.0, -10.0, -10.0, -10.0), A(10.0, 10.0, 10.0, 10.0),
     K(U, U, U), A(0.0, 0.0, 0.0), NULL, rosen_suzuki, rosen_suzuki_gradient, -44.0,
     A(0.0, 1.0, 2.0, -1.0), 0.0, "-10 <= x <= 10", 1},
    {"quadratic", "weighted quadratic", "m = (1, -2, 0.5) by inspection", 3, 0, 0, 0,
     A(0.0, 0.0, 0.0), A(-10.0, -10.0, -10.0), A(10.0, 10.0, 10.0), NULL, NULL, NULL, quadratic,
     quadratic_gradient, 0.0, A(1.0, -2.0, 0.5), 0.0, NULL, 0},
    {"rosenbrock", "Rosenbrock's function", "Rosenbrock, Computer Journal 3 (1960)", 2, 0, 0, 0,
     A(-1.2, 1.0), A(-2.0, -2.0), A(2.0, 2.0), NULL, NULL, NULL, rosenbrock, rosenbrock_gradient,
     0.0, A(1.0, 1.0), 0.0, NULL, 1},
    {"linear_vertex", "linear program at a vertex", "the vertex (3, 1) by inspection", 2, 2, 0, 0,
     A(1.0, 1.0), A(0.0, 0.0), A(10.0, 10.0), K(U, U), A(0.0, 0.0), NULL, linear_vertex,
     linear_vertex_gradient, -7.0, A(3.0, 1.0), 0.0, NULL, 0},
    {"circle_and_line", "circle and line", "(2, 1) by the optimality conditions", 2, 2, 0, 0,
     A(0.0, 0.0), A(-5.0, -5.0), A(5.0, 5.0), K(U, U), A(0.0, 0.0), NULL, circle_and_line,
     circle_and_line_gradient, 2.0, A(2.0, 1.0), 0.0, NULL, 0},
    {"tilted_bowl", "tilted bowl", "(1, 2) by inspection", 2, 0, 0, 0, A(0.0, 0.0),
     A(-5.0, -5.0), A(5.0, 5.0), NULL, NULL, NULL, tilted_bowl, tilted_bowl_gradient, 0.0,
     A(1.0, 2.0), 0.0, NULL, 0},
    {"product", "product under a budget", "(2, 1) by the optimality conditions", 2, 1, 0, 1,
     A(0.5, 0.5), A(0.2, 0.2), A(4.0, 4.0), K(U), A(4.0), NULL, product, NULL, 2.0, A(2.0, 1.0),
     0.0, NULL, 0},
    {"hs21", "HS 21", HS "21", 2, 1, 0, 0, NULL, A(2.0, -50.0), A(50.0, 50.0), K(L), A(0.0),
     NULL, hs21, NULL, -99.96, A(2.0, 0.0), 0.0, NULL, 0},
    {"hs24", "HS 24", HS "24", 2, 3, 0, 0, A(1.0, 0.5), A(0.0, 0.0), A(10.0, 10.0), K(L, L, L),
     A(0.0, 0.0, 0.0), NULL, hs24, NULL, -1.0, A(3.0, 1.7320508075688772), 0.0, "x <= 10", 1},
    {"hs34", "HS 34", HS "34", 3, 2, 0, 0, A(0.0, 1.05, 2.9), A(0.0, 0.0, 0.0),
     A(100.0, 100.0, 10.0), K(L, L), A(0.0, 0.0), NULL, hs34, NULL, -0.834032445,
     A(0.834032445, 2.302585093, 10.0), 0.0, NULL, 1},
    {"hs35", "HS 35", HS "35", 3, 1, 0, 0, A(0.5, 0.5, 0.5), A(0.0, 0.0, 0.0),
     A(10.0, 10.0, 10.0), K(L), A(0.0), NULL, hs35, NULL, 1.0 / 9.0,
     A(4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0), 0.0, "x <= 10", 1},
    {"hs44", "HS 44", HS "44", 4, 6, 0, 0, A(0.0, 0.0, 0.0, 0.0), A(0.0, 0.0, 0.0, 0.0),
     A(10.0, 10.0, 10.0, 10.0), K(L, L, L, L, L, L), A(0.0, 0.0, 0.0, 0.0, 0.0, 0.0), NULL, hs44,
     NULL, -15.0, A(0.0, 3.0, 0.0, 4.0), 0.0, "x <= 10", 1},
    {"hs65", "HS 65", HS "65", 3, 1, 0, 0, NULL, A(-4.5, -4.5, -5.0), A(4.5, 4.5, 5.0), K(L),
     A(0.0), NULL, hs65, NULL, 0.9535288567, A(3.650461821, 3.65046168, 4.6204170507), 0.0, NULL,
     0},
    {"hs76", "HS 76", HS "76", 4, 3, 0, 0, A(0.5, 0.5, 0.5, 0.5), A(0.0, 0.0, 0.0, 0.0),
     A(10.0, 10.0, 10.0, 10.0), K(L, L, L), A(0.0, 0.0, 0.0), NULL, hs76, NULL, -4.681818181,
     A(0.2727273, 2.090909, 0.0, 0.5454545), 0.0, "x <= 10", 1},
    {"hs100", "HS 100", HS "100", 7, 4, 0, 0, A(1.0, 2.0, 0.0, 4.0, 0.0, 1.0, 1.0),
     A(-10.0, -10.0, -10.0, -10.0, -10.0, -10.0, -10.0),
     A(10.0, 10.0, 10.0, 10.0, 10.0, 10.0, 10.0),
     K(L, L, L, L), A(0.0, 0.0, 0.0, 0.0), NULL, hs100, NULL, 680.6300573,
     A(2.330499, 1.951372, -0.4775414, 4.365726, -0.6244870, 1.038131, 1.594227), 0.0,
     "-10 <= x <= 10", 1},
    {"hs113", "HS 113", HS "113", 10, 8, 0, 0, A(2.0, 3.0, 5.0, 5.0, 1.0, 2.0, 7.0, 3.0, 6.0, 10.0),
     A(-10.0, -10.0, -10.0, -10.0, -10.0, -10.0, -10.0, -10.0, -10.0, -10.0),
     A(20.0, 20.0, 20.0, 20.0, 20.0, 20.0, 20.0, 20.0, 20.0, 20.0), K(L, L, L, L, L, L, L, L),
     A(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0), NULL, hs113, NULL, 24.3062091,
     A(2.171996, 2.363683, 8.773926, 5.095984, 0.9906548, 1.430574, 1.321644, 9.828726, 8.280092,
       8.375927),
     2e-5, "-10 <= x <= 20", 1},
    {"welded_beam", "welded beam", "Ragsdell and Phillips 1976; Coello 2000", 4, 7, 0, 0, NULL,
     A(0.1, 0.1, 0.1, 0.1), A(2.0, 10.0, 10.0, 2.0), K(U, U, U, U, L, U, L),
     A(13600.0, 30000.0, 0.0, 5.0, 0.125, 0.25, 6000.0), NULL, welded_beam, NULL, 1.724852,
     A(0.20572964, 3.47048867, 9.03662391, 0.20572964), 0.0, NULL, 0},
    {"pressure_vessel", "pressure vessel", "Sandgren 1990; Kannan and Kramer 1994 (continuous)",
     4, 4, 0, 0, NULL, A(0.0, 0.0, 10.0, 10.0), A(99.0, 99.0, 200.0, 200.0), K(L, L, L, U),
     A(0.0, 0.0, 1296000.0, 240.0), NULL, pressure_vessel, NULL, 5885.3328,
     A(0.7781686, 0.3846491, 40.3196187, 200.0), 0.0, NULL, 0},
    /* The published optimum is kept as fopt; this statement's own optimum is
     * 2994.4711 at the same design (x5 = 7.71532), 1.6e-5 above it. */
    {"speed_reducer", "speed reducer", "Golinski 1973", 7, 11, 0, 0, NULL,
     A(2.6, 0.7, 17.0, 7.3, 7.3, 2.9, 5.0), A(3.6, 0.8, 28.0, 8.3, 8.3, 3.9, 5.5),
     K(U, U, U, U, U, U, U, U, U, U, U), A(1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0),
     NULL, speed_reducer, NULL, 2994.4245, A(3.5, 0.7, 17.0, 7.3, 7.71532, 3.35021, 5.28665), 1e-5,
     NULL, 0},
    /* Equalities, and equalities beside inequalities and bounds. */
    {"hs6", "HS 6", HS "6", 2, 1, 0, 0, A(-1.2, 1.0), A(-10.0, -10.0), A(10.0, 10.0), K(E),
     A(0.0), NULL, hs6, NULL, 0.0, A(1.0, 1.0), 0.0, "-10 <= x <= 10", 1},
    {"hs7", "HS 7", HS "7", 2, 1, 0, 0, A(2.0, 2.0), A(-10.0, -10.0), A(10.0, 10.0), K(E),
     A(0.0), NULL, hs7, NULL, -1.7320508075688772, A(0.0, 1.7320508075688772), 0.0,
     "-10 <= x <= 10", 1},
    {"hs26", "HS 26", HS "26", 3, 1, 0, 0, A(-2.6, 2.0, 2.0), A(-10.0, -10.0, -10.0),
     A(10.0, 10.0, 10.0), K(E), A(0.0), NULL, hs26, NULL, 0.0, A(1.0, 1.0, 1.0), 0.0,
     "-10 <= x <= 10", 1},
    {"hs27", "HS 27", HS "27", 3, 1, 0, 0, A(2.0, 2.0, 2.0), A(-10.0, -10.0, -10.0),
     A(10.0, 10.0, 10.0), K(E), A(0.0), NULL, hs27, NULL, 0.04, A(-1.0, 1.0, 0.0), 0.0,
     "-10 <= x <= 10", 1},
    {"hs28", "HS 28", HS "28", 3, 1, 0, 0, A(-4.0, 1.0, 1.0), A(-10.0, -10.0, -10.0),
     A(10.0, 10.0, 10.0), K(E), A(0.0), NULL, hs28, NULL, 0.0, A(0.5, -0.5, 0.5), 0.0,
     "-10 <= x <= 10", 1},
    {"hs32", "HS 32", HS "32", 3, 2, 0, 0, A(0.1, 0.7, 0.2), A(0.0, 0.0, 0.0),
     A(10.0, 10.0, 10.0), K(L, E), A(0.0, 0.0), NULL, hs32, NULL, 1.0, A(0.0, 0.0, 1.0), 0.0,
     "x <= 10", 1},
    {"hs39", "HS 39", HS "39", 4, 2, 0, 0, A(2.0, 2.0, 2.0, 2.0), A(-10.0, -10.0, -10.0, -10.0),
     A(10.0, 10.0, 10.0, 10.0), K(E, E), A(0.0, 0.0), NULL, hs39, NULL, -1.0,
     A(1.0, 1.0, 0.0, 0.0), 0.0, "-10 <= x <= 10", 1},
    {"hs40", "HS 40", HS "40", 4, 3, 0, 0, A(0.8, 0.8, 0.8, 0.8), A(-10.0, -10.0, -10.0, -10.0),
     A(10.0, 10.0, 10.0, 10.0), K(E, E, E), A(0.0, 0.0, 0.0), NULL, hs40, NULL, -0.25,
     A(0.7937005259840998, 0.7071067811865476, 0.5297315471796477, 0.8408964152537145), 0.0,
     "-10 <= x <= 10", 1},
    {"hs42", "HS 42", HS "42", 4, 2, 0, 0, A(1.0, 1.0, 1.0, 1.0), A(-10.0, -10.0, -10.0, -10.0),
     A(10.0, 10.0, 10.0, 10.0), K(E, E), A(0.0, 0.0), NULL, hs42, NULL, 13.857864376269049,
     A(2.0, 2.0, 0.848528137423857, 1.131370849898476), 0.0, "-10 <= x <= 10", 1},
    {"hs47", "HS 47", HS "47", 5, 3, 0, 0, A(2.0, 1.4142135623730951, -1.0, 0.5857864376269049, 0.5),
     A(-10.0, -10.0, -10.0, -10.0, -10.0), A(10.0, 10.0, 10.0, 10.0, 10.0), K(E, E, E),
     A(0.0, 0.0, 0.0), NULL, hs47, NULL, 0.0, A(1.0, 1.0, 1.0, 1.0, 1.0), 0.0,
     "-10 <= x <= 10", 1},
    {"hs48", "HS 48", HS "48", 5, 2, 0, 0, A(3.0, 5.0, -3.0, 2.0, -2.0),
     A(-10.0, -10.0, -10.0, -10.0, -10.0), A(10.0, 10.0, 10.0, 10.0, 10.0), K(E, E),
     A(0.0, 0.0), NULL, hs48, NULL, 0.0, A(1.0, 1.0, 1.0, 1.0, 1.0), 0.0, "-10 <= x <= 10", 1},
    {"hs50", "HS 50", HS "50", 5, 3, 0, 0, A(35.0, -31.0, 11.0, 5.0, -5.0),
     A(-50.0, -50.0, -50.0, -50.0, -50.0), A(50.0, 50.0, 50.0, 50.0, 50.0), K(E, E, E),
     A(0.0, 0.0, 0.0), NULL, hs50, NULL, 0.0, A(1.0, 1.0, 1.0, 1.0, 1.0), 0.0,
     "-50 <= x <= 50", 1},
    {"hs51", "HS 51", HS "51", 5, 3, 0, 0, A(2.5, 0.5, 2.0, -1.0, 0.5),
     A(-10.0, -10.0, -10.0, -10.0, -10.0), A(10.0, 10.0, 10.0, 10.0, 10.0), K(E, E, E),
     A(0.0, 0.0, 0.0), NULL, hs51, NULL, 0.0, A(1.0, 1.0, 1.0, 1.0, 1.0), 0.0,
     "-10 <= x <= 10", 1},
    {"hs52", "HS 52", HS "52", 5, 3, 0, 0, A(2.0, 2.0, 2.0, 2.0, 2.0),
     A(-10.0, -10.0, -10.0, -10.0, -10.0), A(10.0, 10.0, 10.0, 10.0, 10.0), K(E, E, E),
     A(0.0, 0.0, 0.0), NULL, hs52, NULL, 1859.0 / 349.0,
     A(-33.0 / 349.0, 11.0 / 349.0, 180.0 / 349.0, -158.0 / 349.0, 11.0 / 349.0), 0.0,
     "-10 <= x <= 10", 1},
    {"hs61", "HS 61", HS "61", 3, 2, 0, 0, A(0.0, 0.0, 0.0), A(-10.0, -10.0, -10.0),
     A(10.0, 10.0, 10.0), K(E, E), A(0.0, 0.0), NULL, hs61, NULL, -143.6461422,
     A(5.32677015, -2.11899864, 3.21046424), 0.0, "-10 <= x <= 10", 1},
    {"hs63", "HS 63", HS "63", 3, 2, 0, 0, A(2.0, 2.0, 2.0), A(0.0, 0.0, 0.0),
     A(10.0, 10.0, 10.0), K(E, E), A(0.0, 0.0), NULL, hs63, NULL, 961.7151721,
     A(3.512118414, 0.2169881741, 3.552174034), 0.0, "x <= 10", 1},
    {"hs71", "HS 71", HS "71", 4, 2, 0, 0, A(1.0, 5.0, 5.0, 1.0), A(1.0, 1.0, 1.0, 1.0),
     A(5.0, 5.0, 5.0, 5.0), K(L, E), A(0.0, 0.0), NULL, hs71, NULL, 17.0140173,
     A(1.0, 4.7429994, 3.8211503, 1.3794082), 0.0, NULL, 1},
    {"hs73", "HS 73", HS "73", 4, 3, 0, 0, A(1.0, 1.0, 1.0, 1.0), A(0.0, 0.0, 0.0, 0.0),
     A(10.0, 10.0, 10.0, 10.0), K(L, L, E), A(0.0, 0.0, 0.0), NULL, hs73, NULL, 29.894378,
     A(0.6355216, 0.0, 0.3127019, 0.05177655), 0.0, "x <= 10", 1},
    {"hs77", "HS 77", HS "77", 5, 2, 0, 0, A(2.0, 2.0, 2.0, 2.0, 2.0),
     A(-10.0, -10.0, -10.0, -10.0, -10.0), A(10.0, 10.0, 10.0, 10.0, 10.0), K(E, E),
     A(0.0, 0.0), NULL, hs77, NULL, 0.24150513,
     A(1.166172, 1.182111, 1.380257, 1.506036, 0.6109203), 5e-6, "-10 <= x <= 10", 1},
    {"hs79", "HS 79", HS "79", 5, 3, 0, 0, A(2.0, 2.0, 2.0, 2.0, 2.0),
     A(-10.0, -10.0, -10.0, -10.0, -10.0), A(10.0, 10.0, 10.0, 10.0, 10.0), K(E, E, E),
     A(0.0, 0.0, 0.0), NULL, hs79, NULL, 0.0787768209,
     A(1.191127, 1.362603, 1.472818, 1.635017, 1.679081), 2e-6, "-10 <= x <= 10", 1},
    {"tutorial_rosenbrock", "constrained Rosenbrock",
     "scipy.optimize tutorial, constrained minimization (trust-constr and SLSQP)", 2, 4, 0, 0,
     A(0.5, 0.0), A(0.0, -0.5), A(1.0, 2.0), K(U, U, U, E), A(1.0, 1.0, 1.0, 1.0), NULL,
     tutorial_rosenbrock, NULL, 0.342717574, A(0.41494531, 0.17010937), 0.0, NULL, 1},
    {"chapra_equality", "Chapra and Canale's example with x = y",
     "Chapra and Canale, Numerical Methods for Engineers, example 14.4; scipy's SLSQP tests", 2,
     1, 0, 1, A(-1.0, 1.0), A(-10.0, -10.0), A(10.0, 10.0), K(E), A(0.0), NULL, chapra, NULL, 1.0,
     A(1.0, 1.0), 0.0, "-10 <= x <= 10", 1},
    {"chapra_equality_bounded", "Chapra and Canale's example with x = y, bounded",
     "Chapra and Canale, example 14.4, within (-0.8, 1) x (-1, 0.8); scipy's SLSQP tests, "
     "their start (-1, 1) moved onto the bounds", 2, 1,
     0, 1, A(-0.8, 0.8), A(-0.8, -1.0), A(1.0, 0.8), K(E), A(0.0), NULL, chapra, NULL, 0.96,
     A(0.8, 0.8), 0.0, NULL, 0},
    {"maratos", "Maratos' problem",
     "Nocedal and Wright, Numerical Optimization, problem 15.4; scipy's trust-constr tests, "
     "from 60 degrees on the circle", 2, 1, 0, 0,
     A(0.5, 0.8660254037844386), A(-10.0, -10.0), A(10.0, 10.0), K(E), A(1.0), NULL, maratos,
     NULL, -1.0, A(1.0, 0.0), 0.0, "-10 <= x <= 10", 1},
};

/* Taken from the array itself, so a new row is counted without another edit. */
int saopt_test_problem_count(void) { return (int)(sizeof kProblems / sizeof kProblems[0]); }

/* Any index outside 0 to count - 1 gives NULL, so a loop may also run until NULL comes back. The
   row belongs to the table and must not be freed. */
const saopt_test_problem *saopt_test_problem_at(int i) {
  return i >= 0 && i < saopt_test_problem_count() ? &kProblems[i] : NULL;
}

/* Compares whole names, so "rosenbrock" does not find "rosenbrock_identification"; an unknown name
   gives NULL. The name itself must not be NULL, since strcmp reads it. Names are distinct in the
   table; with a duplicate, the earlier row would win. */
const saopt_test_problem *saopt_test_problem_named(const char *name) {
  for (int i = 0; i < saopt_test_problem_count(); ++i)
    if (strcmp(kProblems[i].name, name) == 0) return &kProblems[i];
  return NULL;
}
