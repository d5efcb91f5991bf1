// Restart from designs analysed before: they become designs 1..nrst of the
// design history, as if the engine had proposed and analysed them itself.
#pragma once

#include "driver/iterate.h"

namespace saopt::driver {

// Loads the restart designs of io (xrst, rrst, nrst) during the start-up and
// clears the host's nrst. With nrst >= ndv + 2 the surfaces are fitted to
// designs 1..nrst-1 at once and their predictions for design nrst stored.
// Error 935 when nrst >= maxdes, 939 when the designs cannot determine a fit.
void rstart(const RunBlocks& b, const Problem& p, const Settings& s, StepIo& io,
            DriverContext& ctx);

}  // namespace saopt::driver
