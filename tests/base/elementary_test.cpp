// The engine's own elementary functions against the platform's, within a few
// units in the last place, and their special values.
#include "base/elementary.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace saopt::elementary {
namespace {

// Against glibc, which is accurate to within an ulp; Windows' own sine, for
// one, loses most of its digits near pi.
#ifndef _WIN32

// Distance of a and b in units in the last place.
std::int64_t ulps(double a, double b) {
  std::int64_t ia, ib;
  std::memcpy(&ia, &a, 8);
  std::memcpy(&ib, &b, 8);
  if (ia < 0) ia = std::numeric_limits<std::int64_t>::min() - ia;
  if (ib < 0) ib = std::numeric_limits<std::int64_t>::min() - ib;
  return ia > ib ? ia - ib : ib - ia;
}

struct Function {
  const char* name;
  double (*ours)(double);
  double (*theirs)(double);
  double lo, hi;
  std::int64_t max_ulps;
};

double our_exp(double x) { return exp(x); }
double our_log(double x) { return log(x); }
double our_sin(double x) { return sin(x); }
double our_asin(double x) { return asin(x); }
double our_acos(double x) { return acos(x); }
double std_exp(double x) { return std::exp(x); }
double std_log(double x) { return std::log(x); }
double std_sin(double x) { return std::sin(x); }
double std_asin(double x) { return std::asin(x); }
double std_acos(double x) { return std::acos(x); }

TEST(Elementary, CloseToThePlatformOverTheirRanges) {
  const Function functions[] = {
      {"exp", our_exp, std_exp, -700.0, 700.0, 4},
      {"log", our_log, std_log, 1e-300, 1e300, 4},
      {"log near 1", our_log, std_log, 0.5, 2.0, 4},
      {"sin", our_sin, std_sin, -20.0, 20.0, 4},
      {"sin of angles", our_sin, std_sin, 0.0, 3.14159265358979, 4},
      {"asin", our_asin, std_asin, -1.0, 1.0, 4},
      {"acos", our_acos, std_acos, -1.0, 1.0, 4},
  };
  for (const Function& f : functions) {
    SCOPED_TRACE(f.name);
    const int n = 20001;
    std::int64_t worst = 0;
    double worst_at = f.lo;
    for (int i = 0; i < n; ++i) {
      const double t = double(i) / (n - 1);
      // Geometric spacing for log's wide range, linear elsewhere.
      const double x = f.lo > 0 && f.hi / f.lo > 1e6 ? f.lo * std::pow(f.hi / f.lo, t)
                                                     : f.lo + (f.hi - f.lo) * t;
      const std::int64_t u = ulps(f.ours(x), f.theirs(x));
      if (u > worst) worst = u, worst_at = x;
    }
    EXPECT_LE(worst, f.max_ulps) << "at x = " << worst_at;
  }
}

TEST(Elementary, PowOfPositiveNumbers) {
  struct Case {
    double x, y;
  } cases[] = {{0.01, 1.0 / 3.0}, {0.001 / 0.1, 1.0 / 3.0}, {2.0, 10.0}, {10.0, -2.0},
               {0.5, 0.5},        {123.456, 2.5},           {1e-10, 0.25}, {3.0, 1.0 / 7.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "^" << c.y);
    EXPECT_LE(ulps(pow(c.x, c.y), std::pow(c.x, c.y)), 8);
  }
}
#endif

// The same bits in every build: values from the Linux build, which the
// Windows build must reproduce exactly.
TEST(Elementary, SameBitsInEveryBuild) {
  struct Case {
    const char* f;
    double x, y;
    std::uint64_t bits;
  } cases[] = {
      {"sin", 0.065479999999999997, 0, 0x3fb0c03b3a0da38eull},
      {"sin", 0.13486500000000001, 0, 0x3fc135df30f099efull},
      {"sin", 3.14159265358979, 0, 0x3ced1a62633145c0ull},
      {"sin", -17.5, 0, 0x3fef385407539c80ull},
      {"asin", 0.20000000000000001, 0, 0x3fc9c618aa4ae23dull},
      {"asin", 0.72999999999999998, 0, 0x3fea2fb183f1f79cull},
      {"asin", -0.999, 0, 0xbff86ac9ad18f803ull},
      {"acos", 0.99780000000000002, 0, 0x3fb0fbf6bcf09a75ull},
      {"acos", -0.59999999999999998, 0, 0x4001b6e192ebbe44ull},
      {"acos", 0.10000000000000001, 0, 0x3ff787b22ce3f590ull},
      {"pow", 0.01, 0.33333333333333331, 0x3fcb93a6cec0b3b0ull},
      {"pow", 0.5, 0.25, 0x3feae89f995ad3aeull},
      {"pow", 123.456, 2.5, 0x4104ac21590dc04aull},
      {"exp", -3.7000000000000002, 0, 0x3f99511fc6871044ull},
      {"log", 7.25, 0, 0x3fffb22e98a1c24eull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.f << "(" << c.x << ")");
    const std::string f = c.f;
    const double v = f == "sin"    ? sin(c.x)
                     : f == "asin" ? asin(c.x)
                     : f == "acos" ? acos(c.x)
                     : f == "pow"  ? pow(c.x, c.y)
                     : f == "exp"  ? exp(c.x)
                                   : log(c.x);
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    EXPECT_EQ(bits, c.bits);
  }
}

TEST(Elementary, SpecialValues) {
  EXPECT_EQ(asin(1.0), std::asin(1.0));
  EXPECT_EQ(acos(1.0), 0.0);
  EXPECT_EQ(sin(0.0), 0.0);
  EXPECT_EQ(exp(0.0), 1.0);
  EXPECT_EQ(log(1.0), 0.0);
  EXPECT_TRUE(std::isnan(asin(1.5)));
  EXPECT_TRUE(std::isnan(acos(-1.5)));
  EXPECT_EQ(exp(-1000.0), 0.0);
  EXPECT_EQ(pow(2.0, 0.0), 1.0);
  EXPECT_EQ(pow(1.0, 123.0), 1.0);
  EXPECT_EQ(pow(0.0, 2.0), 0.0);
  EXPECT_TRUE(std::isnan(pow(-2.0, 0.5)));
  EXPECT_TRUE(std::isinf(exp(1000.0)));
}

}  // namespace
}  // namespace saopt::elementary
