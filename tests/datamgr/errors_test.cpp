// Every data-manager error ends the process with its message and status 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "report/fatal.h"
#include "work_array.h"

namespace saopt::datamgr::test {
namespace {

SAOPT_CHILD_CASE(dm_8003_no_region) {
  WorkArray a(100);
  a.dm("insert", "a", 40, 0);
  a.dm("insert", "b", 40, 0);
}
SAOPT_CHILD_CASE(dm_8003_no_free_space) {
  WorkArray a(100);
  a.dm("insert", "a", 80, 0);
  a.dm("insert", "b", 1, 0);
}
SAOPT_CHILD_CASE(dm_8004_insert) { WorkArray(100).dm("insert", "dvar", 0, 0); }
SAOPT_CHILD_CASE(dm_8004_reduce) {
  WorkArray a(100);
  a.dm("insert", "a", 4, 0);
  a.dm("reduce", "a", 0, 0);
}
SAOPT_CHILD_CASE(dm_8005) {
  WorkArray a(1112 * 12 + 10);
  // Appended, not concatenated: g++ 12 warns falsely about "b" + to_string.
  for (int i = 1; i <= kDictionaryCapacity; ++i)
    a.dm("insert", std::string("b").append(std::to_string(i)), 1, 0);
  a.dm("insert", "extra", 1, 0);
}
SAOPT_CHILD_CASE(dm_8006_locate) { WorkArray(100).dm("locate", "conval"); }
SAOPT_CHILD_CASE(dm_8006_delete) { WorkArray(100).dm("delete", "conval"); }
SAOPT_CHILD_CASE(dm_8006_reduce) { WorkArray(100).dm("reduce", "conval", 1, 0); }
SAOPT_CHILD_CASE(dm_8006_print) { WorkArray(100).dm("print", "conval"); }
SAOPT_CHILD_CASE(dm_8007) { WorkArray(100).dm("insert", "big", 81, 0); }
// Lengths whose word count overflows 32 bits are larger than any array.
SAOPT_CHILD_CASE(dm_8007_reals_max) { WorkArray(100).dm("insert", "big", 0, 2147483647); }
SAOPT_CHILD_CASE(dm_8007_ints_min) { WorkArray(100).dm("insert", "big", -2147483647 - 1, 0); }
SAOPT_CHILD_CASE(dm_8014_reals_max) {
  WorkArray a(100);
  a.dm("insert", "a", 0, 2);
  a.dm("reduce", "a", 0, -2147483647 - 1);
}
SAOPT_CHILD_CASE(dm_8008_block) {
  WorkArray a(100);
  a.dm("insert", "a", 2, 0);
  a.dm("insert", "b", 0, 1);
  a.set_word(3, 0);  // first word after a's data
  a.dm("check");
}
SAOPT_CHILD_CASE(dm_8008_end) {
  WorkArray a(100);
  a.dm("insert", "a", 2, 0);
  a.set_word(100, 0);
  a.dm("check");
}
SAOPT_CHILD_CASE(dm_8009_insert) { WorkArray(100).dm("insert", "a", 1, 1); }
SAOPT_CHILD_CASE(dm_8009_reduce) {
  WorkArray a(100);
  a.dm("insert", "a", 4, 0);
  a.dm("reduce", "a", 1, 1);
}
SAOPT_CHILD_CASE(dm_8010_delete) {
  WorkArray a(100);
  a.dm("insert", "a", 4, 0);
  a.dm("delete", "a");
  a.dm("delete", "a");
}
SAOPT_CHILD_CASE(dm_8010_print) {
  WorkArray a(100);
  a.dm("insert", "a", 4, 0);
  a.dm("delete", "a");
  a.dm("print", "a");
}
SAOPT_CHILD_CASE(dm_8010_reduce) {
  WorkArray a(100);
  a.dm("insert", "a", 4, 0);
  a.dm("delete", "a");
  a.dm("reduce", "a", 1, 0);
}
SAOPT_CHILD_CASE(dm_8011_block) {
  WorkArray a(100);
  a.dm("insert", "a", 2, 0);
  a.set_word(12, 1);  // last guard word of a
  a.dm("delete", "a");
}
SAOPT_CHILD_CASE(dm_8011_end) {
  WorkArray a(100);
  a.dm("insert", "a", 2, 0);
  a.set_word(91, 1);
  a.dm("delete", "a");
}
SAOPT_CHILD_CASE(dm_8012) {
  WorkArray a(100);
  a.dm("insert", "a", 2, 0);
  a.dm("insert", "a", 2, 0);
}
SAOPT_CHILD_CASE(dm_8013) { WorkArray(100).dm("locate", "abcdefghijklmnopq"); }
SAOPT_CHILD_CASE(dm_8014) {
  WorkArray a(100);
  a.dm("insert", "a", 2, 0);
  a.dm("reduce", "a", 3, 0);
}
SAOPT_CHILD_CASE(dm_8015) {
  WorkArray a(100);
  a.dm("insert", "a", 2, 0);
  a.dm("delete", "a");
  a.dm("locate", "a");
}
// Errors of the secondary instance print the same text.
SAOPT_CHILD_CASE(dm_8008_secondary) {
  WorkArray a(100, InstanceId::Secondary);
  a.dm("insert", "a", 2, 0);
  a.set_word(3, 0);
  a.dm("check");
}

TEST(DataManagerErrors, EachEndsTheProcessWithItsMessage) {
  const std::string support(report::support_line());
  const std::vector<std::string> not_found = {" ERROR #8006: Data block " + padded("conval"),
                                              " not in data manager dictionary."};
  const std::vector<std::string> deleted = {" ERROR #8010: Data block " + padded("a"),
                                            " is already deleted."};
  struct Case {
    const char* child;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"dm_8003_no_region",
       {" ERROR #8003: Out of storage space.", " lenvec =      100",
        " Reduce the number of constraints,", support}},
      {"dm_8003_no_free_space",
       {" ERROR #8003: Out of storage space.", " lenvec =      100",
        " Reduce the number of constraints,", support}},
      {"dm_8004_insert", {" ERROR #8004: Data block " + padded("dvar"), " has zero length."}},
      {"dm_8004_reduce", {" ERROR #8004: Data block " + padded("a"), " has zero length."}},
      {"dm_8005",
       {" ERROR #8005: Data manager dictionary full.", " For data block: " + padded("extra"),
        " Number of data blocks =     1111."}},
      {"dm_8006_locate", not_found},
      {"dm_8006_delete", not_found},
      {"dm_8006_reduce", not_found},
      {"dm_8006_print", not_found},
      {"dm_8007", {" ERROR #8007: Data block " + padded("big"), " is larger than lenvec."}},
      {"dm_8007_reals_max",
       {" ERROR #8007: Data block " + padded("big"), " is larger than lenvec."}},
      {"dm_8007_ints_min",
       {" ERROR #8007: Data block " + padded("big"), " is larger than lenvec."}},
      {"dm_8014_reals_max", {}},
      {"dm_8008_block", {" ERROR #8008: CHECK detects overwriting of data block: " + padded("a")}},
      {"dm_8008_end", {" ERROR #8008: CHECK detects overwriting of data block: end_of_ivec"}},
      {"dm_8008_secondary",
       {" ERROR #8008: CHECK detects overwriting of data block: " + padded("a")}},
      {"dm_8009_insert",
       {" ERROR #8009: Both nint and ndbl are nonzero for data block: " + padded("a")}},
      {"dm_8009_reduce",
       {" ERROR #8009: Both nint and ndbl are nonzero for data block: " + padded("a")}},
      {"dm_8010_delete", deleted},
      {"dm_8010_print", deleted},
      {"dm_8010_reduce", deleted},
      {"dm_8011_block",
       {" ERROR #8011: DELETE detects overwriting of data block: " + padded("a")}},
      {"dm_8011_end", {" ERROR #8011: DELETE detects overwriting of data block: end_of_ivec"}},
      {"dm_8012", {" ERROR #8012: Data block " + padded("a"), " is already inserted."}},
      {"dm_8013",
       {" ERROR #8013: Data block name: abcdefghijklmnopq", " is longer than 16 characters."}},
      {"dm_8014", {}},
      {"dm_8015", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.child);
    const auto r = saopt::testing::run_child(c.child);
    EXPECT_EQ(r.exit_status, report::kFatalExitStatus);
    EXPECT_EQ(r.out, fatal_output(c.lines));
  }
}

}  // namespace
}  // namespace saopt::datamgr::test
