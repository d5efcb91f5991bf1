// The caller's arrays of the optimizer, as 1-based views (matrices column by
// column). In the engine they are carved out of the "wk" and "iwk" blocks of
// the work array; the tests give vectors of their own.
#pragma once

#include "base/views.h"

namespace saopt::conmin {

// Dimensions: N1 >= NDV+2, N2 >= NCON+2*NDV, N3 >= 1 + the largest number of
// active and violated constraints and active bounds, N4 >= max(NDV, N3),
// N5 >= 2*N3.
struct Arrays {
  RealVec X;      // N1: design variables
  RealVec VLB;    // N1: lower bounds
  RealVec VUB;    // N1: upper bounds
  RealVec G;      // N2: constraint values; NCON+1.. hold active bounds
  RealVec SCAL;   // N1: scale factors
  RealVec DOBJ;   // N1: objective gradient
  RealMat A;      // N1 x N3: gradients of the active and violated constraints
  RealVec S;      // N1: search direction; S(NDV+1) holds BETA
  RealVec GW1;    // N2: work
  RealVec GW2;    // N2: work
  RealMat B;      // N3 x N3: matrix of the direction sub-problem
  RealVec CWORK;  // N4: scaled design between calls; sub-problem right-hand side
  IntVec ISC;     // N2: 0 nonlinear, > 0 linear constraint
  IntVec IC;      // N3: numbers of the active and violated constraints
  IntVec MWORK;   // N5: constraint lists, sub-problem bookkeeping
  int N1 = 0, N2 = 0, N3 = 0, N4 = 0, N5 = 0;
};

}  // namespace saopt::conmin
