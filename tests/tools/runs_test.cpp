// Whole runs of saopt-run on a small quadratic problem whose analysis script
// can sleep, record an argument, or fail in any of the ways an analysis can.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "journal.h"
#include "problem.h"

extern char** environ;

namespace saoptrun {
namespace {
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Tool {
  int status = -1;
  std::string out, err;
};

// Starts saopt-run with `args` in `cwd`, in this process's environment or
// in `env` when given.
pid_t spawn_tool(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& out, const fs::path& err,
                 const std::vector<std::string>* env = nullptr) {
  std::vector<std::string> a = {SAOPT_RUN_EXE};
  a.insert(a.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> envp;
  if (env != nullptr) {
    for (const std::string& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), env != nullptr ? envp.data() : environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

Tool run_tool(const std::vector<std::string>& args, const fs::path& cwd,
              const std::vector<std::string>* env = nullptr) {
  const pid_t pid = spawn_tool(args, cwd, cwd / "tool.out", cwd / "tool.err", env);
  int st = 0;
  waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(cwd / "tool.out"), slurp(cwd / "tool.err")};
}

// Runs saopt-run as run_tool does and gives its peak resident memory in
// KiB. Outside the sanitizer trees (whose shadow memory needs a vast address
// space) its address space is also capped, so that a run that reads what it
// should not fails at once instead of taking the machine's memory.
Tool run_measured(const std::vector<std::string>& args, const fs::path& cwd, long& peak_kib) {
  std::vector<std::string> a = {SAOPT_RUN_EXE};
  a.insert(a.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string out = (cwd / "tool.out").string(), err = (cwd / "tool.err").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
#ifndef __SANITIZE_ADDRESS__
    const rlim_t cap = rlim_t{2} << 30;
    const struct rlimit limit = {cap, cap};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  int st = 0;
  struct rusage ru {};
  ::wait4(pid, &st, 0, &ru);
  peak_kib = ru.ru_maxrss;
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(cwd / "tool.out"), slurp(cwd / "tool.err")};
}

// The variables x1, x2, x3 of quad.sh, each from 0.5 in [0, 3].
std::string quad_variables() {
  std::string v;
  for (const char* n : {"x1", "x2", "x3"}) {
    v += "[[variable]]\nname = \"" + std::string(n) + "\"\ninitial = 0.5\nlower = 0.0\nupper = 3.0\n";
  }
  return v;
}

// The quadratic problem: g = x1 + x2 <= 2.5, f = (x1-1)^2 + (x2-2)^2 + (x3-0.5)^2 + 1.
std::string quad_problem(int maxdes, const std::string& analysis_extra = "", const std::string& env = "",
                         const std::string& third_arg = "") {
  std::string s = "[run]\nmaxdes = " + std::to_string(maxdes) + "\nmaxviol = 0.001\nrelconv = 1e-4\nabsconv = 1e-4\n";
  s += quad_variables();
  s += "[[response]]\nname = \"g\"\nkind = \"upper\"\nbound = 2.5\n";
  s += "[[response]]\nname = \"f\"\nkind = \"objective\"\n";
  s += "[analysis]\ncommand = [\"" + std::string(SAOPT_RUN_FIXTURES) + "/quad.sh\", \"{params}\", \"{results}\"";
  if (!third_arg.empty()) s += ", " + Json(third_arg).dump();
  s += "]\n" + analysis_extra + "\n";
  s += "environment = { " + env + " }\n";
  return s;
}

// The problem text with a budget on the solve's analyses, so that a test's
// run stays short whatever the continuations would do.
std::string with_budget(std::string text, int analyses) {
  text.insert(text.find("maxviol"), "max_analyses = " + std::to_string(analyses) + "\n");
  return text;
}

class ToolRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("saopt-run-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p;
  }
  fs::path dir_;
};

// What a journal says about the run, without timings: one line per
// evaluation and the end record.
std::string outline(const fs::path& journal) {
  const JournalContents j = read_journal(journal);
  std::ostringstream s;
  for (const auto& [eval, e] : j.entries) {
    s << eval << (e.restart ? " restart" : "") << " x";
    for (double v : e.x) s << ' ' << Json(v).dump();
    s << (e.has_result ? (e.ok ? " ok" : " failed: " + e.reason) : " unfinished");
    for (double v : e.values) s << ' ' << Json(v).dump();
    s << '\n';
  }
  for (const Json& r : j.records) {
    if (r["type"] == "end") s << r.dump() << '\n';
  }
  return s.str();
}

// The journal's outline without evaluation numbers: its analyses in the
// order of their designs, then the end record.
std::string by_design(const fs::path& journal) {
  std::istringstream in(outline(journal));
  std::vector<std::string> lines;
  std::string end;
  for (std::string l; std::getline(in, l);) {
    if (l.starts_with("{")) end = l;
    else lines.push_back(l.substr(l.find(' ')));
  }
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (const std::string& l : lines) s += l + '\n';
  return s + end + '\n';
}

// The final summary of a run, without the journal's path.
std::string summary(const std::string& out) {
  const std::size_t from = out.find("\nsaopt-run: ");
  const std::size_t to = out.find("journal: ", from);
  return from == std::string::npos ? "" : out.substr(from, to - from);
}

// The best feasible design the end record names.
const JournalEntry& best_entry(const JournalContents& j) {
  return j.entries.at(j.records.back()["best_eval"].get<int>());
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int result_records(const fs::path& journal) {
  std::ifstream in(journal);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.find("\"type\":\"result\"") != std::string::npos;
  return n;
}

TEST_F(ToolRuns, ConvergesToTheConstrainedOptimum) {
  write("quad.toml", quad_problem(30));
  const Tool t = run_tool({"quad.toml"}, dir_);
  ASSERT_EQ(t.status, 0) << t.out << t.err;
  EXPECT_NE(t.out.find("best acceptable design"), std::string::npos) << t.out;
  const JournalContents j = read_journal(dir_ / "quad.journal.jsonl");
  EXPECT_EQ(j.header["tool"], "saopt-run");
  EXPECT_EQ(j.header["digest"], "sha256:" + load_problem(dir_ / "quad.toml").digest);
  ASSERT_TRUE(j.finished);
  const Json& end = j.records.back();
  const JournalEntry& best = best_entry(j);
  // The optimum lies on x1 + x2 = 2.5 at (0.75, 1.75, 0.5), f = 1.125.
  EXPECT_NEAR(best.values[1], 1.125, 2e-3);
  EXPECT_LE(best.values[0], 2.5 * 1.001);
  EXPECT_NEAR(best.x[0], 0.75, 0.05);
  EXPECT_NEAR(best.x[2], 0.5, 0.05);
  // Every proposed design was journaled before its result.
  int designs = 0;
  for (const Json& r : j.records) {
    if (r["type"] == "design") ++designs;
    if (r["type"] == "result") {
      EXPECT_EQ(r["eval"].get<int>(), designs);
    }
  }
  EXPECT_EQ(end["analyses"].get<int>(), designs);
}

TEST_F(ToolRuns, MaximisesHonoursLowerBoundsAndMatchesTargets) {
  const std::string quad = std::string(SAOPT_RUN_FIXTURES) + "/quad.sh";
  const std::string vars3 = quad_variables();
  struct Row {
    const char* what;
    std::string text;
    std::vector<double> x;  // the analytic optimum
    int objective_at;       // its response, or -1 for an identification run
    double objective;
  };
  const std::vector<Row> rows = {
      {"maximise x1 + x2 within the unit circle around (1, 2)",
       "[run]\nmaxdes = 40\nrelconv = 1e-6\nsense = \"maximize\"\n" + vars3 +
           "[[response]]\nname = \"g\"\nkind = \"objective\"\n"
           "[[response]]\nname = \"f\"\nkind = \"upper\"\nbound = 2.0\n"
           "[analysis]\ncommand = [\"" + quad + "\", \"{params}\", \"{results}\"]\n",
       {1.0 + std::sqrt(0.5), 2.0 + std::sqrt(0.5), 0.5}, 0, 3.0 + std::sqrt(2.0)},
      {"minimise f above the line x1 + x2 = 3.5",
       "[run]\nmaxdes = 40\nrelconv = 1e-6\n" + vars3 +
           "[[response]]\nname = \"g\"\nkind = \"lower\"\nbound = 3.5\n"
           "[[response]]\nname = \"f\"\nkind = \"objective\"\n"
           "[analysis]\ncommand = [\"" + quad + "\", \"{params}\", \"{results}\"]\n",
       {1.25, 2.25, 0.5}, 1, 1.125},
      {"identify a + b = 5 and a b = 6",
       "[run]\nmaxdes = 40\nrelconv = 1e-6\n"
       "[[variable]]\nname = \"a\"\ninitial = 1.0\nlower = 0.5\nupper = 4.0\n"
       "[[variable]]\nname = \"b\"\ninitial = 1.5\nlower = 0.5\nupper = 4.0\n"
       "[[response]]\nname = \"y1\"\nkind = \"target\"\ntarget = 5.0\n"
       "[[response]]\nname = \"y2\"\nkind = \"target\"\ntarget = 6.0\n"
       "[analysis]\ncommand = [\"" + std::string(SAOPT_RUN_FIXTURES) + "/ident.sh\", \"{params}\", \"{results}\"]\n",
       {2.0, 3.0}, -1, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove(dir_ / "p.journal.jsonl");
    write("p.toml", r.text);
    const Tool t = run_tool({"p.toml"}, dir_);
    ASSERT_EQ(t.status, 0) << t.out << t.err;
    const JournalContents j = read_journal(dir_ / "p.journal.jsonl");
    const JournalEntry& best = best_entry(j);
    // Within the engine's tolerances of the optimum, and feasible.
    for (std::size_t i = 0; i < r.x.size(); ++i) EXPECT_NEAR(best.x[i], r.x[i], 0.05) << i;
    const Problem p = load_problem(dir_ / "p.toml");
    for (std::size_t i = 0; i < p.responses.size(); ++i) {
      const Response& resp = p.responses[i];
      const double v = best.values[i];
      switch (resp.kind) {
        case ResponseKind::Upper: EXPECT_LE(v, resp.value * (1 + p.maxviol)); break;
        case ResponseKind::Lower: EXPECT_GE(v, resp.value * (1 - p.maxviol)); break;
        case ResponseKind::Target: EXPECT_NEAR(v, resp.value, 0.01 * resp.value); break;
        case ResponseKind::Objective: break;
      }
    }
    if (r.objective_at >= 0) {
      EXPECT_NEAR(best.values[static_cast<std::size_t>(r.objective_at)], r.objective, 0.025 * r.objective);
    }
  }
}

TEST_F(ToolRuns, EveryKindOfAnalysisFailureIsReportedAndTheRunGoesOn) {
  struct Row {
    const char* mode;
    std::string extra;
    std::string reason;  // the start of the journal's reason
  };
  const std::vector<Row> rows = {
      {"exit", "", "exit status 3; last output: solver blew up"},
      {"signal", "", "killed by signal 9 (SIGKILL)"},
      {"hang", "timeout = 0.3", "timed out after 0.3 s"},
      {"noresults", "work_directory = \"w/{eval}\"", "no results file " + (dir_ / "w/2/results.out").string()},
      {"unreadable", "work_directory = \"w/{eval}\"", "results file " + (dir_ / "w/2/results.out").string() + " cannot be read: Is a directory"},
      {"fail", "", "the analysis wrote \"fail\" in its results file"},
      {"nan", "", "response \"g\" is not a finite number"},
      {"label", "check_labels = true", "line 1 of the results file: value 1 is labelled \"f\", expected \"g\""},
      {"fifo", "work_directory = \"w/{eval}\"\ntimeout = 5", "results file " + (dir_ / "w/2/results.out").string() + " cannot be read: not a regular file"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    fs::remove_all(dir_ / "w");
    fs::remove(dir_ / "quad.journal.jsonl");
    write("quad.toml",
          with_budget(quad_problem(8, r.extra, std::string("QUAD_FAIL = \"") + r.mode + "\", QUAD_FAIL_AT = \"2\""), 10));
    const auto started = std::chrono::steady_clock::now();
    const Tool t = run_tool({"quad.toml"}, dir_);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(t.status == 0 || t.status == 1) << t.status << t.err;
    const JournalContents j = read_journal(dir_ / "quad.journal.jsonl");
    ASSERT_TRUE(j.entries.count(2));
    const JournalEntry& e = j.entries.at(2);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.reason.substr(0, r.reason.size()), r.reason);
    EXPECT_NE(t.out.find("FAILED"), std::string::npos);
    EXPECT_NE(t.out.find(r.reason), std::string::npos);
    EXPECT_EQ(j.records.back()["failures"], 1);
    EXPECT_GE(j.records.back()["analyses"].get<int>(), 8);  // the run went on to its design limit
    for (const auto& [eval, other] : j.entries) {
      if (eval != 2) {
        EXPECT_TRUE(other.ok) << eval;
      }
    }
  }
}

// What an analysis writes never aborts saopt-run, never makes its journal
// unreadable, and never sets its memory: bytes that are not UTF-8 text are
// escaped, a results file over the limit is not read, only the end of the
// log is, and what is read parses in memory of the order of its text. Each
// run is then resumed from its journal.
TEST_F(ToolRuns, HostileOutputNeverAbortsTheRunOrItsResume) {
  const std::string note = " (bytes that are not UTF-8 text are shown as \\xHH)";
  struct Row {
    const char* mode;
    std::string extra;
    std::string reason;
    std::string env = "";
  };
  const std::string results = (dir_ / "w/2/results.out").string();
  const std::vector<Row> rows = {
      {"latin1", "", "exit status 3; last output: r\\xE9sultat faux" + note},
      {"latin1value", "", "line 1 of the results file: \"1.0\\xE9\" is not a number (the value of \"g\")" + note},
      {"huge", "work_directory = \"w/{eval}\"",
       "results file " + results + " cannot be read: it holds 4294967296 bytes, more than the 8388608 a results "
       "file may hold"},
      {"endless", "", "exit status 3; last output: ..." + std::string(160, 'x')},
      {"words", "", "line 3 of the results file: the block [ is not closed by ]"},
      {"deep", "results_format = \"json\"", "results file nests JSON deeper than 16 levels", ", QUAD_JSON = \"1\""},
  };
  write("ref/quad.toml", with_budget(quad_problem(8), 10));
  long base_kib = 0;
  ASSERT_EQ(run_measured({"quad.toml"}, dir_ / "ref", base_kib).status, 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    fs::remove_all(dir_ / "w");
    fs::remove(dir_ / "quad.journal.jsonl");
    write("quad.toml", with_budget(quad_problem(8, r.extra, std::string("QUAD_FAIL = \"") + r.mode +
                                                               "\", QUAD_FAIL_AT = \"2\"" + r.env),
                                   10));
    long peak_kib = 0;
    const Tool t = run_measured({"quad.toml"}, dir_, peak_kib);
    EXPECT_TRUE(t.status == 0 || t.status == 1) << t.status << t.err;
    // Never more than a few times the largest text read, above a plain run.
    EXPECT_LT(peak_kib, base_kib + 3 * 8192 + 4096) << base_kib;
    JournalContents j;
    ASSERT_NO_THROW(j = read_journal(dir_ / "quad.journal.jsonl"));
    ASSERT_TRUE(j.entries.count(2));
    EXPECT_FALSE(j.entries.at(2).ok);
    EXPECT_EQ(j.entries.at(2).reason, r.reason);
    EXPECT_NE(t.out.find(r.reason), std::string::npos) << t.out;
    EXPECT_TRUE(j.finished);
    const Tool history = run_tool({"history", "quad.journal.jsonl"}, dir_);
    EXPECT_EQ(history.status, 0) << history.err;
    EXPECT_NE(history.out.find("\n2,failed,"), std::string::npos) << history.out;
    const Tool resumed = run_tool({"--resume", "quad.journal.jsonl"}, dir_);
    EXPECT_EQ(resumed.status, t.status) << resumed.err;
    EXPECT_EQ(summary(resumed.out), summary(t.out));
  }
  // A problem directory whose name is not UTF-8: its path reaches the journal
  // with the odd byte replaced, and resume finds the problem beside it.
  const fs::path latin1 = dir_ / "caf\xE9";
  write("caf\xE9/quad.toml", with_budget(quad_problem(6), 6));
  const Tool t = run_tool({"quad.toml"}, latin1);
  ASSERT_EQ(t.status, 0) << t.err;
  const JournalContents j = read_journal(latin1 / "quad.journal.jsonl");
  EXPECT_EQ(j.header["problem"], (dir_ / "caf\xEF\xBF\xBD/quad.toml").string());
  const Tool resumed = run_tool({"--resume", "quad.journal.jsonl"}, latin1);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(summary(resumed.out), summary(t.out));
}

TEST_F(ToolRuns, FailedFirstAnalysisEndsBeforeTheEngineStarts) {
  write("quad.toml", quad_problem(8, "", "QUAD_FAIL = \"exit\", QUAD_FAIL_AT = \"1\", QUAD_MENDED = \"" +
                                              (dir_ / "mended").string() + "\""));
  const Tool t = run_tool({"quad.toml"}, dir_);
  EXPECT_EQ(t.status, 4);
  EXPECT_NE(t.err.find("the analysis of the first design failed (exit status 3; last output: solver blew up)"),
            std::string::npos) << t.err;
  EXPECT_EQ(t.out.find("ERROR #998"), std::string::npos) << t.out;  // not the engine's fatal error
  // Its evaluation directory is kept, and named, for a look by hand.
  const std::string kept = "in its evaluation directory, kept: ";
  const std::size_t at = t.err.find(kept);
  ASSERT_NE(at, std::string::npos) << t.err;
  const fs::path eval_dir = t.err.substr(at + kept.size(), t.err.find('\n', at) - at - kept.size());
  EXPECT_NE(slurp(eval_dir / "analysis.log").find("solver blew up"), std::string::npos) << eval_dir;
  EXPECT_TRUE(fs::exists(eval_dir / "params.in"));
  EXPECT_FALSE(fs::exists(eval_dir.parent_path() / ".owner"));  // no later run takes it for stale
  fs::remove_all(eval_dir.parent_path());
  const JournalContents j = read_journal(dir_ / "quad.journal.jsonl");
  EXPECT_EQ(j.entries.size(), 1u);
  EXPECT_FALSE(j.finished);
  EXPECT_EQ(j.records.back()["type"], "stopped");

  // Once the analysis is mended, resuming analyses the first design again.
  write("mended", "");
  const Tool resumed = run_tool({"--resume", "quad.journal.jsonl"}, dir_);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  const JournalContents after = read_journal(dir_ / "quad.journal.jsonl");
  EXPECT_TRUE(after.finished);
  EXPECT_TRUE(after.entries.at(1).ok);
  EXPECT_EQ(after.records.back()["failures"], 0);
}

TEST_F(ToolRuns, BadProblemFileRunsNoAnalysis) {
  std::string text = quad_problem(8, "", "QUAD_ARG_FILE = \"" + (dir_ / "arg").string() + "\"", "x");
  text.replace(text.find("upper = 3.0"), 11, "upper = -1.0");  // first variable
  write("quad.toml", text);
  const Tool t = run_tool({"quad.toml"}, dir_);
  EXPECT_EQ(t.status, 2);
  EXPECT_EQ(t.err, "saopt-run: quad.toml:9: variable[1].lower: the lower bound must be below the upper bound\n");
  EXPECT_FALSE(fs::exists(dir_ / "quad.journal.jsonl"));
  EXPECT_FALSE(fs::exists(dir_ / "arg.1"));
}

// The command line through getopt_long: values joined or apart, short
// forms, options after the problem file; every usage error is one line that
// says what is wrong and points to --help.
TEST_F(ToolRuns, CommandLineFormsAreReadAsGetoptReadsThem) {
  write("quad.toml", with_budget(quad_problem(6), 6));
  const std::string help = " (see saopt-run --help)\n";
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole standard error
    int jobs = 0;     // the journal header's, when the run went ahead
    bool quiet = false;
  };
  const std::vector<Row> rows = {
      {{"--jobs=4", "quad.toml"}, 0, "", 4},
      {{"-j", "3", "quad.toml"}, 0, "", 3},
      {{"-j2", "-q", "quad.toml"}, 0, "", 2, true},
      {{"quad.toml", "--quiet", "--jobs", "2"}, 0, "", 2, true},
      {{"-qj4", "quad.toml"}, 0, "", 4, true},
      {{"--journal=other.jsonl", "--quiet", "quad.toml"}, 0, "", 1, true},
      {{}, 2, "saopt-run: no problem file" + help},
      {{"check"}, 2, "saopt-run: check needs a problem file" + help},
      {{"check", "quad.toml", "more.toml"}, 2, "saopt-run: check takes one problem file, not also more.toml" + help},
      {{"history"}, 2, "saopt-run: history needs a journal" + help},
      {{"history", "x.jsonl", "-o"}, 2, "saopt-run: -o needs a value" + help},
      {{"quad.toml", "--jobs"}, 2, "saopt-run: --jobs needs a value" + help},
      {{"quad.toml", "-j"}, 2, "saopt-run: -j needs a value" + help},
      {{"--jobs=0", "quad.toml"}, 2, "saopt-run: --jobs needs a whole number from 1 to 1024" + help},
      {{"-j", "2x", "quad.toml"}, 2, "saopt-run: --jobs needs a whole number from 1 to 1024" + help},
      {{"--bogus", "quad.toml"}, 2, "saopt-run: unknown option --bogus" + help},
      {{"-x", "quad.toml"}, 2, "saopt-run: unknown option -x" + help},
      {{"--quiet=yes", "quad.toml"}, 2, "saopt-run: --quiet takes no value" + help},
      {{"quad.toml", "other.toml"}, 2, "saopt-run: more than one problem file (other.toml)" + help},
      {{"--resume", "a.jsonl", "--restart-from", "b.jsonl"}, 2,
       "saopt-run: --resume and --restart-from exclude each other" + help},
  };
  for (const Row& r : rows) {
    std::string line;
    for (const std::string& a : r.args) line += a + " ";
    SCOPED_TRACE(line);
    fs::remove(dir_ / "quad.journal.jsonl");
    fs::remove(dir_ / "other.jsonl");
    const Tool t = run_tool(r.args, dir_);
    EXPECT_EQ(t.status, r.status);
    EXPECT_EQ(t.err, r.err);
    if (r.jobs > 0) {
      const fs::path journal = dir_ / (fs::exists(dir_ / "other.jsonl") ? "other.jsonl" : "quad.journal.jsonl");
      EXPECT_EQ(read_journal(journal).header["jobs"], r.jobs);
      EXPECT_EQ(t.out.empty(), r.quiet) << t.out;
    } else {
      EXPECT_EQ(t.out, "");
    }
  }
  for (const char* h : {"--help", "-h"}) {
    const Tool t = run_tool({h}, dir_);
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(t.out.starts_with("usage: saopt-run [options] PROBLEM.toml\n")) << t.out;
  }
  EXPECT_EQ(run_tool({"--version"}, dir_).out, "saopt-run " SAOPT_RUN_VERSION "\n");
}

// The analysis gets the caller's environment, SAOPT_* variables of its own
// included, with [analysis.environment] over it; saopt-run sets only its
// own five variables, and a problem file cannot set them.
TEST_F(ToolRuns, CallersEnvironmentReachesTheAnalysis) {
  write("env.sh", "#!/bin/sh\nenv > \"$ENV_DUMP.$SAOPT_EVAL_ID\"\nexec " + std::string(SAOPT_RUN_FIXTURES) +
                      "/quad.sh \"$@\"\n");
  fs::permissions(dir_ / "env.sh", fs::perms::owner_all);
  std::string text = quad_problem(6, "", "ENV_DUMP = " + Json((dir_ / "env").string()).dump() + ", OVER = \"problem\"");
  const std::string program = "\"" + std::string(SAOPT_RUN_FIXTURES) + "/quad.sh\"";
  text.replace(text.find(program), program.size(), "\"./env.sh\"");
  write("quad.toml", text);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const char* e : {"SAOPT_CALLER=kept", "PLAIN=yes", "OVER=caller", "SAOPT_EVAL_ID=99",
                        "DAKOTA_RESULTS_FILE=/stale", "SAOPT_PARAMETERS_FILE=/stale"}) {
    env.emplace_back(e);
  }
  const Tool t = run_tool({"--keep-work", "--quiet", "quad.toml"}, dir_, &env);
  ASSERT_EQ(t.status, 0) << t.err;
  std::istringstream dump(slurp(dir_ / "env.2"));
  std::map<std::string, std::vector<std::string>> seen;
  for (std::string l; std::getline(dump, l);) seen[l.substr(0, l.find('='))].push_back(l.substr(l.find('=') + 1));
  const std::string eval_dir = fs::path(seen["SAOPT_RESULTS_FILE"].at(0)).parent_path().string();
  fs::remove_all(fs::path(eval_dir).parent_path());  // kept work of this run only
  const std::map<std::string, std::vector<std::string>> expected = {
      {"SAOPT_CALLER", {"kept"}},
      {"PLAIN", {"yes"}},
      {"OVER", {"problem"}},
      {"SAOPT_EVAL_ID", {"2"}},
      {"SAOPT_PARAMETERS_FILE", {eval_dir + "/params.in"}},
      {"SAOPT_RESULTS_FILE", {eval_dir + "/results.out"}},
      {"DAKOTA_PARAMETERS_FILE", {eval_dir + "/params.in"}},
      {"DAKOTA_RESULTS_FILE", {eval_dir + "/results.out"}},
  };
  for (const auto& [name, values] : expected) EXPECT_EQ(seen[name], values) << name;
  EXPECT_EQ(seen["PATH"].size(), 1u);

  for (const std::string_view name : kAnalysisVariables) {
    SCOPED_TRACE(name);
    write("own.toml", quad_problem(6, "", std::string(name) + " = \"x\""));
    const std::string err = "saopt-run: own.toml:31: analysis.environment." + std::string(name) +
                            ": saopt-run sets this variable for each analysis (its evaluation and files); it "
                            "cannot be set here\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"check", "own.toml"},
                                                 std::vector<std::string>{"own.toml"}}) {
      const Tool refused = run_tool(args, dir_);
      EXPECT_EQ(refused.status, 2);
      EXPECT_EQ(refused.err, err);
    }
    EXPECT_FALSE(fs::exists(dir_ / "own.journal.jsonl"));
  }
}

// The summary names the engine's status, says "acceptable" and shows how
// far beyond its bound an acceptable constraint is, and says which limit
// ended a solve that failures ended and how to raise it.
TEST_F(ToolRuns, SummaryNamesStatusesViolationsAndTheLimitThatEndedTheSolve) {
  // g is 2.501 over a bound of 2.5 everywhere: violated by 4e-4 of its
  // scale, within maxviol = 1e-3.
  write("near.sh", "#!/bin/sh\n" + std::string(SAOPT_RUN_FIXTURES) +
                       "/quad.sh \"$@\" && sed -i '1s/.*/2.501 g/' \"$2\"\n");
  fs::permissions(dir_ / "near.sh", fs::perms::owner_all);
  std::string near = with_budget(quad_problem(8), 10);
  const std::string program = "\"" + std::string(SAOPT_RUN_FIXTURES) + "/quad.sh\"";
  near.replace(near.find(program), program.size(), "\"./near.sh\"");
  struct Row {
    const char* what;
    std::string text;
    std::vector<std::string> lines;  // each found in the output
  };
  std::string two = quad_problem(30, "", "QUAD_FAIL = \"exit\", QUAD_FAIL_FROM = \"6\"");
  two.insert(two.find("maxviol"), "max_failures = 2\n");
  const std::vector<Row> rows = {
      {"acceptable beyond its bound", near,
       {", largest scaled violation 4.00e-04 (within maxviol 1.00e-03)\n",
        "  g  =   2.50100000e+00  at most 2.500000e+00 (beyond it by 1.00e-03, within the tolerance)\n"}},
      {"failure limit of the problem file", two,
       {"\nsaopt-run: the limit on failed analyses of the whole solve ended it (run.max_failures = 2); raise it "
        "with max_failures in the [run] table of quad.toml, or see in the journal why the analyses fail\n"}},
      {"the solver's failure limit", quad_problem(30, "", "QUAD_FAIL = \"exit\", QUAD_FAIL_FROM = \"2\""),
       {"\nsaopt-run: the limit on failed analyses of the whole solve ended it (run.max_failures, here the solver's "
        "default); raise it with max_failures in the [run] table of quad.toml, or see in the journal why the "
        "analyses fail\n"}},
      {"run to its end", quad_problem(30),
       {"saopt-run: converged: the trust region around the best design shrank with no better design in "
        "it; the best design is acceptable (engine status 1: the objective converged)",
        " engine runs, final trust region ",
        "\nbest acceptable design: evaluation "}},
  };
  // Whatever status the engine's last run ended with, the summary names it.
  const std::vector<std::string> words = {
      "its last run had not ended by itself", "the objective converged",      "no further progress could be made",
      "the design limit (maxdes) was reached", "the design variables converged", "too many analyses failed in a row"};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove(dir_ / "quad.journal.jsonl");
    write("quad.toml", r.text);
    const Tool t = run_tool({"quad.toml"}, dir_);
    EXPECT_TRUE(t.status == 0 || t.status == 1) << t.err;
    for (const std::string& l : r.lines) EXPECT_NE(t.out.find(l), std::string::npos) << l << "\n" << t.out;
    const int status = read_journal(dir_ / "quad.journal.jsonl").records.back()["engine_status"].get<int>();
    ASSERT_TRUE(status >= 0 && status <= 5) << status;
    const std::string named = "(engine status " + std::to_string(status) + ": " +
                              words[static_cast<std::size_t>(status)] + ") after ";
    EXPECT_NE(t.out.find(named), std::string::npos) << named << "\n" << t.out;
  }
}

