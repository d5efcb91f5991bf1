#include "driver/convtest.h"

#include <cmath>

namespace saopt::driver {
namespace {

// A change c of a variable is significant when |c|/r >= eps for its range r,
// or |c/x1| >= eps for its first value x1 (|c| >= eps when x1 = 0).
bool significant(double c, double r, double x1, double eps) {
  const double rel = x1 == 0.0 ? std::fabs(c) : std::fabs(c / x1);
  return std::fabs(c) / r >= eps || rel >= eps;
}

}  // namespace

int convtest(const RealMat& dvar, const RealVec& conval, double obj, double objprev, int ncon,
             int ndes, double maxviol, double relconv, double absconv, int maxdes, int ndv,
             const RealVec& xlow, const RealVec& xupp, double tol, ConvergenceState& state) {
  bool violated = false;
  for (int i = 1; i <= ncon; ++i) {
    if (conval.get(i) > maxviol) {
      violated = true;
      break;
    }
  }

  const double s = state.saved_objective;
  if (s != kNoSavedObjective && !violated) {
    // Objective: the last two changes are both small, absolutely or relatively.
    const double d1 = std::fabs(objprev - s);
    const double d2 = std::fabs(obj - objprev);
    const bool d1_small = d1 < absconv || d1 / (std::fabs(s) + 1e-6) < relconv;
    const bool d2_small = d2 < absconv || d2 / (std::fabs(objprev) + 1e-6) < relconv;
    if (d1_small && d2_small) return kStatusConverged;

    // Design variables: the last two steps of every variable are below tol.
    bool converged = true;
    for (int i = 1; i <= ndv && converged; ++i) {
      const double r = xupp.get(i) - xlow.get(i);
      const double x1 = dvar.get(i, 1);
      const double a = dvar.get(i, ndes - 1) - dvar.get(i, ndes - 2);
      const double b = dvar.get(i, ndes - 2) - dvar.get(i, ndes - 3);
      converged = !significant(a, r, x1, tol) && !significant(b, r, x1, tol);
    }
    if (converged) return kStatusVariablesConverged;
  }

  state.saved_objective = objprev;

  if (ndes >= maxdes + 1) return kStatusDesignLimit;

  // Stagnation: no variable changed by eps or more in the last ndv+1 steps.
  const double eps = tol * 0.001;
  for (int j = 1; j <= ndv; ++j) {
    const double r = xupp.get(j) - xlow.get(j);
    const double x1 = dvar.get(j, 1);
    for (int t = 1; t <= ndv + 1; ++t) {
      const double c = dvar.get(j, ndes - t) - dvar.get(j, ndes - t - 1);
      if (significant(c, r, x1, eps)) return kStatusRunning;
    }
  }
  return kStatusNoProgress;
}

}  // namespace saopt::driver
