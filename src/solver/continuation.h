// The designs a continuation restarts the engine from: the best design and n
// neighbours that span every direction, so that the engine's first fit is a
// well-determined linear surface around the best design.
#pragma once

#include <vector>

#include "solver/problem.h"
#include "solver/store.h"

namespace saopt::solver {

// Restart designs in host units around design `best` of the store, ordered by
// decreasing scaled distance from it, the best design last (ndv + 1 designs):
// stored designs taken by increasing scaled distance, skipping repeats of the
// best design, designs farther than kReach in any variable, and designs whose
// displacement lies almost within the directions already kept; each missing
// direction filled by a new design a small step along the least covered axis.
// Only designs the solve has needed are neighbours, unless unused_too (a
// first run restarted from the host's stored designs).
std::vector<std::vector<double>> restart_designs(const Problem& p, const Store& store, int best,
                                                bool unused_too);

}  // namespace saopt::solver
