// The fatal-error reporter: writes the numbered message of the catalogue and the
// closing banner to the report unit, then ends the process with a nonzero status.
#pragma once

#include <span>
#include <string_view>

namespace saopt::report {

// Exit status of a process ended by a fatal engine error (documented in saopt.h).
inline constexpr int kFatalExitStatus = 3;

[[noreturn]] void fatalerr(int ierr, std::span<const int> ivals, std::string_view rname,
                           std::string_view bname, int iunit);

// Ends the process after a report line that needs no banner (coefficient-index
// limits): flushes standard output and exits with kFatalExitStatus.
[[noreturn]] void stop_process();

}  // namespace saopt::report
