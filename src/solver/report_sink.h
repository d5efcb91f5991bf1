// Where the engine's report lines and the solver's own lines go: standard
// output as the engine writes them, a file, or a buffer the host takes them
// from. The engine writes to descriptor 1, so a file or a buffer means
// pointing descriptor 1 elsewhere for the length of each engine call.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace saopt::solver {

class ReportSink {
 public:
  ReportSink() = default;
  ~ReportSink();
  ReportSink(const ReportSink&) = delete;
  ReportSink& operator=(const ReportSink&) = delete;

  // Appends to the file at path from now on; false when it cannot be opened.
  bool open_file(const std::string& path, std::string& error);
  // Keeps the lines for take() from now on; false when no scratch file can be made.
  bool capture(std::string& error);

  // Runs an engine call with descriptor 1 pointing at the sink; descriptor 1
  // and the process-wide lock are restored however the call leaves.
  template <class Call>
  void engine_call(Call&& call) {
    if (target_ < 0) {
      call();
      return;
    }
    Redirection hold(*this);
    call();
  }
  // One line of the solver's own (without its newline).
  void line(const std::string& text);
  // Moves up to cap bytes of captured text into buf; returns the count.
  int take(char* buf, int cap);

 private:
  // Points descriptor 1 at the sink, holding the lock, for its lifetime.
  class Redirection {
   public:
    explicit Redirection(ReportSink& sink);
    ~Redirection();
    Redirection(const Redirection&) = delete;
    Redirection& operator=(const Redirection&) = delete;

   private:
    ReportSink& sink_;
    std::unique_lock<std::mutex> lock_;
    int saved_;  // standard output while redirected
  };
  // Moves what the engine wrote to the scratch file into the buffer.
  void collect();
  int target_ = -1;        // descriptor the engine writes to; -1 standard output
  bool capturing_ = false;
  std::string captured_;
};

}  // namespace saopt::solver
