#include "scheduler.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "analysis.h"
#include "text.h"

extern char** environ;

namespace saoptrun {

namespace {

bool has(std::string_view line, std::string_view what) { return line.find(what) != std::string_view::npos; }

// squeue is given this long to answer; a controller that does not answer
// says nothing either way.
constexpr auto kSqueueWait = std::chrono::seconds(5);

// The standard output of the program `args` names (looked up on PATH); false when it
// could not run, failed, or took longer than kSqueueWait.
bool output_of(std::vector<std::string> args, std::string& out) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return false;
  }
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  const auto give_up = std::chrono::steady_clock::now() + kSqueueWait;
  int status = 0;
  bool ended = false;
  while (!ended) {
    char buf[256];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
      if (out.size() < 4096) out.append(buf, static_cast<std::size_t>(n));
    }
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended && std::chrono::steady_clock::now() > give_up) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ::close(fds[0]);
      return false;
    }
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
    if (out.size() < 4096) out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string launcher_ended_line(std::string_view tail) {
  while (!tail.empty()) {
    const std::size_t nl = tail.find('\n');
    std::string_view line = tail.substr(0, nl);
    tail = nl == std::string_view::npos ? std::string_view() : tail.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // srun, when the job is ending (its time limit, a cancel) or its
    // allocation gone: the step cannot be created, or it was cancelled
    // under it.
    const bool refused = has(line, "Unable to create step") &&
                         (has(line, "completing") || has(line, "completed") || has(line, "cancelled") ||
                          has(line, "revoked") || has(line, "Invalid job id"));
    const bool cancelled = (has(line, "*** STEP ") || has(line, "*** JOB ")) && has(line, " CANCELLED AT ");
    const bool revoked = has(line, "srun: error:") && has(line, "has been revoked");
    if (refused || cancelled || revoked) return std::string(utf8_prefix(line, 300));
  }
  return "";
}

std::string allocation_job() {
  const char* job = std::getenv("SLURM_JOB_ID");
  return job == nullptr ? "" : job;
}

namespace {

// A positive whole number, written out in full; 0 otherwise.
int count_of(std::string_view s) {
  int v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && v > 0 ? v : 0;
}

// The tasks an srun command line asks for per step (-n N, -nN, --ntasks N,
// --ntasks=N), 1 when it does not say; srun's own options end at the program.
int step_tasks(const std::vector<std::string>& command) {
  int tasks = 1;
  for (std::size_t i = 1; i < command.size(); ++i) {
    const std::string_view a = command[i];
    if (!a.starts_with("-")) break;
    const std::string_view next = i + 1 < command.size() ? std::string_view(command[i + 1]) : std::string_view();
    if (a == "-n" || a == "--ntasks") tasks = count_of(next);
    else if (a.starts_with("--ntasks=")) tasks = count_of(a.substr(9));
    else if (a.starts_with("-n") && !a.starts_with("--")) tasks = count_of(a.substr(2));
    if (tasks == 0) return 1;  // a value srun would refuse: no division by it
  }
  return tasks;
}

}  // namespace

int allocation_jobs(const std::vector<std::string>& command) {
  if (allocation_job().empty() || command.empty()) return 0;
  if (std::filesystem::path(command[0]).filename() != "srun") return 0;
  int tasks = 0;
  for (const char* name : {"SLURM_NTASKS", "SLURM_NPROCS"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && (tasks = count_of(v)) > 0) break;
  }
  if (tasks == 0) return 0;
  return std::max(1, tasks / step_tasks(command));
}

std::string allocation_ending() {
  const std::string job = allocation_job();
  if (job.empty()) return "";
  std::string out;
  if (!output_of({"squeue", "--noheader", "--jobs", job, "--format=%T"}, out)) return "";
  const std::size_t b = out.find_first_not_of(" \t\n");
  const std::string state = b == std::string::npos ? "" : out.substr(b, out.find_first_of(" \t\n", b) - b);
  if (state == "RUNNING" || state == "SUSPENDED") return "";
  return "job " + job + (state.empty() ? " is no longer known to squeue" : " is " + state);
}

std::string scheduler_ended(const std::filesystem::path& log) {
  const std::string line = launcher_ended_line(log_tail(log));
  if (!line.empty()) return line;
  const std::string ending = allocation_ending();
  return ending.empty() ? "" : "the allocation is ending (" + ending + ")";
}

}  // namespace saoptrun
