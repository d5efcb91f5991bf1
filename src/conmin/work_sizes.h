// The optimizer's dimension parameters and work-space sizes for a problem
// of ndv variables and ncon constraints plus the two bounds of every variable.
#pragma once

#include <algorithm>

namespace saopt::conmin {

inline constexpr int even_up(int v) { return v % 2 != 0 ? v + 1 : v; }

struct ConminDims {
  int n1, n2, n3, n4, n5;
  int lenwk;   // reals of the real work space "wk"
  int leniwk;  // integers of the integer work space "iwk"
};

// A constraint count below 1 counts as 1.
inline ConminDims conmin_work_sizes(int ndv, int ncon) {
  ConminDims d{};
  const int ncon1 = std::max(ncon, 1);
  d.n1 = ndv + 2;
  d.n2 = ncon1 + 2 * ndv;
  d.n3 = d.n2 + 1;
  d.n4 = std::max(d.n3, ndv);
  d.n5 = 2 * d.n4;
  d.lenwk = d.n1 + 2 * ndv + d.n1 * d.n3 + 2 * d.n2 + d.n3 * d.n3 + d.n4;
  d.leniwk = 2 * even_up(d.n2) + even_up(d.n5);
  return d;
}

}  // namespace saopt::conmin
