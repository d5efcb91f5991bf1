// Elementary functions written in plain IEEE double arithmetic, so that every
// build computes the same bits: the platforms' own libraries (glibc, msvcrt)
// round their sin, asin, acos and pow differently in the last place. Square
// root needs no such layer: it is exactly rounded everywhere.
//
// Accuracy: within a few units in the last place over the arguments the
// engine meets (angles in [0, pi], powers of positive numbers).
#pragma once

#include <cmath>
#include <limits>

namespace saopt::elementary {

namespace detail {

// ln 2 in two pieces; the upper one has trailing zero bits, so k * kLn2Hi is
// exact for the exponents met here.
inline constexpr double kLn2Hi = 6.93147180369123816490e-01;
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;
inline constexpr double kInvLn2 = 1.44269504088896338700e+00;
// pi/2 in three pieces for the reduction of sine arguments; the first two
// have trailing zero bits, so their multiples are exact.
inline constexpr double kPio2_1 = 1.57079632673412561417e+00;
inline constexpr double kPio2_2 = 6.07710050630396597660e-11;
inline constexpr double kPio2_2t = 2.02226624879595063154e-21;
inline constexpr double kTwoOverPi = 6.36619772367581382433e-01;
inline constexpr double kPio2 = 1.57079632679489661923;
inline constexpr double kPi = 3.14159265358979323846;

// sin and cos of r, |r| <= pi/4, by their Taylor series.
inline double sin_kernel(double r) {
  const double r2 = r * r;
  double p = 0.0;
  for (int n = 19; n >= 3; n -= 2) p = r2 / double((n - 1) * n) * (1.0 - p);
  return r - r * p;
}
inline double cos_kernel(double r) {
  const double r2 = r * r;
  double p = 0.0;
  for (int n = 20; n >= 2; n -= 2) p = r2 / double((n - 1) * n) * (1.0 - p);
  return 1.0 - p;
}

// asin of x, |x| <= 0.5, by its series: sum of (2n)!/(4^n (n!)^2 (2n+1)) x^(2n+1).
inline double asin_kernel(double x) {
  const double x2 = x * x;
  double term = x, sum = 0.0;
  double terms[32];
  terms[0] = x;
  for (int n = 1; n < 32; ++n) {
    term = term * x2 * double((2 * n - 1) * (2 * n - 1)) / double((2 * n) * (2 * n + 1));
    terms[n] = term;
  }
  for (int n = 31; n >= 0; --n) sum += terms[n];  // smallest first
  return sum;
}

}  // namespace detail

inline double exp(double x) {
  using namespace detail;
  if (std::isnan(x)) return x;
  if (x > 709.782712893384) return std::numeric_limits<double>::infinity();
  if (x < -745.1332191019411) return 0.0;
  const double kf = std::floor(x * kInvLn2 + 0.5);
  const double r = (x - kf * kLn2Hi) - kf * kLn2Lo;  // |r| <= ln 2 / 2
  double p = 1.0;
  for (int n = 14; n >= 1; --n) p = 1.0 + r * p / double(n);
  return std::ldexp(p, int(kf));
}

inline double log(double x) {
  using namespace detail;
  if (std::isnan(x) || x < 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  if (std::isinf(x)) return x;
  int e = 0;
  double m = std::frexp(x, &e);  // m in [0.5, 1)
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --e;
  }
  // log m = 2 atanh s with s = (m - 1)/(m + 1), |s| <= 0.172.
  const double s = (m - 1.0) / (m + 1.0), s2 = s * s;
  double q = 0.0;
  for (int k = 13; k >= 1; --k) q = s2 * (1.0 / double(2 * k + 1) + q);
  const double logm = 2.0 * s + 2.0 * s * q;
  return double(e) * kLn2Hi + (logm + double(e) * kLn2Lo);
}

// x^y for x >= 0 (a negative x gives NaN).
inline double pow(double x, double y) {
  if (y == 0.0) return 1.0;
  if (x == 1.0) return 1.0;
  if (std::isnan(x) || std::isnan(y) || x < 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0) return y > 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  return exp(y * log(x));
}

inline double sin(double x) {
  using namespace detail;
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  const double kf = std::floor(x * kTwoOverPi + 0.5);
  const double r = ((x - kf * kPio2_1) - kf * kPio2_2) - kf * kPio2_2t;  // |r| <= pi/4
  const long long k = (long long)kf;
  switch (int(((k % 4) + 4) % 4)) {
    case 0: return sin_kernel(r);
    case 1: return cos_kernel(r);
    case 2: return -sin_kernel(r);
    default: return -cos_kernel(r);
  }
}

inline double asin(double x) {
  using namespace detail;
  if (std::isnan(x) || x > 1.0 || x < -1.0) return std::numeric_limits<double>::quiet_NaN();
  const double a = std::fabs(x);
  if (a <= 0.5) return asin_kernel(x);
  // asin a = pi/2 - 2 asin(sqrt((1 - a)/2)), whose argument is at most 0.5.
  const double v = kPio2 - 2.0 * asin_kernel(std::sqrt((1.0 - a) * 0.5));
  return x < 0.0 ? -v : v;
}

inline double acos(double x) {
  using namespace detail;
  if (std::isnan(x) || x > 1.0 || x < -1.0) return std::numeric_limits<double>::quiet_NaN();
  if (std::fabs(x) <= 0.5) return kPio2 - asin_kernel(x);
  if (x > 0.0) return 2.0 * asin_kernel(std::sqrt((1.0 - x) * 0.5));
  return kPi - 2.0 * asin_kernel(std::sqrt((1.0 + x) * 0.5));
}

}  // namespace saopt::elementary
