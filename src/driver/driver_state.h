// What the iteration driver keeps from one call to the next.
#pragma once

namespace saopt::driver {

struct DriverState {
  int ndes = 0;         // column of "dvar" holding the design proposed last
  int nfail = 0;        // failure points stored in "fsphere"
  int nfailrow = 0;     // failed analyses since the last successful one
  int irestart = 0;     // restart count of the run
  int nfit = 0;         // term count of the latest fit
  int ibest = 0;        // best design of the latest weighting
  double obj = 0.0;     // objective of the latest analysed design
  double cmax = 0.0;    // its largest normalised constraint value
  double objprev = 0.0; // the same of the design analysed before it
  double cmaxprev = 0.0;
  int irefit = 0;       // status of the latest fit
};

}  // namespace saopt::driver
