#include "conmin/polynomials.h"

#include <cmath>

namespace saopt::conmin {

namespace {

// xbar = m when m lies at or beyond eps, else the no-result value eps - 1.
double at_or_beyond(double m, double eps) { return m >= eps ? m : eps - 1.0; }

}  // namespace

void polmin(int& mode, double& xbar, double eps, double x1, double y1, double slope, double x2,
            double y2, double x3, double y3, double x4, double y4) {
  xbar = eps - 1.0;
  if (std::abs(x2 - x1) < 1.0E-20) return;
  const int nslop = mode % 2;
  const double x21 = x2 - x1;
  const double x31 = x3 - x1;
  const double x32 = x3 - x2;

  enum class Fit { Quadratic2, Quadratic3, Cubic3, Cubic4 };
  Fit fit = mode == 2 ? Fit::Quadratic3 : mode == 3 ? Fit::Cubic3 : mode == 4 ? Fit::Cubic4 : Fit::Quadratic2;

  for (;;) {
    switch (fit) {
      case Fit::Quadratic2: {
        // f = a x^2 + b x + c with f(x1) = y1, f'(x1) = slope, f(x2) = y2.
        mode = 1;
        const double d = x1 - x2;
        if (std::abs(d) < 1.0E-20) return;
        const double a = ((y2 - y1) / d + slope) / d;
        if (a < 1.0E-20) return;
        const double b = slope - 2.0 * a * x1;
        const double m = -0.5 * b / a;
        xbar = at_or_beyond(m, eps);
        return;
      }
      case Fit::Quadratic3: {
        mode = 2;
        const double q = x21 * x31 * x32;
        if (std::abs(q) < 1.0E-20) return;
        const double a = (y1 * x32 - y2 * x31 + y3 * x21) / q;
        if (a >= 1.0E-20) {
          const double b = (y2 - y1) / x21 - a * (x1 + x2);
          const double m = -0.5 * b / a;
          xbar = at_or_beyond(m, eps);
          return;
        }
        if (nslop == 0) return;
        fit = Fit::Quadratic2;
        break;
      }
      case Fit::Cubic3: {
        // f = a x^3 + b x^2 + c x + e; the minimum is the larger root of f'.
        mode = 3;
        if (std::abs(x21 * x31 * x32) < 1.0E-20) return;
        const double x1s = x1 * x1;
        const double x2s = x2 * x2;
        const double x3s = x3 * x3;
        const double d = x2s * x31 - x1s * x32 - x3s * x21;
        if (std::abs(d) < 1.0E-20) {
          fit = Fit::Quadratic3;
          break;
        }
        const double a =
            (((y2 - y1) * (x31 * x31) - (y3 - y1) * (x21 * x21)) / (x31 * x21) - slope * x32) / d;
        if (std::abs(a) < 1.0E-20) {
          fit = Fit::Quadratic3;
          break;
        }
        const double b = ((y2 - y1) / x21 - slope - a * (x2s + x1 * x2 - 2.0 * x1s)) / x21;
        const double c = slope - 3.0 * a * x1s - 2.0 * b * x1;
        const double r = b * b - 3.0 * a * c;
        if (r < 0.0) {
          fit = Fit::Quadratic3;
          break;
        }
        const double m = (std::sqrt(r) - b) / (3.0 * a);
        xbar = m >= eps ? m : eps;
        return;
      }
      case Fit::Cubic4: {
        const double x41 = x4 - x1;
        const double x42 = x4 - x2;
        const double q1 = x31 * x21 * x32;
        if (std::abs(q1) < 1.0E-30) return;
        const double x1c = x1 * x1 * x1;
        const double x2c = x2 * x2 * x2;
        const double x3c = x3 * x3 * x3;
        const double x4c = x4 * x4 * x4;
        const double q2 = x3c * x21 + x32 * x1c - x31 * x2c;
        const double q3 = x41 * x21 * x42;
        const double q4 = q1 * (x4c * x21 + x42 * x1c - x41 * x2c) - q3 * q2;
        if (std::abs(q4) < 1.0E-30) {
          fit = Fit::Quadratic3;
          break;
        }
        const double u1 = x32 * y1 + y3 * x21 - x31 * y2;
        const double u2 = q1 * (x42 * y1 + y4 * x21 - x41 * y2);
        const double a = (u2 - q3 * u1) / q4;
        const double b = (u1 - a * q2) / q1;
        const double c = ((y2 - y1) - (x2c - x1c) * a) / x21 - (x1 + x2) * b;
        const double r = b * b - 3.0 * a * c;
        if (r < 0.0 || std::abs(a) < 1.0E-20) {
          fit = Fit::Quadratic3;
          break;
        }
        const double m = (std::sqrt(r) - b) / (3.0 * a);
        xbar = at_or_beyond(m, eps);
        return;
      }
    }
  }
}

void polzer(int& mode, double& xbar, double eps, double x1, double y1, double x2, double y2,
            double x3, double y3) {
  xbar = eps - 1.0;
  bool quad = false;
  if (std::abs(x2 - x1) < 1.0E-20) return;
  const double x21 = x2 - x1;
  const double x31 = x3 - x1;
  const double x32 = x3 - x2;
  if (mode == 2) {
    quad = true;
    const double q = x31 * x21 * x32;
    if (std::abs(q) < 1.0E-20) return;
    const double a = (x21 * y3 + y1 * x32 - x31 * y2) / q;
    if (std::abs(a) >= 1.0E-20) {
      const double b = (y2 - y1) / x21 - (x1 + x2) * a;
      const double c = y1 - (a * x1 + b) * x1;
      const double d = b * b - 4.0 * a * c;
      if (d >= 0.0) {
        const double sd = std::sqrt(d);
        const double r1 = -(b + sd) / (2.0 * a);
        const double r2 = (sd - b) / (2.0 * a);
        // The smaller root not below eps.
        double t = r2 >= eps ? r2 : r1;
        if (r1 < t && r1 >= eps) t = r1;
        xbar = at_or_beyond(t, eps);
        return;
      }
    }
  }
  // Linear zero: of the first two points, or of the last two when the first
  // two lie on one side of zero and the last two are distinct.
  mode = 1;
  double z;
  if (!quad || y1 * y2 < 0.0 || std::abs(y3 - y2) < 1.0E-20) {
    if (std::abs(y2 - y1) < 1.0E-20) return;
    z = x1 + (x1 - x2) * y1 / (y2 - y1);
  } else {
    z = x2 + (x2 - x3) * y2 / (y3 - y2);
  }
  xbar = at_or_beyond(z, eps);
}

}  // namespace saopt::conmin
