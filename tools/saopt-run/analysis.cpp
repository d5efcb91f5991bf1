#include "analysis.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <thread>

#include "formats.h"
#include "scheduler.h"
#include "text.h"

extern char** environ;

namespace saoptrun {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// After a timeout the process group gets SIGTERM, then SIGKILL if it lingers.
constexpr auto kKillGrace = std::chrono::seconds(2);
// When saopt-run itself is stopped, analyses get longer to end on SIGTERM:
// srun passes the signal to its job step and waits for the step's tasks,
// which a SIGKILL of srun would leave running until the allocation ends.
constexpr auto kStopGrace = std::chrono::seconds(10);

bool write_file(const fs::path& path, const std::string& text, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

// Reads a results file of at most kMaxResultsBytes. Only a regular file is
// read, and it is opened without blocking, so that a FIFO or a device left in
// its place cannot hang the run; a larger file is not read at all, so that
// saopt-run's memory never depends on what an analysis writes.
bool read_file(const fs::path& path, std::string& text, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    ::close(fd);
    return false;
  }
  const auto too_large = [&](std::uintmax_t bytes, bool at_least) {
    error = "it holds " + std::string(at_least ? "at least " : "") + std::to_string(bytes) + " bytes, more than the " +
            std::to_string(kMaxResultsBytes) + " a results file may hold";
    ::close(fd);
    return false;
  };
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > kMaxResultsBytes) return too_large(size, false);
  // One byte more than the file's size tells a file that grows while it is
  // read; it is read on up to one byte over the limit.
  text.resize(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > kMaxResultsBytes) break;
      text.resize(std::min(2 * text.size(), kMaxResultsBytes + 1));
    }
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxResultsBytes) return too_large(got, true);
  text.resize(got);
  ::close(fd);
  return true;
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The outcome as the journal and the terminal show it: its reason cut to
// kMaxReasonBytes and made valid UTF-8 text, saying so when bytes had to be
// escaped.
Outcome told(Outcome o) {
  bool escaped = false;
  std::string reason = readable_text(utf8_prefix(o.reason, kMaxReasonBytes), &escaped);
  if (o.reason.size() > kMaxReasonBytes) reason += "...";
  if (escaped) reason += kEscapedNote;
  o.reason = std::move(reason);
  return o;
}

std::string signal_text(int sig) {
  const char* name = sigabbrev_np(sig);
  return "killed by signal " + std::to_string(sig) + (name != nullptr ? std::string(" (SIG") + name + ")" : "");
}

}  // namespace

std::string log_tail(const fs::path& file, bool* first_whole) {
  // Only the end of the file is read: an analysis may write gigabytes
  // without a line end. The byte before the window tells whether the
  // window's first line is whole.
  if (first_whole != nullptr) *first_whole = true;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return "";
  struct stat st {};
  std::string tail;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    const std::uintmax_t from = size > kLogTailBytes ? size - kLogTailBytes - 1 : 0;
    tail.resize(static_cast<std::size_t>(size - from));
    const ssize_t n = ::pread(fd, tail.data(), tail.size(), static_cast<off_t>(from));
    tail.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (from > 0 && !tail.empty()) {
      if (first_whole != nullptr) *first_whole = tail.front() == '\n';
      tail.erase(0, 1);
    }
  }
  ::close(fd);
  return tail;
}

std::string last_line(const fs::path& file, std::size_t limit) {
  bool first_whole = true;
  const std::string tail = log_tail(file, &first_whole);
  for (std::string_view rest = tail; !rest.empty();) {
    const std::size_t nl = rest.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? rest : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") != std::string_view::npos) {
      if (nl == std::string_view::npos && !first_whole) return "..." + std::string(utf8_suffix(line, limit));
      if (line.size() > limit) return std::string(utf8_prefix(line, limit)) + "...";
      return std::string(line);
    }
    if (nl == std::string_view::npos) break;
    rest = rest.substr(0, nl);
  }
  return "";
}

// The analysis gets the caller's environment, with [analysis.environment]
// over it; of the caller's variables only those saopt-run sets for each
// analysis are left out.
AnalysisRunner::AnalysisRunner(const Problem& p, bool keep) : p_(p), keep_(keep) {
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& [k, v] : p.analysis.environment) overridden = overridden || k == name;
    const bool ours = std::find(kAnalysisVariables.begin(), kAnalysisVariables.end(), name) != kAnalysisVariables.end();
    if (!overridden && !ours) base_env_.push_back(entry);
  }
  for (const auto& [k, v] : p.analysis.environment) base_env_.push_back(k + "=" + v);
}

