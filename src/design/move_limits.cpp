#include "design/move_limits.h"

#include <algorithm>
#include <cmath>

namespace saopt::design {

namespace {
// Smallest half-width factor allowed when the step would drive factors to zero.
constexpr double kMinFactor = 0.025;
}  // namespace

void movlim(const RealMat& dvar, const RealVec& xlow, const RealVec& xupp,
            const RealVec& dvarla, const RealVec& dvarua, const IntMat& iactiv,
            const RealMat& dvmove, int ndv, int ndes, double c) {
  if (ndv < 1) return;
  if (ndes > ndv + 1) {
    for (int i = 1; i <= ndv; ++i) iactiv(2, i) = iactiv.get(1, i);
  }

  const int h = ndv / 2;
  const int shift = ndes % ndv;
  const bool squeezed = 1.0 - h * c < kMinFactor;
  const double cs = squeezed ? (1.0 - kMinFactor) / h : c;
  const double u = 1.0 + (ndv - 1 - h) * c;
  double f = 1.0 - h * c + shift * c;

  const RealVec x0 = dvar.col(ndes);
  for (int i = 1; i <= ndv; ++i) {
    const double x = x0(i);
    const double w = std::fmax(std::fabs(x) * dvmove.get(1, i), dvmove.get(2, i));
    if (squeezed) {
      const int k = (shift + i) % ndv;
      f = 1.0 + (k - h) * cs;
    } else {
      f = f + c;
      if (f > 1.001 * u) f = f - ndv * c;
    }
    const double d = f * w;
    const double up = x + d;
    const double dn = x - d;
    dvarua(i) = up <= xupp.get(i) ? up : xupp.get(i);
    dvarla(i) = dn >= xlow.get(i) ? dn : xlow.get(i);
  }
}

void project_onto_bounds(const RealVec& x, const RealVec& xlow, const RealVec& xupp, int ndv) {
  for (int i = 1; i <= ndv; ++i) x.set(i, std::min(std::max(x.get(i), xlow.get(i)), xupp.get(i)));
}

}  // namespace saopt::design
