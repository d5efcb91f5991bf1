// Search direction when no constraint is active.
#pragma once

#include "base/views.h"

namespace saopt::conmin {

// Steepest descent, or the Fletcher-Reeves conjugate direction when ICONJ = 1
// and GGPREV >= 1.0E-20. Sets S(1..NDV), SLOPE = S.DOBJ, ICONJ and GGPREV; S
// is normalized so that its largest component has magnitude 1.
void uncdir(int NDV, int& ICONJ, double& SLOPE, double& GGPREV, RealVec DOBJ, RealVec S);

}  // namespace saopt::conmin
