// Running the analysis program: one process per evaluation, started without
// a shell, in its own process group, with its parameters file, a timeout and
// its output kept in a log. Several evaluations may run at once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "problem.h"

namespace saoptrun {

// A results file holds at most this many bytes; a larger one is a failed
// analysis, and is not read.
inline constexpr std::size_t kMaxResultsBytes = std::size_t{8} << 20;
// The last line of an analysis's output is looked for in this many bytes at
// the end of its log.
inline constexpr std::size_t kLogTailBytes = std::size_t{64} << 10;
// A failure reason is cut to this many bytes.
inline constexpr std::size_t kMaxReasonBytes = 1024;

struct Outcome {
  int eval = 0;
  bool ok = false;
  std::string reason;          // why the analysis failed: UTF-8 text, bytes that are not shown as \xHH
  std::vector<double> values;  // one per response, in file order, when ok
  double seconds = 0.0;        // wall time of the analysis
  std::filesystem::path dir;   // its evaluation directory, when one was kept after a failure
  bool not_started = false;    // it could not be prepared or started: no verdict on the design
  bool ended_by_scheduler = false;  // its launcher was refused or ended by the batch scheduler: no verdict either
};

class AnalysisRunner {
 public:
  // Evaluation directories without a configured work directory are made
  // under a temporary directory and removed after use unless `keep`.
  AnalysisRunner(const Problem& p, bool keep);
  ~AnalysisRunner();
  AnalysisRunner(const AnalysisRunner&) = delete;
  AnalysisRunner& operator=(const AnalysisRunner&) = delete;

  // Prepares the evaluation directory and starts the analysis of design x.
  // A failure to prepare or to start becomes the evaluation's outcome.
  void start(int eval, std::span<const double> x);
  // Waits until one started evaluation has ended and returns its outcome.
  // `stop` is polled; when it returns true every analysis is stopped
  // (stop_all) and Interrupted is thrown.
  Outcome wait_any(bool (*stop)());
  int running() const { return static_cast<int>(jobs_.size() + ready_.size()); }
  // Stops every running analysis: SIGTERM to its process group, so that a
  // launcher such as srun ends its job step, then SIGKILL to what is left
  // after a grace period.
  void stop_all();

  struct Interrupted {};

 private:
  struct Job {
    int eval = 0;
    pid_t pid = -1;
    std::chrono::steady_clock::time_point started;
    bool timed_out = false;
    std::chrono::steady_clock::time_point kill_at;
    std::filesystem::path dir, results, log;
    bool temporary = false;
  };
  Outcome finish(Job& job, int wait_status);
  void cleanup(const Job& job);
  void keep_failed_first();

  const Problem& p_;
  bool keep_;
  std::filesystem::path temp_base_;
  std::vector<Job> jobs_;
  std::deque<Outcome> ready_;
  std::vector<std::string> base_env_;
  int owner_fd_ = -1;  // locked while this run uses temp_base_; see remove_stale_temporaries
};

// Removes the temporary directories that saopt-run processes which are gone
// (killed, say) left under `tmp`: those whose owner lock nobody holds.
void remove_stale_temporaries(const std::filesystem::path& tmp);

// The last kLogTailBytes of a file ("" when it cannot be read); `first_whole`
// (when given) says whether its first line starts there.
std::string log_tail(const std::filesystem::path& file, bool* first_whole = nullptr);

// The last non-blank line of a file, at most `limit` bytes of it and "..."
// where it was cut ("" when none), read from the file's last kLogTailBytes.
std::string last_line(const std::filesystem::path& file, std::size_t limit = 160);

}  // namespace saoptrun
