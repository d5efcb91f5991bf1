// The process's claim on the engine's two instances: a solve holds one from
// its first ask to its end, so that two solves never share one.
#pragma once

namespace saopt::solver {

// Claims instance `wanted` (0 or 1), or the first free one when it is -1,
// waiting up to `wait_seconds` (< 0: as long as it takes) for it to become
// free. Returns the instance, or -1 when none became free.
int claim_instance(int wanted, double wait_seconds);
void release_instance(int instance);

}  // namespace saopt::solver
