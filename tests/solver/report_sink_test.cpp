// The report sink's redirection of descriptor 1 is undone, and its lock
// released, however an engine call leaves.
#include "solver/report_sink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>

namespace saopt::solver {
namespace {

struct Identity {
  dev_t dev;
  ino_t ino;
};

Identity stdout_identity() {
  struct stat st{};
  EXPECT_EQ(fstat(1, &st), 0);
  return {st.st_dev, st.st_ino};
}

std::string take_all(ReportSink& sink) {
  char buf[256];
  std::string out;
  for (int n; (n = sink.take(buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

void say(const char* text) { ASSERT_GT(write(1, text, std::char_traits<char>::length(text)), 0); }

TEST(ReportSink, AnEngineCallThatThrowsRestoresDescriptorOneAndTheLock) {
  const Identity before = stdout_identity();
  ReportSink captured;
  std::string error;
  ASSERT_TRUE(captured.capture(error)) << error;
  EXPECT_THROW(captured.engine_call([] {
    say("before the fault\n");
    throw std::runtime_error("fault inside an engine call");
  }),
               std::runtime_error);
  const Identity after = stdout_identity();
  EXPECT_EQ(after.dev, before.dev);
  EXPECT_EQ(after.ino, before.ino);
  EXPECT_EQ(take_all(captured), "before the fault\n");  // what it wrote is kept

  // A second sink on another thread gets the lock: it was released.
  ReportSink other;
  ASSERT_TRUE(other.capture(error)) << error;
  auto done = std::async(std::launch::async, [&] { other.engine_call([] { say("next call\n"); }); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  done.get();
  EXPECT_EQ(take_all(other), "next call\n");
  EXPECT_EQ(stdout_identity().ino, before.ino);
}

TEST(ReportSink, NormalCallsKeepTheirLinesInOrder) {
  ReportSink sink;
  std::string error;
  ASSERT_TRUE(sink.capture(error)) << error;
  sink.engine_call([] { say("one\n"); });
  sink.line(" two");
  sink.engine_call([] { say("three\n"); });
  EXPECT_EQ(take_all(sink), "one\n two\nthree\n");
}

}  // namespace
}  // namespace saopt::solver
