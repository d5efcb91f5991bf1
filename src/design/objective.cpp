#include "design/objective.h"

#include <cmath>

namespace saopt::design {

double cnorm(double b, double r, int kind, double r1) {
  double excess;  // signed amount by which r lies beyond the bound
  if (kind == kLowerBound) {
    excess = b - r;
  } else if (kind == kUpperBound) {
    excess = r - b;
  } else {
    return r;
  }
  const double unit = constraint_unit(b, r1);
  if (b != 0.0) return excess / unit;
  // b = 0: -r or r; -r, unlike 0 - r, keeps the sign of a zero response.
  return (kind == kLowerBound ? -r : r) / unit;
}

double sysobj(const RealVec& y, const RealVec& t, int n) {
  double f = 0.0;
  for (int i = 1; i <= n; ++i) f = f + base::misfit_term(y.get(i), t(i));
  return f;
}

double objective(const RealVec& resp, const RealVec& target, int ncon, int nsys) {
  return nsys == 0 ? resp.get(ncon + 1) : sysobj(resp.sub(ncon + 1, nsys), target, nsys);
}

ObjCon objcon(const RealVec& bound, const RealVec& resp, const IntVec& ctype,
              const RealVec& target, int ncon, int nsys, const RealMat& value,
              const RealVec& conval) {
  ObjCon out{};
  out.obj = objective(resp, target, ncon, nsys);
  if (ncon <= 0) {
    out.cmax = 0.0;
    return out;
  }
  out.cmax = -1e30;
  for (int i = 1; i <= ncon; ++i) {
    const double g = cnorm(bound(i), resp(i), ctype(i), value(1, i));
    conval(i) = g;
    if (g > out.cmax) out.cmax = g;
  }
  return out;
}

}  // namespace saopt::design
