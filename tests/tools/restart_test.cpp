// Designs taken from a journal for a restart: matching by name, duplicates,
// failures, and journals that cannot serve the problem.
#include <gtest/gtest.h>

#include "run.h"

namespace saoptrun {
namespace {

// Two variables a, b in [0, 3]; g = upper bound 2; objective f.
Problem two_variable_problem(int maxdes) {
  return parse_problem("[run]\nmaxdes = " + std::to_string(maxdes) +
                           "\n[[variable]]\nname = \"a\"\ninitial = 1\nlower = 0\nupper = 3\n"
                           "[[variable]]\nname = \"b\"\ninitial = 1\nlower = 0\nupper = 3\n"
                           "[[response]]\nname = \"g\"\nkind = \"upper\"\nbound = 2.0\n"
                           "[[response]]\nname = \"f\"\nkind = \"objective\"\n"
                           "[analysis]\ncommand = [\"/bin/sh\"]\n",
                       "/tmp/restart.toml");
}

struct Design {
  double b, a;         // the journal's variable order: b, a
  double f, extra, g;  // its response order: f, extra, g
  bool ok = true;
};

// A journal written by a problem that listed its variables and responses in
// another order and had one more response.
JournalContents journal_of(const std::vector<Design>& designs) {
  JournalContents j;
  j.header = Json::parse(R"({"type":"header","tool":"saopt-run","settings":{
      "variables":[{"name":"b"},{"name":"a"}],
      "responses":[{"name":"f"},{"name":"extra"},{"name":"g"}]}})");
  int eval = 0;
  for (const Design& d : designs) {
    JournalEntry e;
    e.eval = ++eval;
    e.x = {d.b, d.a};
    e.has_result = true;
    e.ok = d.ok;
    if (d.ok) e.values = {d.f, d.extra, d.g};
    j.entries[e.eval] = e;
  }
  return j;
}

TEST(ToolRestart, DesignsAreMatchedByNameAndDeduplicated) {
  const Problem p = two_variable_problem(20);
  // Designs (a, b): (1, 1) twice, (1.5, 1), a failure, (1, 1.5) infeasible.
  const JournalContents j = journal_of({{1.0, 1.0, 5.0, 0.0, 1.0},
                                        {1.0, 1.5, 3.0, 0.0, 1.5},
                                        {2.0, 2.0, 0.0, 0.0, 0.0, false},
                                        {1.5, 1.0, 1.0, 0.0, 2.5},
                                        {1.0, 1.0, 6.0, 0.0, 1.0}});
  const LoadedDesigns r = restart_from_journal(p, j);
  // The failure is left out; the duplicate of (1, 1) keeps its later place
  // and its later responses.
  ASSERT_EQ(r.count(), 3);
  EXPECT_EQ(r.x[0], (std::vector<double>{1.5, 1.0}));
  EXPECT_EQ(r.x[1], (std::vector<double>{1.0, 1.5}));
  EXPECT_EQ(r.x[2], (std::vector<double>{1.0, 1.0}));
  // The problem's response order: g, then f.
  EXPECT_EQ(r.values[0], (std::vector<double>{1.5, 3.0}));
  EXPECT_EQ(r.values[1], (std::vector<double>{2.5, 1.0}));
  EXPECT_EQ(r.values[2], (std::vector<double>{1.0, 6.0}));
  // As the solver takes them: constraints first.
  EXPECT_EQ(solver_order(p, r.values[0]), (std::vector<double>{1.5, 3.0}));
}

TEST(ToolRestart, JournalsThatCannotStartTheRunAreRefused) {
  struct Row {
    const char* what;
    Problem problem;
    JournalContents journal;
    std::string message;
  };
  JournalContents renamed = journal_of({{1.0, 1.0, 5.0, 0.0, 1.0}});
  renamed.header["settings"]["variables"][1]["name"] = "c";
  std::vector<Design> many;
  for (int i = 0; i < 6; ++i) many.push_back({1.0 + 0.1 * i, 1.0 + 0.2 * i, 1.0, 0.0, 1.0});
  Problem budget_problem = two_variable_problem(20);
  budget_problem.max_analyses = 6;
  const std::vector<Row> rows = {
      {"variable missing", two_variable_problem(20), renamed, "the journal has no variable \"a\""},
      {"no successful analysis", two_variable_problem(20), journal_of({{1.0, 1.0, 0.0, 0.0, 0.0, false}}),
       "the journal holds no successful analysis"},
      {"analysis budget", budget_problem, journal_of(many),
       "the journal holds 6 usable designs; they count against run.max_analyses, which must be above that"},
  };
  for (const Row& r : rows) {
    try {
      (void)restart_from_journal(r.problem, r.journal);
      ADD_FAILURE() << r.what << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), r.message) << r.what;
    }
  }
}

}  // namespace
}  // namespace saoptrun
