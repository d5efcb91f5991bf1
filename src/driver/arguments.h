// Checks of the host's arguments that no later operation could survive: each
// failure ends the process with a numbered message naming the argument.
#pragma once

#include "driver/active_run.h"

namespace saopt::driver {

// 941 ndv < 1, 942 ncon < 0, 943 nsys < 0, 944 maxdes < 0 (maxdes = 0 passes:
// the initialisation after it reports the empty design block), 958 a fit of
// min(maxdes, ncoeff) terms beyond the 1001 rows the term numbering reaches.
void check_sizes(int ndv, int ncon, int nsys, int maxdes);

// 954 maxviol, 955 relconv, 956 absconv negative or not finite; 957 initstep
// not finite (a negative initstep selects the default step).
void check_tolerances(double maxviol, double relconv, double absconv, double initstep);

// 945 lenwork < 1, 948 nrst < 0, 947 a value in x, xlow, xupp, bound, target,
// xrst or rrst that is not finite (its 1-based position, column by column),
// 946 xlow(i) > xupp(i). A start design outside its bounds is allowed.
void check_initialisation(int lenwork, const double* x, const double* xlow, const double* xupp,
                          const double* bound, const double* target, const double* xrst,
                          const double* rrst, int ndv, int ncon, int nsys, int nrst);

// Whether a step fits the instance's run: 949 no run was initialised (there
// are no blocks to find), 950 the run has ended (its blocks may be reused by
// the next initialisation), 951 ndv, 952 ncon, 953 nsys other than at
// initialisation (the blocks were laid out for those). A start-up again
// (status -1) is taken after the end too.
void check_step(const ActiveRun& run, int ndv, int ncon, int nsys, int status);

}  // namespace saopt::driver
