#include "design/weighting.h"

#include <cmath>

namespace saopt::design {

namespace {
constexpr double kFarWeight = 0.01;  // weight of designs at or beyond the cut-off distance
}  // namespace

int wtdes(const RealMat& dvar, const RealMat& histry, int ndes, int ndv, int /*wmode*/,
          int isense, int nfit, double maxviol, const RealVec& weight) {
  if (ndes < 1) return 0;
  weight.sub(1, ndes).fill(0.0);

  int iok = 0;   // best acceptable design so far
  int ibad = 0;  // least violated design so far
  double fok = 0.0;
  double cbad = 0.0;
  for (int i = 1; i <= ndes; ++i) {
    const double f = histry(1, i);
    const double c = histry(2, i);
    if (c <= maxviol) {
      const bool better = iok == 0 || (isense == 1 ? f >= fok : f <= fok);
      if (better) {
        iok = i;
        fok = f;
      }
    } else if (ibad == 0 || c <= cbad) {
      ibad = i;
      cbad = c;
    }
  }
  const int ibest = iok != 0 ? iok : ibad;

  if (ndes == nfit) {
    weight.sub(1, ndes).fill(1.0);
    return ibest;
  }

  // The distances are kept in `weight` until the weights replace them.
  const RealVec best = dvar.col(ibest);
  double sum = 0.0;
  double dmax = 0.0;
  for (int i = 1; i <= ndes; ++i) {
    double d = 0.0;
    if (i != ibest) {
      const RealVec xi = dvar.col(i);
      for (int k = 1; k <= ndv; ++k) {
        const double xb = best(k);
        if (xb != 0.0) {
          d = d + std::fabs((xi.get(k) - xb) / xb);
        } else {
          d = d + std::fabs(xi.get(k));
        }
      }
    }
    weight(i) = d;
    sum = sum + d;
    if (i == 1 || d > dmax) dmax = d;
  }
  const double m = sum / ndes;
  const double t = std::fmin(2.0 * m, dmax);
  for (int i = 1; i <= ndes; ++i) {
    const double d = weight(i);
    if (d >= t) {
      weight(i) = kFarWeight;
    } else {
      const double q = (t - d) / t;
      weight(i) = std::fmax(q * q, kFarWeight);
    }
  }
  return ibest;
}

}  // namespace saopt::design
