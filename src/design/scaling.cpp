#include "design/scaling.h"

#include <cmath>

namespace saopt::design {

void dvscale(const RealVec& x, const RealVec& s, int ndv, int mode) {
  if (mode == kScaleSet) {
    for (int i = 1; i <= ndv; ++i) {
      const double xi = x(i);
      s(i) = xi != 0.0 ? std::fabs(xi) : 1.0;
    }
  } else if (mode == kScaleDivide) {
    for (int i = 1; i <= ndv; ++i) x(i) = x.get(i) / s.get(i);
  } else {
    for (int i = 1; i <= ndv; ++i) x(i) = x.get(i) * s.get(i);
  }
}

}  // namespace saopt::design
