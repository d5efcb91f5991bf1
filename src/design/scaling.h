// Scaling of design variables by fixed factors taken from one design.
#pragma once

#include "base/views.h"

namespace saopt::design {

// Modes of dvscale.
inline constexpr int kScaleSet = 0;     // s(i) := |x(i)|, or 1 where x(i) = 0
inline constexpr int kScaleDivide = 1;  // x(i) := x(i) / s(i)
// any other mode:                         x(i) := x(i) * s(i)
inline constexpr int kScaleMultiply = 2;

void dvscale(const RealVec& x, const RealVec& s, int ndv, int mode);

}  // namespace saopt::design
