// Restart data taken from a journal: matching by name, duplicates, the order
// of the designs, and designs that could not start the engine's first fit.
#include <gtest/gtest.h>

#include "engine.h"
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

TEST(ToolRestart, DesignsAreMatchedByNameDeduplicatedAndTheBestGoesLast) {
  const Problem p = two_variable_problem(20);
  // Designs (a, b): (1, 1) twice, (1.5, 1), a failure, (1, 1.5) infeasible.
  const JournalContents j = journal_of({{1.0, 1.0, 5.0, 0.0, 1.0},
                                        {1.0, 1.5, 3.0, 0.0, 1.5},
                                        {2.0, 2.0, 0.0, 0.0, 0.0, false},
                                        {1.5, 1.0, 1.0, 0.0, 2.5},
                                        {1.0, 1.0, 5.0, 0.0, 1.0}});
  std::string note;
  const RestartData r = restart_from_journal(p, j, note);
  EXPECT_EQ(note, "");
  // The duplicate of (1, 1) keeps its later place, then the best feasible
  // design (1.5, 1), f = 3, moves to the end.
  ASSERT_EQ(r.count(), 3);
  EXPECT_EQ(r.x[0], (std::vector<double>{1.0, 1.5}));
  EXPECT_EQ(r.x[1], (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(r.x[2], (std::vector<double>{1.5, 1.0}));
  // Engine order: the constraint g, then the objective f.
  EXPECT_EQ(r.resp[0], (std::vector<double>{2.5, 1.0}));
  EXPECT_EQ(r.resp[1], (std::vector<double>{1.0, 5.0}));
  EXPECT_EQ(r.resp[2], (std::vector<double>{1.5, 3.0}));
  // The engine takes them: the design to analyse first is the last one.
  const Engine engine(p, Instance::Secondary, r);
  EXPECT_EQ(engine.x(), r.x.back());
}

TEST(ToolRestart, DesignsThatCannotDetermineTheFirstFitAreCutToTheInitialCount) {
  const Problem p = two_variable_problem(20);
  // Five designs in which a never changes: the engine's first fit would fail.
  std::vector<Design> d;
  for (int i = 0; i < 5; ++i) d.push_back({1.0 + 0.2 * i, 1.0, 10.0 - i, 0.0, 1.0});
  std::string note;
  const RestartData r = restart_from_journal(p, journal_of(d), note);
  EXPECT_EQ(note, "the recorded designs hardly vary a; restarting from the last 3 of them");
  ASSERT_EQ(r.count(), 3);
  EXPECT_EQ(r.x[0], (std::vector<double>{1.0, 1.4}));
  EXPECT_EQ(r.x[2], (std::vector<double>{1.0, 1.8}));
  const Engine engine(p, Instance::Secondary, r);  // would end the process if the fit failed
  EXPECT_EQ(engine.x(), r.x.back());

  // A small but real spread in a is enough.
  for (int i = 0; i < 5; ++i) d[static_cast<std::size_t>(i)].a = 1.0 + 0.01 * i;
  const RestartData kept = restart_from_journal(p, journal_of(d), note = "");
  EXPECT_EQ(note, "");
  EXPECT_EQ(kept.count(), 5);
  const Engine again(p, Instance::Secondary, kept);
  EXPECT_EQ(again.x(), kept.x.back());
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
  const std::vector<Row> rows = {
      {"variable missing", two_variable_problem(20), renamed, "the journal has no variable \"a\""},
      {"no successful analysis", two_variable_problem(20), journal_of({{1.0, 1.0, 0.0, 0.0, 0.0, false}}),
       "the journal holds no successful analysis"},
      {"design limit", two_variable_problem(6), journal_of(many),
       "the journal holds 6 usable designs; run.maxdes must be above that to restart from them"},
  };
  for (const Row& r : rows) {
    std::string note;
    try {
      (void)restart_from_journal(r.problem, r.journal, note);
      ADD_FAILURE() << r.what << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), r.message) << r.what;
    }
  }
}

}  // namespace
}  // namespace saoptrun
