#include "problem.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <toml++/toml.h>

#include "sha256.h"

namespace saoptrun {
namespace fs = std::filesystem;

namespace {

bool is_constraint(ResponseKind k) { return k == ResponseKind::Upper || k == ResponseKind::Lower; }

}  // namespace

int Problem::ncon() const {
  int n = 0;
  for (const auto& r : responses) n += is_constraint(r.kind);
  return n;
}

int Problem::nsys() const {
  int n = 0;
  for (const auto& r : responses) n += r.kind == ResponseKind::Target;
  return n;
}

int Problem::engine_index(std::size_t i) const {
  const bool constraint = is_constraint(responses[i].kind);
  int before = 0;
  for (std::size_t j = 0; j < i; ++j) before += is_constraint(responses[j].kind) == constraint;
  return constraint ? before : ncon() + before;
}

std::vector<double> solver_order(const Problem& p, const std::vector<double>& values) {
  std::vector<double> r(static_cast<std::size_t>(p.solver_nresp()), 0.0);
  for (std::size_t i = 0; i < p.responses.size(); ++i) r[static_cast<std::size_t>(p.engine_index(i))] = values[i];
  return r;
}

std::vector<double> file_order(const Problem& p, const double* resp) {
  std::vector<double> v(p.responses.size());
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = resp[p.engine_index(i)];
  return v;
}

const char* kind_name(ResponseKind kind) {
  switch (kind) {
    case ResponseKind::Objective: return "objective";
    case ResponseKind::Upper: return "upper";
    case ResponseKind::Lower: return "lower";
    case ResponseKind::Target: return "target";
  }
  return "?";
}

std::string expand_placeholders(const std::string& arg, const std::string& params,
                                const std::string& results, int eval, const std::string& dir) {
  std::string out;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    const char c = arg[i];
    if ((c == '{' || c == '}') && i + 1 < arg.size() && arg[i + 1] == c) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (c != '{') {
      out.push_back(c);
      continue;
    }
    const std::size_t close = arg.find('}', i);
    const std::string name = close == std::string::npos ? "" : arg.substr(i + 1, close - i - 1);
    if (name == "params") out += params;
    else if (name == "results") out += results;
    else if (name == "eval") out += std::to_string(eval);
    else if (name == "dir") out += dir;
    else throw std::invalid_argument("unknown placeholder in '" + arg + "'");
    i = close;
  }
  return out;
}

namespace {

class Checker {
 public:
  explicit Checker(std::string file) : file_(std::move(file)) {}

  [[noreturn]] void fail(const toml::source_region& where, const std::string& key,
                         const std::string& message) const {
    std::ostringstream s;
    s << file_;
    if (where.begin.line > 0) s << ':' << where.begin.line;
    s << ": " << key << ": " << message;
    throw ProblemError(s.str());
  }

  // Rejects every key of `table` that is not in `known`.
  void only(const toml::table& table, const std::string& prefix,
            std::initializer_list<const char*> known) const {
    for (auto&& [k, v] : table) {
      bool ok = false;
      for (const char* name : known) ok = ok || k.str() == name;
      if (!ok) fail(k.source(), join(prefix, std::string(k.str())), "unknown key");
    }
  }

  static std::string join(const std::string& prefix, const std::string& key) {
    return prefix.empty() ? key : prefix + "." + key;
  }

  const toml::node& required(const toml::table& table, const std::string& prefix,
                             const char* key) const {
    const toml::node* n = table.get(key);
    if (n == nullptr) fail(table.source(), join(prefix, key), "missing");
    return *n;
  }

  double real(const toml::node& n, const std::string& key) const {
    double v = 0.0;
    if (auto i = n.as_integer()) v = static_cast<double>(i->get());
    else if (auto f = n.as_floating_point()) v = f->get();
    else fail(n.source(), key, "expected a number");
    if (!std::isfinite(v)) fail(n.source(), key, "expected a finite number");
    return v;
  }

