#include "report/fatal.h"

#include <array>
#include <string>
#include <vector>

#include "child.h"

namespace saopt::report {
namespace {

struct FatalCase {
  int ierr;
  std::array<int, 2> ivals;
  std::string_view rname;
  std::string_view bname;
  std::vector<std::string> message;  // the lines between the first two blank lines
};

const std::string kAddress(support_address());
const std::string kLine(support_line());

const std::vector<FatalCase>& cases() {
  static const std::vector<FatalCase> table = {
      {935, {0, 0}, "rstart", "dvar            ",
       {" ERROR #935: The restart design number must less than the maximum",
        " number of designs."}},
      {939, {0, 0}, "rstart", "dvar            ",
       {" ERROR #939: The number of design variables plus 1 designs are not orthogonal.",
        " If this is a RESTART run then provide better designs.",
        " If this is not a RESTART run please send the input data to " + kAddress, kLine}},
      {940, {12, 99999}, "askmem", " ",
       {" ERROR #940: The work memory needed exceeds 2147483647 bytes.", " ndv    =       12",
        " maxdes =    99999"}},
      {998, {0, 0}, "iterate", " ", {" ERROR #998: Error running the analysis program."}},
      {8003, {4096, 0}, "datams", "conval          ",
       {" ERROR #8003: Out of storage space.", " lenvec =     4096",
        " Reduce the number of constraints,", kLine}},
      {8003, {123456789, 0}, "datams", "conval          ",
       {" ERROR #8003: Out of storage space.", " lenvec = ********",
        " Reduce the number of constraints,", kLine}},
      {8004, {0, 0}, "datams", "dvar            ",
       {" ERROR #8004: Data block dvar            ", " has zero length."}},
      {8005, {-7, 0}, "datams", "fsphere",
       {" ERROR #8005: Data manager dictionary full.", " For data block: fsphere",
        " Number of data blocks =       -7."}},
      {8006, {0, 0}, "datams", "conval          ",
       {" ERROR #8006: Data block conval          ", " not in data manager dictionary."}},
      {8007, {0, 0}, "datams", "value",
       {" ERROR #8007: Data block value", " is larger than lenvec."}},
      {8008, {0, 0}, "datams", "histry          ",
       {" ERROR #8008: CHECK detects overwriting of data block: histry          "}},
      {8009, {0, 0}, "datams", "coeff",
       {" ERROR #8009: Both nint and ndbl are nonzero for data block: coeff"}},
      {8010, {0, 0}, "datams", "wt", {" ERROR #8010: Data block wt", " is already deleted."}},
      {8011, {0, 0}, "datams", "wt",
       {" ERROR #8011: DELETE detects overwriting of data block: wt"}},
      {8012, {0, 0}, "datams", "dvar", {" ERROR #8012: Data block dvar", " is already inserted."}},
      {8013, {0, 0}, "datams", "a_name_of_twenty_chr",
       {" ERROR #8013: Data block name: a_name_of_twenty_chr",
        " is longer than 16 characters."}},
      {8014, {5, 6}, "datams", "dvar", {}},
      {8015, {5, 6}, "datams", "dvar", {}},
      {8017, {0, 0}, "surfpoint", " ",
       {" ERROR #8017: Current design not located within failure sphere in subroutine surfpoint"}},
      {8018, {0, 0}, "surfpoint", " ",
       {" ERROR #8018: Design determined in subroutine surfpoint does not lie on failure sphere "
        "surface."}},
      {8019, {21, 20}, "fsphcen", " ",
       {" ERROR #8019: Number of of archived failure points greater than MAXFAIL in subroutine "
        "fsphcen",
        "   nfail   =       21", "   maxfail =       20"}},
      {8020, {0, 0}, "surfpoint", " ",
       {" ERROR #8020: In subroutine surfpoint",
        " Calculated distance to failure sphere surface is greater than original step size."}},
      {959, {0, 0}, "SV_do_optimization_sub", " Not enough memory.",
       {" ERROR #959: SV_do_optimization_sub could not be completed.", " Not enough memory."}},
      {1234, {0, 0}, "x", "y", {}},  // no catalogue entry
  };
  return table;
}

void raise_case(std::size_t k) {
  const FatalCase& c = cases()[k];
  fatalerr(c.ierr, c.ivals, c.rname, c.bname, 6);
}

#define SAOPT_FATAL_CASE(k) \
  SAOPT_CHILD_CASE(fatal_##k) { raise_case(k); }
SAOPT_FATAL_CASE(0)
SAOPT_FATAL_CASE(1)
SAOPT_FATAL_CASE(2)
SAOPT_FATAL_CASE(3)
SAOPT_FATAL_CASE(4)
SAOPT_FATAL_CASE(5)
SAOPT_FATAL_CASE(6)
SAOPT_FATAL_CASE(7)
SAOPT_FATAL_CASE(8)
SAOPT_FATAL_CASE(9)
SAOPT_FATAL_CASE(10)
SAOPT_FATAL_CASE(11)
SAOPT_FATAL_CASE(12)
SAOPT_FATAL_CASE(13)
SAOPT_FATAL_CASE(14)
SAOPT_FATAL_CASE(15)
SAOPT_FATAL_CASE(16)
SAOPT_FATAL_CASE(17)
SAOPT_FATAL_CASE(18)
SAOPT_FATAL_CASE(19)
SAOPT_FATAL_CASE(20)
SAOPT_FATAL_CASE(21)
SAOPT_FATAL_CASE(22)
SAOPT_FATAL_CASE(23)
constexpr std::size_t kRegisteredCases = 24;

SAOPT_CHILD_CASE(fatal_after_pending_output) {
  std::fputs("pending line\n", stdout);  // buffered, not yet flushed
  fatalerr(998, std::array<int, 2>{0, 0}, " ", " ", 6);
}

SAOPT_CHILD_CASE(stop_after_pending_output) {
  std::fputs(" Error in index1\n", stdout);
  stop_process();
}

// What the child wrote, with Windows' text-mode line ends read back as '\n'.
saopt::testing::ChildResult run_child(const std::string& name) {
  auto r = saopt::testing::run_child(name);
#ifdef _WIN32
  std::string out;
  for (std::size_t i = 0; i < r.out.size(); ++i)
    if (!(r.out[i] == '\r' && i + 1 < r.out.size() && r.out[i + 1] == '\n')) out += r.out[i];
  r.out = out;
#endif
  return r;
}

const std::string kBanner =
    "              ***** OPTIMIZATION STOPPED DUE TO FATAL ERROR *****\n";

TEST(Fatal, EveryCatalogueEntryWritesItsLinesAndEndsTheProcess) {
  ASSERT_EQ(cases().size(), kRegisteredCases);
  for (std::size_t k = 0; k < cases().size(); ++k) {
    const FatalCase& c = cases()[k];
    std::string expected = " \n";
    for (const std::string& line : c.message) expected += line + "\n";
    expected += " \n" + kBanner + " \n";
    const auto r = run_child("fatal_" + std::to_string(k));
    EXPECT_EQ(r.exit_status, kFatalExitStatus) << c.ierr;
    EXPECT_EQ(r.out, expected) << c.ierr;
  }
}

TEST(Fatal, SupportLineHasItsForm) {
  EXPECT_EQ(kLine.rfind(" or call ", 0), 0u) << kLine;
  EXPECT_EQ(kLine.back(), '.');
  EXPECT_FALSE(kAddress.empty());
}

TEST(Fatal, OutputWrittenBeforeTheStopIsKept) {
  auto r = run_child("fatal_after_pending_output");
  EXPECT_EQ(r.exit_status, kFatalExitStatus);
  EXPECT_EQ(r.out, "pending line\n \n ERROR #998: Error running the analysis program.\n \n" +
                       kBanner + " \n");
  r = run_child("stop_after_pending_output");
  EXPECT_EQ(r.exit_status, kFatalExitStatus);
  EXPECT_EQ(r.out, " Error in index1\n");
}

}  // namespace
}  // namespace saopt::report
