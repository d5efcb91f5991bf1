// Child processes for tests of paths that end the process (fatal errors).
//
//   SAOPT_CHILD_CASE(fatal_8006) { ... code that ends the process ... }
//   auto r = saopt::testing::run_child("fatal_8006");
//   EXPECT_EQ(r.exit_status, 3); EXPECT_EQ(r.out, "...");
//
// The case runs in a fresh copy of the test executable; its standard output is
// collected whole. A case that returns exits with status 0.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace saopt::testing {

struct ChildResult {
  int exit_status;  // exit status of the child; -1 when it did not exit normally
  std::string out;  // everything it wrote to standard output
};

// `argument` (no blanks or quotes) reaches the case through child_argument(),
// so that one case can serve a whole table.
ChildResult run_child(std::string_view case_name, std::string_view argument = {});
std::string_view child_argument();

// What fn writes to standard output, in this process.
std::string capture_stdout(const std::function<void()>& fn);

int register_child_case(const char* name, void (*body)());

}  // namespace saopt::testing

#define SAOPT_CHILD_CASE(name)                                                     \
  static void saopt_child_case_##name();                                            \
  [[maybe_unused]] static const int saopt_child_reg_##name =                       \
      ::saopt::testing::register_child_case(#name, &saopt_child_case_##name);       \
  static void saopt_child_case_##name()
