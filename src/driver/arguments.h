// Checks of the host's arguments that no later operation could survive: each
// failure ends the process with a numbered message naming the argument.
#pragma once

namespace saopt::driver {

// 941 ndv < 1, 942 ncon < 0, 943 nsys < 0, 944 maxdes < 0 (maxdes = 0 passes:
// the initialisation after it reports the empty design block).
void check_sizes(int ndv, int ncon, int nsys, int maxdes);

// 945 lenwork < 1, 948 nrst < 0, 947 a value in x, xlow, xupp, bound, target,
// xrst or rrst that is not finite (its 1-based position, column by column),
// 946 xlow(i) > xupp(i). A start design outside its bounds is allowed.
void check_initialisation(int lenwork, const double* x, const double* xlow, const double* xupp,
                          const double* bound, const double* target, const double* xrst,
                          const double* rrst, int ndv, int ncon, int nsys, int nrst);

// 949 a step before any initialisation of the instance: there are no blocks
// to find.
void check_initialised(bool initialised);

}  // namespace saopt::driver
