// Terms of the response surfaces. Term 1 is the constant; terms 2..ndv+1 are
// linear in u_v; the rest are second order in u_p·u_q, first the squares of
// variables 1..ndv, then the cross terms (1,2), (1,3), (2,3), (1,4), ... Kind 1
// takes u_v = x_v, kind 2 the reciprocal u_v = 1/x_v, except where the
// denominator is tiny (below kZeroGuard in magnitude): then the term takes its
// direct value.
#pragma once

#include <cmath>

#include "base/views.h"

namespace saopt::approx {

inline constexpr int kDirect = 1;
inline constexpr int kReciprocal = 2;
inline constexpr double kZeroGuard = 1e-15;

// Number of terms of a full quadratic in ndv variables.
// For sizes the byte count admits (ndv <= 46340, checked before any use).
inline constexpr int full_terms(int ndv) { return 1 + ndv + ndv * (ndv + 1) / 2; }

// Value of the linear term on a variable whose value is x.
inline double linear_term(double x, int kind) {
  if (kind == kReciprocal && !(std::fabs(x) < kZeroGuard)) return 1.0 / x;
  return x;
}

// Value of the second-order term on two variables whose values are xp, xq.
inline double second_term(double xp, double xq, int kind) {
  const double prod = xp * xq;
  if (kind == kReciprocal && !(std::fabs(prod) < kZeroGuard)) return 1.0 / prod;
  return prod;
}

// Calls f(i, p, q) for the terms i = 2..nfit in order: q == 0 for the linear
// term on variable p, q == p for a square, p < q for a cross term. The walk
// yields the same pairs as index2 without counting through rows.
template <class F>
inline void for_each_term(int ndv, int nfit, F&& f) {
  int i = 2;
  for (int v = 1; v <= ndv && i <= nfit; ++v, ++i) f(i, v, 0);
  for (int v = 1; v <= ndv && i <= nfit; ++v, ++i) f(i, v, v);
  for (int q = 2; q <= ndv && i <= nfit; ++q)
    for (int p = 1; p < q && i <= nfit; ++p, ++i) f(i, p, q);
}

// phi(1..nfit) := the values of terms 1..nfit at design x.
void term_values(const RealVec& x, int ndv, int nfit, int kind, double* phi);

}  // namespace saopt::approx
