// What the convergence test keeps from one call to the next. Initialisation
// resets it, so that a run never tests against an objective of an earlier run.
#pragma once

namespace saopt::driver {

// Marks the saved objective as not yet set.
inline constexpr double kNoSavedObjective = -1.23456;

struct ConvergenceState {
  // Objective of the design analysed before the latest one, as saved by the
  // last call that did not end the run by convergence.
  double saved_objective = kNoSavedObjective;
};

}  // namespace saopt::driver
