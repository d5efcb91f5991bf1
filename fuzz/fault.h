// What the fuzz targets share: how a fault ends an input, and the guard on
// the engine's exits. The engine ends the process on a fatal error with
// _Exit, which libFuzzer would not see: each target's link wraps _Exit
// (exit_guard.cpp) so that an engine exit inside an input is a crash with a
// saved input, while libFuzzer's own exits pass through. (Run such an input
// without -close_fd_mask to read the engine's message.)
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace saopt::fuzzing {

// The target's name in its fault messages; each target defines it.
extern const char* const kTargetName;

[[noreturn]] inline void fault(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kTargetName, what.c_str());
  std::fflush(stderr);
  std::abort();
}

// True while an input runs.
inline bool in_target = false;
// Called first for an engine exit inside an input; a target whose input
// expects the exit ends the process there.
inline void (*on_engine_exit)(int status) = nullptr;

}  // namespace saopt::fuzzing

extern "C" [[noreturn]] void __real__Exit(int status);
