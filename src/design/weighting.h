// Best design so far and the weight of every design in the least-squares fit.
#pragma once

#include "base/views.h"

namespace saopt::design {

// Chooses the best of designs 1..ndes and weights them around it.
//
//   dvar    in   ndv x maxdes  design history, column j = design j
//   histry  in   2 x maxdes    per design: (objective, largest normalised constraint)
//   ndes    in                 designs considered
//   wmode   in                 weighting mode; the engine always passes 7, the only mode
//   isense  in                 1: larger objectives are better; otherwise smaller ones
//   nfit    in                 terms of the fit; ndes = nfit gives every design weight 1
//   maxviol in                 a design is acceptable when its largest constraint <= maxviol
//   weight  out  maxdes        weight(1..ndes)
//
// Returns ibest: the acceptable design with the best objective (the later one
// on ties), or when none is acceptable the least violated one (the later one
// on ties). With d(i) = sum_k |(x(k,i) - x(k,ibest)) / x(k,ibest)| (|x(k,i)|
// where x(k,ibest) = 0), m the mean of d and t = min(2m, max d), the weight
// is max(((t - d)/t)^2, 0.01) for d < t and 0.01 otherwise.
int wtdes(const RealMat& dvar, const RealMat& histry, int ndes, int ndv, int wmode, int isense,
          int nfit, double maxviol, const RealVec& weight);

}  // namespace saopt::design
