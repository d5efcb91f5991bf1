/*
 * Shows how a run is getting on, as a status line redrawn in place on a terminal or as a plain
 * line each period elsewhere. A thread started by the constructor loops in tick(), while callers
 * hand in new state through update() and table lines through print(). The mutex guards the state,
 * the stream and both flags, so draw_locked() and clear_locked() must be called with it held. The
 * status line first appears at a tick, and stop() removes it and ends the thread.
 */
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>

namespace saoptrun {
namespace {

// 65 s gives "1:05" and 3665 s "1:01:05"; minutes are padded only after an hour part.
std::string elapsed_text(double seconds) {
  const long s = static_cast<long>(seconds);
  const long h = s / 3600, m = s / 60 % 60, r = s % 60;
  auto two = [](long v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  return (h > 0 ? std::to_string(h) + ":" + two(m) : std::to_string(m)) + ":" + two(r);
}

std::string short_real(double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 7);
  return std::string(buf, r.ptr);
}

// Columns of the terminal on standard output; a long line would wrap and
// leave copies of itself behind.
std::size_t columns() {
  winsize w{};
  return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 10 ? w.ws_col : 80;
}

constexpr const char* kClearLine = "\r\033[K";

}  // namespace

std::string progress_text(const ProgressState& s, double elapsed_seconds) {
  std::string t = elapsed_text(elapsed_seconds) + " elapsed; ";
  if (s.parallel > 1) t += "round " + std::to_string(s.rounds) + "; ";
  t += std::to_string(s.done) +
                  (s.done == 1 ? " analysis" : " analyses") + " done, " + std::to_string(s.running) + " running, " +
                  std::to_string(s.failed) + " failed; ";
  t += s.best ? "best acceptable objective " + short_real(*s.best) : std::string("no acceptable design yet");
  if (s.run > 0) t += "; engine run " + std::to_string(s.run);
  return t;
}

Progress::Progress(std::ostream& out, bool terminal, std::chrono::milliseconds period)
    : out_(out), terminal_(terminal), period_(terminal ? std::chrono::milliseconds(1000) : period) {
  ticker_ = std::thread([this] { tick(); });
}

Progress::~Progress() { stop(); }

void Progress::tick() {
  std::unique_lock lock(m_);
  while (!stopping_) {
    if (cv_.wait_for(lock, period_, [this] { return stopping_; })) break;
    if (terminal_) {
      draw_locked();
    } else {
      const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      out_ << "saopt-run: " << progress_text(state_, t) << '\n' << std::flush;
    }
  }
}

void Progress::draw_locked() {
  if (!terminal_) return;
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string text = progress_text(state_, t);
  // One column stays free, so that a full line does not push the cursor to the next row, where
  // kClearLine would miss the old text.
  const std::size_t width = columns() - 1;
  if (text.size() > width) text.resize(width);
  out_ << kClearLine << text << std::flush;
  shown_ = true;
}

void Progress::clear_locked() {
  if (shown_) out_ << kClearLine;
  shown_ = false;
}

void Progress::update(const ProgressState& s) {
  std::lock_guard lock(m_);
  state_ = s;
  // Off a terminal shown_ stays false, so an update just stores the state for the next tick.
  if (shown_) draw_locked();
}

void Progress::print(const std::string& line) {
  std::lock_guard lock(m_);
  const bool was = shown_;
  clear_locked();
  out_ << line << '\n';
  if (was && !stopping_) draw_locked();
  else out_ << std::flush;
}

void Progress::stop() {
  {
    std::lock_guard lock(m_);
    if (stopping_ && !ticker_.joinable()) return;
    stopping_ = true;
    clear_locked();
    out_ << std::flush;
  }
  cv_.notify_all();
  // Joined after the lock is released: tick() must take the mutex again to leave its wait, so
  // joining under it would deadlock.
  if (ticker_.joinable()) ticker_.join();
}

}  // namespace saoptrun
