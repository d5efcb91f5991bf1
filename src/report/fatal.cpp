#include "report/fatal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/format.h"
#include "report/output.h"

#ifndef SAOPT_SUPPORT_ADDRESS
#define SAOPT_SUPPORT_ADDRESS "saopt-support@example.org"
#endif
#ifndef SAOPT_SUPPORT_LINE
#define SAOPT_SUPPORT_LINE " or call the saopt support line."
#endif

namespace saopt::report {

std::string_view support_address() { return SAOPT_SUPPORT_ADDRESS; }
std::string_view support_line() { return SAOPT_SUPPORT_LINE; }

namespace {

constexpr int kStandardOutput = 6;

// What a message line prints besides its fixed texts.
enum class Arg { None, Bname, Rname, Ival1, Ival2, SupportAddress, SupportLine };

struct CatalogueLine {
  const char* layout;
  Arg arg = Arg::None;
};

struct CatalogueEntry {
  int ierr;
  std::array<CatalogueLine, 4> lines;
};

// Message lines by error number; a line with a null layout ends the entry.
// 8014 and 8015 have no message lines of their own.
constexpr CatalogueEntry kCatalogue[] = {
    {935,
     {{{"' ERROR #935: The restart design number must less than the maximum'"},
       {"' number of designs.'"}}}},
    {939,
     {{{"' ERROR #939: The number of design variables plus 1 designs are not orthogonal.'"},
       {"' If this is a RESTART run then provide better designs.'"},
       {"' If this is not a RESTART run please send the input data to ',A", Arg::SupportAddress},
       {"A", Arg::SupportLine}}}},
    {940,
     {{{"' ERROR #940: The work memory needed exceeds 2147483647 bytes.'"},
       {"' ndv    = ',I8", Arg::Ival1},
       {"' maxdes = ',I8", Arg::Ival2}}}},
    {941,
     {{{"' ERROR #941: The number of design variables must be at least 1.'"},
       {"' ndv     = ',I8", Arg::Ival1}}}},
    {942,
     {{{"' ERROR #942: The number of constraints must not be negative.'"},
       {"' ncon    = ',I8", Arg::Ival1}}}},
    {943,
     {{{"' ERROR #943: The number of system identification responses must not be negative.'"},
       {"' nsys    = ',I8", Arg::Ival1}}}},
    {944,
     {{{"' ERROR #944: The maximum number of designs must not be negative.'"},
       {"' maxdes  = ',I8", Arg::Ival1}}}},
    {945,
     {{{"' ERROR #945: The length of the work array must be at least 1.'"},
       {"' lenwork = ',I8", Arg::Ival1}}}},
    {946,
     {{{"' ERROR #946: A lower bound is greater than its upper bound.'"},
       {"' design variable = ',I8", Arg::Ival1}}}},
    {947,
     {{{"' ERROR #947: A value that is not a finite number was given in ',A", Arg::Bname},
       {"' index   = ',I8", Arg::Ival1}}}},
    {948,
     {{{"' ERROR #948: The number of restart designs must not be negative.'"},
       {"' nrst    = ',I8", Arg::Ival1}}}},
    {949,
     {{{"' ERROR #949: SV_do_optimization was called before SV_init_routine.'"}}}},
    {950,
     {{{"' ERROR #950: SV_do_optimization was called after the run had ended.'"},
       {"' Start a new run with SV_ask_num_bytes_to_alloc and SV_init_routine.'"}}}},
    {951,
     {{{"' ERROR #951: The number of design variables differs from SV_init_routine.'"},
       {"' ndv     = ',I8", Arg::Ival1},
       {"' initialised with ',I8", Arg::Ival2}}}},
    {952,
     {{{"' ERROR #952: The number of constraints differs from SV_init_routine.'"},
       {"' ncon    = ',I8", Arg::Ival1},
       {"' initialised with ',I8", Arg::Ival2}}}},
    {953,
     {{{"' ERROR #953: The number of system identification responses differs from "
        "SV_init_routine.'"},
       {"' nsys    = ',I8", Arg::Ival1},
       {"' initialised with ',I8", Arg::Ival2}}}},
    {954,
     {{{"' ERROR #954: The maximum allowable constraint violation must be a finite number'"},
       {"' that is not negative.'"}}}},
    {955,
     {{{"' ERROR #955: The relative convergence tolerance must be a finite number'"},
       {"' that is not negative.'"}}}},
    {956,
     {{{"' ERROR #956: The absolute convergence tolerance must be a finite number'"},
       {"' that is not negative.'"}}}},
    {957, {{{"' ERROR #957: The initial step must be a finite number.'"}}}},
    {958,
     {{{"' ERROR #958: A response surface would need more than 1001 terms.'"},
       {"' ndv    = ',I8", Arg::Ival1},
       {"' maxdes = ',I8", Arg::Ival2},
       {"' Reduce maxdes to at most 1001 or ndv to at most 43.'"}}}},
    {959,
     {{{"' ERROR #959: ',A,' could not be completed.'", Arg::Rname}, {"A", Arg::Bname}}}},
    {998, {{{"' ERROR #998: Error running the analysis program.'"}}}},
    {8003,
     {{{"' ERROR #8003: Out of storage space.'"},
       {"' lenvec = ',I8", Arg::Ival1},
       {"' Reduce the number of constraints,'"},
       {"A", Arg::SupportLine}}}},
    {8004, {{{"' ERROR #8004: Data block ',A", Arg::Bname}, {"' has zero length.'"}}}},
    {8005,
     {{{"' ERROR #8005: Data manager dictionary full.'"},
       {"' For data block: ',A", Arg::Bname},
       {"' Number of data blocks = ',I8,'.'", Arg::Ival1}}}},
    {8006,
     {{{"' ERROR #8006: Data block ',A", Arg::Bname},
       {"' not in data manager dictionary.'"}}}},
    {8007, {{{"' ERROR #8007: Data block ',A", Arg::Bname}, {"' is larger than lenvec.'"}}}},
    {8008, {{{"' ERROR #8008: CHECK detects overwriting of data block: ',A", Arg::Bname}}}},
    {8009,
     {{{"' ERROR #8009: Both nint and ndbl are nonzero for data block: ',A", Arg::Bname}}}},
    {8010, {{{"' ERROR #8010: Data block ',A", Arg::Bname}, {"' is already deleted.'"}}}},
    {8011, {{{"' ERROR #8011: DELETE detects overwriting of data block: ',A", Arg::Bname}}}},
    {8012, {{{"' ERROR #8012: Data block ',A", Arg::Bname}, {"' is already inserted.'"}}}},
    {8013,
     {{{"' ERROR #8013: Data block name: ',A", Arg::Bname},
       {"' is longer than 16 characters.'"}}}},
    {8017,
     {{{"' ERROR #8017: Current design not located within failure sphere in subroutine ',A",
        Arg::Rname}}}},
    {8018,
     {{{"' ERROR #8018: Design determined in subroutine ',A,"
        "' does not lie on failure sphere surface.'",
        Arg::Rname}}}},
    {8019,
     {{{"' ERROR #8019: Number of of archived failure points greater than MAXFAIL in "
        "subroutine ',A",
        Arg::Rname},
       {"'   nfail   = ',I8", Arg::Ival1},
       {"'   maxfail = ',I8", Arg::Ival2}}}},
    {8020,
     {{{"' ERROR #8020: In subroutine ',A", Arg::Rname},
       {"' Calculated distance to failure sphere surface is greater than original step "
        "size.'"}}}},
};

const Layout& blank_line() {
  static const Layout layout("' '");
  return layout;
}

const Layout& banner() {
  static const Layout layout("14X,'***** OPTIMIZATION STOPPED DUE TO FATAL ERROR *****'");
  return layout;
}

int ival(std::span<const int> ivals, std::size_t k) { return k < ivals.size() ? ivals[k] : 0; }

// The report of a fatal error whose message could not be formatted (no
// memory for its text): the number and the banner, composed in a fixed buffer.
[[noreturn]] void fatal_unformatted(int ierr) noexcept {
  constexpr std::string_view kHead = " \n ERROR #";
  constexpr std::string_view kTail =
      " (no memory to format the message)\n \n"
      "              ***** OPTIMIZATION STOPPED DUE TO FATAL ERROR *****\n \n";
  std::array<char, kHead.size() + 16 + kTail.size()> buf{};
  char* at = std::copy(kHead.begin(), kHead.end(), buf.data());
  at = std::to_chars(at, at + 16, ierr).ptr;
  at = std::copy(kTail.begin(), kTail.end(), at);
  output_lock().lock();
  std::fwrite(buf.data(), 1, std::size_t(at - buf.data()), stdout);
  std::fflush(stdout);
  std::_Exit(kFatalExitStatus);
}

std::string compose(int ierr, std::span<const int> ivals, std::string_view rname,
                    std::string_view bname) {
  std::string text = format(blank_line());
  for (const CatalogueEntry& entry : kCatalogue) {
    if (entry.ierr != ierr) continue;
    for (const CatalogueLine& line : entry.lines) {
      if (line.layout == nullptr) break;
      const Layout layout(line.layout);  // parsed once: the process ends below
      switch (line.arg) {
        case Arg::None: text += format(layout); break;
        case Arg::Bname: text += format(layout, {bname}); break;
        case Arg::Rname: text += format(layout, {rname}); break;
        case Arg::Ival1: text += format(layout, {ival(ivals, 0)}); break;
        case Arg::Ival2: text += format(layout, {ival(ivals, 1)}); break;
        case Arg::SupportAddress: text += format(layout, {support_address()}); break;
        case Arg::SupportLine: text += format(layout, {support_line()}); break;
      }
    }
  }
  text += format(blank_line());
  text += format(banner());
  text += format(blank_line());
  return text;
}

}  // namespace

[[noreturn]] void fatalerr(int ierr, std::span<const int> ivals, std::string_view rname,
                           std::string_view bname, int /*iunit*/) noexcept {
  // The whole report is built first and written in one piece, and the lock is
  // kept until the process has ended, so no other line comes in between.
  std::string text;
  try {
    text = compose(ierr, ivals, rname, bname);
  } catch (...) {
    fatal_unformatted(ierr);
  }
  output_lock().lock();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  std::_Exit(kFatalExitStatus);
}

[[noreturn]] void fatal_exception(std::string_view entry, bool out_of_memory) noexcept {
  const std::array<int, 2> unused{0, 0};
  fatalerr(kErrException, unused, entry,
           out_of_memory ? " Not enough memory." : " An unexpected internal error.", kStandardOutput);
}

[[noreturn]] void stop_process() {
  output_lock().lock();
  std::fflush(stdout);
  std::_Exit(kFatalExitStatus);
}

}  // namespace saopt::report
