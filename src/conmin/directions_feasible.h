// Usable-feasible direction when constraints or bounds are active.
#pragma once

#include "conmin/arrays.h"
#include "conmin/state.h"

namespace saopt::conmin {

// From the gradients of the NAC active constraints in A (columns 1..NAC,
// numbers in IC) and the objective gradient DOBJ, poses the direction
// sub-problem in B and CWORK, solves it (dirlp) and builds S(1..NDV+1).
// Sets SLOPE = S.DOBJ, NVIOL (violated constraints among the active ones),
// rows NDV+1 (push-off factors) and NDV+2 (gradient lengths) of A, and NER.
// Violated constraints select the modified form, in which the objective
// enters with the participation coefficient PHI.
void feasdr(const ControlBlock& cb, const Arrays& ar, double PHI, double& SLOPE, int& NVIOL,
            int& NER);

}  // namespace saopt::conmin