  double real_at(const toml::table& t, const std::string& prefix, const char* key,
                 double fallback, bool need) const {
    const toml::node* n = t.get(key);
    if (n == nullptr) {
      if (need) fail(t.source(), join(prefix, key), "missing");
      return fallback;
    }
    return real(*n, join(prefix, key));
  }

  std::string string(const toml::node& n, const std::string& key) const {
    auto s = n.as_string();
    if (s == nullptr) fail(n.source(), key, "expected a string");
    return s->get();
  }

  const toml::table& table(const toml::node& n, const std::string& key) const {
    auto t = n.as_table();
    if (t == nullptr) fail(n.source(), key, "expected a table");
    return *t;
  }

  std::vector<std::string> strings(const toml::node& n, const std::string& key) const {
    auto a = n.as_array();
    if (a == nullptr) fail(n.source(), key, "expected an array of strings");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < a->size(); ++i) out.push_back(string(*a->get(i), key));
    return out;
  }

 private:
  std::string file_;
};

// A name fit for a label in the parameters and results files and a CSV
// column: printable, no blanks, no quotes or commas.
bool good_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= ' ' || c >= 127 || c == '"' || c == ',' || c == '\'') return false;
  }
  return true;
}

bool executable(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// argv[0] as a path: relative to the problem directory when it holds a slash,
// else found on PATH. Empty when not found.
fs::path resolve_program(const std::string& program, const fs::path& dir) {
  if (program.find('/') != std::string::npos) {
    fs::path p = fs::path(program).is_absolute() ? fs::path(program) : dir / program;
    return executable(p) ? p.lexically_normal() : fs::path();
  }
  const char* path = std::getenv("PATH");
  std::stringstream s(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string entry;
  while (std::getline(s, entry, ':')) {
    fs::path p = fs::path(entry.empty() ? "." : entry) / program;
    if (executable(p)) return p;
  }
  return {};
}

// A message for a TOML syntax error. An unterminated string gets its own,
// with the column of its opening quote, instead of the parser's complaint
// about the line break or the end of the file that it ran into.
std::string toml_error(const std::string& file, const std::string& text, const toml::parse_error& e) {
  const std::string_view d = e.description();
  const auto line = static_cast<std::size_t>(e.source().begin.line);
  const bool in_string = d.find("parsing string") != std::string_view::npos ||
                         d.find("parsing literal string") != std::string_view::npos ||
                         d.find("parsing multi-line") != std::string_view::npos;
  const bool ran_out = d.find("control characters") != std::string_view::npos ||
                       d.find("end-of-file") != std::string_view::npos;
  std::ostringstream s;
  s << file << ':' << line;
  if (!in_string || !ran_out) {
    s << ": " << d;
    return s.str();
  }
  std::size_t from = 0;
  for (std::size_t l = 1; l < line && from != std::string::npos; ++l) from = text.find('\n', from) + 1;
  const std::string_view row = std::string_view(text).substr(from, text.find('\n', from) - from);
  // The quote that opened the string left open: follow the line's strings.
  std::size_t open = std::string_view::npos;
  bool multi_line = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '#') break;
    if (row[i] != '"' && row[i] != '\'') continue;
    const char q = row[i];
    if (row.substr(i, 3) == std::string(3, q)) {
      const std::size_t close = row.find(std::string(3, q), i + 3);
      if (close == std::string_view::npos) {
        open = i;
        multi_line = true;
        break;
      }
      i = close + 2;
      continue;
    }
    std::size_t j = i + 1;
    while (j < row.size() && row[j] != q) j += (q == '"' && row[j] == '\\') ? 2 : 1;
    if (j >= row.size()) {
      open = i;
      break;
    }
    i = j;
  }
  if (open == std::string_view::npos) {
    s << ": unterminated string: " << d;
  } else if (multi_line) {
    s << ':' << open + 1 << ": unterminated string: the multi-line string opened at column " << open + 1
      << " is not closed before the end of the file";
  } else {
    s << ':' << open + 1 << ": unterminated string: the quote at column " << open + 1
      << " is not closed on its line";
  }
  return s.str();
}

