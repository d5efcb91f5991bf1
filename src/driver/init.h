// Run initialisation and the layout of a run's blocks in the work array.
// init_routine and do_optimization are declared in driver/entry_ops.h.
#pragma once

#include "base/views.h"
#include "datamgr/tables.h"
#include "driver/block_handles.h"
#include "driver/iterate.h"

namespace saopt::driver {

// Sizes of a run, from the problem sizes and the stored design limit.
struct RunSizes {
  int ndv, ncon, nsys, maxdes;
  int nresp;    // ncon + nsys + 1
  int ncon1;    // max(ncon, 1)
  int ncoeff;   // terms of a full quadratic
  int lenwk;    // the optimizer's real work space
  int leniwk;   // the optimizer's integer work space
  int maxfail;  // failure-sphere capacity, ndv^2 + 10
};
RunSizes run_sizes(int ndv, int ncon, int nsys, int maxdes);

// Views of the 18 blocks; block h begins at word start(h) of iwork.
RunBlocks run_blocks(const datamgr::Tables& t, const BlockHandles& hd, Word* iwork,
                     const RunSizes& z);

}  // namespace saopt::driver
