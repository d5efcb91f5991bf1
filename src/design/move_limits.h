// Move limits of an approximate problem: a box around the start design,
// inside the variable bounds, whose half-widths vary from variable to
// variable and from one iteration to the next.
#pragma once

#include "base/views.h"

namespace saopt::design {

// Writes dvarla/dvarua(1..ndv) around the start design, column ndes of dvar
// (ndv x maxdes), and, when ndes > ndv + 1, shifts iactiv (2 x ndv): row 2 :=
// row 1. dvmove is 2 x ndv: (relative move fraction, smallest absolute move).
//
// The nominal half-width of variable i is w = max(|x(i)|*dvmove(1,i),
// dvmove(2,i)); the half-width is F*w, and the box is cut at xlow(i) and
// xupp(i) side by side. With h = floor(ndv/2), the factors F of one call are
// 1 + (k - h)*c for k = 0..ndv-1, each once, in the order
// k = ((ndes mod ndv) + i) mod ndv, so the pattern shifts by one variable per
// iteration.
//
// Many variables: the smallest factor 1 - h*c stays positive only while
// h*c < 1 (ndv <= 39 for c = 0.05). When 1 - h*c < 0.025 the step is replaced
// by c' = 0.975/h and F = 1 + (k - h)*c' is computed directly from k, so that
// the factors keep the same cyclic pattern inside [0.025, 1.975] and no box
// collapses or inverts. Every other case follows the running recurrence
// F := F + c, wrapped by ndv*c when F > 1.001*U, U the largest factor.
void movlim(const RealMat& dvar, const RealVec& xlow, const RealVec& xupp,
            const RealVec& dvarla, const RealVec& dvarua, const IntMat& iactiv,
            const RealMat& dvmove, int ndv, int ndes, double c);

// x(i) := min(max(x(i), xlow(i)), xupp(i)) for i = 1..ndv: the host analyses
// only designs inside the bounds.
void project_onto_bounds(const RealVec& x, const RealVec& xlow, const RealVec& xupp, int ndv);

}  // namespace saopt::design
