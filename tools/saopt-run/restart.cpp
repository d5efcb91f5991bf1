// Designs of an earlier run's journal, for a new run that starts from them.
#include <algorithm>
#include <stdexcept>

#include "run.h"

namespace saoptrun {

namespace {

// Position in the journal's order of each name of `wanted`.
std::vector<std::size_t> positions(const Json& listed, const std::vector<std::string>& wanted, const char* what) {
  std::vector<std::string> names;
  for (const auto& v : listed) names.push_back(v.at("name").get<std::string>());
  std::vector<std::size_t> pos;
  for (const std::string& n : wanted) {
    auto it = std::find(names.begin(), names.end(), n);
    if (it == names.end()) throw std::runtime_error(std::string("the journal has no ") + what + " \"" + n + "\"");
    pos.push_back(static_cast<std::size_t>(it - names.begin()));
  }
  return pos;
}

}  // namespace

LoadedDesigns restart_from_journal(const Problem& p, const JournalContents& j) {
  const Json& settings = j.header.at("settings");
  std::vector<std::string> vnames, rnames;
  for (const auto& v : p.variables) vnames.push_back(v.name);
  for (const auto& r : p.responses) rnames.push_back(r.name);
  const std::vector<std::size_t> vpos = positions(settings.at("variables"), vnames, "variable");
  if (settings.at("variables").size() != p.variables.size()) {
    throw std::runtime_error("the journal's designs have " + std::to_string(settings.at("variables").size()) +
                             " variables, the problem " + std::to_string(p.variables.size()));
  }
  const std::vector<std::size_t> rpos = positions(settings.at("responses"), rnames, "response");
  LoadedDesigns out;
  for (const auto& [eval, e] : j.entries) {
    if (!e.has_result || !e.ok) continue;
    std::vector<double> x, values;
    for (std::size_t i : vpos) x.push_back(e.x[i]);
    for (std::size_t i : rpos) values.push_back(e.values[i]);
    // One analysis per design: the latest stays.
    const auto dup = std::find(out.x.begin(), out.x.end(), x);
    if (dup != out.x.end()) {
      out.values.erase(out.values.begin() + (dup - out.x.begin()));
      out.x.erase(dup);
    }
    out.x.push_back(std::move(x));
    out.values.push_back(std::move(values));
  }
  if (out.x.empty()) throw std::runtime_error("the journal holds no successful analysis");
  if (p.max_analyses > 0 && out.count() >= p.max_analyses) {
    throw std::runtime_error("the journal holds " + std::to_string(out.count()) +
                             " usable designs; they count against run.max_analyses, which must be above that");
  }
  return out;
}

}  // namespace saoptrun
