// CONMIN: minimisation of an objective of NDV variables subject to NCON
// constraints G(j) <= 0 and, optionally, bounds VLB <= X <= VUB, by the method
// of feasible directions, driven by reverse communication.
//
// Calling order
//   1. The caller stores in the control block NDV, NCON, NSIDE, NFDG, NSCAL,
//      LINOBJ, IPRINT, IOUT, the real parameters DELFUN..THETA and ITMAX,
//      ITRM, ICNDIR (zero selects the default), and IENTRY = 0. It stores the
//      initial design in X, the bounds in VLB/VUB (NSIDE != 0), the linearity
//      marks ISC(1..NCON) and, for NSCAL < 0, the factors SCAL(1..NDV).
//   2. It calls conmin() and, on return:
//        IENTRY = 0  the run has ended; X, VLB, VUB are in the caller's units
//        IREQ   = 1  store OBJ and G(1..NCON) at X and call again
//        IREQ   = 2  store DOBJ(1..NDV) at X; with NFDG = 1 also list the
//                    constraints with G(j) >= CT (and G(j) >= CTL when
//                    ISC(j) > 0) in IC(1..NAC) with their gradients in
//                    A(1..NDV, 1..NAC); call again
//   3. Between calls it changes nothing else.
//
// IENTRY on return (the re-entry point):
//   | IENTRY | IREQ | request                                               |
//   |   0    |  -   | run ended (or a linear objective without constraints  |
//   |        |      | and bounds was refused)                               |
//   |   1    |  1   | values at the initial design                          |
//   |   2    |  2   | gradients (NFDG = 1)                                  |
//   |   3    |  1   | values at a finite-difference point (IFDSTP = 1)      |
//   |   3    |  2   | objective gradient only (NFDG = 2)                    |
//   |   4    |  1   | values at a trial point of the unconstrained search   |
//   |   5    |  1   | values at a trial point of the constrained search     |
// With NFDG = 1 and constraints or bounds, only 1, 2 and 5 occur.
//
// JENTRY (private) tells which sub-step is in progress; 0 means none:
//   fdgrad  1 objective gradient awaited, 2 perturbed values awaited
//   uncsrch 1..7 (search_unconstrained.h), consrch 1..3 (search_constrained.h)
#pragma once

#include "conmin/arrays.h"
#include "conmin/state.h"

namespace saopt::conmin {

// Re-entry points (IENTRY).
inline constexpr int kEntryStart = 0;        // start a run
inline constexpr int kEntryInitial = 1;      // initial values supplied
inline constexpr int kEntryGradients = 2;    // caller's gradients supplied
inline constexpr int kEntryFdgrad = 3;       // finite-difference sub-step answered
inline constexpr int kEntryUncsrch = 4;      // unconstrained-search trial answered
inline constexpr int kEntryConsrch = 5;      // constrained-search trial answered

// Requests (IREQ).
inline constexpr int kRequestValues = 1;
inline constexpr int kRequestGradients = 2;

// An objective at or below this ends the run as unbounded.
inline constexpr double kUnboundedObjective = -1.0E+35;

// One call of the optimizer: resumes the run of `st` where IENTRY says.
void conmin(State& st, const Arrays& ar);

}  // namespace saopt::conmin
