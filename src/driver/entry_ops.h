// The three operations behind the entry points, for one instance.
#pragma once

#include "driver/run_state.h"

namespace saopt::driver {

// Stores the run parameters and answers the work-memory query.
void size_query(RunState& rs, double maxviol, double relconv, double absconv, double initstep,
                int maxdes, int ndv, int ncon, int nsys, int* nbytes);

// Lays the run out in the work array and starts the iteration driver.
void init_routine(RunState& rs, int* iwork, int lenwork, int isense, double* x, double* xlow,
                  double* xupp, double* bound, int* ctype, double* target, double* xrst,
                  double* rrst, int ndv, int ncon, int nsys, int* nrst);

// One optimization step.
void do_optimization(RunState& rs, int* iwork, int isense, double* x, double* xlow, double* xupp,
                     double* bound, int* ctype, double* target, int ndv, int ncon, int nsys,
                     double* resp, int* istat, int* ifailed, int iprint);

}  // namespace saopt::driver
