#include "conmin/directions_unconstrained.h"

#include <cmath>

namespace saopt::conmin {

void uncdir(int NDV, int& ICONJ, double& SLOPE, double& GGPREV, RealVec DOBJ, RealVec S) {
  double gg = 0.0;
  for (int i = 1; i <= NDV; ++i) gg += DOBJ(i) * DOBJ(i);
  if (ICONJ == 1 && GGPREV >= 1.0E-20) {
    const double beta = gg / GGPREV;
    SLOPE = 0.0;
    for (int i = 1; i <= NDV; ++i) {
      S(i) = beta * S(i) - DOBJ(i);
      SLOPE += S(i) * DOBJ(i);
    }
  } else {
    ICONJ = 0;
    for (int i = 1; i <= NDV; ++i) S(i) = -DOBJ(i);
    SLOPE = -gg;
  }
  double smax = 0.0;
  for (int i = 1; i <= NDV; ++i) {
    const double si = std::abs(S.get(i));
    if (si > smax) smax = si;
  }
  if (smax < 1.0E-20) smax = 1.0E-20;
  // GGPREV = gg/smax: the next beta times the normalized S is then the
  // Fletcher-Reeves update of the unnormalized direction.
  GGPREV = gg / smax;
  for (int i = 1; i <= NDV; ++i) S(i) /= smax;
  SLOPE = SLOPE / smax;
}

}  // namespace saopt::conmin