TEST_F(ToolRuns, ArgumentsReachTheAnalysisVerbatimWithoutAShell) {
  const std::string arg = "a b;touch pwned|`touch pwned2`$(touch pwned3)&&'\"*?~\\ $HOME\n>out";
  write("quad.toml", quad_problem(5, "", "QUAD_ARG_FILE = \"" + (dir_ / "arg").string() + "\"", arg));
  const Tool t = run_tool({"quad.toml"}, dir_);
  ASSERT_TRUE(t.status == 0 || t.status == 1) << t.err;
  EXPECT_EQ(slurp(dir_ / "arg.1"), arg);
  EXPECT_EQ(slurp(dir_ / "arg.5"), arg);
  for (const char* f : {"pwned", "pwned2", "pwned3", "out"}) EXPECT_FALSE(fs::exists(dir_ / f)) << f;
}

// A path is data, not a template: a problem directory whose name holds
// braces runs its own program, and {dir} reaches an argument as the path.
TEST_F(ToolRuns, ProblemDirectoryNamedWithBracesIsAPathNotATemplate) {
  // Were the program's path expanded again, evaluation 2 would run this one.
  write("demo2/analysis.sh", "#!/bin/sh\ntouch " + (dir_ / "wrong").string() + "\nexit 3\n");
  fs::permissions(dir_ / "demo2/analysis.sh", fs::perms::owner_all);
  for (const char* name : {"demo{eval}", "x{y", "b}{dir}{{"}) {
    SCOPED_TRACE(name);
    const fs::path d = dir_ / name;
    fs::create_directories(d);
    fs::copy_file(fs::path(SAOPT_RUN_FIXTURES) / "quad.sh", d / "analysis.sh");
    std::string text = quad_problem(6, "", "QUAD_ARG_FILE = " + Json((dir_ / "arg").string()).dump(), "{dir}/in");
    const std::string program = "\"" + std::string(SAOPT_RUN_FIXTURES) + "/quad.sh\"";
    text.replace(text.find(program), program.size(), "\"./analysis.sh\"");
    write(std::string(name) + "/quad.toml", text);
    const Tool t = run_tool({"quad.toml"}, d);
    ASSERT_EQ(t.status, 0) << t.out << t.err;
    const JournalContents j = read_journal(d / "quad.journal.jsonl");
    EXPECT_GE(j.entries.size(), 2u);
    for (const auto& [eval, e] : j.entries) {
      EXPECT_EQ(slurp(dir_ / ("arg." + std::to_string(eval))), d.string() + "/in") << eval;
      fs::remove(dir_ / ("arg." + std::to_string(eval)));
    }
    EXPECT_EQ(j.records.back()["failures"], 0);
  }
  EXPECT_FALSE(fs::exists(dir_ / "wrong"));
}

