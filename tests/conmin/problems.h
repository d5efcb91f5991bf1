// Analytic test problems with known optima.
#pragma once

#include <vector>

#include "harness.h"

namespace saopt::conmin::testing {

// Rosen-Suzuki: minimum -44 at (0, 1, 2, -1), constraints 1 and 3 active.
struct RosenSuzuki : Problem {
  int ndv() const override { return 4; }
  int ncon() const override { return 3; }
  double f(const std::vector<double>& x) const override {
    return x[0] * x[0] - 5.0 * x[0] + x[1] * x[1] - 5.0 * x[1] + 2.0 * x[2] * x[2] - 21.0 * x[2] +
           x[3] * x[3] + 7.0 * x[3];
  }
  void df(const std::vector<double>& x, std::vector<double>& d) const override {
    d = {2.0 * x[0] - 5.0, 2.0 * x[1] - 5.0, 4.0 * x[2] - 21.0, 2.0 * x[3] + 7.0};
  }
  double g(int j, const std::vector<double>& x) const override {
    const double a = x[0], b = x[1], c = x[2], d = x[3];
    switch (j) {
      case 1: return a * a + a + b * b - b + c * c + c + d * d - d - 8.0;
      case 2: return a * a - a + 2.0 * b * b + c * c + 2.0 * d * d - d - 10.0;
      default: return 2.0 * a * a + 2.0 * a + b * b - b + c * c - d - 5.0;
    }
  }
  void dg(int j, const std::vector<double>& x, std::vector<double>& d) const override {
    const double a = x[0], b = x[1], c = x[2], e = x[3];
    switch (j) {
      case 1: d = {2.0 * a + 1.0, 2.0 * b - 1.0, 2.0 * c + 1.0, 2.0 * e - 1.0}; break;
      case 2: d = {2.0 * a - 1.0, 4.0 * b, 2.0 * c, 4.0 * e - 1.0}; break;
      default: d = {4.0 * a + 2.0, 2.0 * b - 1.0, 2.0 * c, -1.0}; break;
    }
  }
};

// sum c_i (x_i - m_i)^2: minimum 0 at m.
struct Quadratic : Problem {
  std::vector<double> c{1.0, 4.0, 9.0};
  std::vector<double> m{1.0, -2.0, 0.5};
  int ndv() const override { return 3; }
  int ncon() const override { return 0; }
  double f(const std::vector<double>& x) const override {
    double s = 0.0;
    for (int i = 0; i < 3; ++i) s += c[i] * (x[i] - m[i]) * (x[i] - m[i]);
    return s;
  }
  void df(const std::vector<double>& x, std::vector<double>& d) const override {
    d.resize(3);
    for (int i = 0; i < 3; ++i) d[i] = 2.0 * c[i] * (x[i] - m[i]);
  }
};

// Rosenbrock: minimum 0 at (1, 1).
struct Rosenbrock : Problem {
  int ndv() const override { return 2; }
  int ncon() const override { return 0; }
  double f(const std::vector<double>& x) const override {
    const double t = x[1] - x[0] * x[0];
    return 100.0 * t * t + (1.0 - x[0]) * (1.0 - x[0]);
  }
  void df(const std::vector<double>& x, std::vector<double>& d) const override {
    const double t = x[1] - x[0] * x[0];
    d = {-400.0 * x[0] * t - 2.0 * (1.0 - x[0]), 200.0 * t};
  }
};

// Linear objective -2 x1 - x2 with linear constraints (x1 + x2)/4 - 1 <= 0
// and x1/3 - 1 <= 0: minimum -7 at the vertex (3, 1).
struct LinearVertex : Problem {
  int ndv() const override { return 2; }
  int ncon() const override { return 2; }
  double f(const std::vector<double>& x) const override { return -2.0 * x[0] - x[1]; }
  void df(const std::vector<double>&, std::vector<double>& d) const override { d = {-2.0, -1.0}; }
  double g(int j, const std::vector<double>& x) const override {
    return j == 1 ? (x[0] + x[1]) / 4.0 - 1.0 : x[0] / 3.0 - 1.0;
  }
  void dg(int j, const std::vector<double>&, std::vector<double>& d) const override {
    d = j == 1 ? std::vector<double>{0.25, 0.25} : std::vector<double>{1.0 / 3.0, 0.0};
  }
};

// (x1 - 3)^2 + (x2 - 2)^2 subject to the nonlinear (x1^2 + x2^2)/5 - 1 <= 0
// and the linear (x1 + 2 x2)/4 - 1 <= 0: minimum 2 at (2, 1), where both are
// active (multipliers 5/3 and 8/3).
struct CircleAndLine : Problem {
  int ndv() const override { return 2; }
  int ncon() const override { return 2; }
  double f(const std::vector<double>& x) const override {
    return (x[0] - 3.0) * (x[0] - 3.0) + (x[1] - 2.0) * (x[1] - 2.0);
  }
  void df(const std::vector<double>& x, std::vector<double>& d) const override {
    d = {2.0 * (x[0] - 3.0), 2.0 * (x[1] - 2.0)};
  }
  double g(int j, const std::vector<double>& x) const override {
    return j == 1 ? (x[0] * x[0] + x[1] * x[1]) / 5.0 - 1.0 : (x[0] + 2.0 * x[1]) / 4.0 - 1.0;
  }
  void dg(int j, const std::vector<double>& x, std::vector<double>& d) const override {
    d = j == 1 ? std::vector<double>{0.4 * x[0], 0.4 * x[1]} : std::vector<double>{0.25, 0.5};
  }
};

// a^2 + 4 b^2 + a b with a = x1 - 1, b = x2 - 2: minimum 0 at (1, 2).
struct TiltedBowl : Problem {
  int ndv() const override { return 2; }
  int ncon() const override { return 0; }
  double f(const std::vector<double>& x) const override {
    const double a = x[0] - 1.0, b = x[1] - 2.0;
    return a * a + 4.0 * b * b + a * b;
  }
  void df(const std::vector<double>& x, std::vector<double>& d) const override {
    const double a = x[0] - 1.0, b = x[1] - 2.0;
    d = {2.0 * a + b, 8.0 * b + a};
  }
};

}  // namespace saopt::conmin::testing
