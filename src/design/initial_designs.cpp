#include "design/initial_designs.h"

#include <cmath>

namespace saopt::design {

void initdes(const RealVec& xlow, const RealVec& xupp, const RealMat& dvar,
             const RealMat& dvmove, double initstep, int ndes, double factor, int ndv,
             int mode) {
  const RealVec first = dvar.col(1);
  const RealVec x = dvar.col(ndes);
  copy(first, x, ndv);

  const int i = ndes - 1;
  const double g = first(i);
  const double lo = xlow(i);
  const double hi = xupp(i);
  double e;
  if (mode == kStepFromRange) {
    e = (hi - lo) * initstep;
  } else {
    e = factor * std::fmax(dvmove.get(1, i) * std::fabs(g), dvmove.get(2, i));
  }
  const double ae = std::fabs(e);
  if (g + ae > hi && g - ae < lo) e = (g - lo < hi - g) ? hi - g : g - lo;
  if (g + e > hi || g + e < lo) e = -e;
  x(i) = g + e;
}

}  // namespace saopt::design
