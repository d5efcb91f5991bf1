// Two reals side by side, worked on lane by lane with the same IEEE operations
// as scalar code (no fused multiply-add, no reassociation), so results are the
// bits the scalar loops would give. Loads and stores copy through memcpy and
// need no alignment.
#pragma once

#include <cstring>

namespace saopt::approx {

typedef double Lanes2 __attribute__((vector_size(2 * sizeof(double))));

inline Lanes2 load2(const double* p) {
  Lanes2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store2(double* p, Lanes2 v) { std::memcpy(p, &v, sizeof v); }
inline Lanes2 splat2(double x) { return Lanes2{x, x}; }

}  // namespace saopt::approx
