/*
 * Checks evaluation, gradient and unscaling of fitted surfaces against each other, so that most
 * expected values come from relations instead of tables. Seeded generators supply surfaces of both
 * kinds and designs away from zero, and small wrappers copy the inputs before handing out views,
 * which keeps the originals usable for the next call. Gradients are compared with differences of
 * the evaluated surface, and unscaled coefficients with the scaled surface at the divided design.
 * Two tests with fixed numbers cover zero variables, where reciprocal terms take their direct
 * value.
 */
#include "approx/surface.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "approx/terms.h"

namespace saopt::approx {
namespace {

struct Surface {
  int ndv, nfit, kind;
  std::vector<double> a;
};

// Random full-quadratic surfaces of both kinds; a few with fewer terms.
std::vector<Surface> surfaces() {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> coef(-2.0, 2.0);
  std::vector<Surface> out;
  for (int ndv : {1, 2, 3, 5})
    for (int kind : {kDirect, kReciprocal})
      for (int nfit : {ndv + 1, full_terms(ndv) - 1, full_terms(ndv)}) {
        Surface s{ndv, nfit, kind, {}};
        for (int i = 0; i < nfit; ++i) s.a.push_back(coef(rng));
        out.push_back(s);
      }
  return out;
}

std::vector<double> design(int ndv, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> mag(0.5, 2.5);
  std::vector<double> x;
  // Magnitudes of at least 0.5 keep each square and product at 0.25 or more, so the zero guard
  // stays out of play and small steps do not cross it. Alternating signs exercise negative
  // variables and products.
  for (int v = 0; v < ndv; ++v) x.push_back(v % 2 == 0 ? mag(rng) : -mag(rng));
  return x;
}

double eval(const Surface& s, std::vector<double> x) {
  std::vector<double> a = s.a;
  double f = 0;
  evalrsp(RealVec(x.data(), s.ndv), RealVec(a.data(), s.nfit), f, s.ndv, s.nfit, s.kind);
  return f;
}

std::vector<double> gradient(const Surface& s, std::vector<double> x, double scale,
                             std::vector<double> g, int times = 1) {
  std::vector<double> a = s.a;
  for (int t = 0; t < times; ++t)
    gradrsp(RealVec(x.data(), s.ndv), RealVec(a.data(), s.nfit), RealVec(g.data(), s.ndv), scale,
            s.ndv, s.nfit, s.kind);
  return g;
}

TEST(Gradrsp, MatchesCentralDifferencesOfEvalrsp) {
  std::mt19937_64 rng(5);
  for (const Surface& s : surfaces()) {
    const std::vector<double> x = design(s.ndv, rng);
    const std::vector<double> g = gradient(s, x, 1.0, std::vector<double>(std::size_t(s.ndv), 0.0));
    for (int v = 0; v < s.ndv; ++v) {
      const double step = 1e-6;
      std::vector<double> up = x, down = x;
      up[std::size_t(v)] += step;
      down[std::size_t(v)] -= step;
      // The central difference cancels the second-order error, so a step of 1e-6 leaves mainly
      // rounding error, which the tolerance allows for relative to the slope.
      const double fd = (eval(s, up) - eval(s, down)) / (2 * step);
      EXPECT_NEAR(g[std::size_t(v)], fd, 1e-6 * (1 + std::fabs(fd)))
          << "ndv " << s.ndv << " nfit " << s.nfit << " kind " << s.kind << " var " << v + 1;
    }
  }
}

TEST(Gradrsp, AddsScaledGradientToWhatIsThere) {
  std::mt19937_64 rng(9);
  for (const Surface& s : surfaces()) {
    const std::vector<double> x = design(s.ndv, rng);
    std::vector<double> start;
    for (int v = 0; v < s.ndv; ++v) start.push_back(0.25 * v - 1.0);
    const std::vector<double> zero(std::size_t(s.ndv), 0.0);
    const std::vector<double> once = gradient(s, x, 1.0, zero);
    const std::vector<double> none = gradient(s, x, 0.0, start);
    const std::vector<double> twice = gradient(s, x, 1.0, start, 2);
    const std::vector<double> scaled = gradient(s, x, -2.5, start);
    // A zero scale must leave the starting bits as they were, so this compares bytes and not
    // values within a tolerance.
    EXPECT_EQ(std::memcmp(none.data(), start.data(), sizeof(double) * start.size()), 0);
    for (int v = 0; v < s.ndv; ++v) {
      const std::size_t k = std::size_t(v);
      const double tol = 1e-12 * (1 + std::fabs(once[k]));
      EXPECT_NEAR(twice[k], start[k] + 2 * once[k], tol) << "kind " << s.kind;
      EXPECT_NEAR(scaled[k], start[k] - 2.5 * once[k], 3 * tol) << "kind " << s.kind;
    }
  }
}

TEST(Gradrsp, ZeroGuardDifferentiatesTheDirectValue) {
  // Reciprocal kind at x = (0, 2): the linear term on x1 and the terms x1², x1·x2
  // take their direct values x1, x1², x1·x2.
  const Surface s{2, 6, kReciprocal, {1.0, 3.0, 5.0, 7.0, 11.0, 13.0}};
  const std::vector<double> g = gradient(s, {0.0, 2.0}, 1.0, {0.0, 0.0});
  // d/dx1: 3 (linear) + 2·7·x1 (= 0) + 13·x2
  EXPECT_DOUBLE_EQ(g[0], 3.0 + 13.0 * 2.0);
  // d/dx2: -5/x2² - 2·11/x2³ + 13·x1 (= 0)
  EXPECT_DOUBLE_EQ(g[1], -5.0 / 4.0 - 2 * 11.0 / 8.0);
  EXPECT_DOUBLE_EQ(eval(s, {0.0, 2.0}), 1.0 + 5.0 / 2.0 + 11.0 / 4.0);
}

TEST(Unscrsp, UnscaledSurfaceAtXEqualsScaledSurfaceAtXOverS) {
  std::mt19937_64 rng(21);
  std::uniform_real_distribution<double> scale(0.1, 40.0);
  for (const Surface& s : surfaces()) {
    std::vector<double> sc;
    for (int v = 0; v < s.ndv; ++v) sc.push_back(scale(rng));
    std::vector<double> x = design(s.ndv, rng);
    for (int v = 0; v < s.ndv; ++v) x[std::size_t(v)] *= sc[std::size_t(v)];
    std::vector<double> z = x;
    // Dividing back, instead of keeping the design drawn earlier, makes z match the rounded x that
    // the unscaled surface sees.
    for (int v = 0; v < s.ndv; ++v) z[std::size_t(v)] /= sc[std::size_t(v)];

    Surface unscaled = s;
    // The reference design decides which reciprocal terms count as direct, so it has to be the
    // point evaluated below.
    std::vector<double> xref = x;
    unscrsp(RealVec(sc.data(), s.ndv), RealVec(xref.data(), s.ndv),
            RealVec(unscaled.a.data(), s.nfit), s.ndv, s.nfit, s.kind);
    // The constant term has no variable to scale and must come back exactly.
    EXPECT_EQ(unscaled.a[0], s.a[0]);
    const double want = eval(s, z);
    EXPECT_NEAR(eval(unscaled, x), want, 1e-11 * (1 + std::fabs(want)))
        << "ndv " << s.ndv << " nfit " << s.nfit << " kind " << s.kind;
  }
}

TEST(Unscrsp, ZeroGuardOnTheReferenceDesignDividesByTheScale) {
  // Reference x1 = 0: the reciprocal terms on x1 are direct, so they are
  // divided by the scale like the direct kind's.
  std::vector<double> a = {1.0, 6.0, 6.0, 6.0, 6.0, 6.0};
  std::vector<double> sc = {2.0, 3.0};
  std::vector<double> xref = {0.0, 1.0};
  unscrsp(RealVec(sc.data(), 2), RealVec(xref.data(), 2), RealVec(a.data(), 6), 2, 6, kReciprocal);
  // Variable 2 is inverted, so its terms are multiplied: 6·3 = 18 and 6·9 = 54. Variable 1 gives
  // 6/2 = 3 and 6/4 = 1.5, and the cross term, whose reference product is zero, gives 6/(2·3) = 1.
  EXPECT_EQ(a, (std::vector<double>{1.0, 3.0, 18.0, 1.5, 54.0, 1.0}));
}

}  // namespace
}  // namespace saopt::approx
