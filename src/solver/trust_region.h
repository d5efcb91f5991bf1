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
// and one. Measured at four scales: 5 solved one or two runs more and made
// one false success more at three of them; 20 solved as many as 10 or one fewer.
inline constexpr int kRunAnalyses = 10;

// The designs a run in `map`'s box restarts from, as store ids, the farthest
// first and `best` last: the stored designs inside the box nearest to `best`,
// at most `most` in all. Empty when they cannot determine the engine's first
// fit (too few, or not spanning every direction): the run then starts fresh
// from the best design. Only designs the solve has needed count, unless
// unused_too (a first run restarted from the host's stored designs).
std::vector<int> restart_designs(const Store& store, const VariableMap& map, int best, int most,
                                 bool unused_too);

}  // namespace saopt::solver
