// Everything one engine instance keeps between calls, grouped by owner.
#pragma once

#include "approx/workspace.h"
#include "base/instance_id.h"
#include "conmin/state.h"
#include "datamgr/tables.h"
#include "driver/run_parameters.h"

namespace saopt::driver {

struct RunState {
  explicit RunState(InstanceId which) : id(which) {}
  InstanceId id;
  RunParameters params;          // stored by the size query
  datamgr::Tables tables;        // the data manager's dictionary and void table
  conmin::State conmin;          // the optimizer's control block and private state
  approx::FitWorkspace fit;      // scratch of the fitting cycle
  // Block handles, driver state and the convergence test's saved objective
  // join here with the driver.
};

}  // namespace saopt::driver
