#include "formats.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "text.h"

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
  line("0", kIntWidth, "metadata");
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

std::string dakota_json_parameters(const Problem& p, std::span<const double> x, int eval) {
  nlohmann::ordered_json j;
  nlohmann::ordered_json vars = nlohmann::ordered_json::array(), resp = nlohmann::ordered_json::array();
  nlohmann::ordered_json dvv = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < p.variables.size(); ++i) {
    vars.push_back({{"label", p.variables[i].name}, {"value", x[i]}});
    dvv.push_back(i + 1);
  }
  for (const auto& r : p.responses) resp.push_back({{"label", r.name}, {"active_set", 1}});
  j["variables"] = vars;
  j["responses"] = resp;
  j["derivative_variables"] = dvv;
  j["analysis_components"] = nlohmann::ordered_json::array();
  j["eval_id"] = std::to_string(eval);
  j["metadata"] = nlohmann::ordered_json::array();
  return j.dump(2) + "\n";
}

std::string write_parameters(const Problem& p, std::span<const double> x, int eval) {
  switch (p.analysis.params_format) {
    case ParamsFormat::Json: return json_parameters(p, x, eval);
    case ParamsFormat::DakotaJson: return dakota_json_parameters(p, x, eval);
    case ParamsFormat::Dakota: break;
  }
  return dakota_parameters(p, x, eval);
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
  if (r < rows.size()) r += static_cast<std::size_t>(count("metadata"));
  if (r < rows.size()) throw std::runtime_error("unexpected lines after the metadata");
  return out;
}

namespace {

// One blank-separated word of a results file, with its line. Brackets are
// words of their own, so that "[1.0" and "2.0]]" split as Dakota reads them.
// The words are views of the text, read one at a time: a results file of
// many words costs no more memory than its text.
struct Word {
  std::string_view text;
  std::size_t line = 0;
};

class Words {
 public:
  explicit Words(std::string_view text) : text_(text) { advance(); }
  bool done() const { return !has_; }
  const Word& peek() const { return next_; }
  Word take() {
    const Word w = next_;
    advance();
    return w;
  }

 private:
  void advance() {
    has_ = false;
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (c == '\n') {
        ++line_;
        ++i_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++i_;
      } else if (c == '[' || c == ']') {
        const std::size_t n = i_ + 1 < text_.size() && text_[i_ + 1] == c ? 2 : 1;
        next_ = {text_.substr(i_, n), line_};
        i_ += n;
        has_ = true;
        return;
      } else {
        std::size_t j = i_;
        while (j < text_.size() && !std::isspace(static_cast<unsigned char>(text_[j])) && text_[j] != '[' &&
               text_[j] != ']') {
          ++j;
        }
        next_ = {text_.substr(i_, j - i_), line_};
        i_ = j;
        has_ = true;
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t i_ = 0, line_ = 1;
  Word next_;
  bool has_ = false;
};

// A word of the results file as a reason shows it: at most 40 bytes of it.
std::string shown_word(std::string_view word) {
  constexpr std::size_t kShown = 40;
  const std::string_view shown = utf8_prefix(word, kShown);
  return std::string(shown) + (shown.size() < word.size() ? "..." : "");
}
std::string quoted_word(std::string_view word) { return "\"" + shown_word(word) + "\""; }

enum class Number { Yes, No, OutOfRange };

Number read_number(std::string_view word, double& v) {
  if (parse_real(word, v)) return Number::Yes;
  // A value beyond the range of a double (1e999) is a number all the same.
  std::string t(word);
  for (char& c : t) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  const char* b = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
  const auto r = std::from_chars(b, t.data() + t.size(), v);
  return r.ec == std::errc::result_out_of_range && r.ptr == t.data() + t.size() ? Number::OutOfRange : Number::No;
}

// Labels must not resemble numbers: a word that starts like one ("2x",
// "-.5e") is a damaged value, not a label.
bool looks_numeric(std::string_view word) {
  std::size_t i = word[0] == '+' || word[0] == '-' ? 1 : 0;
  if (i < word.size() && word[i] == '.') ++i;
  return i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]));
}

std::string at_line(std::size_t line) { return "line " + std::to_string(line) + " of the results file: "; }