// The solver's verdict on every analysis as journaled, by evaluation; with
// `best`, the best design it named when it took the result in (which in a
// round depends on the order the round's results were told).
std::map<int, std::string> verdicts_by_eval(const fs::path& journal, bool best) {
  std::map<int, std::string> m;
  for (const auto& [eval, e] : read_journal(journal).entries) {
    if (e.has_result && e.verdict) {
      m[eval] = std::to_string(e.verdict->run) + " " + std::to_string(e.verdict->round) +
                (best ? " best " + std::to_string(e.verdict->best) : "") + (e.verdict->acceptable ? " acceptable" : "") +
                " " + Json(e.verdict->objective).dump() + " " + Json(e.verdict->violation).dump();
    }
  }
  return m;
}

// Designs journaled and results journaled: what is running.
int outstanding(const fs::path& journal) {
  std::ifstream in(journal);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    n += line.find("\"type\":\"design\"") != std::string::npos;
    n -= line.find("\"type\":\"result\"") != std::string::npos;
  }
  return n;
}

// Killed (SIGKILL) while analyses run, their designs journaled and their
// results not; in rounds of four, when part of a round is told. The resumed
// run is the uninterrupted one, evaluation for evaluation, whatever --jobs
// the resume gives (the round size is the journal's).
TEST_F(ToolRuns, KilledRunResumesToTheSameJournalAndResult) {
  struct Row {
    const char* what;
    std::vector<std::string> run, resume;  // options of the run and of the resume
    std::string env;
    int most_running;  // killed with 1 to this many analyses running
    bool same_best;    // each result names the same best design (told in one order)
  };
  const std::vector<Row> rows = {
      {"one at a time", {}, {}, "QUAD_SLEEP = \"0.04\"", 1, true},
      {"rounds of 4, killed mid-round", {"--jobs", "4"}, {}, "QUAD_JITTER = \"1\"", 3, false},
      {"rounds of 4, resumed two at a time", {"--jobs", "4"}, {"--jobs", "2"}, "QUAD_JITTER = \"1\"", 3, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(dir_ / "ref");
    fs::remove_all(dir_ / "cut");
    const std::string problem = with_budget(quad_problem(20, "", r.env), 30);
    std::vector<std::string> args = r.run;
    args.push_back("quad.toml");
    write("ref/quad.toml", problem);
    const Tool ref = run_tool(args, dir_ / "ref");
    ASSERT_EQ(ref.status, 0) << ref.err;

    write("cut/quad.toml", problem);
    const fs::path journal = dir_ / "cut/quad.journal.jsonl";
    const pid_t pid = spawn_tool(args, dir_ / "cut", dir_ / "cut/first.out", dir_ / "cut/first.err");
    bool killed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!killed && std::chrono::steady_clock::now() < deadline) {
      const std::string text = slurp(journal);
      const int running = outstanding(journal);
      if (result_records(journal) >= 6 && !text.empty() && text.back() == '\n' && running >= 1 &&
          running <= r.most_running) {
        ::kill(pid, SIGKILL);
        killed = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(killed);
    ASSERT_TRUE(WIFSIGNALED(st));
    ASSERT_FALSE(read_journal(journal).finished);

    std::vector<std::string> again = r.resume;
    again.insert(again.end(), {"--resume", "quad.journal.jsonl"});
    const Tool resumed = run_tool(again, dir_ / "cut");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(outline(journal), outline(dir_ / "ref/quad.journal.jsonl"));
    EXPECT_EQ(verdicts_by_eval(journal, r.same_best), verdicts_by_eval(dir_ / "ref/quad.journal.jsonl", r.same_best));
    EXPECT_EQ(summary(resumed.out), summary(ref.out));
    EXPECT_NE(resumed.out.find("results served from the journal"), std::string::npos);
  }
}

TEST_F(ToolRuns, JournalWithACutOffLastLineResumesCleanly) {
  write("quad.toml", quad_problem(20));
  const Tool ref = run_tool({"quad.toml"}, dir_);
  ASSERT_EQ(ref.status, 0) << ref.err;
  const std::string full = slurp(dir_ / "quad.journal.jsonl");
  // Header, then designs and results 1..5, then half of design 6's line.
  std::size_t cut = 0;
  for (int i = 0; i < 11; ++i) cut = full.find('\n', cut) + 1;
  const std::size_t next = full.find('\n', cut);
  write("torn.jsonl", full.substr(0, cut + (next - cut) / 2));

  const Tool resumed = run_tool({"--resume", "torn.jsonl"}, dir_);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("the journal's last line was cut off"), std::string::npos);
  EXPECT_EQ(outline(dir_ / "torn.jsonl"), outline(dir_ / "quad.journal.jsonl"));
  EXPECT_EQ(summary(resumed.out), summary(ref.out));
  // The torn bytes are gone: every line of the resumed journal is whole.
  EXPECT_NO_THROW(read_journal(dir_ / "torn.jsonl"));
  EXPECT_FALSE(read_journal(dir_ / "torn.jsonl").torn);
}

// A journal begun before verdicts were kept resumes like any other; the
// analyses added carry the verdicts the uninterrupted run journaled.
TEST_F(ToolRuns, JournalWithoutVerdictsResumesAndTheNewResultsCarryThem) {
  write("quad.toml", with_budget(quad_problem(20), 24));
  const Tool ref = run_tool({"quad.toml"}, dir_);
  ASSERT_EQ(ref.status, 0) << ref.err;
  const JournalContents whole = read_journal(dir_ / "quad.journal.jsonl");
  // Header, then designs and results 1..8 without their verdicts.
  std::istringstream in(slurp(dir_ / "quad.journal.jsonl"));
  std::string old, line;
  for (int i = 0; i < 17 && std::getline(in, line); ++i) {
    Json r = Json::parse(line);
    r.erase("verdict");
    old += r.dump() + "\n";
  }
  write("old.jsonl", old);
  const Tool resumed = run_tool({"--resume", "old.jsonl", "quad.toml"}, dir_);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(outline(dir_ / "old.jsonl"), outline(dir_ / "quad.journal.jsonl"));
  const JournalContents j = read_journal(dir_ / "old.jsonl");
  for (const auto& [eval, e] : j.entries) {
    ASSERT_EQ(e.verdict.has_value(), eval > 8) << eval;
    if (!e.verdict) continue;
    const Verdict &v = *e.verdict, &w = *whole.entries.at(eval).verdict;
    EXPECT_EQ(Json(verdict_json(v)).dump(), Json(verdict_json(w)).dump()) << eval;
  }
}

// saopt-run on a terminal: everything it writes, read through a pseudo-terminal.
Tool run_on_terminal(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> a = {SAOPT_RUN_EXE};
  a.insert(a.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) _exit(127);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  Tool t;
  char buf[4096];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) t.out.append(buf, static_cast<std::size_t>(n));
  int st = 0;
  waitpid(pid, &st, 0);
  ::close(master);
  t.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return t;
}

