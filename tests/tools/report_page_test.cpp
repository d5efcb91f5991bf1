// The report page and the history of journals of every kind: with the
// solver's verdicts, from before they were kept, unfinished, stopped at the
// first design, and holding text that must not become markup.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "history.h"
#include "journal.h"
#include "report_page.h"

namespace saoptrun {
namespace {
namespace fs = std::filesystem;

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The part of the page that draws one plot.
std::string plot(const std::string& page, const std::string& id) {
  const std::size_t from = page.find("<svg class=\"plot\" id=\"" + id + "\"");
  if (from == std::string::npos) return "";
  return page.substr(from, page.find("</svg>", from) - from);
}

fs::path write_journal(const std::string& name, const std::vector<Json>& records) {
  const fs::path p = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".journal.jsonl");
  std::ofstream out(p);
  for (const Json& r : records) out << r.dump() << '\n';
  return p;
}

std::string page_of(const fs::path& journal) {
  std::ostringstream s;
  write_report_page(read_journal(journal), "", s);
  return s.str();
}

Json header() {
  return {{"type", "header"},
          {"tool", "saopt-run"},
          {"version", "0.1.0"},
          {"problem", "/work/beam & <co>.toml"},
          {"settings",
           {{"maxviol", 0.001},
            {"sense", "minimize"},
            {"variables", {{{"name", "h"}, {"initial", 1.0}, {"lower", 0.0}, {"upper", 2.0}}}},
            {"responses",
             {{{"name", "mass"}, {"kind", "objective"}},
              {{"name", "stress"}, {"kind", "upper"}, {"bound", 10.0}, {"scale", 0.0}}}}}}};
}

Json verdict(double f, double g, bool ok, int best, int run, int round) {
  return {{"objective", f}, {"violation", g}, {"scaled", {nullptr, g}}, {"acceptable", ok},
          {"best", best},   {"run", run},     {"round", round}};
}

Json result(int eval, double f, double stress, Json v) {
  return {{"type", "result"}, {"eval", eval}, {"ok", true}, {"responses", {f, stress}}, {"seconds", 0.5},
          {"verdict", std::move(v)}};
}

Json design(int eval, double h) { return {{"type", "design"}, {"eval", eval}, {"x", {h}}}; }

TEST(ReportPage, MarksEveryAnalysisAsTheSolverJudgedIt) {
  const fs::path j = write_journal(
      "judged", {header(), design(1, 1.0), result(1, 5.0, 12.0, verdict(5.0, 0.2, false, 1, 1, 1)),
                 design(2, 1.5), result(2, 7.0, 9.0, verdict(7.0, -0.1, true, 2, 1, 2)),
                 design(3, 1.2),
                 {{"type", "result"}, {"eval", 3}, {"ok", false}, {"reason", "<script>alert(1)</script>"},
                  {"seconds", 0.1}, {"verdict", {{"objective", nullptr}, {"violation", nullptr},
                                                 {"scaled", {nullptr, nullptr}}, {"acceptable", false},
                                                 {"best", 2}, {"run", 1}, {"round", 3}}}},
                 design(4, 1.4), result(4, 6.5, 10.005, verdict(6.5, 0.0005, true, 4, 2, 1)),
                 design(5, 1.3),
                 {{"type", "result"}, {"eval", 5}, {"ok", false}, {"interrupted", true},
                  {"reason", "stopped with saopt-run"}, {"seconds", 0.0}},
                 {{"type", "end"}, {"status", 1}, {"status_text", "converged: it is so"}, {"success", true},
                  {"engine_runs", 2}, {"best_eval", 4}}});
  const std::string page = page_of(j);
  const std::string objective = plot(page, "plot-objective"), violation = plot(page, "plot-violation");
  for (const std::string* p : {&objective, &violation}) {
    EXPECT_EQ(count(*p, "class=\"mark acceptable\""), 2);
    EXPECT_EQ(count(*p, "class=\"mark violated\""), 1);
    EXPECT_EQ(count(*p, "class=\"mark failed\""), 1);
    EXPECT_EQ(count(*p, "class=\"mark interrupted\""), 1);
    EXPECT_EQ(count(*p, "class=\"boundary\""), 1);  // run 2 begins at evaluation 4
  }
  EXPECT_EQ(count(violation, "class=\"tolerance\""), 1);
  EXPECT_EQ(count(objective, "class=\"best-ring\""), 1);
  EXPECT_NE(objective.find("the best design, evaluation 4"), std::string::npos);
  EXPECT_EQ(count(plot(page, "plot-variables"), "class=\"trace\""), 1);
  // The running best acceptable objective: none, 7, 7, 6.5, 6.5 — one step line.
  EXPECT_EQ(count(objective, "class=\"best-line\""), 1);
  // Text from the journal is shown, never run.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("beam &amp; &lt;co&gt;.toml"), std::string::npos);
  EXPECT_NE(page.find("Converged: it is so. Best acceptable design: evaluation 4, objective 6.5. 4 analyses "
                      "(1 failed, 1 interrupted) in 2 engine runs."),
            std::string::npos);
  // The best design's constraint: within the tolerance beyond its bound.
  EXPECT_NE(page.find("active, beyond its bound within the tolerance"), std::string::npos);
  EXPECT_EQ(page.find("http"), page.find("http://www.w3.org/2000/svg"));  // nothing from the network
  fs::remove(j);
}

TEST(ReportPage, OutcomeOfRunsThatDidNotEnd) {
  struct Row {
    const char* what;
    std::vector<Json> tail;
    const char* sentence;
  } rows[] = {
      {"first design failed",
       {design(1, 1.0),
        {{"type", "result"}, {"eval", 1}, {"ok", false}, {"reason", "exit status 3"}, {"seconds", 0.1}},
        {{"type", "stopped"}, {"eval", 1}, {"reason", "the analysis of the first design failed"}}},
       "The run stopped before the engine started: the analysis of the first design failed (exit status 3). "
       "1 analysis (1 failed)."},
      {"still going", {design(1, 1.0), result(1, 5.0, 9.0, verdict(5.0, -0.1, true, 1, 1, 1)), design(2, 1.1)},
       "The run has not ended: the journal has no end record"},
      {"nothing analysed", {}, "The run has not ended"},
  };
  for (const Row& row : rows) {
    std::vector<Json> records = {header()};
    records.insert(records.end(), row.tail.begin(), row.tail.end());
    const fs::path j = write_journal("unended", records);
    const std::string page = page_of(j);
    EXPECT_NE(page.find(row.sentence), std::string::npos) << row.what << "\n" << page.substr(0, 3000);
    EXPECT_NE(page.find("</html>"), std::string::npos) << row.what;
    fs::remove(j);
  }
}

// A run in rounds of more than one design says how many rounds it took, as
// its end record holds them; rounds of one design say nothing of rounds.
TEST(ReportPage, OutcomeNamesTheRoundsOfARunInRounds) {
  struct Row {
    const char* what;
    int parallel;      // 0: not in the settings
    Json rounds;       // null: not in the end record
    const char* sentence;
    bool names_rounds;  // the outcome names the rounds
  } rows[] = {
      {"rounds of 4", 4, 3, "2 analyses (0 failed) in 2 engine runs and 3 rounds of up to 4 designs.", true},
      {"rounds of 4, an end without rounds", 4, nullptr, "2 analyses (0 failed) in 2 engine runs.", false},
      {"rounds of one design", 0, 2, "2 analyses (0 failed) in 2 engine runs.", false},
  };
  for (const Row& row : rows) {
    Json h = header();
    if (row.parallel > 0) h["settings"]["parallel"] = row.parallel;
    Json end = {{"type", "end"}, {"status", 1}, {"status_text", "converged"}, {"success", true},
                {"engine_runs", 2}, {"best_eval", 2}};
    if (!row.rounds.is_null()) end["rounds"] = row.rounds;
    const fs::path j = write_journal("rounds", {h, design(1, 1.0), result(1, 5.0, 12.0, verdict(5.0, 0.2, false, 1, 1, 1)),
                                                design(2, 1.5), result(2, 7.0, 9.0, verdict(7.0, -0.1, true, 2, 2, 1)),
                                                end});
    const std::string page = page_of(j);
    EXPECT_NE(page.find(row.sentence), std::string::npos) << row.what << "\n" << page.substr(0, 3000);
    EXPECT_EQ(page.find(" rounds of up to") != std::string::npos, row.names_rounds) << row.what;
    // The settings name the round size when it is above 1.
    EXPECT_EQ(page.find(", parallel 4 (designs per round).") != std::string::npos, row.parallel > 1) << row.what;
    fs::remove(j);
  }
}

// A host that journals results before telling them (the Python binding)
// journals each verdict as a record of its own; a verdict of an evaluation
// without a result is dropped.
TEST(ReportPage, VerdictRecordsOfTheirOwnAreRead) {
  Json plain = result(1, 5.0, 12.0, nullptr);
  plain.erase("verdict");
  const fs::path j = write_journal(
      "own", {header(), design(1, 1.0), plain,
              {{"type", "verdict"}, {"eval", 1}, {"verdict", verdict(5.0, 0.2, false, 1, 1, 1)}},
              design(2, 1.5),
              {{"type", "verdict"}, {"eval", 2}, {"verdict", verdict(7.0, -0.1, true, 2, 1, 2)}}});
  const JournalContents c = read_journal(j);
  ASSERT_TRUE(c.entries.at(1).verdict.has_value());
  EXPECT_EQ(c.entries.at(1).verdict->violation, 0.2);
  EXPECT_FALSE(c.entries.at(2).verdict.has_value());
  const std::string objective = plot(page_of(j), "plot-objective");
  EXPECT_EQ(count(objective, "class=\"mark violated\""), 1);
  EXPECT_EQ(count(objective, "class=\"mark interrupted\""), 1);
  fs::remove(j);
}

// Values at the edge of what the axes can resolve still give finite plots.
TEST(ReportPage, ExtremeValuesStillDraw) {
  struct Row {
    double maxviol, f1, f2, g;
  } rows[] = {
      {0.001, 1e16, 1e16 + 2, -0.5},    // a range below the values' resolution
      {0.0, 1.0, 1.0, 0.0},             // no violation allowed; one objective value
      {1e-4, -1e300, 1e300, 1e200},     // the widest range
  };
  for (const Row& row : rows) {
    Json h = header();
    h["settings"]["maxviol"] = row.maxviol;
    const fs::path j = write_journal(
        "extreme", {h, design(1, 1.0), result(1, row.f1, 1.0, verdict(row.f1, row.g, row.g <= row.maxviol, 1, 1, 1)),
                    design(2, 1.5), result(2, row.f2, 1.0, verdict(row.f2, row.g, row.g <= row.maxviol, 1, 1, 2))});
    const std::string page = page_of(j);
    for (const char* id : {"plot-objective", "plot-violation", "plot-variables"}) {
      const std::string p = plot(page, id);
      EXPECT_NE(p, "") << id << " " << row.f1;
      EXPECT_EQ(p.find("nan"), std::string::npos) << id << " " << row.f1;
      EXPECT_EQ(p.find("inf"), std::string::npos) << id << " " << row.f1;
    }
    fs::remove(j);
  }
}

// A journal written before verdicts were kept: read, shown and listed
// without them, never judged again here.
TEST(ReportPage, JournalWithoutVerdictsStaysReadable) {
  const fs::path fixture = fs::path(SAOPT_RUN_FIXTURES) / "before_verdicts.journal.jsonl";
  const JournalContents j = read_journal(fixture);
  ASSERT_EQ(j.entries.size(), 6u);
  for (const auto& [eval, e] : j.entries) EXPECT_FALSE(e.verdict.has_value()) << eval;
  std::ostringstream page_text;
  write_report_page(j, "DESIGN #  1 <report>", page_text);
  const std::string page = page_text.str();
  const std::string objective = plot(page, "plot-objective");
  EXPECT_EQ(count(objective, "class=\"mark unjudged\""), 4);
  EXPECT_EQ(count(objective, "class=\"mark failed\""), 1);
  EXPECT_EQ(count(objective, "class=\"mark interrupted\""), 1);
  EXPECT_EQ(count(objective, "class=\"best-line\""), 0);
  EXPECT_NE(page.find("written before saopt-run kept the solver's verdicts"), std::string::npos);
  EXPECT_EQ(plot(page, "plot-violation"), "");  // not recorded, so not drawn
  EXPECT_NE(page.find("<details><summary>"), std::string::npos);
  EXPECT_NE(page.find("DESIGN #  1 &lt;report&gt;"), std::string::npos);

  // Ended, with the end record naming the best acceptable design: said so,
  // with its objective response.
  JournalContents ended = j;
  Json end = {{"type", "end"}, {"status", 1}, {"status_text", "converged"}, {"best_eval", 3}};
  ended.records.push_back(end);
  std::ostringstream ended_page;
  write_report_page(ended, "", ended_page);
  EXPECT_NE(ended_page.str().find("Converged. Best acceptable design: evaluation 3, objective 202.4214."),
            std::string::npos);

  std::ostringstream csv;
  write_history_csv(j, csv);
  std::istringstream lines(csv.str());
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "eval,status,A1,A2,stress1,stress2,stress3,weight,objective,violation,acceptable,best,run,"
                  "round,seconds,reason");
  std::getline(lines, line);
  EXPECT_EQ(line, "1,ok,0.5,0.5,2.82842712474619,1.17157287525381,1.6568542494923804,191.4213562373095,,,,,,,"
                  "0.006847696,");
}

}  // namespace
}  // namespace saoptrun