// The standard results format: the values, each optionally followed by a
// label (ignored unless checked), then gradient blocks [ ... ] and Hessian
// blocks [[ ... ]], which are not asked for and skipped.
Results parse_standard_results(const Problem& p, std::string_view text) {
  Results out;
  const std::size_t m = p.responses.size();
  Words w(text);
  auto failed = [&](std::string reason) {
    out.reason = std::move(reason);
    out.values.clear();
    return out;
  };
  while (!w.done() && out.values.size() < m) {
    const Word word = w.take();
    const std::string& name = p.responses[out.values.size()].name;
    double v = 0.0;
    switch (read_number(word.text, v)) {
      case Number::No:
        return failed(at_line(word.line) + quoted_word(word.text) + " is not a number (the value of \"" + name + "\")");
      case Number::OutOfRange:
        return failed(at_line(word.line) + shown_word(word.text) + " (the value of \"" + name +
                      "\") is beyond the range of a double");
      case Number::Yes: break;
    }
    out.values.push_back(v);
    double ignored = 0.0;
    const bool labelled = !w.done() && w.peek().text[0] != '[' && w.peek().text[0] != ']' &&
                          read_number(w.peek().text, ignored) == Number::No && !looks_numeric(w.peek().text);
    if (p.analysis.check_labels && !labelled) {
      return failed(at_line(word.line) + "value " + std::to_string(out.values.size()) + " has no label; expected \"" +
                    name + "\"");
    }
    if (labelled) {
      const Word label = w.take();
      if (p.analysis.check_labels && label.text != name) {
        return failed(at_line(label.line) + "value " + std::to_string(out.values.size()) + " is labelled " +
                      quoted_word(label.text) + ", expected \"" + name + "\"");
      }
    }
  }
  if (out.values.size() < m) {
    return failed("results file has " + std::to_string(out.values.size()) + " values, expected " + std::to_string(m));
  }
  while (!w.done()) {
    const Word open = w.take();
    if (open.text != "[" && open.text != "[[") {
      return failed(at_line(open.line) + "results file has more than " + std::to_string(m) + " values (" +
                    quoted_word(open.text) + ")");
    }
    const std::string_view close = open.text == "[" ? "]" : "]]";
    while (!w.done() && w.peek().text != close) {
      const Word inside = w.take();
      double v = 0.0;
      if (inside.text[0] == '[' || inside.text[0] == ']' || read_number(inside.text, v) == Number::No) {
        return failed(at_line(inside.line) + quoted_word(inside.text) + " inside a derivative block " +
                      std::string(open.text) + " ... " + std::string(close));
      }
    }
    if (w.done()) {
      return failed(at_line(open.line) + "the block " + std::string(open.text) + " is not closed by " +
                    std::string(close));
    }
    w.take();
  }
  out.ok = true;
  return out;
}

// What of a JSON results file is kept: the top level and the members of
// "functions" (depth 2); values further in (gradients, Hessians, metadata)
// are checked for syntax and dropped, and nesting deeper than kMaxJsonDepth
// is refused, so that the parsed form never outgrows the text.
constexpr int kKeptJsonDepth = 2;
constexpr int kMaxJsonDepth = 16;
struct TooDeep {};

// nlohmann keeps the last of two equal keys; a results file that names a
// response twice is refused instead.
bool parse_json_strictly(std::string_view text, nlohmann::json& j, std::string& error) {
  std::vector<std::set<std::string>> keys;
  std::string duplicate;
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if ((event == E::object_start || event == E::array_start) && depth >= kMaxJsonDepth) throw TooDeep{};
    if (event == E::object_start) keys.emplace_back();
    else if (event == E::object_end) keys.pop_back();
    else if (event == E::key && depth <= kKeptJsonDepth && !keys.empty() &&
             !keys.back().insert(parsed.get<std::string>()).second && duplicate.empty()) {
      duplicate = parsed.get<std::string>();
    }
    const bool done = event == E::value || event == E::object_end || event == E::array_end;
    return !(done && depth > kKeptJsonDepth);
  };
  try {
    j = nlohmann::json::parse(text.begin(), text.end(), callback);
  } catch (const nlohmann::json::exception& e) {
    error = std::string("results file is not JSON: ") + e.what();
    return false;
  } catch (const TooDeep&) {
    error = "results file nests JSON deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return false;
  }
  if (!duplicate.empty()) {
    error = "the results file names \"" + duplicate + "\" twice";
    return false;
  }
  return true;
}

bool reports_failure(const nlohmann::json& j, std::string& reason) {
  const auto f = j.find("fail");
  if (f == j.end() || f->is_null() || (f->is_boolean() && !f->get<bool>()) ||
      (f->is_string() && f->get<std::string>() == "false")) {
    return false;
  }
  reason = "the analysis reported failure";
  if (f->is_string() && f->get<std::string>() != "true") reason += ": " + f->get<std::string>();
  return true;
}

// saopt-run's own JSON ({"name": value, ...}) or Dakota's
// ({"functions": {"name": value, ...}, "gradients": ..., "metadata": ...}).
Results parse_json_results(const Problem& p, std::string_view text) {
  Results out;
  auto failed = [&](std::string reason) {
    out.reason = std::move(reason);
    out.values.clear();
    return out;
  };
  nlohmann::json j;
  std::string error;
  if (!parse_json_strictly(text, j, error)) return failed(error);
  if (!j.is_object()) return failed("results file holds no JSON object");
  if (reports_failure(j, error)) return failed(error);
  const nlohmann::json* values = &j;
  if (auto f = j.find("functions"); f != j.end()) {
    if (!f->is_object()) return failed("\"functions\" in the results file is not an object of values by name");
    values = &*f;
  }
  for (const auto& r : p.responses) {
    auto v = values->find(r.name);
    if (v == values->end()) return failed("response \"" + r.name + "\" missing from the results file");
    if (!v->is_number()) return failed("response \"" + r.name + "\" is not a finite number");
    out.values.push_back(v->get<double>());
  }
  out.ok = true;
  return out;
}

}  // namespace

Results parse_results(const Problem& p, std::string_view text, ResultsFormat format) {
  if (begins_with_fail(text)) return Results{false, "the analysis wrote \"fail\" in its results file", {}};
  Results out = format == ResultsFormat::Json ? parse_json_results(p, text) : parse_standard_results(p, text);
  if (!out.ok) return out;
  for (std::size_t i = 0; i < out.values.size(); ++i) {
    if (!std::isfinite(out.values[i])) {
      return Results{false, "response \"" + p.responses[i].name + "\" is not a finite number", {}};
    }
  }
  return out;
}

}  // namespace saoptrun
