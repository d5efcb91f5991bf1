// The final run report: why the run ended, the convergence parameters, and a
// table of every analysed design with its objective and constraint status.
#pragma once

#include "base/views.h"

namespace saopt::driver {

//   iunit    in   report unit
//   status   in   final status 1 to 5 (any other value reports converged variables)
//   ncon     in   number of constraints; the allowed violation is shown when > 0
//   ndes     in   slot of the next design; designs 1..ndes-1 are listed
//   histry   in   2 x maxdes: (objective, largest normalised constraint) per design
//   maxviol  in   largest normalised violation that is still acceptable
//   relconv  in   relative convergence tolerance
//   absconv  in   absolute convergence tolerance in use
void write_run_report(int iunit, int status, int ncon, int ndes, const RealMat& histry,
                      double maxviol, double relconv, double absconv);

}  // namespace saopt::driver
