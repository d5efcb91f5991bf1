// Fuzz target: the work-array data manager on its own. The input becomes a
// work array of its own length and a sequence of operations on a small pool
// of block names: inserts of integer and real blocks (zero-filled or not),
// deletes, reductions, locates, checks, compactions, free-space queries, the
// dictionary listing and block prints. A model of the blocks keeps every
// operation valid and checks after each one that every live block still holds
// what was written into it (compaction moves blocks), that its guard words
// hold 123456789, that the free space adds up, and that nothing outside the
// work array changed. Now and then one invalid operation runs in a child
// process, which must end with the fatal exit status.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "datamgr/dispatcher.h"
#include "datamgr/store.h"
#include "fault.h"

namespace {

namespace dm = saopt::datamgr;
using saopt::InstanceId;

constexpr int kCanary = 0x5a5a1234;
constexpr int kCanaryWords = 8;
constexpr int kFatalExitStatus = 3;
constexpr int kUnit = 6;

using saopt::fuzzing::fault;

struct Block {
  bool integers = true;
  int count = 0;           // data words' worth: integers, or reals
  std::uint32_t seed = 0;  // the pattern written into it
};

// The value of data word k (1-based) of a block with pattern seed.
int pattern(std::uint32_t seed, int k) { return int(seed * 2654435761u + std::uint32_t(k) * 40503u); }

int data_words(const Block& b) { return b.integers ? b.count : 2 * b.count; }

struct Session {
  dm::Tables tables;
  std::vector<int> mem;  // canaries, the work array, canaries
  int lenwork = 0;
  std::map<std::string, Block> live;

  int* work() { return mem.data() + kCanaryWords; }

  int call(const char* op, const std::string& name, int ilen, int dlen) {
    int handle = 0;
    dm::datamr(tables, InstanceId::Primary, op, name, ilen, dlen, handle, work(), lenwork, kUnit);
    return handle;
  }

  int start_of(const std::string& name) { return tables.start(call("locate", name, 0, 0)); }

  void fill(const std::string& name, const Block& b) {
    int* w = work() + start_of(name) - 1;
    for (int k = 1; k <= data_words(b); ++k) w[k - 1] = pattern(b.seed, k);
  }

  void verify(const std::string& after) {
    for (int k = 0; k < kCanaryWords; ++k)
      if (mem[std::size_t(k)] != kCanary || mem[std::size_t(kCanaryWords + lenwork + k)] != kCanary)
        fault(after + ": a word outside the work array changed");
    long long used = 0;
    for (const auto& [name, b] : live) {
      const int h = call("locate", name, 0, 0);
      const int start = tables.start(h), w = data_words(b);
      const int* d = work() + start - 1;
      for (int k = 1; k <= w; ++k)
        if (d[k - 1] != pattern(b.seed, k))
          fault(after + ": word " + std::to_string(k) + " of block " + name + " changed");
      const int size = dm::block_words(w);
      for (int k = size - dm::kGuardWords; k < size; ++k)
        if (d[k] != dm::kGuardWord) fault(after + ": a guard word of block " + name + " changed");
      used += size;
    }
    // The free space is what the blocks and the final guard words leave.
    const long long free = lenwork - dm::kGuardWords - used;
    const long long expected = (free % 2 != 0 ? free - 1 : free) - dm::kGuardWords;
    if (call("query", " ", 0, 0) != expected) fault(after + ": the free space does not add up");
  }
};

const std::array<const char*, 12> kNames = {"dvar", "iwk",  "conval", "wk",  "histry", "ifail",
                                            "a",    "bb",   "h",      "xyz", "sixteen_letters",
                                            "z"};

// Ends the child with the engine's own exit: the fatal path under test.
bool g_expect_fatal = false;

// Runs one invalid operation on a copy of the session in a child process.
void invalid_in_child(Session& s, FuzzedDataProvider& in) {
  const int kind = in.ConsumeIntegralInRange(0, 9);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return;
  if (pid == 0) {
    g_expect_fatal = true;
    const std::string some = s.live.empty() ? "dvar" : s.live.begin()->first;
    switch (kind) {
      case 0: s.call("insert", "a name of seventeen", 4, 0); break;              // 8013
      case 1: s.call("insert", "both", 4, 4); break;                             // 8009
      case 2: s.call("insert", "empty", 0, 0); break;                            // 8004
      case 3: s.call("insert", "huge", s.lenwork, 0); break;                     // 8007
      case 4: s.call("delete", "nowhere", 0, 0); break;                          // 8006
      case 5: s.call("locate", "nowhere", 0, 0); break;                          // 8006
      case 6:  // 8008; tables without an entry are set up again, guards and all
        if (s.tables.count > 0) s.work()[s.lenwork - 1] = 0;
        s.call("check", " ", 0, 0);
        s.call("locate", "nowhere", 0, 0);
        break;
      case 7:
        s.call("insert", some, 2, 0);  // 8012 when live, else fits or 8003
        s.call("insert", some, 2, 0);
        break;
      case 8: s.work()[s.lenwork - 3] = 7; s.call("delete", some, 0, 0);
        s.call("delete", some, 0, 0); break;                                     // 8011 / 8010
      default: s.call("reduce", "nowhere", 2, 0); break;                         // 8006
    }
    std::_Exit(0);  // the invalid operation came back
  }
  // libFuzzer's timers interrupt the wait.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != kFatalExitStatus)
    fault("invalid operation " + std::to_string(kind) + " ended with status " +
          std::to_string(status));
}

}  // namespace

