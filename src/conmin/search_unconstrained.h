// One-dimensional search without constraints and bounds.
#pragma once

#include "conmin/arrays.h"
#include "conmin/state.h"

namespace saopt::conmin {

// Re-entry codes of uncsrch (JENTRY): the values awaited are those at
inline constexpr int kUncFirstMove = 1;   // ATRY2 after the first move or a retreat
inline constexpr int kUncHalved = 2;      // ATRY2 after halving
inline constexpr int kUncTwoPoint = 3;    // ATRY2 after the two-point interpolation
inline constexpr int kUncDoubled = 4;     // ATRY3 after doubling
inline constexpr int kUncCubic = 5;       // AINT after the cubic fit
inline constexpr int kUncExtended = 6;    // ATRY4 after an extension
inline constexpr int kUncFourPoint = 7;   // AINT after the four-point fit

// One sub-step of the search for a minimum of OBJ along X + ALPHA*S. Starts
// with JENTRY = 0 (ALPHA the proposed move, SLOPE the derivative along S);
// returns with JENTRY > 0 when it needs OBJ at the trial design now in X;
// returns with JENTRY = 0 at the end, with X and OBJ those of the accepted
// design and ALPHA the move taken (0 when it went back to the start).
void uncsrch(ControlBlock& cb, PrivateState& ps, const Arrays& ar);

}  // namespace saopt::conmin
