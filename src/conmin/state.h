// The embedded optimizer's control block and private state, kept per instance.
//
// Everything the optimizer needs between two calls lives here (or in the
// caller's arrays): two instances run two optimizations side by side.
#pragma once

#include <array>

namespace saopt::conmin {

// Parameters, function values, requests and counters exchanged with the
// caller, in the order of the record the caller fills.
struct ControlBlock {
  double DELFUN = 0.0;  // tolerance on the relative change of the objective
  double DABFUN = 0.0;  // tolerance on the absolute change of the objective
  double FDCH = 0.0;    // relative finite-difference step
  double FDCHM = 0.0;   // smallest absolute finite-difference step
  double CT = 0.0;      // thickness of nonlinear constraints (kept negative)
  double CTMIN = 0.0;   // smallest |CT|; violation threshold of nonlinear constraints
  double CTL = 0.0;     // thickness of linear constraints (kept negative)
  double CTLMIN = 0.0;  // smallest |CTL|; violation threshold of linear constraints
  double ALPHAX = 0.0;  // largest fractional change of a variable in one step
  double ABOBJ1 = 0.0;  // expected fractional change of the objective in one step
  double THETA = 0.0;   // push-off factor
  double OBJ = 0.0;     // objective at X, stored by the caller
  int NDV = 0;          // design variables
  int NCON = 0;         // constraints
  int NSIDE = 0;        // 0: no bounds; otherwise VLB and VUB bound every variable
  int IPRINT = 0;       // report level 0..5
  int NFDG = 0;         // 0: all gradients by differences; 1: all from the caller;
                        // 2: objective gradient from the caller, constraints by differences
  int NSCAL = 0;        // 0: no scaling; >0: rescale every NSCAL gradients; <0: SCAL given
  int LINOBJ = 0;       // non-zero for a linear objective
  int ITMAX = 0;        // iteration limit
  int ITRM = 0;         // consecutive iterations the convergence tests must hold
  int ICNDIR = 0;       // restart period of the conjugate directions
  int IENTRY = 0;       // re-entry point (see conmin.h)
  int NAC = 0;          // active and violated constraints whose gradients stand in A
  int IREQ = 0;         // 1: function values wanted; 2: gradients wanted
  int IFDSTP = 0;       // 1 while the values wanted belong to a finite-difference step
  int ITER = 0;         // iteration number
  int IOUT = 0;         // report unit
};

// The input values taken at the start of a run and put back at its end.
struct SavedInputs {
  double DELFUN = 0.0, DABFUN = 0.0;
  int ITRM = 0, ITMAX = 0, ICNDIR = 0;
  double CT = 0.0, CTMIN = 0.0, CTL = 0.0, CTLMIN = 0.0, THETA = 0.0, PHI = 0.0;
  double FDCH = 0.0, FDCHM = 0.0, ABOBJ1 = 0.0, ALPHAX = 0.0;
};

// Values of the finite-difference gradient between its sub-steps.
struct FdStep {
  double h = 0.0;      // step of the variable being perturbed
  double hinv = 0.0;   // 1/h
  double f0 = 0.0;     // objective at the unperturbed design
  double x0 = 0.0;     // unperturbed value of the variable
  int saved_ireq = 0;  // request code in force when the gradients were started
};

// The one-dimensional searches' own values. Entries 1..4 of the trial-point
// arrays are used (index 0 is unused so that point k is entry k).
struct SearchValues {
  double OBJST = 0.0;                // objective where the unconstrained search began
  std::array<double, 5> ATRY{};      // move parameters of the trial points
  std::array<double, 5> FTRY{};      // objective at the trial points
  double AINT = 0.0;                 // result of the last interpolation
  int NMOVE = 0;                     // bracketing moves
  std::array<double, 5> CVTRY{};     // largest constraint excess at the trial points
  std::array<int, 5> IVTRY{};        // 1 when a trial point exceeds some tolerance
  int KBEST = 0;                     // best trial point so far
  double APROP = 0.0;                // proposed move, kept for every sub-search
  double ASIDE = 0.0;                // largest move before a variable reaches a bound
  double ATOTAL = 0.0;               // total move since the search began
  double AFEAS = 0.0;                // move at which violated constraints become satisfied
  double AOBJM = 0.0;                // move at the minimum of the objective
  double ALINC = 0.0;                // move at which an inactive linear constraint becomes active
  double ANLNC = 0.0;                // move at which an inactive nonlinear constraint becomes active
  double AACTV = 0.0;                // move at which an active constraint becomes violated
  int NSUBS = 0;                     // sub-searches started
};

// Private state of one run, not seen by the caller.
struct PrivateState {
  SavedInputs saved;
  double PHI = 0.0;     // participation coefficient of violated constraints
  double CTRED = 0.0;   // reduction factor of CT
  double CTLRED = 0.0;  // reduction factor of CTL
  double CTVIO = 0.0;   // |CTMIN|
  double CTLVIO = 0.0;  // |CTLMIN|
  double OBJPRV = 0.0;  // objective at the start of the iteration
  double RELPRV = 0.0;  // last relative change of the objective
  double SLOPE = 0.0;   // derivative of the objective along S
  double ALPHA = 0.0;   // move parameter along S
  double GGPREV = 0.0;  // gradient measure carried between unconstrained directions
  FdStep fd;
  SearchValues search;
  // Index of the variable being differenced; the constrained search counts
  // the direction components it removes at bounds in the same integer.
  int K = 0;
  int NFEVAL = 0;  // function evaluations requested
  int NGEVAL = 0;  // gradient evaluations requested
  int ICONJ = 0;   // 0: next unconstrained direction is steepest descent
  int NRELC = 0;   // consecutive iterations with a small relative change
  int NABSC = 0;   // consecutive iterations with a small absolute change
  int NCGSTP = 0;  // unconstrained direction steps since the last restart
  int NINFS = 0;   // consecutive infeasible iterations
  int NSCCNT = 0;  // gradient evaluations since the last rescaling
  int NOMOVE = 0;  // 1 after an unchanged iteration with constraints active
  int NVIOL = 0;   // violated constraints among the active set
  int NLIN = 0;    // linear constraints
  int JENTRY = 0;  // re-entry code of the sub-step in progress
  int NER = 0;     // 0: the direction sub-problem converged; 1: pivot limit reached
};

struct State {
  ControlBlock cb;
  PrivateState ps;
};

}  // namespace saopt::conmin
