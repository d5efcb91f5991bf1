// The journal: an append-only file of JSON lines. A header (problem digest,
// tool version, settings), then each proposed design before its analysis and
// each result after it. Every line is written with one write() and synced, so
// a crash can cut off at most the line being written.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "problem.h"
#include "verdict.h"

namespace saoptrun {

using Json = nlohmann::ordered_json;

// One process writes a journal: the writer holds an exclusive lock (flock) on
// the file from opening it until it is destroyed.
class JournalWriter {
 public:
  // Opens (with `create`, creates when absent) a journal for appending and
  // locks it; throws JournalLocked when another process holds it.
  static JournalWriter lock(const std::filesystem::path& path, bool create);
  JournalWriter(JournalWriter&& other) noexcept;
  JournalWriter& operator=(JournalWriter&&) = delete;
  ~JournalWriter();

  // Writes one record as one line, then syncs the file.
  void write(const Json& record);
  // Cuts the file back to `bytes` (a torn last line, or a header never finished).
  void truncate(std::uintmax_t bytes);

 private:
  explicit JournalWriter(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

// What the journal says about one evaluation.
struct JournalEntry {
  int eval = 0;
  int design_line = 0, result_line = 0;  // where the journal says it
  std::vector<double> x;
  bool restart = false;  // a design loaded from an earlier run
  bool has_result = false;
  bool interrupted = false;  // its analysis was stopped with the run: to be analysed again
  bool stopped_run = false;  // its failure (of the first design) stopped the run: analysed again
  bool ok = false;
  std::string reason;
  std::vector<double> values;  // file order
  double seconds = 0.0;
  std::optional<Verdict> verdict;  // the solver's, with the result; none in older journals
};

struct JournalContents {
  Json header;
  std::vector<Json> records;  // every complete record after the header, in order
  bool torn = false;          // the last line was cut off and is ignored
  std::uintmax_t good_bytes = 0;
  bool finished = false;  // holds an "end" record: the engine ended the run
  std::map<int, JournalEntry> entries;  // by evaluation number
};

struct JournalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The journal is locked by another saopt-run; the message names its process.
struct JournalLocked : JournalError {
  using JournalError::JournalError;
};

// What the start of a file says about it as a journal.
enum class HeaderState {
  Absent,      // empty, or its first line was cut off before the header was complete
  Complete,    // a saopt-run journal header
  NotJournal,  // something else: never to be replaced
};
HeaderState journal_header_state(const std::filesystem::path& path);

// Checks that every design has `nvar` values and every successful result
// `nresp` responses; throws JournalError naming the file and line.
void check_record_sizes(const JournalContents& j, const std::filesystem::path& path, std::size_t nvar,
                        std::size_t nresp);

// Reads a journal; throws JournalError when it is not one or a complete line
// is damaged.
JournalContents read_journal(const std::filesystem::path& path);

// Records.
Json header_record(const Problem& p, const Json& extra);
Json design_record(int eval, const std::vector<double>& x, bool restart);
Json result_record(int eval, bool ok, const std::string& reason, const std::vector<double>& values,
                   double seconds, bool restart);
// The analysis of `eval` was stopped with the run: no result of the design.
Json interrupted_record(int eval, const std::string& reason, double seconds);
std::string utc_now();

}  // namespace saoptrun