// While analyses run: plain lines when standard output is a file, a status
// line redrawn in place on a terminal, nothing with --quiet.
TEST_F(ToolRuns, ProgressWhileAnalysesRun) {
  write("quad.toml", with_budget(quad_problem(8, "", "QUAD_SLEEP = \"0.25\""), 8));  // the first run alone
  ::setenv("SAOPT_RUN_PROGRESS_SECONDS", "0.1", 1);
  const Tool plain = run_tool({"quad.toml", "--journal", "plain.jsonl"}, dir_);
  const Tool quiet = run_tool({"-q", "quad.toml", "--journal", "quiet.jsonl"}, dir_);
  const Tool tty = run_on_terminal({"quad.toml", "--journal", "tty.jsonl"}, dir_);
  const Tool rounds = run_tool({"--jobs", "4", "quad.toml", "--journal", "rounds.jsonl"}, dir_);
  ::unsetenv("SAOPT_RUN_PROGRESS_SECONDS");
  ASSERT_EQ(rounds.status, 0) << rounds.err;
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  ASSERT_EQ(tty.status, 0) << tty.out;

  // Lines of their own, each saying what is done and what runs.
  std::istringstream in(plain.out);
  int lines = 0, last_done = -1;
  for (std::string l; std::getline(in, l);) {
    if (!l.starts_with("saopt-run: 0:0")) continue;
    ++lines;
    EXPECT_NE(l.find(" elapsed; "), std::string::npos) << l;
    // One analysis at a time (none for the instant between two).
    EXPECT_TRUE(l.find(" done, 1 running, 0 failed; ") != std::string::npos ||
                l.find(" done, 0 running, 0 failed; ") != std::string::npos)
        << l;
    EXPECT_NE(l.find("; engine run 1"), std::string::npos) << l;
    EXPECT_EQ(l.find("round"), std::string::npos) << l;  // rounds of one design: not counted
    const int done = std::stoi(l.substr(l.find("; ") + 2));
    EXPECT_GE(done, last_done) << l;
    last_done = done;
  }
  EXPECT_GE(lines, 8) << plain.out;  // at least one per analysis of 0.25 s
  EXPECT_NE(plain.out.find("best acceptable objective"), std::string::npos);
  EXPECT_EQ(plain.out.find("\033["), std::string::npos);

  EXPECT_EQ(quiet.out, "");

  // In rounds of four the lines count the rounds handed out, up to the
  // solve's own count.
  std::istringstream rin(rounds.out);
  int rlines = 0, last_round = 0;
  for (std::string l; std::getline(rin, l);) {
    if (!l.starts_with("saopt-run: 0:0")) continue;
    ++rlines;
    const std::size_t at = l.find(" elapsed; round ");
    ASSERT_NE(at, std::string::npos) << l;
    const int round = std::stoi(l.substr(at + 16));
    EXPECT_GE(round, std::max(last_round, 1)) << l;
    last_round = round;
  }
  EXPECT_GE(rlines, 2) << rounds.out;
  EXPECT_LE(last_round, read_journal(dir_ / "rounds.jsonl").records.back()["rounds"].get<int>());

  // On a terminal the status line is drawn in place, and taken away before
  // the summary.
  EXPECT_GE(count_of(tty.out, "\r\033[K"), 4) << tty.out;
  EXPECT_NE(tty.out.find("\r\033[K0:0"), std::string::npos) << tty.out;
  const std::size_t summary_at = tty.out.find("\nsaopt-run: ");
  ASSERT_NE(summary_at, std::string::npos);
  EXPECT_EQ(tty.out.find(" elapsed; ", summary_at), std::string::npos);
  EXPECT_EQ(tty.out.find("saopt-run: 0:0"), std::string::npos);  // no plain lines
}

