// The problem file: run parameters, design variables, responses and the
// analysis program, read from TOML and checked before any analysis runs.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace saoptrun {

enum class ResponseKind { Objective, Upper, Lower, Target };
enum class ParamsFormat { Dakota, Json, DakotaJson };
enum class ResultsFormat { Plain, Json };
// How the parameters and results files reach the program: through the
// placeholders and variables only, or also appended to the command as
// Dakota's analysis drivers expect them.
enum class CallingForm { Placeholders, Dakota };

struct Variable {
  std::string name;
  double initial = 0.0;
  double lower = 0.0;
  double upper = 0.0;
};

struct Response {
  std::string name;
  ResponseKind kind = ResponseKind::Objective;
  double value = 0.0;  // the bound of a constraint, the target of an identification response
  double scale = 0.0;  // a constraint's unit of violation; 0: |bound|, or 1 for a bound near 0
};

// The variables saopt-run sets in each analysis's environment, over the
// caller's; a problem file cannot set them.
inline constexpr std::array<std::string_view, 5> kAnalysisVariables = {
    "SAOPT_EVAL_ID", "SAOPT_PARAMETERS_FILE", "SAOPT_RESULTS_FILE", "DAKOTA_PARAMETERS_FILE", "DAKOTA_RESULTS_FILE"};

struct Analysis {
  std::vector<std::string> command;  // argv; argv[0] resolved to a path
  ParamsFormat params_format = ParamsFormat::Dakota;
  ResultsFormat results_format = ResultsFormat::Plain;
  std::string work_directory;  // template holding {eval}; empty: a temporary directory
  std::string params_file = "params.in";
  std::string results_file = "results.out";
  std::vector<std::filesystem::path> copy;  // absolute paths
  std::vector<std::filesystem::path> link;  // absolute paths
  double timeout = 0.0;                     // seconds; 0: none
  bool check_labels = false;                // results labels must name their responses
  CallingForm calling_form = CallingForm::Placeholders;
  std::vector<std::pair<std::string, std::string>> environment;
};

struct Problem {
  std::filesystem::path path;  // absolute
  std::filesystem::path dir;   // directory of the file: relative paths start here
  std::string text;            // the file's bytes, as read
  std::string digest;          // SHA-256 of text

  double maxviol = 0.001;
  double relconv = 1e-4;
  double absconv = 1e-4;
  double initstep = 0.0;
  int maxdes = 0;
  bool maximize = false;
  int max_analyses = 0;  // of the whole solve; 0: the solver's default
  int max_failures = 0;  // failed analyses of the whole solve; 0: the solver's default
  bool continuation = true;

  std::vector<Variable> variables;
  std::vector<Response> responses;  // in file order
  Analysis analysis;

  int ndv() const { return static_cast<int>(variables.size()); }
  int ncon() const;
  int nsys() const;
  int nresp() const { return ncon() + nsys() + 1; }
  // Values of one analysis as the solver takes them: ncon + max(nsys, 1).
  int solver_nresp() const { return ncon() + std::max(nsys(), 1); }
  // Position (0-based) of response i of the file in the engine's response
  // vector: constraints first, then the objective or the identification
  // responses.
  int engine_index(std::size_t i) const;
};

// A problem-file error: the message names the file, the line and the key.
struct ProblemError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads and checks a problem file; throws ProblemError.
Problem load_problem(const std::filesystem::path& file);
// Parses problem text as if read from `file` (which need not exist, but
// relative analysis paths are resolved against its directory).
Problem parse_problem(const std::string& text, const std::filesystem::path& file);

// The command with its placeholders replaced: {params}, {results}, {eval},
// {dir}; "{{" and "}}" stand for single braces.
std::string expand_placeholders(const std::string& arg, const std::string& params,
                                const std::string& results, int eval, const std::string& dir);

const char* kind_name(ResponseKind kind);

// Responses in file order to the solver's order (constraints first), and back.
std::vector<double> solver_order(const Problem& p, const std::vector<double>& values);
std::vector<double> file_order(const Problem& p, const double* resp);

// A warning when the command can hardly find its files: no {params} or
// {results}, no Dakota calling form, and no program or script that mentions
// the variables; "" otherwise.
std::string command_warning(const Problem& p);

}  // namespace saoptrun
