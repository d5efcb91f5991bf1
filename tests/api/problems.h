// Analytic test problems with published optima, for whole runs through the
// entry points. Each analysis writes the nresp = ncon + nsys + 1 responses in
// the engine's order: the constraint responses first, then the objective, or
// in an identification run the identification responses (and one further
// response, unused by the objective).
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace saopt::testing {

struct TestProblem {
  std::string name;
  int isense;  // 1 maximises
  std::vector<double> x0, xlow, xupp;
  std::vector<double> bound;   // ncon
  std::vector<int> ctype;      // nresp
  std::vector<double> target;  // nsys
  void (*analyse)(const double* x, double* resp);
  double fopt;               // published optimum
  std::vector<double> xopt;  // where it lies
  int ndv() const { return int(x0.size()); }
  int ncon() const { return int(bound.size()); }
  int nsys() const { return int(target.size()); }
  int nresp() const { return ncon() + nsys() + 1; }
};

// Schmit's three-bar truss in the form of Ray and Saini, Engineering
// Optimization 33 (2001): weight (2 sqrt2 A1 + A2) L under three stress limits
// sigma <= 2, L = 100, P = 2. Optimum 263.8958 at (0.78868, 0.40825).
inline void three_bar_truss(const double* a, double* r) {
  const double s2 = std::sqrt(2.0), p = 2.0;
  const double den = s2 * a[0] * a[0] + 2.0 * a[0] * a[1];
  r[0] = p * (s2 * a[0] + a[1]) / den;
  r[1] = p * a[1] / den;
  r[2] = p / (a[0] + s2 * a[1]);
  r[3] = (2.0 * s2 * a[0] + a[1]) * 100.0;
}

// Svanberg's cantilever beam, Int. J. Numer. Meth. Eng. 24 (1987): five square
// hollow segments, weight 0.0624 sum(x) under one tip-deflection limit
// 61/x1^3 + 37/x2^3 + 19/x3^3 + 7/x4^3 + 1/x5^3 <= 1. Optimum 1.33996.
inline void cantilever_beam(const double* x, double* r) {
  r[0] = 61.0 / (x[0] * x[0] * x[0]) + 37.0 / (x[1] * x[1] * x[1]) +
         19.0 / (x[2] * x[2] * x[2]) + 7.0 / (x[3] * x[3] * x[3]) + 1.0 / (x[4] * x[4] * x[4]);
  r[1] = 0.0624 * (x[0] + x[1] + x[2] + x[3] + x[4]);
}

// Tension/compression spring (Arora 1989; Coello, Computers in Industry 41
// (2000)): wire diameter d, mean coil diameter D, active coils N; weight
// (N + 2) D d^2. Deflection D^3 N / (71785 d^4) >= 1 and surge frequency
// 140.45 d / (D^2 N) >= 1 from below, shear stress <= 1 and outer diameter
// (d + D)/1.5 <= 1 from above. Optimum 0.0126652 at (0.051689, 0.356718, 11.288966).
inline void spring(const double* x, double* r) {
  const double d = x[0], D = x[1], n = x[2];
  r[0] = D * D * D * n / (71785.0 * d * d * d * d);
  r[1] = (4.0 * D * D - d * D) / (12566.0 * (D * d * d * d - d * d * d * d)) +
         1.0 / (5108.0 * d * d);
  r[2] = 140.45 * d / (D * D * n);
  r[3] = (d + D) / 1.5;
  r[4] = (n + 2.0) * D * d * d;
}

// Largest box of a given surface: maximise x1 x2 x3 with 2(x1x2 + x2x3 + x1x3) <= 6.
// The cube of side 1, volume 1.
inline void box_volume(const double* x, double* r) {
  r[0] = 2.0 * (x[0] * x[1] + x[1] * x[2] + x[0] * x[2]);
  r[1] = x[0] * x[1] * x[2];
}

// Rosenbrock's function as an identification: the residuals 10(x2 - x1^2) with
// target 0 and x1 with target 1 give 100(x2 - x1^2)^2 + (x1 - 1)^2, least 0 at (1, 1).
inline void rosenbrock_identification(const double* x, double* r) {
  r[0] = 10.0 * (x[1] - x[0] * x[0]);
  r[1] = x[0];
  r[2] = 0.0;
}

// Booth's function, no constraints: (x1 + 2x2 - 7)^2 + (2x1 + x2 - 5)^2, least 0 at (1, 3).
inline void booth(const double* x, double* r) {
  const double a = x[0] + 2.0 * x[1] - 7.0, b = 2.0 * x[0] + x[1] - 5.0;
  r[0] = a * a + b * b;
}

// One variable: minimise x subject to the lower bound x^2 >= 4 on [0.5, 5];
// least 2 at x = 2.
inline void one_variable(const double* x, double* r) {
  r[0] = x[0] * x[0];
  r[1] = x[0];
}

inline std::vector<TestProblem> test_problems() {
  return {
      {"three_bar_truss", 0, {0.5, 0.5}, {0.1, 0.1}, {1.0, 1.0}, {2.0, 2.0, 2.0}, {1, 1, 1, 0},
       {}, three_bar_truss, 263.8958, {0.78868, 0.40825}},
      {"cantilever_beam", 0, {5, 5, 5, 5, 5}, {1, 1, 1, 1, 1}, {10, 10, 10, 10, 10}, {1.0},
       {1, 0}, {}, cantilever_beam, 1.33996, {6.0160, 5.3092, 4.4943, 3.5015, 2.1527}},
      {"spring", 0, {0.1, 0.5, 8.0}, {0.05, 0.25, 2.0}, {0.2, 1.3, 15.0}, {1.0, 1.0, 1.0, 1.0},
       {-1, 1, -1, 1, 0}, {}, spring, 0.0126652, {0.051689, 0.356718, 11.288966}},
      {"box_volume", 1, {0.5, 0.8, 0.6}, {0.1, 0.1, 0.1}, {3.0, 3.0, 3.0}, {6.0}, {1, 0}, {},
       box_volume, 1.0, {1.0, 1.0, 1.0}},
      {"rosenbrock_identification", 0, {-1.2, 1.0}, {-2.0, -2.0}, {2.0, 2.0}, {}, {0, 0, 0},
       {0.0, 1.0}, rosenbrock_identification, 0.0, {1.0, 1.0}},
      {"booth", 0, {-3.0, 8.0}, {-10.0, -10.0}, {10.0, 10.0}, {}, {0}, {}, booth, 0.0,
       {1.0, 3.0}},
      {"one_variable", 0, {4.0}, {0.5}, {5.0}, {4.0}, {-1, 0}, {}, one_variable, 2.0, {2.0}},
  };
}

}  // namespace saopt::testing
