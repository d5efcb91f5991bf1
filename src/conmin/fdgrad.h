// Gradients by finite differences, one perturbed design per request.
#pragma once

#include "conmin/arrays.h"
#include "conmin/state.h"

namespace saopt::conmin {

// Re-entry codes of fdgrad (JENTRY).
inline constexpr int kFdStart = 0;          // start (or finished)
inline constexpr int kFdObjGradient = 1;    // the caller supplied DOBJ (NFDG = 2)
inline constexpr int kFdPerturbed = 2;      // the caller evaluated a perturbed design

// One sub-step of the difference gradients of the objective (NFDG = 0) and
// of the active constraints. Returns with JENTRY > 0 when it needs the
// caller: JENTRY = 1 asks for the objective gradient (IREQ = 2), JENTRY = 2
// for the values at the perturbed design now in X (IREQ = 1, IFDSTP = 1).
// Returns with JENTRY = 0 when the gradients are complete: DOBJ, A(1..NDV,
// 1..NAC), IC(1..NAC); OBJ and G are then those of the unperturbed design.
// Stops listing as soon as NAC reaches N3 (the caller ends the run).
// k is the index of the variable being perturbed.
void fdgrad(ControlBlock& cb, const Arrays& ar, int& JENTRY, int& NFEVAL, FdStep& fd, int& k);

}  // namespace saopt::conmin