TEST_F(ToolRuns, ResumeReportsADivergenceOrAChangedProblem) {
  write("quad.toml", quad_problem(20));
  ASSERT_EQ(run_tool({"quad.toml"}, dir_).status, 0);
  std::string text = slurp(dir_ / "quad.journal.jsonl");
  const std::size_t at = text.find("{\"type\":\"design\",\"eval\":5,\"x\":[");
  ASSERT_NE(at, std::string::npos);
  const std::size_t x = at + std::string("{\"type\":\"design\",\"eval\":5,\"x\":[").size();
  text.insert(x, "1e-9,");  // a different first variable
  text.erase(text.find(',', x + 5), text.find(',', text.find(',', x + 5) + 1) - text.find(',', x + 5));
  write("edited.jsonl", text);
  const Tool t = run_tool({"--resume", "edited.jsonl"}, dir_);
  EXPECT_EQ(t.status, 5);
  // Its design 5 is not the one the solve asks for there: the recorded
  // responses belong to another history.
  EXPECT_NE(t.err.find("the solver asked for a design the journal does not hold (x1 = "), std::string::npos) << t.err;
  EXPECT_NE(t.err.find("); the journal cannot be replayed further"), std::string::npos) << t.err;
  EXPECT_EQ(read_journal(dir_ / "edited.jsonl").records.back()["type"], "divergence");

  std::ofstream(dir_ / "quad.toml", std::ios::app) << "# edited\n";
  const Tool changed = run_tool({"--resume", "quad.journal.jsonl"}, dir_);
  EXPECT_EQ(changed.status, 2);
  EXPECT_NE(changed.err.find("changed since the journal was started"), std::string::npos) << changed.err;
}

// --jobs 4: rounds of four designs side by side. Results that come in
// another order (the analyses' sleeps drawn otherwise) give the same run.
TEST_F(ToolRuns, ConcurrentInitialDesignsGiveTheSameRunInLessTime) {
  struct Row {
    const char* what;
    std::string env;
  };
  for (const Row& r : {Row{"no failure", "QUAD_SLEEP = \"0.25\""},
                       Row{"initial design 2 fails", "QUAD_SLEEP = \"0.02\", QUAD_FAIL = \"exit\", QUAD_FAIL_AT = \"2\""}}) {
    SCOPED_TRACE(r.what);
    struct Variant {
      const char* dir;
      const char* jobs;
      std::string env;
    };
    const std::vector<Variant> variants = {{"jobs1", "1", r.env},
                                           {"jobs4", "4", r.env},
                                           {"reordered", "4", r.env + ", QUAD_JITTER = \"3\""}};
    std::map<std::string, double> seconds;
    std::map<std::string, Tool> tools;
    for (const Variant& v : variants) {
      fs::remove_all(dir_ / v.dir);
      write((fs::path(v.dir) / "quad.toml").string(), with_budget(quad_problem(8, "", v.env), 10));
      const auto t0 = std::chrono::steady_clock::now();
      const Tool t = run_tool({"--jobs", v.jobs, "quad.toml"}, dir_ / v.dir);
      seconds[v.dir] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      ASSERT_TRUE(t.status == 0 || t.status == 1) << t.err;
      tools[v.dir] = t;
    }
    // The same analyses and the same end; designs side by side may take
    // their numbers in another order.
    EXPECT_EQ(by_design(dir_ / "reordered/quad.journal.jsonl"), by_design(dir_ / "jobs4/quad.journal.jsonl"));
    EXPECT_EQ(summary(tools["reordered"].out), summary(tools["jobs4"].out));
    // The round size is the journal's setting, and the run says it.
    const JournalContents j4 = read_journal(dir_ / "jobs4/quad.journal.jsonl");
    const JournalContents j1 = read_journal(dir_ / "jobs1/quad.journal.jsonl");
    EXPECT_EQ(j4.header["settings"].value("parallel", 0), 4);
    EXPECT_FALSE(j1.header["settings"].contains("parallel"));
    EXPECT_NE(tools["jobs4"].out.find(" designs per engine run, rounds of 4 designs; journal "), std::string::npos)
        << tools["jobs4"].out;
    const int rounds4 = j4.records.back()["rounds"].get<int>();
    EXPECT_NE(tools["jobs4"].out.find(" engine runs in " + std::to_string(rounds4) + " rounds of up to 4 designs"),
              std::string::npos)
        << tools["jobs4"].out;
    EXPECT_EQ(tools["jobs1"].out.find(" rounds"), std::string::npos) << tools["jobs1"].out;
    // Fewer rounds than analyses, none of more than four designs.
    const int analyses4 = j4.records.back()["analyses"].get<int>();
    EXPECT_TRUE(rounds4 < analyses4 && analyses4 <= 4 * rounds4) << rounds4 << " " << analyses4;
    const int rounds1 = j1.records.back()["rounds"].get<int>();
    EXPECT_TRUE(rounds1 >= 1 && rounds1 <= j1.records.back()["analyses"].get<int>()) << rounds1;
    // The solver's verdicts as journaled, by design: the same, also for the
    // designs handed out ahead, which are judged after their results came.
    auto verdicts = [](const fs::path& j) {
      std::map<std::vector<double>, std::string> m;
      for (const auto& [eval, e] : read_journal(j).entries) {
        if (!e.has_result) continue;
        EXPECT_TRUE(e.verdict && e.verdict->run > 0) << "evaluation " << eval << " of " << j;
        if (e.verdict)
          m[e.x] = std::to_string(e.verdict->run) + " " + std::to_string(e.verdict->round) +
                   (e.verdict->acceptable ? " acceptable" : "");
      }
      return m;
    };
    EXPECT_EQ(verdicts(dir_ / "reordered/quad.journal.jsonl"), verdicts(dir_ / "jobs4/quad.journal.jsonl"));
    // Analyses of 0.25 s, four of them side by side.
    if (std::string(r.what) == "no failure") {
      EXPECT_LT(seconds["jobs4"], seconds["jobs1"] - 0.5) << seconds["jobs1"] << " " << seconds["jobs4"];
    }
  }
}

// Inside a Slurm allocation whose analyses are srun job steps, a run without
// --jobs goes in rounds of as many steps as the allocation's tasks hold;
// anywhere else, or with --jobs, as before. srun is a stand-in here that
// drops its options and runs the program.
TEST_F(ToolRuns, RoundsOfTheSlurmAllocationByDefault) {
  write("bin/srun",
        "#!/bin/sh\nwhile [ \"${1#-}\" != \"$1\" ]; do\n  case $1 in -n | --ntasks) shift ;; esac\n  shift\ndone\nexec "
        "\"$@\"\n");
  fs::permissions(dir_ / "bin/srun", fs::perms::owner_all);
  struct Row {
    const char* what;
    std::vector<std::string> slurm;   // the allocation's variables
    std::string launcher;             // the command's first words before quad.sh
    std::vector<std::string> args;    // options
    int parallel;                     // the round size, as journaled
  };
  const std::vector<Row> rows = {
      {"8 tasks, steps of 2", {"SLURM_JOB_ID=7", "SLURM_NTASKS=8"}, "\"srun\", \"--ntasks=2\", \"--exact\", ", {}, 4},
      {"3 tasks, steps of -n 1", {"SLURM_JOB_ID=7", "SLURM_NPROCS=3"}, "\"srun\", \"-n\", \"1\", ", {}, 3},
      {"steps of one task", {"SLURM_JOB_ID=7", "SLURM_NTASKS=2"}, "\"srun\", ", {}, 2},
      {"steps larger than the allocation", {"SLURM_JOB_ID=7", "SLURM_NTASKS=2"}, "\"srun\", \"-n4\", ", {}, 1},
      {"--jobs given", {"SLURM_JOB_ID=7", "SLURM_NTASKS=8"}, "\"srun\", ", {"--jobs", "2"}, 2},
      {"no allocation", {"SLURM_NTASKS=8"}, "\"srun\", ", {}, 1},
      {"analyses not srun steps", {"SLURM_JOB_ID=7", "SLURM_NTASKS=8"}, "", {}, 1},
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v = *e;
    if (!v.starts_with("PATH=") && !v.starts_with("SLURM_")) env.emplace_back(v);
  }
  env.push_back("PATH=" + (dir_ / "bin").string() + ":" + std::getenv("PATH"));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(dir_ / "run");
    std::string problem = with_budget(quad_problem(8), 10);
    const std::string program = "command = [\"" + std::string(SAOPT_RUN_FIXTURES);
    problem.replace(problem.find(program), program.size(), "command = [" + r.launcher + "\"" + SAOPT_RUN_FIXTURES);
    write("run/quad.toml", problem);
    std::vector<std::string> e = env;
    e.insert(e.end(), r.slurm.begin(), r.slurm.end());
    std::vector<std::string> args = r.args;
    args.push_back("quad.toml");
    const Tool t = run_tool(args, dir_ / "run", &e);
    ASSERT_EQ(t.status, 0) << t.err;
    const JournalContents j = read_journal(dir_ / "run/quad.journal.jsonl");
    EXPECT_EQ(j.header["settings"].value("parallel", 1), r.parallel);
    EXPECT_EQ(j.header["jobs"], r.parallel);
    EXPECT_EQ(t.out.find(", rounds of " + std::to_string(r.parallel) + " designs; ") != std::string::npos,
              r.parallel > 1)
        << t.out;
  }
}

