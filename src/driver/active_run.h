// What an instance knows of the run that initialisation started: where it
// stands, the sizes it was laid out for, and the run parameters it uses.
#pragma once

#include "driver/run_parameters.h"

namespace saopt::driver {

// A step fits only a run that has been initialised and has not ended.
enum class RunPhase { None, Running, Ended };

struct ActiveRun {
  RunPhase phase = RunPhase::None;
  int ndv = 0;   // the sizes of initialisation, which laid out the blocks
  int ncon = 0;
  int nsys = 0;
  // The size query's parameters as initialisation found them: a later query
  // stores those of the next run and leaves this run's layout alone.
  RunParameters initial;
  RunParameters params;  // the run's working copy: absconv is converted in place
};

}  // namespace saopt::driver
