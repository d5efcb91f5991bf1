// Inputs of the entry-point fuzz target that once ended runs wrongly, replayed
// from their traces (SAOPT_FUZZ_TRACE=1, fuzz/README.md) through the checking
// host the target uses: the same problems, restart designs, size queries and
// responses, in the same order. Each proposed design must equal the traced one
// bit for bit, so that the replay takes the run where the input took it, and
// every check must hold to the end of the run. A replay runs in a child: the
// faults ended the process.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "run_checks.h"

namespace {

using saopt::reliability::HostRun;
using saopt::reliability::Problem;

const std::map<std::string, std::string>& traces() {
  static const std::map<std::string, std::string> all = {
#include "fuzz_traces.inc"
  };
  return all;
}

// A real as the trace writes it (%.17g), "inf" and "nan" included.
double real(std::string_view s) {
  const bool minus = !s.empty() && s.front() == '-';
  const std::string_view u = minus ? s.substr(1) : s;
  if (u == "inf") return minus ? -HUGE_VAL : HUGE_VAL;
  if (u == "nan") return std::copysign(std::numeric_limits<double>::quiet_NaN(), minus ? -1.0 : 1.0);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) throw std::runtime_error("bad real " + std::string(s));
  return v;
}

struct Event {
  enum class Kind { kRun, kStart, kQuery, kStep } kind;
  std::string instance;
  Problem p;            // kRun, kQuery
  int extra = 0;        // kRun
  std::vector<double> xrst, rrst, x, resp;
  int nrst = 0;         // kStart
  bool failed = false;  // kStep
};

// "run on primary: ndv 2 ncon 1 ..." into its instance and key-value pairs.
void header(const std::string& line, Event& e, std::map<std::string, std::string>& kv) {
  const std::size_t on = line.find(" on "), colon = line.find(':');
  e.instance = line.substr(on + 4, (colon == std::string::npos ? line.size() : colon) - on - 4);
  std::istringstream rest(colon == std::string::npos ? "" : line.substr(colon + 1));
  std::string k, v;
  while (rest >> k >> v) kv[k] = v;
}

void parameters(std::map<std::string, std::string>& kv, Problem& p) {
  p.ndv = std::stoi(kv["ndv"]);
  p.ncon = std::stoi(kv["ncon"]);
  p.nsys = std::stoi(kv["nsys"]);
  p.maxdes = std::stoi(kv["maxdes"]);
  p.maxviol = real(kv["maxviol"]);
  p.relconv = real(kv["relconv"]);
  p.absconv = real(kv["absconv"]);
  p.initstep = real(kv["initstep"]);
}

std::vector<Event> parse(const std::string& text) {
  std::vector<Event> events;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (line.rfind("  ", 0) == 0) {  // a vector of the event above
      if (events.empty()) throw std::runtime_error("vector before any event: " + line);
      std::istringstream in(line);
      std::string name, item;
      in >> name;
      std::vector<double> v;
      std::vector<int> ints;
      while (in >> item) {
        v.push_back(real(item));
        ints.push_back(int(v.back()));
      }
      Event& e = events.back();
      if (name == "x0") e.p.x0 = v;
      else if (name == "xlow") e.p.xlow = v;
      else if (name == "xupp") e.p.xupp = v;
      else if (name == "bound") e.p.bound = v;
      else if (name == "target") e.p.target = v;
      else if (name == "ctype") e.p.ctype = ints;
      else if (name == "xrst") e.xrst.insert(e.xrst.end(), v.begin(), v.end());
      else if (name == "rrst") e.rrst.insert(e.rrst.end(), v.begin(), v.end());
      else if (name == "x") e.x = v;
      else if (name == "resp") e.resp = v;
      else throw std::runtime_error("unknown vector: " + line);
      continue;
    }
    Event e{};
    std::map<std::string, std::string> kv;
    header(line, e, kv);
    if (line.rfind("run on ", 0) == 0) {
      e.kind = Event::Kind::kRun;
      parameters(kv, e.p);
      e.p.isense = std::stoi(kv["isense"]);
      e.p.iprint = std::stoi(kv["iprint"]);
      e.extra = std::stoi(kv["extra"]);
    } else if (line.rfind("start on ", 0) == 0) {
      e.kind = Event::Kind::kStart;
      e.nrst = std::stoi(kv["nrst"]);
    } else if (line.rfind("query on ", 0) == 0) {
      e.kind = Event::Kind::kQuery;
      parameters(kv, e.p);
    } else if (line.rfind("step on ", 0) == 0) {
      e.kind = Event::Kind::kStep;
      e.failed = line.find(": failed") != std::string::npos;
      if (e.failed) e.instance = e.instance.substr(0, e.instance.find(':'));
    } else {
      throw std::runtime_error("unknown event: " + line);
    }
    events.push_back(std::move(e));
  }
  return events;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// "" when the whole trace replays with every check holding and every run ended.
std::string replay(const std::vector<Event>& events) {
  std::deque<HostRun> runs;
  std::map<std::string, HostRun*> by_instance;
  std::map<std::string, int> extra;
  int steps = 0;
  for (const Event& e : events) {
    if (e.kind == Event::Kind::kRun) {
      const auto& ep = e.instance == "primary" ? saopt::reliability::kPrimary
                                               : saopt::reliability::kSecondary;
      runs.emplace_back(ep, e.p);
      by_instance[e.instance] = &runs.back();
      extra[e.instance] = e.extra;
      continue;
    }
    HostRun* run = by_instance[e.instance];
    if (run == nullptr) return "event on " + e.instance + " before its run";
    std::string error;
    if (e.kind == Event::Kind::kStart) {
      error = run->start(extra[e.instance], e.nrst, e.xrst, e.rrst);
    } else if (e.kind == Event::Kind::kQuery) {
      error = run->query_sizes(e.p);
    } else {
      ++steps;
      if (!same_bits(run->x(), e.x))
        return "step " + std::to_string(steps) + ": the design proposed is not the traced one";
      error = run->step(e.resp, e.failed);
    }
    if (!error.empty()) return error;
  }
  for (const HostRun& run : runs)
    if (!run.ended()) return "a run did not end with the trace";
  return {};
}

SAOPT_CHILD_CASE(fuzz_replay) {
  const std::string name(saopt::testing::child_argument());
  std::string result;
  try {
    result = replay(parse(traces().at(name)));
  } catch (const std::exception& ex) {
    result = std::string("trace not read: ") + ex.what();
  }
  std::fflush(stdout);
  std::printf("@ %s\n", result.empty() ? "ok" : result.c_str());
}

// The inputs: a recovery design one ulp outside its bounds in a restart run
// (crash-41b85c14, crash-7e0ccd91), ERROR #8018 in a narrow restart with
// failed analyses (crash-f53187b4), ERROR #8020 when a design on a failure
// sphere's surface is proposed again (entry-points-8020).
TEST(FuzzReplay, FormerFaultsRunToTheirEndWithEveryCheckHolding) {
  ASSERT_EQ(traces().size(), 4u);
  for (const auto& [name, text] : traces()) {
    const auto r = saopt::testing::run_child("fuzz_replay", name);
    EXPECT_EQ(r.exit_status, 0) << name << "\n" << r.out;
    const std::size_t at = r.out.rfind("@ ");
    ASSERT_NE(at, std::string::npos) << name << "\n" << r.out;
    EXPECT_EQ(r.out.substr(at), "@ ok\n") << name;
  }
}

}  // namespace
