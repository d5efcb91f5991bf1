#include "failure/spheres.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "child.h"
#include "report/fatal.h"

namespace saopt::failure {
namespace {

using saopt::testing::capture_stdout;
using saopt::testing::run_child;

RealVec vec(std::vector<double>& v) { return RealVec(v.data(), int(v.size())); }

// A sphere table of ndv + 1 rows with room for `cols` spheres and bounds.
struct Spheres {
  int ndv;
  std::vector<double> table, xlow, xupp;
  Spheres(int ndv_, int cols, std::vector<double> lo, std::vector<double> hi)
      : ndv(ndv_), table(std::size_t(ndv_ + 1) * cols, -1.0), xlow(std::move(lo)), xupp(std::move(hi)) {}
  static Spheres unit2(int cols) { return Spheres(2, cols, {0.0, 0.0}, {1.0, 1.0}); }
  int cols() const { return int(table.size()) / (ndv + 1); }
  RealMat mat() { return RealMat(table.data(), ndv + 1, cols()); }
  void put(int k, std::vector<double> centre, double r) {
    for (int v = 0; v < ndv; ++v) table[std::size_t(k - 1) * (ndv + 1) + v] = centre[v];
    table[std::size_t(k - 1) * (ndv + 1) + ndv] = r;
  }
  double centre(int k, int v) const { return table[std::size_t(k - 1) * (ndv + 1) + v - 1]; }
  double radius(int k) const { return table[std::size_t(k - 1) * (ndv + 1) + ndv]; }
  double dist(std::vector<double> a, std::vector<double> b) {
    return fsphdist(vec(a), vec(b), vec(xlow), vec(xupp), ndv);
  }
};

const char* const kHalving = "=====> Analysis Failed: Reducing Step Size 50%\n";
const char* const kMovedAway = "\n    =====> Design Moved Away From Previous Failure Points\n";

struct DistCase {
  const char* what;
  std::vector<double> a, b, lo, hi;
  double d;
};

TEST(Fsphdist, NormalisesByTheRangeAndSkipsFixedVariables) {
  const DistCase cases[] = {
      {"ranges 10 and 1", {0, 0}, {5, 0.5}, {0, 0}, {10, 1}, std::sqrt(0.25 + 0.25)},
      {"symmetric", {5, 0.5}, {0, 0}, {0, 0}, {10, 1}, std::sqrt(0.25 + 0.25)},
      {"fixed variable ignored", {0, 3}, {5, -7}, {0, 2}, {10, 2}, 0.5},
      {"all fixed", {1, 3}, {5, -7}, {1, 2}, {1, 2}, 0.0},
      {"inverted range squares away its sign", {1, 0}, {0, 0}, {2, 0}, {0, 1}, 0.5},
      {"same design", {0.3, 0.7}, {0.3, 0.7}, {0, 0}, {1, 1}, 0.0},
  };
  for (auto c : cases) {
    EXPECT_DOUBLE_EQ(fsphdist(vec(c.a), vec(c.b), vec(c.lo), vec(c.hi), 2), c.d) << c.what;
  }
}

TEST(Fsphcen, AddsCentresWhileTheTableHasRoom) {
  Spheres s = Spheres::unit2(3);
  std::vector<double> p{0.1, 0.1}, x{0.4, 0.9};
  int nfail = 0;
  fsphcen(vec(p), vec(x), s.mat(), vec(s.xlow), vec(s.xupp), 2, nfail, 3, 6);
  EXPECT_EQ(nfail, 1);
  EXPECT_EQ(s.centre(1, 1), 0.4);
  EXPECT_EQ(s.centre(1, 2), 0.9);
  EXPECT_EQ(s.radius(1), -1.0) << "the radius is left for fsphrad";
  std::vector<double> y{0.6, 0.2};
  fsphcen(vec(p), vec(y), s.mat(), vec(s.xlow), vec(s.xupp), 2, nfail, 3, 6);
  EXPECT_EQ(nfail, 2);
  EXPECT_EQ(s.centre(2, 1), 0.6);
  EXPECT_EQ(s.centre(1, 1), 0.4);
}

struct FullCase {
  const char* what;
  std::vector<double> x;
  int replaced;  // 0: dropped
};

TEST(Fsphcen, FullTableReplacesTheFarthestCentreOrDropsThePoint) {
  // p at the origin; centres at distances 0.3, 0.5, 0.5, 0.2 from p.
  const FullCase cases[] = {
      {"nearer than the farthest centre: replaces the first farthest", {0.1, 0.0}, 2},
      {"farther than every centre: dropped", {0.0, 0.6}, 0},
      {"as far as the farthest centre: dropped", {0.3, 0.4}, 0},
      {"just inside the farthest distance", {0.0, 0.49}, 2},
  };
  for (const auto& c : cases) {
    Spheres s = Spheres::unit2(4);
    s.put(1, {0.3, 0.0}, 0.1);
    s.put(2, {0.0, 0.5}, 0.2);
    s.put(3, {0.5, 0.0}, 0.3);
    s.put(4, {0.2, 0.0}, 0.4);
    const std::vector<double> before = s.table;
    std::vector<double> p{0.0, 0.0};
    std::vector<double> x = c.x;
    int nfail = 4;
    fsphcen(vec(p), vec(x), s.mat(), vec(s.xlow), vec(s.xupp), 2, nfail, 4, 6);
    EXPECT_EQ(nfail, 4) << c.what;
    std::vector<double> expected = before;
    if (c.replaced != 0) {
      expected[std::size_t(c.replaced - 1) * 3 + 0] = c.x[0];
      expected[std::size_t(c.replaced - 1) * 3 + 1] = c.x[1];
    }
    EXPECT_EQ(s.table, expected) << c.what;
  }
}

TEST(Fsphhalv, MidpointAndReportLine) {
  std::vector<double> p{1.0, -2.0, 3.0}, x{2.0, 4.0, 3.0};
  const std::string out = capture_stdout([&] { fsphhalv(vec(p), vec(x), 3, 1, 6); });
  EXPECT_EQ(x, (std::vector<double>{1.5, 1.0, 3.0}));
  EXPECT_EQ(out, kHalving);
  const std::string quiet = capture_stdout([&] { fsphhalv(vec(p), vec(x), 3, 0, 6); });
  EXPECT_EQ(x, (std::vector<double>{1.25, -0.5, 3.0}));
  EXPECT_EQ(quiet, "");
}

TEST(Fsphrad, HalfTheDistanceToTheNearestDesign) {
  Spheres s(2, 3, {0.0, 0.0}, {10.0, 1.0});
  s.put(1, {5.0, 0.5}, 9.0);
  s.put(2, {1.0, 0.0}, 9.0);  // coincides with design 2
  s.put(3, {9.0, 0.9}, 9.0);  // not yet recorded (nfail = 2)
  // Designs 1..3 analysed; design 4 (nearest to sphere 1) lies beyond ndes.
  std::vector<double> dvar{0.0, 0.0, 1.0, 0.0, 9.0, 1.0, 5.0, 0.4};
  fsphrad(RealMat(dvar.data(), 2, 4), s.mat(), vec(s.xlow), vec(s.xupp), 2, 3, 2);
  EXPECT_DOUBLE_EQ(s.radius(1), 0.5 * std::sqrt(0.16 + 0.25));  // design 2 at (1, 0)
  EXPECT_EQ(s.radius(2), 0.0);
  EXPECT_EQ(s.radius(3), 9.0);
}

TEST(Surfpoint, MovesAlongTheRayOntoTheNearSurface) {
  Spheres s = Spheres::unit2(1);
  s.put(1, {0.0, 0.0}, 1.0);
  std::vector<double> p{-3.0, 0.5}, x{0.0, 0.2};
  // The ray's first meeting point: t = r sin(beta - alpha) / sin(alpha).
  const double dpc = std::sqrt(9.25), dpx = std::sqrt(9.09), dxc = 0.2;
  const double alpha = std::acos((dpc * dpc + dpx * dpx - dxc * dxc) / (2.0 * dpc * dpx));
  const double beta = std::asin(dpc * std::sin(alpha) / 1.0);
  const double t = std::sin(beta - alpha) / std::sin(alpha);
  EXPECT_NEAR(alpha, 0.065480, 5e-7);
  EXPECT_NEAR(beta, 0.200345, 5e-7);
  EXPECT_NEAR(t, 2.054865, 5e-7);
  surfpoint(vec(p), vec(x), s.mat(), vec(s.xlow), vec(s.xupp), 1, 2, 6);
  EXPECT_NEAR(x[0], -0.955332, 5e-7);
  EXPECT_NEAR(x[1], 0.295533, 5e-7);
  EXPECT_NEAR(s.dist(x, {0.0, 0.0}), 1.0, 1e-8);
  EXPECT_LT(x[0], 0.0) << "on the side facing p";
  EXPECT_EQ(s.radius(1), 0.0);
}

struct CollinearCase {
  const char* what;
  std::vector<double> p, x;
  double r;
  std::vector<double> expected;
};

TEST(Surfpoint, CollinearDesignsMoveToTheNearSurfacePoint) {
  const CollinearCase cases[] = {
      {"x between p and c", {-3.0, 0.0}, {-0.5, 0.0}, 1.0, {-1.0, 0.0}},
      {"c between p and x", {-3.0, 0.0}, {0.5, 0.0}, 1.0, {-1.0, 0.0}},
      {"on a diagonal", {0.3, 0.4}, {0.06, 0.08}, 0.25, {0.15, 0.2}},
      {"x already on the surface, a step of exactly t", {-3.0, 0.0}, {-1.0, 0.0}, 1.0, {-1.0, 0.0}},
  };
  for (const auto& c : cases) {
    Spheres s(2, 1, {0.0, 0.0}, {1.0, 1.0});
    s.put(1, {0.0, 0.0}, c.r);
    std::vector<double> p = c.p, x = c.x;
    surfpoint(vec(p), vec(x), s.mat(), vec(s.xlow), vec(s.xupp), 1, 2, 6);
    EXPECT_NEAR(x[0], c.expected[0], 1e-12) << c.what;
    EXPECT_NEAR(x[1], c.expected[1], 1e-12) << c.what;
    EXPECT_EQ(s.radius(1), 0.0) << c.what;
  }
}

TEST(Surfpoint, FixedVariablesMoveInProportion) {
  // Variable 2 has equal bounds: it does not count in D but moves with x.
  Spheres s(2, 1, {0.0, 5.0}, {1.0, 5.0});
  s.put(1, {0.0, 123.0}, 0.5);
  std::vector<double> p{-1.0, 0.0}, x{0.0, 4.0};
  surfpoint(vec(p), vec(x), s.mat(), vec(s.xlow), vec(s.xupp), 1, 2, 6);
  EXPECT_NEAR(x[0], -0.5, 1e-12);
  EXPECT_NEAR(x[1], 2.0, 1e-12);
}

TEST(Fsphaway, DesignOutsideOrOnTheSurfaceStays) {
  Spheres s(1, 2, {0.0}, {1.0});
  s.put(1, {0.5}, 0.25);
  s.put(2, {0.0}, 0.1);
  std::vector<double> p{0.9}, on{0.75}, out{0.95};
  const std::string o1 = capture_stdout(
      [&] { fsphaway(vec(p), vec(on), s.mat(), vec(s.xlow), vec(s.xupp), 1, 2, 1, 6); });
  const std::string o2 = capture_stdout(
      [&] { fsphaway(vec(p), vec(out), s.mat(), vec(s.xlow), vec(s.xupp), 1, 2, 1, 6); });
  EXPECT_EQ(on[0], 0.75);
  EXPECT_EQ(out[0], 0.95);
  EXPECT_EQ(o1 + o2, "");
  EXPECT_EQ(s.radius(1), 0.25);
}

TEST(Fsphaway, ZeroRadiusAndUnrecordedSpheresContainNothing) {
  Spheres s(1, 2, {0.0}, {1.0});
  s.put(1, {0.5}, 0.0);
  s.put(2, {0.5}, 0.4);  // beyond nfail
  std::vector<double> p{0.9}, x{0.5};
  const std::string out = capture_stdout(
      [&] { fsphaway(vec(p), vec(x), s.mat(), vec(s.xlow), vec(s.xupp), 1, 1, 1, 6); });
  EXPECT_EQ(x[0], 0.5);
  EXPECT_EQ(out, "");
}

TEST(Fsphaway, OverlappingSpheresMoveTheDesignTwiceAndReportOnce) {
  // x starts in the big sphere at the origin; its surface point (-1, 0) lies
  // in the small sphere around (-1.2, 0), which moves it on to (-1.7, 0).
  for (bool small_first : {false, true}) {
    Spheres s = Spheres::unit2(3);
    const int big = small_first ? 2 : 1, small = small_first ? 1 : 2;
    s.put(big, {0.0, 0.0}, 1.0);
    s.put(small, {-1.2, 0.0}, 0.5);
    s.put(3, {-1.7, 0.0}, 0.3);  // not recorded: nfail = 2
    std::vector<double> p{-3.0, 0.0}, x{0.5, 0.0};
    const std::string out = capture_stdout(
        [&] { fsphaway(vec(p), vec(x), s.mat(), vec(s.xlow), vec(s.xupp), 2, 2, 1, 6); });
    EXPECT_NEAR(x[0], -1.7, 1e-12) << small_first;
    EXPECT_EQ(x[1], 0.0);
    EXPECT_EQ(s.radius(1), 0.0);
    EXPECT_EQ(s.radius(2), 0.0);
    EXPECT_EQ(s.radius(3), 0.3);
    EXPECT_EQ(out, kMovedAway) << small_first;
  }
}

TEST(Fsphaway, LevelZeroMovesSilently) {
  Spheres s = Spheres::unit2(1);
  s.put(1, {0.0, 0.0}, 1.0);
  std::vector<double> p{-3.0, 0.0}, x{0.5, 0.0};
  const std::string out = capture_stdout(
      [&] { fsphaway(vec(p), vec(x), s.mat(), vec(s.xlow), vec(s.xupp), 2, 1, 0, 6); });
  EXPECT_NEAR(x[0], -1.0, 1e-12);
  EXPECT_EQ(out, "");
}

// When no point of the ray rounds onto the surface, the design goes back to p
// and the sphere is spent: p between c and x on one line, where the sine rule
// meets the surface behind p; a variable whose range is two units in the last
// place, whose normalised distances move in steps of 0.5.
TEST(Surfpoint, NoRepresentableSurfacePointSendsTheDesignBackToP) {
  const double lo = 1.0, ulp = std::nextafter(1.0, 2.0) - 1.0, hi = lo + 2.0 * ulp;
  struct Row {
    const char* name;
    double lo, hi, p, x, c, r;
  };
  const Row rows[] = {
      {"p inside, behind", 0.0, 1.0, 0.25, 0.5, 0.0, 1.0},
      {"two-ulp range", lo, hi, lo + 2.0 * ulp, lo + ulp, lo, 0.75},
  };
  for (const Row& row : rows) {
    Spheres s(1, 1, {row.lo}, {row.hi});
    s.put(1, {row.c}, row.r);
    std::vector<double> p{row.p}, x{row.x};
    surfpoint(vec(p), vec(x), s.mat(), vec(s.xlow), vec(s.xupp), 1, 1, 6);
    EXPECT_EQ(x[0], row.p) << row.name;
    EXPECT_EQ(s.radius(1), 0.0) << row.name;
  }
}

// Rounding puts the surface point beyond x: x is not moved, and stays where
// it is when it lies on the surface, else goes back to p; the sphere is spent
// either way. The first row is the call of a fuzzed run with a restart and
// failed analyses (fuzz/corpus, tests/api): a design moved onto the surface
// of sphere 1 and proposed again, 1.1e-15 inside it, with t one ulp-sized
// step beyond dpx. In the second, p is so far away that the angle at p is
// lost, and x, 0.2 % of the radius inside, is off the surface.
TEST(Surfpoint, SurfacePointRoundedBeyondXLeavesXOrSendsItBack) {
  struct Row {
    const char* name;
    std::vector<double> lo, hi, p, x, c;
    double r;
    bool stays;  // x unchanged, else x = p
  };
  const Row rows[] = {
      {"x on the surface, proposed again",
       {0x1.3fffffe0f5c0bp+3, 0x1.5723232323233p+12, 0x1.5723232323233p+12},
       {0x1.586323230418fp+12, 0x1.015a5a5a3cf0fp+14, 0x1.015a5a5a5a5a6p+14},
       {0x1.7a985540943bep+11, 0x1.28cadb12ef883p+13, 0x1.8d33e9f52d897p+12},
       {0x1.7adbfb9938a15p+11, 0x1.2f4fe0e1fb7e4p+13, 0x1.5c2a979a6474dp+13},
       {0x1.75afa15e9d729p+11, 0x1.2f596d23a5ce9p+13, 0x1.60e43bd7b03cfp+13},
       0x1.011b35dff14d6p-6,
       true},
      {"p far away, x off the surface",
       {0.0, 0.0},
       {1.0, 1.0},
       {-10000000.0, -9700.6229244678998},
       {-0.72953979685743287, -0.68149199710072483},
       {0.0, 0.0},
       1.0,
       false},
  };
  for (const Row& row : rows) {
    const int ndv = int(row.p.size());
    Spheres s(ndv, 1, row.lo, row.hi);
    s.put(1, row.c, row.r);
    std::vector<double> p = row.p, x = row.x;
    ASSERT_LT(s.dist(x, row.c), row.r) << row.name << ": x must lie inside";
    surfpoint(vec(p), vec(x), s.mat(), vec(s.xlow), vec(s.xupp), 1, ndv, 6);
    EXPECT_EQ(x, row.stays ? row.x : row.p) << row.name;
    EXPECT_EQ(s.radius(1), 0.0) << row.name;
  }
}

// ---------------------------------------------------------------- fatal paths

void surf_child(std::vector<double> p, std::vector<double> x, std::vector<double> c, double r,
                int ndv) {
  Spheres s(ndv, 1, std::vector<double>(ndv, 0.0), std::vector<double>(ndv, 1.0));
  s.put(1, c, r);
  surfpoint(vec(p), vec(x), s.mat(), vec(s.xlow), vec(s.xupp), 1, ndv, 6);
}

SAOPT_CHILD_CASE(surfpoint_outside) { surf_child({-3.0, 0.0}, {1.5, 0.0}, {0.0, 0.0}, 1.0, 2); }

SAOPT_CHILD_CASE(fsphcen_overfull) {
  Spheres s = Spheres::unit2(2);
  std::vector<double> p{0.0, 0.0}, x{0.5, 0.5};
  int nfail = 3;
  fsphcen(vec(p), vec(x), s.mat(), vec(s.xlow), vec(s.xupp), 2, nfail, 2, 6);
}

const std::string kBanner =
    " \n              ***** OPTIMIZATION STOPPED DUE TO FATAL ERROR *****\n \n";

struct FatalCase {
  const char* child;
  std::string message;
};

TEST(SphereErrors, EndTheProcessWithTheirMessages) {
  const FatalCase cases[] = {
      {"surfpoint_outside",
       " ERROR #8017: Current design not located within failure sphere in subroutine surfpoint\n"},
      {"fsphcen_overfull",
       " ERROR #8019: Number of of archived failure points greater than MAXFAIL in subroutine "
       "fsphcen\n   nfail   =        3\n   maxfail =        2\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_child(c.child);
    EXPECT_EQ(r.exit_status, report::kFatalExitStatus) << c.child;
    EXPECT_EQ(r.out, " \n" + c.message + kBanner) << c.child;
  }
}

}  // namespace
}  // namespace saopt::failure
