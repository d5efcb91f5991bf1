// One-dimensional search with constraints or bounds.
#pragma once

#include "conmin/arrays.h"
#include "conmin/state.h"

namespace saopt::conmin {

// Re-entry codes of consrch (JENTRY): the values awaited are those at
inline constexpr int kConPoint2 = 1;  // trial point 2 of the current sub-search
inline constexpr int kConPoint3 = 2;  // trial point 3
inline constexpr int kConPoint4 = 3;  // trial point 4

// Violation threshold of constraint j: CTLVIO for a linear one (ISC(j) > 0),
// CTVIO otherwise.
inline double violation_threshold(const PrivateState& ps, const Arrays& ar, int j) {
  return ar.ISC(j) > 0 ? ps.CTLVIO : ps.CTVIO;
}

// One sub-step of the constrained search along X + ALPHA*S, in sub-searches
// of up to three trial points, each limited by the bounds; components of S
// that point out of a bound at which the variable lies are removed (S(i) = 0,
// SLOPE adjusted). Starts with JENTRY = 0 (ALPHA the proposed move); returns
// with JENTRY > 0 when it needs OBJ and G at the trial design now in X; at
// the end JENTRY = 0, X, OBJ and G hold the accepted design and ALPHA the
// total move.
void consrch(ControlBlock& cb, PrivateState& ps, const Arrays& ar);

}  // namespace saopt::conmin
