#include "solver/report_sink.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#define SINK_OPEN _open
#define SINK_DUP _dup
#define SINK_DUP2 _dup2
#define SINK_CLOSE _close
#define SINK_READ _read
#define SINK_WRITE _write
#define SINK_SEEK _lseek
#define SINK_TRUNCATE _chsize
#else
#include <unistd.h>
#define SINK_OPEN open
#define SINK_DUP dup
#define SINK_DUP2 dup2
#define SINK_CLOSE close
#define SINK_READ read
#define SINK_WRITE write
#define SINK_SEEK lseek
#define SINK_TRUNCATE ftruncate
#endif

namespace saopt::solver {
namespace {

// Descriptor 1 belongs to the whole process: one redirection at a time.
std::mutex& redirect_lock() {
  static std::mutex m;
  return m;
}

#if !defined(O_BINARY)
#define O_BINARY 0
#endif

// A scratch file that vanishes when closed.
int make_scratch() {
#if defined(_WIN32)
  const char* dir = std::getenv("TEMP");
  char* name = _tempnam(dir != nullptr ? dir : ".", "saopt");
  if (name == nullptr) return -1;
  const int fd = _open(name, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, 0600);
  std::free(name);
  return fd;
#else
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/saopt-report.XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd >= 0) unlink(path.c_str());
  return fd;
#endif
}

void write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const auto w = SINK_WRITE(fd, p, static_cast<unsigned>(n));
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

ReportSink::~ReportSink() {
  if (target_ >= 0) SINK_CLOSE(target_);
}

bool ReportSink::open_file(const std::string& path, std::string& error) {
  const int fd = SINK_OPEN(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_BINARY, 0644);
  if (fd < 0) {
    error = "cannot open the report file " + path;
    return false;
  }
  if (target_ >= 0) SINK_CLOSE(target_);
  target_ = fd;
  capturing_ = false;
  return true;
}

bool ReportSink::capture(std::string& error) {
  const int fd = make_scratch();
  if (fd < 0) {
    error = "cannot make a scratch file to capture the engine's reports";
    return false;
  }
  if (target_ >= 0) SINK_CLOSE(target_);
  target_ = fd;
  capturing_ = true;
  return true;
}

ReportSink::Redirection::Redirection(ReportSink& sink)
    : sink_(sink), lock_(redirect_lock()), saved_(-1) {
  std::fflush(stdout);
  saved_ = SINK_DUP(1);
  if (saved_ >= 0) SINK_DUP2(sink_.target_, 1);
}

ReportSink::Redirection::~Redirection() {
  if (saved_ < 0) return;  // descriptor 1 was never moved
  std::fflush(stdout);
  SINK_DUP2(saved_, 1);
  SINK_CLOSE(saved_);
  if (sink_.capturing_) sink_.collect();
}

void ReportSink::collect() {
  SINK_SEEK(target_, 0, SEEK_SET);
  char buf[4096];
  for (;;) {
    const auto n = SINK_READ(target_, buf, sizeof buf);
    if (n <= 0) break;
    try {
      captured_.append(buf, static_cast<std::size_t>(n));
    } catch (...) {
      break;  // memory is short: the rest of this call's lines are lost
    }
  }
  SINK_SEEK(target_, 0, SEEK_SET);
  (void)SINK_TRUNCATE(target_, 0);
}

void ReportSink::line(const std::string& text) {
  const std::string whole = text + "\n";
  if (capturing_) {
    captured_ += whole;
  } else if (target_ >= 0) {
    std::lock_guard<std::mutex> hold(redirect_lock());
    write_all(target_, whole.data(), whole.size());
  } else {
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
  }
}

int ReportSink::take(char* buf, int cap) {
  const std::size_t n = std::min<std::size_t>(captured_.size(), cap > 0 ? std::size_t(cap) : 0);
  captured_.copy(buf, n);
  captured_.erase(0, n);
  return static_cast<int>(n);
}

}  // namespace saopt::solver
