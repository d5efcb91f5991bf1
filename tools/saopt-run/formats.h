// The files an analysis program reads and writes: the parameters file (the
// Dakota analysis-driver format or JSON) and the results file (one value per
// response, optionally labelled, or JSON).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "problem.h"

namespace saoptrun {

// Parameters file of evaluation `eval` for design `x` (the variables in file
// order). Every response is requested by value only (active-set code 1).
std::string dakota_parameters(const Problem& p, std::span<const double> x, int eval);
std::string json_parameters(const Problem& p, std::span<const double> x, int eval);
std::string dakota_json_parameters(const Problem& p, std::span<const double> x, int eval);
std::string write_parameters(const Problem& p, std::span<const double> x, int eval);

// The design read back from a parameters file (either format); throws
// std::runtime_error on a malformed file. Used by hosts that replay
// parameters and by the tests.
struct ParsedParameters {
  int eval = 0;
  std::vector<std::string> labels;
  std::vector<double> values;
  std::vector<std::string> functions;
  std::vector<int> active_set;
};
ParsedParameters parse_dakota_parameters(std::string_view text);

// A results file, read: the standard Dakota results format (values with
// optional labels, checked when the problem asks, then derivative blocks,
// which are skipped) or JSON (saopt-run's object of values by name, or
// Dakota's {"functions": ...}). When `ok`, `values` holds one finite value
// per response in file order; otherwise `reason` says what was wrong.
struct Results {
  bool ok = false;
  std::string reason;
  std::vector<double> values;
};
Results parse_results(const Problem& p, std::string_view text, ResultsFormat format);

// Text of a real that reads back as the same double.
std::string exact_real(double v);

}  // namespace saoptrun
