// The approximate problem of one step: minimise (or maximise) the approximate
// objective subject to the approximate normalised constraints inside the move
// limits, solved by the embedded optimizer whose every request is answered
// from the response surfaces.
#pragma once

#include <cstddef>
#include <vector>

#include "base/views.h"
#include "conmin/state.h"

namespace saopt::conmin {

// What the approximate problem keeps between steps: the approximate objective
// exchanged with the optimizer.
struct ApxoptState {
  double objapx = 0.0;
  // The start design of the current step, kept in case the optimizer ends on
  // a design that is not a number; sized at initialisation.
  std::vector<double> start;
  void size_for(int ndv) { start = std::vector<double>(std::size_t(ndv), 0.0); }
};

// The blocks of the run that the approximate problem reads and writes.
struct ApxBlocks {
  RealMat dvar;     // ndv x maxdes; column ndes is the design being optimised
  RealVec dvarla;   // ndv: lower move limits (the optimizer's VLB)
  RealVec dvarua;   // ndv: upper move limits (the optimizer's VUB)
  RealVec conval;   // N2: the optimizer's constraint vector G
  RealArr3 coeff;   // ncoeff x nresp x 2: surface coefficients
  IntVec iapprx;    // nresp: kind of surface in use per response
  RealMat rspapp;   // nresp x 2: predictions of both kinds at the proposed design
  RealMat value;    // maxdes x nresp: responses of the analysed designs
  RealVec wk;       // lenwk: the optimizer's real work space
  IntVec iwk;       // leniwk: the optimizer's integer work space
  IntMat iactiv;    // 2 x ndv: row 1 receives the move-limit activity
  RealMat fsphere;  // (ndv+1) x maxfail: failure spheres
};

// The problem as the host describes it, and the run's tolerances.
struct ApxProblem {
  int ndv, ncon, nsys, nresp, maxdes;
  RealVec bound, target, xlow, xupp;
  IntVec ctype;
  int isense;
  double maxviol, relconv, absconv;  // absconv already absolute
  int iunit;
};

// Proposes design ndes (written into column ndes of dvar, and copied into
// column ndes + 1 when that is within maxdes). Returns the run status: 0, or 2
// when the approximate optimum is the start design even without scaling, or
// when surfaces that overflowed led the optimizer to a design that is not a
// number (the start design is then kept).
int apxopt(State& optimizer, ApxoptState& state, const ApxBlocks& blocks,
           const ApxProblem& problem, int ndes, int nfit, double obj, int nfail);

}  // namespace saopt::conmin
