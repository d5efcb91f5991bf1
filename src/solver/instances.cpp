#include "solver/instances.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace saopt::solver {
namespace {

struct Claims {
  std::mutex lock;
  std::condition_variable freed;
  bool held[2] = {false, false};
};

Claims& claims() {
  static Claims c;
  return c;
}

int free_one(const Claims& c, int wanted) {
  for (int i = 0; i < 2; ++i)
    if ((wanted < 0 || wanted == i) && !c.held[i]) return i;
  return -1;
}

}  // namespace

int claim_instance(int wanted, double wait_seconds) {
  Claims& c = claims();
  std::unique_lock<std::mutex> hold(c.lock);
  auto ready = [&] { return free_one(c, wanted) >= 0; };
  // Beyond this the steady clock's nanoseconds overflow: as long as it takes.
  constexpr double kForever = 1e9;
  if (wait_seconds < 0.0 || wait_seconds > kForever) {
    c.freed.wait(hold, ready);
  } else if (wait_seconds > 0.0) {
    c.freed.wait_for(hold, std::chrono::duration<double>(wait_seconds), ready);
  }
  const int i = free_one(c, wanted);
  if (i >= 0) c.held[i] = true;
  return i;
}

void release_instance(int instance) {
  if (instance < 0) return;
  Claims& c = claims();
  {
    std::lock_guard<std::mutex> hold(c.lock);
    c.held[instance] = false;
  }
  c.freed.notify_all();
}

}  // namespace saopt::solver
