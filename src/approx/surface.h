// A fitted surface f̃(x) = Σ_i a(i)·φ_i(x) over its first nfit terms: value,
// gradient, and the change of its coefficients from scaled to unscaled
// design variables.
#pragma once

#include "base/views.h"

namespace saopt::approx {

// evalrsp: f := f̃(x).
void evalrsp(const RealVec& x, const RealVec& a, double& f, int ndv, int nfit, int kind);

// gradrsp: g(1..ndv) += s·∇f̃(x); g is not cleared first.
void gradrsp(const RealVec& x, const RealVec& a, const RealVec& g, double s, int ndv, int nfit,
             int kind);

// unscrsp: rewrites a, fitted in z_v = x_v / sc_v, for the variables x_v
// themselves. xref is the design on which the zero guard of the reciprocal
// kind is decided.
void unscrsp(const RealVec& sc, const RealVec& xref, const RealVec& a, int ndv, int nfit,
             int kind);

}  // namespace saopt::approx