// The interpreter a script names in its "#!" line ("" for other programs).
std::string script_interpreter(const fs::path& program) {
  std::ifstream in(program, std::ios::binary);
  std::string first;
  if (!std::getline(in, first) || !first.starts_with("#!")) return "";
  const std::size_t b = first.find_first_not_of(" \t", 2);
  if (b == std::string::npos) return "";
  return first.substr(b, first.find_first_of(" \t\r", b) - b);
}

}  // namespace

std::string command_warning(const Problem& p) {
  const Analysis& a = p.analysis;
  if (a.calling_form == CallingForm::Dakota) return "";
  for (const std::string& arg : a.command) {
    if (arg.find("{params}") != std::string::npos || arg.find("{results}") != std::string::npos) return "";
  }
  // The program, or a script it is given, may read the variables.
  for (const std::string& arg : a.command) {
    fs::path f = fs::path(arg).is_absolute() ? fs::path(arg) : p.dir / arg;
    std::error_code ec;
    if (!fs::is_regular_file(f, ec)) continue;
    std::ifstream in(f, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (bytes.str().find("PARAMETERS_FILE") != std::string::npos) return "";
  }
  return "analysis.command passes neither {params} nor {results}, and the program does not seem to read "
         "SAOPT_PARAMETERS_FILE or DAKOTA_PARAMETERS_FILE; a command copied from a Dakota input needs "
         "calling_form = \"dakota\", which appends the two file names";
}

Problem parse_problem(const std::string& text, const fs::path& file) {
  const Checker ck(file.string());
  Problem p;
  p.path = fs::absolute(file).lexically_normal();
  p.dir = p.path.parent_path();
  p.text = text;
  p.digest = sha256_hex(text);

  toml::table root;
  try {
    root = toml::parse(text, file.string());
  } catch (const toml::parse_error& e) {
    throw ProblemError(toml_error(file.string(), text, e));
  }
  ck.only(root, "", {"run", "variable", "response", "analysis"});

  // [run]
  const toml::table& run = ck.table(ck.required(root, "", "run"), "run");
  ck.only(run, "run", {"maxviol", "relconv", "absconv", "initstep", "maxdes", "sense", "max_analyses",
                       "max_failures", "continuation"});
  p.maxviol = ck.real_at(run, "run", "maxviol", p.maxviol, false);
  p.relconv = ck.real_at(run, "run", "relconv", p.relconv, false);
  p.absconv = ck.real_at(run, "run", "absconv", p.absconv, false);
  p.initstep = ck.real_at(run, "run", "initstep", p.initstep, false);
  for (auto [key, v] : {std::pair{"maxviol", p.maxviol}, {"relconv", p.relconv}, {"absconv", p.absconv}}) {
    if (v < 0.0) ck.fail(run.get(key)->source(), std::string("run.") + key, "must not be negative");
  }
  if (p.initstep >= 1.0) {
    ck.fail(run.get("initstep")->source(), "run.initstep",
            "must be below 1 (a fraction of each variable's range; 0 selects the default)");
  }
  const toml::node& maxdes = ck.required(run, "run", "maxdes");
  if (!maxdes.is_integer() || maxdes.as_integer()->get() < 1 ||
      maxdes.as_integer()->get() > 1000000) {
    ck.fail(maxdes.source(), "run.maxdes", "expected a positive whole number of designs");
  }
  p.maxdes = static_cast<int>(maxdes.as_integer()->get());
  for (auto [key, target] : {std::pair{"max_analyses", &p.max_analyses}, {"max_failures", &p.max_failures}}) {
    if (const toml::node* n = run.get(key)) {
      if (!n->is_integer() || n->as_integer()->get() < 1 || n->as_integer()->get() > 100000000) {
        ck.fail(n->source(), std::string("run.") + key, "expected a positive whole number");
      }
      *target = static_cast<int>(n->as_integer()->get());
    }
  }
  if (const toml::node* n = run.get("continuation")) {
    if (!n->is_boolean()) ck.fail(n->source(), "run.continuation", "expected true or false");
    p.continuation = n->as_boolean()->get();
  }
  if (const toml::node* sense = run.get("sense")) {
    const std::string s = ck.string(*sense, "run.sense");
    if (s == "minimize" || s == "minimise") p.maximize = false;
    else if (s == "maximize" || s == "maximise") p.maximize = true;
    else ck.fail(sense->source(), "run.sense", "expected \"minimize\" or \"maximize\", not \"" + s + "\"");
  }

  // Variables and responses share one set of names.
  std::set<std::string> names;
  auto read_name = [&](const toml::table& t, const std::string& key) {
    const toml::node& name = ck.required(t, key, "name");
    std::string s = ck.string(name, key + ".name");
    if (!good_name(s)) ck.fail(name.source(), key + ".name", "a name has no blanks, quotes or commas");
    if (!names.insert(s).second) ck.fail(name.source(), key + ".name", "\"" + s + "\" is named twice");
    return s;
  };
  // [[variable]]
  const toml::node& vars = ck.required(root, "", "variable");
  const toml::array* va = vars.as_array();
  if (va == nullptr || va->empty() || !va->is_array_of_tables()) {
    ck.fail(vars.source(), "variable", "expected one [[variable]] table per design variable");
  }
  for (std::size_t i = 0; i < va->size(); ++i) {
    const toml::table& t = *va->get(i)->as_table();
    const std::string key = "variable[" + std::to_string(i + 1) + "]";
    ck.only(t, key, {"name", "initial", "lower", "upper"});
    Variable v;
    v.name = read_name(t, key);
    v.initial = ck.real_at(t, key, "initial", 0.0, true);
    v.lower = ck.real_at(t, key, "lower", 0.0, true);
    v.upper = ck.real_at(t, key, "upper", 0.0, true);
    if (v.lower >= v.upper) {
      ck.fail(t.get("lower")->source(), key + ".lower",
              "the lower bound must be below the upper bound");
    }
    if (v.initial < v.lower || v.initial > v.upper) {
      ck.fail(t.get("initial")->source(), key + ".initial",
              "the initial value lies outside the bounds");
    }
    p.variables.push_back(v);
  }

  // [[response]]
  const toml::node& resps = ck.required(root, "", "response");
  const toml::array* ra = resps.as_array();
  if (ra == nullptr || ra->empty() || !ra->is_array_of_tables()) {
    ck.fail(resps.source(), "response", "expected one [[response]] table per response");
  }
  int objectives = 0;
  const toml::source_region* first_target = nullptr;
  for (std::size_t i = 0; i < ra->size(); ++i) {
    const toml::table& t = *ra->get(i)->as_table();
    const std::string key = "response[" + std::to_string(i + 1) + "]";
    ck.only(t, key, {"name", "kind", "bound", "target", "scale"});
    Response r;
    r.name = read_name(t, key);
    const toml::node& kind = ck.required(t, key, "kind");
    const std::string k = ck.string(kind, key + ".kind");
    const char* value_key = nullptr;
    if (k == "objective") r.kind = ResponseKind::Objective;
    else if (k == "upper") r.kind = ResponseKind::Upper, value_key = "bound";
    else if (k == "lower") r.kind = ResponseKind::Lower, value_key = "bound";
    else if (k == "target") r.kind = ResponseKind::Target, value_key = "target";
    else ck.fail(kind.source(), key + ".kind",
                 "expected \"objective\", \"upper\", \"lower\" or \"target\", not \"" + k + "\"");
    for (const char* other : {"bound", "target"}) {
      const toml::node* n = t.get(other);
      if (n != nullptr && (value_key == nullptr || std::string(other) != value_key)) {
        ck.fail(n->source(), key + "." + other, "not used by a response of kind \"" + k + "\"");
      }
    }
    if (value_key != nullptr) r.value = ck.real_at(t, key, value_key, 0.0, true);
    if (const toml::node* n = t.get("scale")) {
      if (!is_constraint(r.kind)) ck.fail(n->source(), key + ".scale", "only a constraint (\"upper\" or \"lower\") has a scale");
      r.scale = ck.real(*n, key + ".scale");
      if (r.scale <= 0.0) ck.fail(n->source(), key + ".scale", "expected a positive number");
    }
    if (r.kind == ResponseKind::Objective && ++objectives > 1) {
      ck.fail(kind.source(), key + ".kind", "only one response can be the objective");
    }
    if (r.kind == ResponseKind::Target && first_target == nullptr) first_target = &kind.source();
    p.responses.push_back(r);
  }
  if (first_target != nullptr && objectives > 0) {
    ck.fail(*first_target, "response",
            "an identification run (responses of kind \"target\") has no response of kind \"objective\"");
  }
  if (first_target == nullptr && objectives == 0) {
    ck.fail(resps.source(), "response", "no response of kind \"objective\"");
  }

  const std::int64_t ndv = p.ndv();
  if (p.maxdes < ndv + 2) {
    ck.fail(maxdes.source(), "run.maxdes",
            "must be at least " + std::to_string(ndv + 2) +
                " (the initial design, one step in each of the " + std::to_string(ndv) +
                " variables, and one approximate optimum)");
  }
  // A problem too large for the engine is refused by the solver, at its first ask.

  // [analysis]
  const toml::table& an = ck.table(ck.required(root, "", "analysis"), "analysis");
  ck.only(an, "analysis",
          {"command", "parameters_format", "results_format", "work_directory", "parameters_file",
           "results_file", "copy", "link", "timeout", "environment", "check_labels", "calling_form"});
  Analysis& a = p.analysis;
  const toml::node& command = ck.required(an, "analysis", "command");
  a.command = ck.strings(command, "analysis.command");
  if (a.command.empty() || a.command[0].empty()) ck.fail(command.source(), "analysis.command", "names no program");
  for (const std::string& arg : a.command) {
    try {
      (void)expand_placeholders(arg, "", "", 1, "");
    } catch (const std::invalid_argument& e) {
      ck.fail(command.source(), "analysis.command", std::string(e.what()) +
                                                        " (known: {params}, {results}, {eval}, {dir})");
    }
  }
  if (a.command[0].find("{dir}") != std::string::npos) {
    // The program may live beside the problem file: {dir} is known before
    // the program is looked up; the other placeholders are not.
    if (a.command[0].find("{params}") != std::string::npos || a.command[0].find("{results}") != std::string::npos ||
        a.command[0].find("{eval}") != std::string::npos) {
      ck.fail(command.source(), "analysis.command", "the program's name can hold {dir}, but no other placeholder");
    }
    a.command[0] = expand_placeholders(a.command[0], "", "", 0, p.dir.string());
  }
  const fs::path program = resolve_program(a.command[0], p.dir);
  if (program.empty()) {
    ck.fail(command.source(), "analysis.command",
            "program \"" + a.command[0] + "\" not found or not executable");
  }
  if (const std::string interpreter = script_interpreter(program); !interpreter.empty() && !executable(interpreter)) {
    ck.fail(command.source(), "analysis.command",
            "the script \"" + a.command[0] + "\" names the interpreter \"" + interpreter +
                "\" in its first line, which is not found or not executable");
  }
  a.command[0] = program.string();
  if (const toml::node* n = an.get("parameters_format")) {
    const std::string f = ck.string(*n, "analysis.parameters_format");
    if (f == "dakota") a.params_format = ParamsFormat::Dakota;
    else if (f == "json") a.params_format = ParamsFormat::Json;
    else if (f == "dakota-json") a.params_format = ParamsFormat::DakotaJson;
    else ck.fail(n->source(), "analysis.parameters_format",
                 "expected \"dakota\", \"dakota-json\" or \"json\", not \"" + f + "\"");
  }
  if (const toml::node* n = an.get("results_format")) {
    const std::string f = ck.string(*n, "analysis.results_format");
    if (f == "plain" || f == "dakota") a.results_format = ResultsFormat::Plain;
    else if (f == "json" || f == "dakota-json") a.results_format = ResultsFormat::Json;
    else ck.fail(n->source(), "analysis.results_format", "expected \"plain\" or \"json\", not \"" + f + "\"");
  }
  if (const toml::node* n = an.get("work_directory")) {
    a.work_directory = ck.string(*n, "analysis.work_directory");
    if (a.work_directory.find("{eval}") == std::string::npos) {
      ck.fail(n->source(), "analysis.work_directory", "must hold {eval}, so that evaluations do not share a directory");
    }
    try {
      (void)expand_placeholders(a.work_directory, "", "", 1, "");
    } catch (const std::invalid_argument& e) {
      ck.fail(n->source(), "analysis.work_directory", e.what());
    }
  }
  for (auto [key, target] : {std::pair{"parameters_file", &a.params_file}, {"results_file", &a.results_file}}) {
    if (const toml::node* n = an.get(key)) {
      *target = ck.string(*n, std::string("analysis.") + key);
      if (target->empty() || target->find('/') != std::string::npos || *target == "." || *target == "..") {
        ck.fail(n->source(), std::string("analysis.") + key, "expected a plain file name");
      }
    }
  }
  if (a.params_file == a.results_file) {
    ck.fail(an.source(), "analysis.results_file", "the parameters and results files need different names");
  }
  for (auto [key, target] : {std::pair{"copy", &a.copy}, {"link", &a.link}}) {
    if (const toml::node* n = an.get(key)) {
      for (const std::string& f : ck.strings(*n, std::string("analysis.") + key)) {
        fs::path src = fs::path(f).is_absolute() ? fs::path(f) : p.dir / f;
        std::error_code ec;
        if (!fs::exists(src, ec)) {
          ck.fail(n->source(), std::string("analysis.") + key, "\"" + f + "\" does not exist");
        }
        target->push_back(src.lexically_normal());
      }
    }
  }
  if (const toml::node* n = an.get("timeout")) {
    a.timeout = ck.real(*n, "analysis.timeout");
    if (a.timeout <= 0.0) ck.fail(n->source(), "analysis.timeout", "expected a positive number of seconds");
  }
  if (const toml::node* n = an.get("check_labels")) {
    const auto b = n->as_boolean();
    if (b == nullptr) ck.fail(n->source(), "analysis.check_labels", "expected true or false");
    a.check_labels = b->get();
  }
  if (const toml::node* n = an.get("calling_form")) {
    const std::string f = ck.string(*n, "analysis.calling_form");
    if (f == "placeholders") a.calling_form = CallingForm::Placeholders;
    else if (f == "dakota") a.calling_form = CallingForm::Dakota;
    else ck.fail(n->source(), "analysis.calling_form", "expected \"placeholders\" or \"dakota\", not \"" + f + "\"");
  }
  if (const toml::node* n = an.get("environment")) {
    const toml::table& env = ck.table(*n, "analysis.environment");
    for (auto&& [k, v] : env) {
      const std::string name(k.str());
      if (name.empty() || name.find('=') != std::string::npos) {
        ck.fail(k.source(), "analysis.environment." + name, "not a variable name");
      }
      if (std::find(kAnalysisVariables.begin(), kAnalysisVariables.end(), name) != kAnalysisVariables.end()) {
        ck.fail(k.source(), "analysis.environment." + name,
                "saopt-run sets this variable for each analysis (its evaluation and files); it cannot be set here");
      }
      a.environment.emplace_back(name, ck.string(v, "analysis.environment." + name));
    }
  }
  return p;
}

Problem load_problem(const fs::path& file) {
  std::error_code ec;
  if (fs::is_directory(file, ec)) throw ProblemError(file.string() + ": is a directory, not a problem file");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ProblemError(file.string() + ": cannot be read");
  std::ostringstream s;
  s << in.rdbuf();
  return parse_problem(s.str(), file);
}

}  // namespace saoptrun
