// A whole optimization run: the engine, the analyses, the journal, resume,
// restart, concurrent initial designs, progress lines and the summary.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine.h"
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
  kExitDiverged = 5,      // --resume: the engine proposed a design the journal does not hold
  kExitInterrupted = 6,   // stopped by a signal or a journal write error; resume from the journal
};

struct RunOptions {
  std::filesystem::path problem;  // may be empty with resume: taken from the journal
  std::filesystem::path journal;  // empty: <problem stem>.journal.jsonl beside the problem file
  std::optional<std::filesystem::path> resume;
  std::optional<std::filesystem::path> restart_from;
  int jobs = 1;
  bool report = false;
  bool quiet = false;
  bool keep_work = false;
};

int run_command(const RunOptions& options);

// Designs the engine will propose in its initial phase, learnt from a scratch
// run of the secondary instance fed placeholder responses: element 0 is the
// design analysed first (design 1, or the last restart design), then one per
// step up to design ndv+1.
std::vector<std::vector<double>> predict_initial_designs(const Problem& p, const RestartData& restart);

// Restart data for problem `p` from the successful analyses in a journal:
// variables and responses matched by name, exact duplicates dropped, the best
// feasible design placed last; when the designs could not determine the
// engine's first fit, only the last ndv+1 are kept and `note` says so.
// Throws std::runtime_error when the designs cannot start a run of `p`.
RestartData restart_from_journal(const Problem& p, const JournalContents& journal, std::string& note);

// Objective and largest normalised constraint value of one analysed design
// (`first` holds the responses of design 1, used for constraints bounded by 0).
struct Merit {
  double objective = 0.0;
  double violation = 0.0;  // > 0 violated, <= 0 satisfied; 0 without constraints
  bool feasible = true;
};
Merit merit(const Problem& p, const std::vector<double>& values, const std::vector<double>& first);

const char* status_text(int istat);

}  // namespace saoptrun
