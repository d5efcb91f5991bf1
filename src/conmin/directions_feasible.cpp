#include "conmin/directions_feasible.h"

#include <cmath>

#include "conmin/dirlp.h"
#include "conmin/reports.h"

namespace saopt::conmin {

void feasdr(const ControlBlock& cb, const Arrays& ar, double PHI, double& SLOPE, int& NVIOL,
            int& NER) {
  const int n = cb.NDV;
  const int m0 = cb.NAC;
  const RealMat& A = ar.A;
  NVIOL = 0;
  double thmax = 0.0;
  for (int k = 1; k <= m0; ++k) {
    const int j = ar.IC(k);
    const double g = ar.G(j);
    const bool linear = j > cb.NCON || ar.ISC(j) > 0;
    double t, d;
    if (linear) {
      t = std::abs(cb.CTLMIN);
      d = 1.0 / std::abs(cb.CTL);
    } else {
      t = std::abs(cb.CTMIN);
      d = 1.0 / std::abs(cb.CT);
    }
    const bool violated = g > t;
    if (violated) ++NVIOL;
    // theta_k = THETA (1 + g/|CT|)^2: zero at the edge of the thickness,
    // THETA at g = 0; active linear constraints and bounds get none.
    double theta = 0.0;
    if ((j <= cb.NCON && ar.ISC(j) == 0) || violated) {
      const double w = 1.0 + d * g;
      theta = cb.THETA * (w * w);
    }
    if (theta > 50.0) theta = 50.0;
    if (theta > thmax) thmax = theta;
    A(n + 1, k) = theta;
    A(n + 2, k) = 1.0;
    if (j <= cb.NCON) {
      double sum = 0.0;
      for (int i = 1; i <= n; ++i) sum += A(i, k) * A(i, k);
      if (sum < 1.0E-20) sum = 1.0E-20;
      const double len = std::sqrt(sum);
      A(n + 2, k) = len;
      for (int i = 1; i <= n; ++i) A(i, k) /= len;
    }
  }

  const int mobj = m0 + 1;
  {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += ar.DOBJ(i) * ar.DOBJ(i);
    if (sum < 1.0E-20) sum = 1.0E-20;
    const double len = std::sqrt(sum);
    for (int i = 1; i <= n; ++i) A(i, mobj) = ar.DOBJ(i) / len;
  }

  int m;
  if (NVIOL == 0) {
    m = m0 + 1;
    A(n + 1, mobj) = 1.0;
    for (int k = 1; k <= m; ++k) ar.CWORK(k) = -A.get(n + 1, k);
  } else {
    m = m0;
    A(n + 1, mobj) = -PHI;
    // Scale the push-off factors so that the largest becomes 1.
    if (thmax > 1.0E-5) thmax = 1.0 / thmax;
    for (int k = 1; k <= m0; ++k) A(n + 1, k) *= thmax;
    for (int k = 1; k <= m; ++k) {
      double sum = 0.0;
      for (int i = 1; i <= n + 1; ++i) sum += A(i, k) * A(i, mobj);
      ar.CWORK(k) = sum;
    }
  }
  for (int k = 1; k <= m; ++k) {
    for (int l = 1; l <= m; ++l) {
      double sum = 0.0;
      for (int i = 1; i <= n + 1; ++i) sum += A(i, k) * A(i, l);
      ar.B(k, l) = -sum;
    }
  }

  dirlp(m, NER, ar.CWORK, ar.MWORK, ar.B);
  if (cb.IPRINT > 1 && NER != 0) report_direction_warning(cb.IOUT);

  SLOPE = 0.0;
  // Each component is its start value less one sum over the sub-problem's
  // solution, formed on its own: subtracting term by term would round
  // differently whenever the start value is not 0.
  const auto combination = [&](int i) {
    double sum = 0.0;
    for (int k = 1; k <= m; ++k) sum += A(i, k) * ar.CWORK(k);
    return sum;
  };
  for (int i = 1; i <= n; ++i) {
    const double s = (NVIOL > 0 ? -A.get(i, mobj) : 0.0) - combination(i);
    ar.S(i) = s;
    SLOPE += s * ar.DOBJ(i);
  }
  ar.S(n + 1) = (NVIOL > 0 ? -A.get(n + 1, mobj) : 1.0) - combination(n + 1);

  double smax = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double si = std::abs(ar.S.get(i));
    if (si > smax) smax = si;
  }
  if (smax >= 1.0E-10) {
    for (int i = 1; i <= n; ++i) ar.S(i) /= smax;
    SLOPE = SLOPE / smax;
    ar.S(n + 1) /= smax;
  }
}

}  // namespace saopt::conmin
