// The optimizer's dimension parameters and work-space sizes for a problem
// of ndv variables and ncon constraints plus the two bounds of every variable.
#pragma once

#include "base/engine_rules.h"

namespace saopt::conmin {

using base::even_up;
using ConminDims = base::ConminDimsOf<int>;

// A constraint count below 1 counts as 1.
inline ConminDims conmin_work_sizes(int ndv, int ncon) { return base::conmin_dims(ndv, ncon); }

}  // namespace saopt::conmin