AnalysisRunner::~AnalysisRunner() {
  stop_all();
  if (!temp_base_.empty() && !keep_) {
    std::error_code ec;
    fs::remove_all(temp_base_, ec);
  }
  if (owner_fd_ >= 0) ::close(owner_fd_);
}

namespace {

constexpr const char* kTempPrefix = "saopt-run.";
constexpr const char* kOwnerFile = ".owner";

fs::path temp_root() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? fs::path(tmp) : fs::path("/tmp");
}

}  // namespace

void remove_stale_temporaries(const fs::path& tmp) {
  std::error_code ec;
  for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(kTempPrefix) || !it->is_directory(ec)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
    // Without an owner file it is kept work (--keep-work) or a directory
    // being set up right now: left alone.
    const int fd = ::open((it->path() / kOwnerFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) fs::remove_all(it->path(), ec);
    ::close(fd);
    ec.clear();
  }
}

void AnalysisRunner::start(int eval, std::span<const double> x) {
  Job job;
  job.eval = eval;
  auto fail = [&](const std::string& reason) {
    Outcome o;
    o.eval = eval;
    o.reason = reason;
    o.not_started = true;
    ready_.push_back(o);
  };
  std::error_code ec;
  if (p_.analysis.work_directory.empty()) {
    if (temp_base_.empty()) {
      remove_stale_temporaries(temp_root());
      std::string pattern = (temp_root() / (std::string(kTempPrefix) + "XXXXXX")).string();
      if (::mkdtemp(pattern.data()) == nullptr) {
        return fail("cannot create a temporary directory: " + std::string(std::strerror(errno)));
      }
      temp_base_ = pattern;
      if (!keep_) {
        // Held until this process ends, however it ends: a later run that can
        // take the lock knows the directory is left over.
        owner_fd_ = ::open((temp_base_ / kOwnerFile).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (owner_fd_ >= 0) ::flock(owner_fd_, LOCK_EX | LOCK_NB);
      }
    }
    job.dir = temp_base_ / ("eval." + std::to_string(eval));
    job.temporary = true;
  } else {
    fs::path d = expand_placeholders(p_.analysis.work_directory, "", "", eval, p_.dir.string());
    job.dir = (d.is_absolute() ? d : p_.dir / d).lexically_normal();
  }
  fs::create_directories(job.dir, ec);
  if (ec) return fail("cannot create the directory " + job.dir.string() + ": " + ec.message());
  const fs::path params = job.dir / p_.analysis.params_file;
  job.results = job.dir / p_.analysis.results_file;
  job.log = job.dir / "analysis.log";
  // A results file left by an earlier, interrupted attempt must not pass for
  // this one.
  fs::remove(job.results, ec);
  for (const fs::path& src : p_.analysis.copy) {
    fs::copy(src, job.dir / src.filename(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) return fail("cannot copy " + src.string() + " into " + job.dir.string() + ": " + ec.message());
  }
  for (const fs::path& src : p_.analysis.link) {
    const fs::path dst = job.dir / src.filename();
    fs::remove(dst, ec);
    fs::create_symlink(src, dst, ec);
    if (ec) return fail("cannot link " + src.string() + " into " + job.dir.string() + ": " + ec.message());
  }
  std::string error;
  if (!write_file(params, write_parameters(p_, x, eval), error)) return fail(error);

  // The program is a resolved path, data rather than a template: only the
  // arguments, as written in the problem file, have placeholders.
  std::vector<std::string> args = {p_.analysis.command[0]};
  for (std::size_t i = 1; i < p_.analysis.command.size(); ++i) {
    args.push_back(
        expand_placeholders(p_.analysis.command[i], params.string(), job.results.string(), eval, p_.dir.string()));
  }
  if (p_.analysis.calling_form == CallingForm::Dakota) {
    // Dakota runs an analysis driver as "driver PARAMETERS RESULTS".
    args.push_back(params.string());
    args.push_back(job.results.string());
  }
  std::vector<std::string> env = base_env_;
  const std::string values[] = {std::to_string(eval), params.string(), job.results.string(), params.string(),
                                job.results.string()};
  static_assert(std::size(values) == kAnalysisVariables.size());
  for (std::size_t i = 0; i < kAnalysisVariables.size(); ++i) {
    env.push_back(std::string(kAnalysisVariables[i]) + "=" + values[i]);
  }
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  const std::string cwd = (p_.analysis.work_directory.empty() ? p_.dir : job.dir).string();
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, job.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  job.started = Clock::now();
  const int rc = posix_spawn(&job.pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    cleanup(job);
    return fail("cannot start " + args[0] + ": " + std::strerror(rc));
  }
  jobs_.push_back(job);
}

Outcome AnalysisRunner::finish(Job& job, int status) {
  Outcome o;
  o.eval = job.eval;
  o.seconds = seconds_since(job.started);
  auto with_output = [&](std::string reason) {
    const std::string last = last_line(job.log);
    if (!last.empty()) reason += "; last output: " + last;
    return reason;
  };
  if (job.timed_out) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, p_.analysis.timeout);
    o.reason = "timed out after " + std::string(buf, r.ptr) + " s";
  } else if (WIFSIGNALED(status)) {
    o.reason = with_output(signal_text(WTERMSIG(status)));
  } else if (WEXITSTATUS(status) != 0) {
    o.reason = with_output("exit status " + std::to_string(WEXITSTATUS(status)));
  } else {
    std::error_code ec;
    std::string text, error;
    if (!fs::exists(job.results, ec)) {
      o.reason = with_output("no results file " + job.results.string());
    } else if (!read_file(job.results, text, error)) {
      o.reason = "results file " + job.results.string() + " cannot be read: " + error;
    } else {
      Results r = parse_results(p_, text, p_.analysis.results_format);
      o.ok = r.ok;
      o.reason = r.reason;
      o.values = std::move(r.values);
    }
  }
  if (!o.ok && !job.timed_out) {
    // A launcher refused or ended by the scheduler (a job at its time limit)
    // fails without a verdict on the design.
    if (const std::string why = scheduler_ended(job.log); !why.empty()) {
      o.ended_by_scheduler = true;
      o.reason = "ended by the scheduler: " + why;
    }
  }
  if (!o.ok && job.eval == 1 && !o.ended_by_scheduler) {
    // The first design's failure ends the run: its directory is what the
    // user looks at next.
    o.dir = job.dir;
    if (job.temporary) keep_failed_first();
    return o;
  }
  cleanup(job);
  return o;
}

