// The fatal-error reporter: writes the numbered message of the catalogue and the
// closing banner to the report unit, then ends the process with a nonzero status.
#pragma once

#include <span>
#include <string_view>

namespace saopt::report {

// Exit status of a process ended by a fatal engine error (documented in saopt.h).
inline constexpr int kFatalExitStatus = 3;

// Writes, as one block of lines: a blank line, the message lines of `ierr`
// (none for a number without a catalogue entry), a blank line, the banner
// "***** OPTIMIZATION STOPPED DUE TO FATAL ERROR *****" indented by 14 blanks,
// and a blank line; then ends the process with kFatalExitStatus. Every unit
// number is standard output, so there is no unit to close.
//
//   ierr   error number: 935, 939, 940-959, 998 (run control), 8003-8015 (data
//          manager), 8017-8020 (failure spheres)
//   ivals  values printed by some messages; only ivals[0] and ivals[1] are read,
//          and only by the messages that print them (940-948, 951-953, 958,
//          8003, 8005, 8019)
//   rname  routine that raised the error (failure-sphere messages; the entry
//          point in 959)
//   bname  data-block name, printed in the length passed (data-manager
//          messages; the reason line in 959)
//   iunit  report unit (the engine passes 6)
// When even the message cannot be formatted (no memory for its text), the
// report is the number and the banner, composed without allocating: fatalerr
// never throws.
[[noreturn]] void fatalerr(int ierr, std::span<const int> ivals, std::string_view rname,
                           std::string_view bname, int iunit) noexcept;

// Error 959: an exception reached the entry point `entry` (memory the engine
// could not get, or an internal fault), which ends the process instead of
// letting it cross into the host. Never throws.
inline constexpr int kErrException = 959;
[[noreturn]] void fatal_exception(std::string_view entry, bool out_of_memory) noexcept;

// Ends the process after a report line that needs no banner (coefficient-index
// limits): flushes standard output and exits with kFatalExitStatus.
[[noreturn]] void stop_process();

// The support contacts that complete messages 939 and 8003, fixed at build time:
// the address for the input data of a failed run, and a whole line of the form
// " or call <contact>.".
std::string_view support_address();
std::string_view support_line();

}  // namespace saopt::report
