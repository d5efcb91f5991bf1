// The designs a continuation restarts the engine from: the best design and n
// neighbours that span every direction, so that the engine's first fit is a
// well-determined linear surface around the best design.
#pragma once

#include <vector>

#include "solver/problem.h"
#include "solver/store.h"

namespace saopt::solver {

// A box around a design: half-width reach·max(|x_b,i|, 0.01·range_i) in
// variable i, cut at the bounds.
struct Region {
  double reach;
  std::vector<double> low, upp;
};
Region region_around(const Problem& p, const std::vector<double>& xb, double reach);

// Restart designs in host units around design `best` of the store, ordered by
// decreasing scaled distance from it, the best design last (ndv + 1 designs):
// stored designs within the region taken by increasing scaled distance,
// skipping those too near to determine a fit and those whose
// displacement lies almost within the directions already kept; each missing
// direction filled by a new design a small step along the least covered axis.
// Only designs the solve has needed are neighbours, unless unused_too (a
// first run restarted from the host's stored designs).
std::vector<std::vector<double>> restart_designs(const Problem& p, const Store& store, int best,
                                                const Region& region, bool unused_too);

}  // namespace saopt::solver
