#include "history.h"

#include <charconv>
#include <cmath>

namespace saoptrun {
namespace {

std::string shortest(double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string quoted(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// A real that may be missing (a failed analysis, an older journal): "".
std::string maybe(double v) { return std::isfinite(v) ? shortest(v) : ""; }
std::string count(int v) { return v > 0 ? std::to_string(v) : ""; }

}  // namespace

void write_history_csv(const JournalContents& j, std::ostream& out) {
  const Json& settings = j.header.at("settings");
  const std::size_t nvar = settings.at("variables").size(), nresp = settings.at("responses").size();
  out << "eval,status";
  for (const auto& v : settings.at("variables")) out << ',' << quoted(v.at("name").get<std::string>());
  for (const auto& r : settings.at("responses")) out << ',' << quoted(r.at("name").get<std::string>());
  out << ",objective,violation,acceptable,best,run,round,seconds,reason\n";
  for (const auto& [eval, e] : j.entries) {
    const char* status = e.interrupted ? "interrupted"
                         : !e.has_result ? "unfinished"
                         : e.restart     ? "restart"
                         : e.ok          ? "ok"
                                         : "failed";
    out << eval << ',' << status;
    for (std::size_t i = 0; i < nvar; ++i) out << ',' << (i < e.x.size() ? shortest(e.x[i]) : "");
    for (std::size_t i = 0; i < nresp; ++i) out << ',' << (i < e.values.size() ? shortest(e.values[i]) : "");
    // The solver's verdict as journaled; empty where the journal has none.
    const Verdict v = e.verdict.value_or(Verdict{NAN, NAN, {}, false, 0, 0, 0});
    out << ',' << maybe(v.objective) << ',' << maybe(v.violation) << ','
        << (e.verdict ? (v.acceptable ? "yes" : "no") : "") << ',' << count(v.best) << ',' << count(v.run) << ','
        << count(v.round);
    out << ',' << (e.has_result ? shortest(e.seconds) : "") << ',' << quoted(e.reason) << '\n';
  }
}

}  // namespace saoptrun
