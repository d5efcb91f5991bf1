// Scratch of the fitting cycle, sized once per run so that a step allocates nothing.
#pragma once

namespace saopt::approx {

struct FitWorkspace {
  // Filled in with the fitting cycle.
};

}  // namespace saopt::approx
