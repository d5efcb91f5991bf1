// The design summary: one analysed design's number and objective, its design
// variables, its lower- and upper-bound constraints with their bounds and, in a
// system-identification run, its identification responses with their targets.
#pragma once

#include "base/views.h"

namespace saopt::report {

// Writes the summary of design `ndes` to report unit `iunit`.
//   dvar    design-variable history (ndv x maxdes); column ndes is reported
//   ctype   response kinds; -1 lists constraint i under the lower bounds, 1 under
//           the upper bounds, any other kind lists it nowhere
//   bound   ncon constraint bounds
//   resp    the design's responses: 1..ncon constraints, ncon+1 the objective,
//           ncon+1..ncon+nsys the identification responses when nsys > 0
//   target  nsys identification targets
// The heading shows resp(ncon+1), or with nsys != 0 the identification
// objective of resp(ncon+1..ncon+nsys) against target.
void dsgnrep(const RealMat& dvar, int ndes, int ndv, int ncon, const IntVec& ctype,
             const RealVec& bound, const RealVec& resp, int nsys, const RealVec& target,
             int iunit);

}  // namespace saopt::report
