#include "formats.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace saoptrun {

std::string exact_real(double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 16);
  return std::string(buf, r.ptr);
}

namespace {

// Dakota right-aligns counts and values in fixed columns; readers split on
// blanks, so the widths only keep the file readable.
std::string pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

constexpr std::size_t kIntWidth = 21;
constexpr std::size_t kRealWidth = 24;

bool parse_real(std::string_view s, double& v) {
  if (s.empty()) return false;
  if (s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return true;
  // Fortran programs write exponents with D.
  std::string t(s);
  for (char& c : t) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  r = std::from_chars(t.data(), t.data() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

std::vector<std::string> split_blanks(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    if (j > i) out.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view l = text.substr(i, j - i);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    out.emplace_back(l);
    i = j + 1;
  }
  return out;
}

bool begins_with_fail(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (text.size() - i < 4) return false;
  for (std::size_t k = 0; k < 4; ++k) {
    if (std::tolower(static_cast<unsigned char>(text[i + k])) != "fail"[k]) return false;
  }
  return true;
}

}  // namespace

std::string dakota_parameters(const Problem& p, std::span<const double> x, int eval) {
  std::string s;
  auto line = [&](const std::string& value, std::size_t width, const std::string& label) {
    s += pad(value, width);
    s += ' ';
    s += label;
    s += '\n';
  };
  const std::size_t n = p.variables.size(), m = p.responses.size();
  line(std::to_string(n), kIntWidth, "variables");
  for (std::size_t i = 0; i < n; ++i) line(exact_real(x[i]), kRealWidth, p.variables[i].name);
  line(std::to_string(m), kIntWidth, "functions");
  for (std::size_t i = 0; i < m; ++i) {
    line("1", kIntWidth, "ASV_" + std::to_string(i + 1) + ":" + p.responses[i].name);
  }
  line(std::to_string(n), kIntWidth, "derivative_variables");
  for (std::size_t i = 0; i < n; ++i) {
    line(std::to_string(i + 1), kIntWidth, "DVV_" + std::to_string(i + 1) + ":" + p.variables[i].name);
  }
  line("0", kIntWidth, "analysis_components");
  line(std::to_string(eval), kIntWidth, "eval_id");
  return s;
}

std::string json_parameters(const Problem& p, std::span<const double> x, int eval) {
  nlohmann::ordered_json j;
  j["eval_id"] = eval;
  nlohmann::ordered_json vars = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < p.variables.size(); ++i) vars[p.variables[i].name] = x[i];
  j["variables"] = vars;
  nlohmann::ordered_json resp = nlohmann::ordered_json::array();
  for (const auto& r : p.responses) resp.push_back(r.name);
  j["responses"] = resp;
  j["active_set"] = std::vector<int>(p.responses.size(), 1);
  return j.dump(2) + "\n";
}

std::string write_parameters(const Problem& p, std::span<const double> x, int eval) {
  return p.analysis.params_format == ParamsFormat::Json ? json_parameters(p, x, eval)
                                                        : dakota_parameters(p, x, eval);
}

ParsedParameters parse_dakota_parameters(std::string_view text) {
  ParsedParameters out;
  std::vector<std::vector<std::string>> rows;
  for (const std::string& l : lines_of(text)) {
    auto f = split_blanks(l);
    if (!f.empty()) rows.push_back(f);
  }
  std::size_t r = 0;
  auto count = [&](const char* what) {
    if (r >= rows.size() || rows[r].size() != 2 || rows[r][1] != what) {
      throw std::runtime_error(std::string("expected the \"") + what + "\" line");
    }
    return std::stoi(rows[r++][0]);
  };
  auto labelled = [&](const std::string& prefix) {
    if (r >= rows.size() || rows[r].size() != 2) throw std::runtime_error("expected a value and a label");
    std::string label = rows[r][1];
    if (!prefix.empty()) {
      const std::size_t colon = label.find(':');
      if (label.rfind(prefix, 0) != 0 || colon == std::string::npos) {
        throw std::runtime_error("expected a label " + prefix + "<i>:<name>, not " + label);
      }
      label = label.substr(colon + 1);
    }
    return std::pair{rows[r][0], label};
  };
  const int n = count("variables");
  for (int i = 0; i < n; ++i) {
    auto [v, label] = labelled("");
    double d = 0.0;
    if (!parse_real(v, d)) throw std::runtime_error("not a number: " + v);
    out.values.push_back(d);
    out.labels.push_back(label);
    ++r;
  }
  const int m = count("functions");
  for (int i = 0; i < m; ++i) {
    auto [v, label] = labelled("ASV_");
    out.active_set.push_back(std::stoi(v));
    out.functions.push_back(label);
    ++r;
  }
  const int d = count("derivative_variables");
  r += static_cast<std::size_t>(d);
  const int a = count("analysis_components");
  r += static_cast<std::size_t>(a);
  out.eval = count("eval_id");
  return out;
}

Results parse_results(const Problem& p, std::string_view text, ResultsFormat format) {
  Results out;
  const std::size_t m = p.responses.size();
  auto failed = [&](std::string reason) {
    out.reason = std::move(reason);
    out.values.clear();
    return out;
  };
  auto checked = [&]() {
    for (std::size_t i = 0; i < m; ++i) {
      if (!std::isfinite(out.values[i])) return failed("response \"" + p.responses[i].name + "\" is not a finite number");
    }
    out.ok = true;
    return out;
  };
  if (begins_with_fail(text)) return failed("the analysis wrote \"fail\" in its results file");

  if (format == ResultsFormat::Json) {
    nlohmann::json j;
    try {
      j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
      return failed(std::string("results file is not JSON: ") + e.what());
    }
    if (!j.is_object()) return failed("results file holds no JSON object");
    if (auto f = j.find("fail"); f != j.end() && !(f->is_boolean() && !f->get<bool>()) && !f->is_null()) {
      return failed(std::string("the analysis reported failure") + (f->is_string() ? ": " + f->get<std::string>() : ""));
    }
    for (const auto& r : p.responses) {
      auto v = j.find(r.name);
      if (v == j.end()) return failed("response \"" + r.name + "\" missing from the results file");
      if (!v->is_number()) return failed("response \"" + r.name + "\" is not a finite number");
      out.values.push_back(v->get<double>());
    }
    return checked();
  }

  std::size_t line_no = 0;
  for (const std::string& l : lines_of(text)) {
    ++line_no;
    auto f = split_blanks(l);
    if (f.empty()) continue;
    if (out.values.size() == m) {
      return failed("results file has more than " + std::to_string(m) + " values (line " +
                    std::to_string(line_no) + ")");
    }
    const std::string& name = p.responses[out.values.size()].name;
    double v = 0.0;
    if (f.size() > 2 || !parse_real(f[0], v)) {
      return failed("line " + std::to_string(line_no) + " of the results file is not \"value [label]\"");
    }
    if (f.size() == 2 && f[1] != name) {
      return failed("value " + std::to_string(out.values.size() + 1) + " is labelled \"" + f[1] +
                    "\", expected \"" + name + "\"");
    }
    out.values.push_back(v);
  }
  if (out.values.size() < m) {
    return failed("results file has " + std::to_string(out.values.size()) + " values, expected " +
                  std::to_string(m));
  }
  return checked();
}

}  // namespace saoptrun