// Waits until the journal holds `results` result records; false on a timeout.
bool wait_for_results(const fs::path& journal, int results) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (result_records(journal) < results) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Killed while the initial designs run side by side, one of them failed and
// one still running: the resumed run is the uninterrupted one.
TEST_F(ToolRuns, ConcurrentRunKilledInTheInitialBatchResumes) {
  const std::string env = "QUAD_FAIL = \"exit\", QUAD_FAIL_AT = \"2\", QUAD_SLOW_AT = \"4\", QUAD_FAST = \"" +
                          (dir_ / "fast").string() + "\"";
  write("ref/quad.toml", quad_problem(12, "", env));
  write("fast", "");
  const Tool ref = run_tool({"--jobs", "4", "quad.toml"}, dir_ / "ref");
  ASSERT_EQ(ref.status, 0) << ref.err;
  fs::remove(dir_ / "fast");

  write("cut/quad.toml", quad_problem(12, "", env));
  const fs::path journal = dir_ / "cut/quad.journal.jsonl";
  const pid_t pid = spawn_tool({"--jobs", "4", "quad.toml"}, dir_ / "cut", dir_ / "cut/first.out", dir_ / "cut/first.err");
  const bool three = wait_for_results(journal, 3);  // 1, 3 and the failed 2; 4 still running
  ::kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(three);
  const JournalContents cut = read_journal(journal);
  ASSERT_FALSE(cut.entries.at(2).ok);
  ASSERT_FALSE(cut.entries.at(4).has_result);
  // A recovery design may have been analysed too before the kill landed.
  const int served = result_records(journal);

  write("fast", "");
  const Tool resumed = run_tool({"--jobs", "4", "--resume", "quad.journal.jsonl"}, dir_ / "cut");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(by_design(journal), by_design(dir_ / "ref/quad.journal.jsonl"));
  EXPECT_EQ(summary(resumed.out), summary(ref.out));
  EXPECT_NE(resumed.out.find("\n" + std::to_string(served) + " results served from the journal\n"),
            std::string::npos)
      << resumed.out;
}

// Stopped with SIGTERM (a batch system's time limit), SIGHUP, or SIGINT
// (Ctrl-C): the running analysis gets SIGTERM, is journaled as interrupted,
// not failed, and is analysed again on resume, which ends where an
// uninterrupted run ends. SIGINT exits as shells expect (130).
TEST_F(ToolRuns, StoppedRunJournalsInterruptedAnalysesAndResumes) {
  const std::string env = "QUAD_SLOW_AT = \"3\", QUAD_SLOW = \"20\", QUAD_FAST = \"" + (dir_ / "fast").string() +
                          "\", QUAD_TERM_FILE = \"" + (dir_ / "term").string() + "\"";
  write("ref/quad.toml", quad_problem(12, "", env));
  write("fast", "");
  const Tool ref = run_tool({"--jobs", "2", "quad.toml"}, dir_ / "ref");
  ASSERT_EQ(ref.status, 0) << ref.err;

  struct Row {
    int signal;
    int status;
  };
  for (const Row& r : {Row{SIGTERM, 6}, Row{SIGINT, 130}, Row{SIGHUP, 6}}) {
    SCOPED_TRACE(sigabbrev_np(r.signal));
    fs::remove(dir_ / "fast");
    fs::remove(dir_ / "term.3");
    fs::remove_all(dir_ / "cut");
    write("cut/quad.toml", quad_problem(12, "", env));
    const fs::path journal = dir_ / "cut/quad.journal.jsonl";
    const pid_t pid = spawn_tool({"--jobs", "2", "quad.toml"}, dir_ / "cut", dir_ / "cut/first.out", dir_ / "cut/first.err");
    const bool started = wait_for_results(journal, 3);  // 3 is slow: 1, 2 and 4 end first
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, r.signal);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(started);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), r.status) << slurp(dir_ / "cut/first.err");
    EXPECT_EQ(slurp(dir_ / "term.3"), "TERM\n");  // SIGTERM first, so a launcher can end its job step
    const JournalContents cut = read_journal(journal);
    EXPECT_TRUE(cut.entries.at(3).interrupted);
    for (const auto& [eval, e] : cut.entries) {
      EXPECT_TRUE(!e.has_result || e.ok) << eval << ": " << e.reason;  // no false failure
    }
    const Tool history = run_tool({"history", "quad.journal.jsonl"}, dir_ / "cut");
    EXPECT_NE(history.out.find("\n3,interrupted,"), std::string::npos) << history.out;

    write("fast", "");
    const Tool resumed = run_tool({"--jobs", "2", "--resume", "quad.journal.jsonl"}, dir_ / "cut");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(by_design(journal), by_design(dir_ / "ref/quad.journal.jsonl"));
    EXPECT_EQ(read_journal(journal).records.back()["failures"], 0);
  }
}

// A launcher that the scheduler refused or ended (srun at a job's time
// limit), or any failure while the allocation is ending, is no verdict on
// the design: journaled as interrupted, the run stops with status 6 at once
// instead of counting the next analyses as failures, and a resubmitted run
// resumes to the uninterrupted result. squeue is a stand-in here.
TEST_F(ToolRuns, AnalysesTheSchedulerEndedAreInterruptedNotFailed) {
  write("ref/quad.toml", with_budget(quad_problem(10), 12));
  const Tool ref = run_tool({"quad.toml"}, dir_ / "ref");
  ASSERT_EQ(ref.status, 0) << ref.err;
  write("bin/squeue", "#!/bin/sh\n[ \"$FAKE_SQUEUE\" = fail ] && exit 1\necho \"$FAKE_SQUEUE\"\n");
  fs::permissions(dir_ / "bin/squeue", fs::perms::owner_all);
  struct Row {
    const char* what;
    std::string said, squeue;  // the analysis's last words; squeue's answer ("": outside an allocation)
    std::string reason;        // "": an ordinary failure
  };
  const std::string step = "srun: error: Unable to create step for job 7: Job/step already completing or completed";
  const std::string cancelled = "slurmstepd: error: *** STEP 7.3 ON node1 CANCELLED AT 2027-01-02T09:00:00 DUE TO TIME LIMIT ***";
  const std::vector<Row> rows = {
      {"the step cannot be created", step, "", "ended by the scheduler: " + step},
      {"the step was cancelled", cancelled, "", "ended by the scheduler: " + cancelled},
      {"the allocation is ending", "solver blew up", "COMPLETING",
       "ended by the scheduler: the allocation is ending (job 7 is COMPLETING)"},
      {"the allocation is gone", "solver blew up", " ", "ended by the scheduler: the allocation is ending (job 7 is no longer known to squeue)"},
      {"the allocation runs", "solver blew up", "RUNNING", ""},
      {"squeue cannot tell", "solver blew up", "fail", ""},
      {"outside an allocation", "solver blew up", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(dir_ / "cut");
    write("cut/quad.toml", with_budget(quad_problem(10, "", "QUAD_FAIL = \"say\", QUAD_FAIL_AT = \"3\", QUAD_SAY = " +
                                                                Json(r.said).dump() + ", QUAD_MENDED = " +
                                                                Json((dir_ / "cut/mended").string()).dump()),
                                       12));
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (!std::string_view(*e).starts_with("PATH=") && !std::string_view(*e).starts_with("SLURM_JOB_ID=")) {
        env.emplace_back(*e);
      }
    }
    env.push_back("PATH=" + (dir_ / "bin").string() + ":" + std::getenv("PATH"));
    if (!r.squeue.empty()) {
      env.push_back("SLURM_JOB_ID=7");
      env.push_back("FAKE_SQUEUE=" + r.squeue);
    }
    const Tool t = run_tool({"quad.toml"}, dir_ / "cut", &env);
    const fs::path journal = dir_ / "cut/quad.journal.jsonl";
    const JournalContents j = read_journal(journal);
    ASSERT_TRUE(j.entries.count(3));
    if (r.reason.empty()) {
      EXPECT_TRUE(t.status == 0 || t.status == 1) << t.err;
      EXPECT_EQ(j.entries.at(3).reason, "exit status 3; last output: solver blew up");
      EXPECT_FALSE(j.entries.at(3).interrupted);
      continue;
    }
    EXPECT_EQ(t.status, 6) << t.err;
    EXPECT_TRUE(j.entries.at(3).interrupted);
    EXPECT_EQ(j.entries.at(3).reason, r.reason);
    EXPECT_FALSE(j.finished);
    for (const auto& [eval, e] : j.entries) EXPECT_TRUE(!e.has_result || e.ok) << eval << ": " << e.reason;
    EXPECT_NE(t.err.find("saopt-run: evaluation 3 was " + r.reason + "; the run stops; continue with --resume "),
              std::string::npos)
        << t.err;
    write("cut/mended", "");
    const Tool resumed = run_tool({"--resume", "quad.journal.jsonl"}, dir_ / "cut", &env);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(outline(journal), outline(dir_ / "ref/quad.journal.jsonl"));
  }
}

