#include "child.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace saopt::testing {

namespace {

std::map<std::string, void (*)()>& cases() {
  static std::map<std::string, void (*)()> table;
  return table;
}

std::string self_path() {
#ifdef _WIN32
  char buf[4096];
  const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  return std::string(buf, n);
#else
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
#endif
}

constexpr const char* kChildFlag = "--saopt-child";

std::string& argument_of_child() {
  static std::string argument;
  return argument;
}

}  // namespace

std::string_view child_argument() { return argument_of_child(); }

int register_child_case(const char* name, void (*body)()) {
  cases()[name] = body;
  return 0;
}

ChildResult run_child(std::string_view case_name, std::string_view argument) {
  std::fflush(stdout);
#ifdef _WIN32
  // cmd.exe strips the outer quotes of the whole command.
  const std::string cmd =
      "\"\"" + self_path() + "\" " + kChildFlag + " " + std::string(case_name) + " " +
      std::string(argument) + "\"";
  FILE* pipe = _popen(cmd.c_str(), "rb");
#else
  const std::string cmd = "'" + self_path() + "' " + kChildFlag + " " + std::string(case_name) +
                          " " + std::string(argument);
  FILE* pipe = popen(cmd.c_str(), "r");
#endif
  ChildResult result{-1, {}};
  if (pipe == nullptr) return result;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.out.append(buf, n);
#ifdef _WIN32
  result.exit_status = _pclose(pipe);
  // The child's standard output is in text mode: compare lines as on POSIX.
  std::string lines;
  for (std::size_t i = 0; i < result.out.size(); ++i)
    if (!(result.out[i] == '\r' && i + 1 < result.out.size() && result.out[i + 1] == '\n'))
      lines += result.out[i];
  result.out.swap(lines);
#else
  const int status = pclose(pipe);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return result;
}

std::string capture_stdout(const std::function<void()>& fn) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  fn();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace saopt::testing

int main(int argc, char** argv) {
  using saopt::testing::cases;
  if (argc >= 3 && std::strcmp(argv[1], saopt::testing::kChildFlag) == 0) {
    const auto it = cases().find(argv[2]);
    if (it == cases().end()) {
      std::fprintf(stderr, "no child case %s\n", argv[2]);
      return 125;
    }
    if (argc >= 4) saopt::testing::argument_of_child() = argv[3];
    it->second();
    std::fflush(stdout);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
