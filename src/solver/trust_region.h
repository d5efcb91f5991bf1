// The solver's trust region: after the first engine run, each run sees the
// variables mapped onto a box around the best design (VariableMap::
// trust_region), restarts from the stored designs inside it, and the box
// grows or shrinks with what the run found.
#pragma once

#include <vector>

#include "solver/problem.h"
#include "solver/store.h"
#include "solver/variable_map.h"

namespace saopt::solver {

// The first box's size rho (its half-width is kBoxHalfWidth·rho·s_i).
inline constexpr double kFirstRho = 0.1;
// A run that improved the best design keeps rho, or multiplies it by kGrow
// when the new best design lies on the box's edge; a run that did not divides
// it by kShrink.
inline constexpr double kGrow = 2.0;
inline constexpr double kShrink = 4.0;
// The solve ends after at least this many runs in a row that did not improve
// the best design, once rho is at most kConvergedRho. Measured on the
// benchmark at four scales and shifts: ending at three quiet runs whatever
// rho (0.1/64 from the first box) gave 2 to 13 false successes per scale,
// this rule 0 to 4 and as many solved runs or more.
inline constexpr int kQuietRuns = 3;
inline constexpr double kConvergedRho = 1e-3;
// The solve ends, tested or not, after this many quiet runs in a row.
inline constexpr int kMostQuietRuns = kQuietRuns + 3;
// The smallest trust region: below it the engine's variables would no longer
// resolve a change of the host's.
inline constexpr double kSmallestRho = 1e-13;
// relconv and absconv of the runs in a trust region.
inline constexpr double kRunTolerance = 1e-6;
// A run in a trust region adds at most this many analyses per engine variable
// and one: a run still improving at its cap goes on from its best design in
// a box of its own, restarting from the designs near it, instead of fitting
// designs strewn along its whole way (HS100 from random starts spent its 500
// analyses in runs of 80 at a cap of 10). Measured at four scales and shifts
// with kRangeShare 0.2: 6 solved 56 or 57 of 60 with one false success each
// and the fewest analyses (7700 to 8500 in all per setting, 8200 to 8900
// with 10); 5 solved as many but made a false success on the equality
// benchmark (HS71 claimed 1e-4 above its optimum); 7 and 8 solved 55 or 56,
// 10 55 at each setting, 20 (with the share 0.01) 52 to 55.
inline constexpr int kRunAnalyses = 6;

// The designs a run in `map`'s box restarts from, as store ids, the farthest
// first and `best` last: the stored designs inside the box nearest to `best`,
// at most `most` in all. Empty when they cannot determine the engine's first
// fit (too few, or not spanning every direction): the run then starts fresh
// from the best design. Only designs the solve has needed count, unless
// unused_too (a first run restarted from the host's stored designs).
std::vector<int> restart_designs(const Store& store, const VariableMap& map, int best, int most,
                                 bool unused_too);

}  // namespace saopt::solver