void AnalysisRunner::keep_failed_first() {
  keep_ = true;
  // Kept work has no owner file, so no later run removes it.
  std::error_code ec;
  fs::remove(temp_base_ / kOwnerFile, ec);
}

void AnalysisRunner::cleanup(const Job& job) {
  if (job.temporary && !keep_) {
    std::error_code ec;
    fs::remove_all(job.dir, ec);
  }
}

Outcome AnalysisRunner::wait_any(bool (*stop)()) {
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (!ready_.empty()) {
      Outcome o = std::move(ready_.front());
      ready_.pop_front();
      return told(std::move(o));
    }
    if (stop != nullptr && stop()) {
      stop_all();
      throw Interrupted{};
    }
    const auto now = Clock::now();
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      Job& job = jobs_[i];
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(job.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == job.pid) {
        // Whatever the analysis left running in its group goes with it; the
        // group is signalled before the leader is reaped, so its id is still ours.
        ::kill(-job.pid, SIGKILL);
        int status = 0;
        ::waitpid(job.pid, &status, 0);
        Job done = job;
        jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(i));
        return told(finish(done, status));
      }
      if (p_.analysis.timeout > 0.0 && !job.timed_out && seconds_since(job.started) > p_.analysis.timeout) {
        job.timed_out = true;
        job.kill_at = now + kKillGrace;
        ::kill(-job.pid, SIGTERM);
      } else if (job.timed_out && now >= job.kill_at) {
        ::kill(-job.pid, SIGKILL);
      }
    }
    if (jobs_.empty()) throw std::logic_error("wait_any with no analysis running");
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
}

void AnalysisRunner::stop_all() {
  for (Job& job : jobs_) ::kill(-job.pid, SIGTERM);
  const auto give_up = Clock::now() + kStopGrace;
  for (Job& job : jobs_) {
    // The leader's end is seen without reaping it, so that its group id
    // stays ours until what is left in the group is killed.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(job.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != job.pid && Clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      info = siginfo_t{};
    }
    ::kill(-job.pid, SIGKILL);
    int status = 0;
    ::waitpid(job.pid, &status, 0);
    cleanup(job);
  }
  jobs_.clear();
  ready_.clear();
}

}  // namespace saoptrun
