/*
 * Turns a Verdict into JSON and back; both directions must agree on the key names and on null
 * marking an absent value.
 */
#include "verdict.h"

#include <cmath>
#include <limits>

namespace saoptrun {
namespace {

using Json = nlohmann::ordered_json;

// Infinity becomes null too, so real_of brings it back as NaN.
Json real(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

double real_of(const Json& j) {
  return j.is_null() ? std::numeric_limits<double>::quiet_NaN() : j.get<double>();
}

}  // namespace

Json verdict_json(const Verdict& v) {
  Json scaled = Json::array();
  for (double s : v.scaled) scaled.push_back(real(s));
  return {{"objective", real(v.objective)}, {"violation", real(v.violation)}, {"scaled", scaled},
          {"acceptable", v.acceptable},     {"best", v.best > 0 ? Json(v.best) : Json(nullptr)},
          {"run", v.run},                   {"round", v.round}};
}

std::optional<Verdict> read_verdict(const Json& result) {
  // Only a missing member yields nullopt; once it is found, at() throws for any absent key.
  const auto it = result.find("verdict");
  if (it == result.end()) return std::nullopt;
  const Json& j = *it;
  Verdict v;
  v.objective = real_of(j.at("objective"));
  v.violation = real_of(j.at("violation"));
  for (const auto& s : j.at("scaled")) v.scaled.push_back(real_of(s));
  v.acceptable = j.at("acceptable").get<bool>();
  // Undoes the writer's mapping: best 0 is stored as null and returns as 0, while 7 stays 7.
  v.best = j.at("best").is_null() ? 0 : j.at("best").get<int>();
  v.run = j.at("run").get<int>();
  v.round = j.at("round").get<int>();
  return v;
}

}  // namespace saoptrun
