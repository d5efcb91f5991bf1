// Work-memory sizing: the embedded optimizer's work spaces and the byte count
// the host allocates.
#pragma once

#include "approx/terms.h"
#include "conmin/work_sizes.h"

namespace saopt::driver {

using approx::full_terms;
using conmin::ConminDims;
using conmin::conmin_work_sizes;
using conmin::even_up;

// Bytes of work memory for a run; error 940 ends the process when the count
// does not fit in a 32-bit signed integer.
int bytes_to_allocate(int ndv, int ncon, int nsys, int maxdes);

}  // namespace saopt::driver
