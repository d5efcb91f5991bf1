// The embedded optimizer's control block and private state, kept per instance.
#pragma once

namespace saopt::conmin {

struct State {
  // Filled in with the optimizer.
};

}  // namespace saopt::conmin
