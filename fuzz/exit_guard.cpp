#include <string>

#include "fault.h"

extern "C" [[noreturn]] void __wrap__Exit(int status) {
  using namespace saopt::fuzzing;
  if (!in_target) __real__Exit(status);
  if (on_engine_exit != nullptr) on_engine_exit(status);
  in_target = false;
  std::fflush(stdout);
  fault("the engine ended the process with status " + std::to_string(status));
}
