// Placeholder until the catalogue lands.
#include "report/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace saopt::report {
void fatalerr(int, std::span<const int>, std::string_view, std::string_view, int) {
  std::fflush(stdout);
  std::_Exit(kFatalExitStatus);
}
void stop_process() {
  std::fflush(stdout);
  std::_Exit(kFatalExitStatus);
}
}  // namespace saopt::report
