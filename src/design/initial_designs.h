// The initial designs 2..ndv+1 of a run: design 1 with one variable moved.
#pragma once

#include "base/views.h"

namespace saopt::design {

// Step modes of initdes.
inline constexpr int kStepFromMove = 1;   // e = factor * max(dvmove(1,i)*|g|, dvmove(2,i))
inline constexpr int kStepFromRange = 4;  // e = (xupp(i) - xlow(i)) * initstep
// Any mode other than kStepFromRange takes the step from the move fractions.

// Writes column ndes of dvar (ndv x maxdes): design 1 with variable i = ndes-1
// moved by the step e from its value g. The move is upwards, downwards when
// g + e leaves [xlow(i), xupp(i)], and when the step fits on neither side e is
// first replaced by the distance to the farther bound (g - xlow(i) on a tie).
// dvmove is 2 x ndv: (relative move fraction, smallest absolute move).
void initdes(const RealVec& xlow, const RealVec& xupp, const RealMat& dvar,
             const RealMat& dvmove, double initstep, int ndes, double factor, int ndv,
             int mode);

}  // namespace saopt::design
