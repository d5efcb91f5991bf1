#include "approx/surface.h"

#include <cmath>

#include "approx/terms.h"

namespace saopt::approx {

void evalrsp(const RealVec& x, const RealVec& a, double& f, int ndv, int nfit, int kind) {
  double sum = a(1);
  for_each_term(ndv, nfit, [&](int i, int p, int q) {
    const double phi = q == 0 ? linear_term(x(p), kind) : second_term(x(p), x(q), kind);
    sum = sum + a(i) * phi;
  });
  f = sum;
}

void gradrsp(const RealVec& x, const RealVec& a, const RealVec& g, double s, int ndv, int nfit,
             int kind) {
  const bool reciprocal = kind == kReciprocal;
  for_each_term(ndv, nfit, [&](int i, int p, int q) {
    const double c = s * a(i);
    const double xp = x(p);
    if (q == 0) {
      if (reciprocal && std::fabs(xp) >= kZeroGuard) g(p) = g(p) - c / (xp * xp);
      else g(p) = g(p) + c;
      return;
    }
    const double xq = x(q);
    if (reciprocal && std::fabs(xp * xq) >= kZeroGuard) {
      g(p) = g(p) - c / (xp * xp * xq);
      g(q) = g(q) - c / (xq * xq * xp);
    } else {
      g(p) = g(p) + c * xq;
      g(q) = g(q) + c * xp;
    }
  });
}

void unscrsp(const RealVec& sc, const RealVec& xref, const RealVec& a, int ndv, int nfit,
             int kind) {
  const bool reciprocal = kind == kReciprocal;
  for_each_term(ndv, nfit, [&](int i, int p, int q) {
    if (q == 0) {
      if (reciprocal && std::fabs(xref(p)) >= kZeroGuard) a(i) = a(i) * sc(p);
      else a(i) = a(i) / sc(p);
      return;
    }
    if (reciprocal && std::fabs(xref(p) * xref(q)) >= kZeroGuard) a(i) = a(i) * sc(p) * sc(q);
    else a(i) = a(i) / (sc(p) * sc(q));
  });
}

}  // namespace saopt::approx