// An engine exit is a fault (fault.h) unless the target asked for it (an
// invalid operation in a child). Coverage profiles of such a child are
// written first, so that coverage reports see the fatal paths.
const char* const saopt::fuzzing::kTargetName = "saopt datamgr fuzz";
extern "C" int __llvm_profile_write_file(void) __attribute__((weak));

namespace {

void expected_exit(int status) {
  if (!g_expect_fatal) return;
  if (__llvm_profile_write_file != nullptr) __llvm_profile_write_file();
  __real__Exit(status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  saopt::fuzzing::on_engine_exit = expected_exit;
  saopt::fuzzing::in_target = true;
  Session s;
  s.lenwork = in.ConsumeIntegralInRange(12, 4000);
  s.mem.assign(std::size_t(s.lenwork) + 2 * kCanaryWords, kCanary);
  for (int i = 0; i < s.lenwork; ++i) s.work()[i] = int(0x6b8b4567u * unsigned(i + 1));
  int handle = 0;
  dm::datamr(s.tables, InstanceId::Primary, "iniit", "dvar", 0, 0, handle, s.work(), s.lenwork,
             dm::kResetUnit);
  s.verify("set-up");

  std::uint32_t next_seed = 1;
  for (int step = 0; step < 200 && in.remaining_bytes() > 0; ++step) {
    const int op = in.ConsumeIntegralInRange(0, 11);
    const std::string name = kNames[in.ConsumeIntegralInRange<std::size_t>(0, kNames.size() - 1)];
    const bool is_live = s.live.count(name) != 0;
    const std::string what = "step " + std::to_string(step) + " (op " + std::to_string(op) + ")";
    switch (op) {
      case 0:
      case 1:
      case 2: {  // insert
        if (is_live) break;
        Block b;
        b.integers = in.ConsumeBool();
        const int room = s.call("query", " ", 0, 0);
        const int most = b.integers ? room : room / 2;
        if (most < 1) break;
        b.count = in.ConsumeIntegralInRange(1, std::min(most, 600));
        b.seed = next_seed++;
        const int sign = in.ConsumeBool() ? -1 : 1;  // negative: zero-filled
        s.call("insert", name, b.integers ? sign * b.count : 0, b.integers ? 0 : sign * b.count);
        if (sign < 0) {
          const int* d = s.work() + s.start_of(name) - 1;
          for (int k = 0; k < data_words(b); ++k)
            if (d[k] != 0) fault(what + ": a zero-filled block is not zero");
        }
        s.live[name] = b;
        s.fill(name, b);
        break;
      }
      case 3:
      case 4:  // delete
        if (!is_live) break;
        s.call("delete", name, 0, 0);
        s.live.erase(name);
        break;
      case 5: {  // reduce, possibly to the other kind
        if (!is_live) break;
        Block& b = s.live[name];
        const int size = dm::block_words(data_words(b));
        Block r = b;
        r.integers = in.ConsumeBool();
        // Within the words whose pattern is known (a rounding word is not).
        const int words = in.ConsumeIntegralInRange(1, data_words(b));
        if (words < 2) r.integers = true;
        r.count = r.integers ? words : words / 2;
        if (dm::block_words(data_words(r)) > size) break;
        s.call("reduce", name, r.integers ? r.count : 0, r.integers ? 0 : r.count);
        b = r;
        break;
      }
      case 6: s.call("compact", " ", 0, 0); break;
      case 7: s.call("check", " ", 0, 0); break;
      case 8: s.call("dictionary", " ", 0, 0); break;
      case 9:
        if (is_live) s.call("print", name, 0, 0);
        break;
      case 10:
        if (in.ConsumeIntegralInRange(0, 15) == 0) invalid_in_child(s, in);
        break;
      default:  // a fresh start of the tables on the same array
        dm::datamr(s.tables, InstanceId::Primary, "iniit", "dvar", 0, 0, handle, s.work(),
                   s.lenwork, dm::kResetUnit);
        s.live.clear();
        break;
    }
    s.verify(what);
  }
  saopt::fuzzing::in_target = false;
  return 0;
}
