#include "failure/spheres.h"

#include <array>
#include <cmath>

#include "base/elementary.h"
#include "report/fatal.h"
#include "report/format.h"

namespace saopt::failure {

namespace {

// Larger than any normalised distance between designs inside the bounds.
constexpr double kFarAway = 1.0E+12;

const report::Layout& halving_layout() {
  static const report::Layout layout("2(A23)");
  return layout;
}

const report::Layout& moved_layout() {
  static const report::Layout layout("/,3X,A30,A");
  return layout;
}

[[noreturn]] void fail(int ierr, std::span<const int> ivals, std::string_view rname, int iunit) {
  report::fatalerr(ierr, ivals, rname, " ", iunit);
}

[[noreturn]] void fail(int ierr, std::string_view rname, int iunit) {
  const std::array<int, 2> unused{0, 0};
  fail(ierr, unused, rname, iunit);
}

double radius(const RealMat& fsphere, int ndv, int k) { return fsphere(ndv + 1, k); }

}  // namespace

double fsphdist(const RealVec& a, const RealVec& b, const RealVec& xlow, const RealVec& xupp,
                int ndv) {
  double s = 0.0;
  for (int v = 1; v <= ndv; ++v) {
    const double lo = xlow(v);
    const double hi = xupp(v);
    if (lo == hi) continue;
    const double q = (a.get(v) - b.get(v)) / (hi - lo);
    s = s + q * q;
  }
  return std::sqrt(s);
}

void fsphcen(const RealVec& p, const RealVec& x, const RealMat& fsphere, const RealVec& xlow,
             const RealVec& xupp, int ndv, int& nfail, int maxfail, int iunit) {
  int j = 0;
  if (nfail < maxfail) {
    nfail = nfail + 1;
    j = nfail;
  } else if (nfail == maxfail) {
    double d = fsphdist(p, x, xlow, xupp, ndv);
    for (int k = 1; k <= maxfail; ++k) {
      const double dk = fsphdist(p, fsphere.col(k), xlow, xupp, ndv);
      if (dk > d) {
        d = dk;
        j = k;
      }
    }
  } else {
    const std::array<int, 2> ivals{nfail, maxfail};
    fail(kErrTooManyFailed, ivals, "fsphcen", iunit);
  }
  if (j == 0) return;
  copy(x, fsphere.col(j), ndv);
}

void fsphhalv(const RealVec& p, const RealVec& x, int ndv, int level, int iunit) {
  for (int v = 1; v <= ndv; ++v) x(v) = (p.get(v) + x.get(v)) * 0.5;
  if (level > 0) {
    report::write(iunit, halving_layout(), {"=====> Analysis Failed:", " Reducing Step Size 50%"});
  }
}

void fsphrad(const RealMat& dvar, const RealMat& fsphere, const RealVec& xlow,
             const RealVec& xupp, int ndv, int ndes, int nfail) {
  for (int k = 1; k <= nfail; ++k) {
    const RealVec centre = fsphere.col(k);
    double m = kFarAway;
    for (int d = 1; d <= ndes; ++d) {
      const double dist = fsphdist(dvar.col(d), centre, xlow, xupp, ndv);
      if (dist < m) m = dist;
    }
    fsphere(ndv + 1, k) = 0.5 * m;
  }
}

void surfpoint(const RealVec& p, const RealVec& x, const RealMat& fsphere, const RealVec& xlow,
               const RealVec& xupp, int k, int ndv, int iunit) {
  const RealVec c = fsphere.col(k);
  const double r = radius(fsphere, ndv, k);
  const double dxc = fsphdist(x, c, xlow, xupp, ndv);
  const double dpc = fsphdist(p, c, xlow, xupp, ndv);
  const double dpx = fsphdist(p, x, xlow, xupp, ndv);
  if (dxc > r) fail(kErrNotInside, "surfpoint", iunit);

  // e = 0 when c lies on the segment p-x or x on the segment p-c.
  const double e = std::fmin(std::fabs((dpc + dxc) / dpx - 1.0), std::fabs((dpx + dxc) / dpc - 1.0));
  double t;  // distance from p, toward x, to where the ray first meets the surface
  if (e < kSphereTolerance) {
    t = dpc - r;
  } else {
    // Triangle p, c, surface point: alpha is the angle at p, beta the acute
    // solution of the sine rule at the surface point.
    const double alpha =
        elementary::acos((dpc * dpc + dpx * dpx - dxc * dxc) / (2.0 * dpc * dpx));
    const double beta = elementary::asin(dpc * elementary::sin(alpha) / r);
    t = r * elementary::sin(beta - alpha) / elementary::sin(alpha);
  }
  // The ray from p (outside every sphere) meets the surface before x, which
  // is inside. A surface point beyond x is rounding: x lies on the surface
  // already (a design moved onto it before and proposed again), or p is so
  // far away that the angle at p is lost. x is not moved then, and the
  // surface test below decides whether it stays.
  if (t <= dpx) {
    const double s = t / dpx;
    for (int v = 1; v <= ndv; ++v) {
      const double pv = p(v);
      x(v) = pv + (x.get(v) - pv) * s;
    }
  }
  if (std::fabs(1.0 - fsphdist(x, c, xlow, xupp, ndv) / r) < kSphereTolerance) {
    fsphere(ndv + 1, k) = 0.0;
    return;
  }
  // No representable point of the ray lies on the surface: the sphere's
  // centre is a few units in the last place from p, or the range of a
  // variable is so narrow that its normalised distances move in steps as
  // large as the radius. The design goes back to p, the design analysed last.
  copy(p, x, ndv);
  fsphere(ndv + 1, k) = 0.0;
}

void fsphaway(const RealVec& p, const RealVec& x, const RealMat& fsphere, const RealVec& xlow,
              const RealVec& xupp, int ndv, int nfail, int level, int iunit) {
  bool moved = false;
  bool inside = true;
  while (inside) {
    inside = false;
    for (int k = 1; k <= nfail; ++k) {
      if (fsphdist(x, fsphere.col(k), xlow, xupp, ndv) < radius(fsphere, ndv, k)) {
        surfpoint(p, x, fsphere, xlow, xupp, k, ndv, iunit);
        inside = true;
        moved = true;
      }
    }
  }
  if (moved && level > 0) {
    report::write(iunit, moved_layout(),
                  {"=====> Design Moved Away From", " Previous Failure Points"});
  }
}

}  // namespace saopt::failure
