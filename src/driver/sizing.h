// Work-memory sizing: the embedded optimizer's work spaces and the byte count
// the host allocates.
#pragma once

#include "conmin/work_sizes.h"

namespace saopt::driver {

using conmin::ConminDims;
using conmin::conmin_work_sizes;
using conmin::even_up;

// Terms of a full quadratic in ndv variables.
inline constexpr int full_quadratic_terms(int ndv) { return ndv + ndv * (ndv + 1) / 2 + 1; }

// Bytes of work memory for a run; error 940 ends the process when the count
// does not fit in a 32-bit signed integer.
int bytes_to_allocate(int ndv, int ncon, int nsys, int maxdes);

}  // namespace saopt::driver
