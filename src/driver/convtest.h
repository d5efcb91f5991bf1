// Convergence tests of the approximation phase: objective convergence, design
// variables converged, design limit, and stagnation of the design variables.
#pragma once

#include "base/views.h"
#include "driver/convergence_state.h"

namespace saopt::driver {

// Final statuses of a run (0 while it goes on).
inline constexpr int kStatusRunning = 0;
inline constexpr int kStatusConverged = 1;          // objective converged
inline constexpr int kStatusNoProgress = 2;         // design variables stagnate
inline constexpr int kStatusDesignLimit = 3;        // maxdes designs analysed
inline constexpr int kStatusVariablesConverged = 4; // design variables converged
inline constexpr int kStatusTooManyFailures = 5;    // maxfail analyses in a row failed

// Tests whether the run has ended after the analysis of design ndes-1.
//
//   dvar     in   ndv x maxdes  design history; column j is design j (1..ndes-1 read)
//   conval   in   ncon          normalised constraint values of design ndes-1
//   obj      in                 objective of design ndes-1
//   objprev  in                 objective of the design analysed before it
//   ncon     in                 number of constraints
//   ndes     in                 slot of the next design; requires ndes > ndv + 2
//   maxviol  in                 largest normalised violation counted as satisfied
//   relconv  in                 relative tolerance on objective changes
//   absconv  in                 absolute tolerance on objective changes
//   maxdes   in                 design limit
//   ndv      in                 number of design variables
//   xlow     in   ndv           lower bounds of the variables
//   xupp     in   ndv           upper bounds of the variables
//   tol      in                 tolerance on relative design-variable changes
//   state    in/out             saved objective S
//
// Returns kStatusRunning or one of the final statuses 1 to 4. S becomes objprev
// unless the status is 1 or 4.
int convtest(const RealMat& dvar, const RealVec& conval, double obj, double objprev, int ncon,
             int ndes, double maxviol, double relconv, double absconv, int maxdes, int ndv,
             const RealVec& xlow, const RealVec& xupp, double tol, ConvergenceState& state);

}  // namespace saopt::driver
