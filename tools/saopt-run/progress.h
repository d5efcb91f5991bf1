// Progress while analyses run: on a terminal a status line kept below the
// table and redrawn every second; elsewhere a plain line every period.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace saoptrun {

struct ProgressState {
  int done = 0, running = 0, failed = 0;
  std::optional<double> best;  // best acceptable objective so far
  int run = 0;                 // the engine run going on (1 the first)
  int parallel = 1;            // the round size
  int rounds = 0;              // rounds handed out so far
};

// "1:05 elapsed; 12 analyses done, 2 running, 1 failed; best acceptable
// objective 263.9; engine run 2" (what changes most comes first, so that a
// line cut to the terminal's width keeps it); in rounds of more than one
// design "round 4; " follows the time.
std::string progress_text(const ProgressState& s, double elapsed_seconds);

class Progress {
 public:
  // terminal: redraw a status line in place; else a line every `period`.
  Progress(std::ostream& out, bool terminal, std::chrono::milliseconds period);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void update(const ProgressState& s);
  // Writes a whole line (of the table, a message) above the status line.
  void print(const std::string& line);
  // Stops the ticks and takes the status line away.
  void stop();

 private:
  void tick();
  void draw_locked();
  void clear_locked();

  std::ostream& out_;
  const bool terminal_;
  const std::chrono::milliseconds period_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex m_;
  std::condition_variable cv_;
  ProgressState state_;
  bool shown_ = false, stopping_ = false;
  std::thread ticker_;
};

}  // namespace saoptrun