TEST_F(ToolRuns, RestartFromAJournalLoadsItsDesigns) {
  std::string first_text = quad_problem(30);
  first_text.insert(first_text.find("maxviol"), "max_analyses = 6\n");  // a run cut short by its budget
  write("first.toml", first_text);
  const Tool first = run_tool({"first.toml"}, dir_);
  ASSERT_TRUE(first.status == 0 || first.status == 1) << first.err;
  const JournalContents old = read_journal(dir_ / "first.journal.jsonl");
  ASSERT_EQ(old.entries.size(), 6u);

  // Loaded designs count against the analysis budget: one too small for
  // them is refused up front.
  std::string small_text = quad_problem(6);
  small_text.insert(small_text.find("maxviol"), "max_analyses = 6\n");
  write("small.toml", small_text);
  const Tool small = run_tool({"--restart-from", "first.journal.jsonl", "small.toml"}, dir_);
  EXPECT_EQ(small.status, 2);
  EXPECT_NE(small.err.find("the journal holds 6 usable designs; they count against run.max_analyses"),
            std::string::npos)
      << small.err;
  EXPECT_FALSE(fs::exists(dir_ / "small.journal.jsonl"));

  write("second.toml", quad_problem(30));
  const Tool second = run_tool({"--restart-from", "first.journal.jsonl", "second.toml"}, dir_);
  ASSERT_EQ(second.status, 0) << second.err << second.out;
  const JournalContents j = read_journal(dir_ / "second.journal.jsonl");
  EXPECT_EQ(j.header["restart_from"]["designs"], 6);
  int loaded = 0;
  for (const auto& [eval, e] : j.entries) {
    if (e.restart) {
      ++loaded;
      EXPECT_LE(eval, 6);
      EXPECT_TRUE(e.ok);
    }
  }
  EXPECT_EQ(loaded, 6);
  EXPECT_GT(j.entries.size(), 6u);  // and it went on analysing
  // Every recorded design came over, with its responses.
  for (const auto& [eval, e] : old.entries) {
    bool found = false;
    for (const auto& [ev, n] : j.entries) found = found || (n.restart && n.x == e.x && n.values == e.values);
    EXPECT_TRUE(found) << eval;
  }
  // A restarted run resumes like any other.
  std::string text = slurp(dir_ / "second.journal.jsonl");
  std::size_t cut = 0;
  for (int i = 0; i < 17; ++i) cut = text.find('\n', cut) + 1;
  write("second-cut.jsonl", text.substr(0, cut));
  const Tool resumed = run_tool({"--resume", "second-cut.jsonl", "second.toml"}, dir_);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(outline(dir_ / "second-cut.jsonl"), outline(dir_ / "second.journal.jsonl"));
}

TEST_F(ToolRuns, HistoryIsWrittenAsCsv) {
  write("quad.toml", quad_problem(6, "", "QUAD_FAIL = \"fail\", QUAD_FAIL_AT = \"3\""));
  ASSERT_NE(run_tool({"quad.toml"}, dir_).status, 2);
  const Tool t = run_tool({"history", "quad.journal.jsonl"}, dir_);
  ASSERT_EQ(t.status, 0) << t.err;
  std::istringstream in(t.out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "eval,status,x1,x2,x3,g,f,objective,violation,acceptable,best,run,round,seconds,reason");
  const JournalContents j = read_journal(dir_ / "quad.journal.jsonl");
  std::size_t rows = 0;
  int last_run = 1;
  while (std::getline(in, line)) {
    ++rows;
    const JournalEntry& e = j.entries.at(static_cast<int>(rows));
    std::vector<std::string> f;
    std::size_t from = 0;
    for (int i = 0; i < 14; ++i) {
      const std::size_t comma = line.find(',', from);
      f.push_back(line.substr(from, comma - from));
      from = comma + 1;
    }
    const std::string reason = line.substr(from);
    EXPECT_EQ(f[0], std::to_string(rows));
    EXPECT_EQ(f[1], e.ok ? "ok" : "failed");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::stod(f[2 + i]), e.x[i]) << line;  // exact
    if (e.ok) {
      EXPECT_EQ(std::stod(f[5]), e.values[0]) << line;
      EXPECT_EQ(std::stod(f[6]), e.values[1]) << line;
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_EQ(f[5] + f[6], "");
      EXPECT_EQ(reason, "\"the analysis wrote \"\"fail\"\" in its results file\"");
    }
    // The solver's verdict, as journaled: the objective is f, the violation
    // g's excess over 2.5 in the scale |2.5|; acceptable within maxviol.
    ASSERT_TRUE(e.verdict.has_value()) << line;
    const Verdict& v = *e.verdict;
    if (e.ok) {
      EXPECT_EQ(std::stod(f[7]), e.values[1]) << line;
      EXPECT_EQ(std::stod(f[8]), (e.values[0] - 2.5) / 2.5) << line;
      EXPECT_EQ(f[9], (e.values[0] - 2.5) / 2.5 <= 0.001 ? "yes" : "no") << line;
    } else {
      EXPECT_EQ(f[7] + f[8] + f[9], "no") << line;
    }
    EXPECT_EQ(f[10], std::to_string(v.best)) << line;
    // The first engine run's designs (at least maxdes 6), in their order; then
    // continuations.
    if (rows <= 6) {
      EXPECT_EQ(f[11] + " " + f[12], "1 " + std::to_string(rows)) << line;
    }
    EXPECT_GE(std::stoi(f[11]), last_run) << line;
    last_run = std::stoi(f[11]);
    EXPECT_EQ(std::stod(f[13]), e.seconds);
  }
  EXPECT_EQ(rows, j.entries.size());
  EXPECT_GE(rows, 6u);
  EXPECT_EQ(run_tool({"history", "absent.jsonl"}, dir_).status, 2);
}

// The solve's budgets, continuation and constraint scales come from the
// problem file.
TEST_F(ToolRuns, SolverOptionsOfTheProblemFileShapeTheSolve) {
  struct Row {
    const char* what;
    std::string run_keys, env, scale;
    int status;           // the end record's outcome
    int analyses;         // exactly, or -1
    int failures;
    int engine_runs;      // exactly, or -1
  };
  const std::vector<Row> rows = {
      {"analysis budget", "max_analyses = 7\n", "", "", 4, 7, 0, -1},
      {"failure budget", "max_failures = 2\n", "QUAD_FAIL = \"exit\", QUAD_FAIL_FROM = \"6\"", "", 5, 7, 2, -1},
      {"no continuation", "continuation = false\n", "", "", 1, -1, 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove(dir_ / "quad.journal.jsonl");
    std::string text = quad_problem(30, "", r.env);
    text.insert(text.find("maxviol"), r.run_keys);
    write("quad.toml", text);
    const Tool t = run_tool({"quad.toml"}, dir_);
    EXPECT_TRUE(t.status == 0 || t.status == 1) << t.err;
    const Json end = read_journal(dir_ / "quad.journal.jsonl").records.back();
    EXPECT_EQ(end["status"], r.status) << end.dump();
    if (r.analyses >= 0) {
      EXPECT_EQ(end["analyses"], r.analyses);
    }
    EXPECT_EQ(end["failures"], r.failures);
    if (r.engine_runs >= 0) {
      EXPECT_EQ(end["engine_runs"], r.engine_runs);
    }
  }
  // A constraint's scale is its unit of violation: design 1, at g = 2.6
  // over a bound of 2.5, is infeasible in units of the bound and acceptable
  // in units of 1000.
  for (const char* scale : {"", "\nscale = 1000.0"}) {
    SCOPED_TRACE(scale);
    fs::remove(dir_ / "quad.journal.jsonl");
    std::string text = quad_problem(8);
    for (int i = 0; i < 2; ++i) text.replace(text.find("initial = 0.5"), 13, "initial = 1.3");
    text.insert(text.find("bound = 2.5") + 11, scale);
    write("quad.toml", text);
    const Tool t = run_tool({"quad.toml"}, dir_);
    ASSERT_TRUE(t.status == 0 || t.status == 1) << t.err;
    const std::size_t first = t.out.find("\n     1  ");
    ASSERT_NE(first, std::string::npos) << t.out;
    EXPECT_EQ(t.out.substr(first + 9, 16), *scale ? "ok              " : "ok (infeasible) ") << t.out;
  }
}

// The engine's own lines go to a log beside the journal, so that --quiet is
// quiet and the progress table stands alone; --report shows them instead.
TEST_F(ToolRuns, EngineReportsGoToALogUnlessAskedFor) {
  write("quad.toml", quad_problem(8, "", "QUAD_FAIL = \"exit\", QUAD_FAIL_AT = \"2\""));
  const Tool quiet = run_tool({"--quiet", "quad.toml"}, dir_);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  const std::string log = slurp(dir_ / "quad.journal.log");
  EXPECT_NE(log.find("Analysis Failed"), std::string::npos) << log;
  EXPECT_NE(log.find("DESIGN #"), std::string::npos) << log;

  const Tool plain = run_tool({"--journal", "plain.jsonl", "quad.toml"}, dir_);
  EXPECT_EQ(plain.out.find("Analysis Failed"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("engine reports in " + (dir_ / "plain.log").string()), std::string::npos) << plain.out;

  const Tool report = run_tool({"--report", "--journal", "report.jsonl", "quad.toml"}, dir_);
  EXPECT_NE(report.out.find("Analysis Failed"), std::string::npos) << report.out;
  EXPECT_FALSE(fs::exists(dir_ / "report.log"));
}

// Temporary directories left by runs that were killed are removed by the
// next run; those of live runs and kept work are not.
TEST_F(ToolRuns, StaleTemporaryDirectoriesOfDeadRunsAreRemoved) {
  const fs::path tmp = dir_ / "tmp";
  for (const char* d : {"saopt-run.dead01", "saopt-run.live01", "saopt-run.kept01"}) {
    fs::create_directories(tmp / d / "eval.3");
  }
  std::ofstream(tmp / "saopt-run.dead01/.owner");
  std::ofstream(tmp / "saopt-run.live01/.owner");
  const int live = ::open((tmp / "saopt-run.live01/.owner").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  write("quad.toml", quad_problem(6));
  const Tool t = run_tool({"quad.toml"}, dir_);
  if (old != nullptr) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
  ::close(live);
  ASSERT_EQ(t.status, 0) << t.err;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"saopt-run.kept01", "saopt-run.live01"}));
}

