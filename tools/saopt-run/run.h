// A whole optimization run: the solver, the analyses, the journal, resume,
// restart, concurrent analyses, progress lines and the summary.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "journal.h"
#include "problem.h"

namespace saoptrun {

// Exit statuses of saopt-run.
enum ExitStatus : int {
  kExitFeasible = 0,      // the run ended with a usable feasible design
  kExitNoFeasible = 1,    // the run ended, but no analysed design is feasible
  kExitBadInput = 2,      // bad command line, problem file or journal; nothing was analysed
  kExitEngineFatal = 3,   // a fatal engine error ended the process (the engine's own status)
  kExitFirstFailed = 4,   // the analysis of the first design failed, so the engine cannot start
  kExitDiverged = 5,      // --resume: the solver asked for a design the journal does not hold
  kExitInterrupted = 6,   // stopped by a signal or a journal write error; resume from the journal
  kExitSigint = 130,      // stopped by SIGINT (128 + the signal, as shells report it); resume likewise
};

struct RunOptions {
  std::filesystem::path problem;  // may be empty with resume: taken from the journal
  std::filesystem::path journal;  // empty: <problem stem>.journal.jsonl beside the problem file
  std::optional<std::filesystem::path> resume;
  std::optional<std::filesystem::path> restart_from;
  // --jobs: analyses at once, and for a new run the round size (the
  // solver's option parallel); not given: 1, or the Slurm allocation's.
  std::optional<int> jobs;
  bool report = false;
  bool quiet = false;
  bool keep_work = false;
};

int run_command(const RunOptions& options);

// Designs analysed in an earlier run, for problem `p`: its successful
// analyses, variables and responses matched by name (responses in file
// order), exact duplicates dropped (the latest stays). Throws
// std::runtime_error when the journal cannot serve `p`.
struct LoadedDesigns {
  std::vector<std::vector<double>> x, values;
  int count() const { return static_cast<int>(x.size()); }
};
LoadedDesigns restart_from_journal(const Problem& p, const JournalContents& journal);

// Where the engine's reports go unless --report: beside the journal.
std::filesystem::path report_log_path(const std::filesystem::path& journal);

}  // namespace saoptrun
