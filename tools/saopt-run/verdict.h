// The solver's verdict on one analysis, as the journal keeps it beside the
// result, so that the history, the plots and the report read it instead of
// judging the responses again.
#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace saoptrun {

struct Verdict {
  double objective = 0.0;       // NaN when the analysis failed
  double violation = 0.0;       // largest scaled constraint value; NaN when failed
  std::vector<double> scaled;   // per response in file order; NaN where none (not a constraint, failed)
  bool acceptable = false;
  int best = 0;                 // evaluation of the best design once the solve took this result in; 0 none
  int run = 0;                  // engine run that first needed it (1 the first run), 0 not needed
  int round = 0;                // its round within that run, from 1
};

// The "verdict" member of a result record; NaN is written as null.
nlohmann::ordered_json verdict_json(const Verdict& v);
// The verdict of a result record; none in a journal written before verdicts
// were kept. Throws nlohmann::json exceptions on a damaged one.
std::optional<Verdict> read_verdict(const nlohmann::ordered_json& result);

}  // namespace saoptrun