// The command as Dakota calls a driver: the two file names appended, or
// found through DAKOTA_PARAMETERS_FILE and DAKOTA_RESULTS_FILE.
TEST_F(ToolRuns, DakotaCallingFormAndVariablesReachTheDriver) {
  write("ref/quad.toml", quad_problem(8));
  ASSERT_EQ(run_tool({"quad.toml"}, dir_ / "ref").status, 0);
  const std::string quad = std::string(SAOPT_RUN_FIXTURES) + "/quad.sh";
  const std::string placeholders = "command = [\"" + quad + "\", \"{params}\", \"{results}\"]";
  struct Row {
    const char* what;
    std::string command;
  };
  for (const Row& r : {Row{"appended", "command = [\"" + quad + "\"]\ncalling_form = \"dakota\""},
                       Row{"variables", "command = [\"" + std::string(SAOPT_RUN_FIXTURES) + "/dakota_env.sh\"]"}}) {
    SCOPED_TRACE(r.what);
    std::string text = quad_problem(8);
    text.replace(text.find(placeholders), placeholders.size(), r.command);
    fs::remove_all(dir_ / r.what);
    write(std::string(r.what) + "/quad.toml", text);
    const Tool t = run_tool({"quad.toml"}, dir_ / r.what);
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(outline(dir_ / r.what / "quad.journal.jsonl"), outline(dir_ / "ref/quad.journal.jsonl"));
  }
}

// One process writes a journal: a second run or resume on it while the first
// lives is refused, naming the process, and the first finishes alone.
TEST_F(ToolRuns, SecondWriterOfAJournalIsRefused) {
  write("quad.toml", with_budget(quad_problem(10, "", "QUAD_SLEEP = \"0.1\""), 12));
  const fs::path journal = dir_ / "quad.journal.jsonl";
  const pid_t pid = spawn_tool({"quad.toml"}, dir_, dir_ / "first.out", dir_ / "first.err");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (result_records(journal) < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string held = "is in use by saopt-run process " + std::to_string(pid) + "; one run writes a journal at a time";
  const Tool resume = run_tool({"--resume", "quad.journal.jsonl"}, dir_);
  const Tool again = run_tool({"--journal", "quad.journal.jsonl", "quad.toml"}, dir_);
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0) << slurp(dir_ / "first.err");
  for (const Tool* t : {&resume, &again}) {
    EXPECT_EQ(t->status, 2);
    EXPECT_NE(t->err.find(held), std::string::npos) << t->err;
  }
  const JournalContents j = read_journal(journal);
  int ends = 0, resumes = 0;
  for (const Json& r : j.records) {
    ends += r["type"] == "end";
    resumes += r["type"] == "resume";
  }
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(resumes, 0);
  EXPECT_EQ(j.records.back()["analyses"].get<int>(), result_records(journal));
}

// A journal whose header was never finished (a kill right after creating
// it, a full disk) holds nothing: a new run replaces it; resume says why
// it cannot continue it. Any other file is never replaced.
TEST_F(ToolRuns, JournalWithoutACompleteHeaderIsTreatedAsAbsent) {
  write("ref/quad.toml", quad_problem(8));
  ASSERT_EQ(run_tool({"quad.toml"}, dir_ / "ref").status, 0);
  const std::string header = slurp(dir_ / "ref/quad.journal.jsonl").substr(0, 40);
  struct Row {
    const char* what;
    std::string text;
    bool replaced;  // a new run takes it over
  };
  const std::vector<Row> rows = {{"empty", "", true},
                                 {"header cut off", header, true},
                                 {"another file", "my notes\n", false},
                                 {"another file, no newline", "my notes", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    write("quad.toml", quad_problem(8));
    write("quad.journal.jsonl", r.text);
    const Tool resume = run_tool({"--resume", "quad.journal.jsonl", "quad.toml"}, dir_);
    EXPECT_EQ(resume.status, 2);
    if (r.replaced) {
      EXPECT_NE(resume.err.find("holds no complete journal header"), std::string::npos) << resume.err;
    }
    const Tool t = run_tool({"quad.toml"}, dir_);
    if (r.replaced) {
      ASSERT_EQ(t.status, 0) << t.err;
      EXPECT_EQ(t.err.find("continue it with --resume"), std::string::npos) << t.err;
      EXPECT_EQ(t.err.find("it is replaced") != std::string::npos, !r.text.empty()) << t.err;
      EXPECT_EQ(outline(dir_ / "quad.journal.jsonl"), outline(dir_ / "ref/quad.journal.jsonl"));
    } else {
      EXPECT_EQ(t.status, 2);
      EXPECT_NE(t.err.find("is not a saopt-run journal"), std::string::npos) << t.err;
      EXPECT_EQ(slurp(dir_ / "quad.journal.jsonl"), r.text);
    }
  }
}

// A disk full from the start (here a file size limit below the header's
// size): nothing is analysed, the advice is not --resume, and the next run
// takes the journal over.
TEST_F(ToolRuns, JournalHeaderThatCannotBeWrittenLeavesNoDeadEnd) {
  write("quad.toml", quad_problem(6, "", "QUAD_ARG_FILE = \"" + (dir_ / "arg").string() + "\"", std::string(1200, 'x')));
  const fs::path out = dir_ / "full.out", err = dir_ / "full.err";
  // Ignored, SIGXFSZ stays ignored across exec, so the write fails with EFBIG.
  const std::string script = "trap '' XFSZ; ulimit -f 1; exec \"$0\" quad.toml";
  std::vector<char*> argv;
  std::string sh = "/bin/sh", c = "-c", exe = SAOPT_RUN_EXE;
  for (std::string* a : {&sh, &c, const_cast<std::string*>(&script), &exe}) argv.push_back(a->data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st)) << slurp(err);
  EXPECT_EQ(WEXITSTATUS(st), 2) << slurp(err);
  EXPECT_NE(slurp(err).find("File too large; nothing was analysed: make room and run again"), std::string::npos)
      << slurp(err);
  EXPECT_EQ(slurp(err).find("--resume"), std::string::npos) << slurp(err);
  EXPECT_EQ(fs::file_size(dir_ / "quad.journal.jsonl"), 0u);
  EXPECT_FALSE(fs::exists(dir_ / "arg.1"));  // nothing analysed

  const Tool again = run_tool({"quad.toml"}, dir_);
  EXPECT_TRUE(again.status == 0 || again.status == 1) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_TRUE(read_journal(dir_ / "quad.journal.jsonl").finished);
}

// A record that does not fit the problem is refused with its file and line
// before anything is appended.
TEST_F(ToolRuns, RecordsOfTheWrongLengthAreRefusedWithTheirLine) {
  write("quad.toml", quad_problem(8));
  ASSERT_EQ(run_tool({"quad.toml"}, dir_).status, 0);
  std::string full = slurp(dir_ / "quad.journal.jsonl");
  // Header, then designs and results 1..4: line 8 is design 4, line 9 its result.
  std::vector<std::string> lines;
  std::istringstream in(full);
  for (std::string l; std::getline(in, l) && lines.size() < 9;) lines.push_back(l);
  struct Row {
    const char* what;
    std::size_t line;  // 1-based
    std::string from, to;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"a response fewer", 9, "\"responses\":[", "\"responses\":[", "the result of evaluation 4 has 1 responses; the problem has 2"},
      {"a response more", 9, "\"responses\":[", "\"responses\":[1.5,", "the result of evaluation 4 has 3 responses; the problem has 2"},
      {"a variable fewer", 8, "\"x\":[", "\"x\":[", "the design of evaluation 4 has 2 values; the problem has 3 variables"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> edited = lines;
    std::string& l = edited[r.line - 1];
    const std::size_t at = l.find(r.from) + r.from.size();
    if (r.from == r.to) l.erase(at, l.find(',', at) + 1 - at);  // drop the first value
    else l.replace(at - r.from.size(), r.from.size(), r.to);
    std::string text;
    for (const std::string& e : edited) text += e + "\n";
    write("edited.jsonl", text);
    const Tool t = run_tool({"--resume", "edited.jsonl", "quad.toml"}, dir_);
    EXPECT_EQ(t.status, 2);
    EXPECT_EQ(t.err, "saopt-run: edited.jsonl:" + std::to_string(r.line) + ": " + r.error + "\n");
    EXPECT_EQ(slurp(dir_ / "edited.jsonl"), text);  // nothing appended
  }
}

// The two examples, run as a user would, reach their published optima.
TEST_F(ToolRuns, ExamplesReachTheirPublishedOptima) {
  struct Row {
    const char* name;
    const char* objective;
    double optimum;
    bool has_failures;
  };
  for (const Row& r : {Row{"three_bar", "weight", 263.8958, false}, Row{"rosen_suzuki", "f", -44.0, true}}) {
    SCOPED_TRACE(r.name);
    const fs::path work = dir_ / r.name;
    fs::copy(fs::path(SAOPT_RUN_EXAMPLES) / r.name, work, fs::copy_options::recursive);
    const Tool t = run_tool({"--jobs", "3", "problem.toml"}, work);
    ASSERT_EQ(t.status, 0) << t.out << t.err;
    const JournalContents j = read_journal(work / "problem.journal.jsonl");
    const JournalEntry& best = best_entry(j);
    const Problem p = load_problem(work / "problem.toml");
    for (std::size_t i = 0; i < p.responses.size(); ++i) {
      if (p.responses[i].name == r.objective) {
        EXPECT_NEAR(best.values[i], r.optimum, std::fabs(r.optimum) * 2e-3);
      } else {
        EXPECT_LE(best.values[i], p.responses[i].value * (1.0 + p.maxviol));  // every constraint is an upper bound
      }
    }
    EXPECT_EQ(j.records.back()["failures"].get<int>() > 0, r.has_failures);
  }
}

}  // namespace
}  // namespace saoptrun
