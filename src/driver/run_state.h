// Everything one engine instance keeps between calls, grouped by owner.
#pragma once

#include "approx/workspace.h"
#include "base/instance_id.h"
#include "conmin/apxopt.h"
#include "conmin/state.h"
#include "driver/active_run.h"
#include "datamgr/tables.h"
#include "driver/block_handles.h"
#include "driver/convergence_state.h"
#include "driver/driver_state.h"
#include "driver/run_parameters.h"

namespace saopt::driver {

struct RunState {
  explicit RunState(InstanceId which) : id(which) {}
  InstanceId id;
  RunParameters params;          // stored by the size query, for the next initialisation
  ActiveRun run;                 // the run initialisation started
  datamgr::Tables tables;        // the data manager's dictionary and void table
  conmin::State conmin;          // the optimizer's control block and private state
  approx::FitWorkspace fit;      // scratch of the fitting cycle
  BlockHandles handles;          // where initialisation put the run's blocks
  DriverState driver;            // the iteration driver's counters and saved values
  ConvergenceState convergence;  // the convergence test's saved objective; reset by initialisation
  conmin::ApxoptState apx;       // the approximate objective exchanged with the optimizer
};

}  // namespace saopt::driver
