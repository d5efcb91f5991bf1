// Work-memory sizing: the embedded optimizer's work spaces and the byte count
// the host allocates.
#pragma once

namespace saopt::driver {

inline constexpr int even_up(int v) { return v % 2 != 0 ? v + 1 : v; }

// Terms of a full quadratic in ndv variables.
inline constexpr int full_quadratic_terms(int ndv) { return ndv + ndv * (ndv + 1) / 2 + 1; }

// The optimizer's dimension parameters for ndv variables and ncon constraints
// (a count below 1 counts as 1), and the sizes of its real and integer work
// spaces ("wk", "iwk").
struct ConminDims {
  int n1, n2, n3, n4, n5;
  int lenwk, leniwk;
};
ConminDims conmin_work_sizes(int ndv, int ncon);

// Bytes of work memory for a run; error 940 ends the process when the count
// does not fit in a 32-bit signed integer.
int bytes_to_allocate(int ndv, int ncon, int nsys, int maxdes);

}  // namespace saopt::driver
