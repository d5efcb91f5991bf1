// One engine run through the library's entry points, in engine units: the
// variables of the run's map, the bounded constraints only, those with an
// explicit scale shifted to the bound 1.
#pragma once

#include <vector>

#include "solver/problem.h"
#include "solver/variable_map.h"

namespace saopt::solver {

// Tolerances and limit of one run.
struct RunSettings {
  double maxviol, relconv, absconv, initstep;
  int maxdes;
  // Bounded constraints go to the engine as 1 + tighten (r - b)/scale against
  // the bound 1 when tighten is not 1 (a trust region's runs).
  double tighten = 1.0;
};

// Restart designs in engine units, one column per design, with their
// responses in the engine's order.
struct RestartSet {
  std::vector<double> x, resp;
  int count = 0;
};

class EngineRun {
 public:
  // Sizes the run, lays it out and takes design 1 (x, engine units) or the
  // restart designs; the design to analyse first is then in x().
  EngineRun(int instance, const Problem& p, const VariableMap& map, const RunSettings& s,
            const std::vector<double>& x, RestartSet restart = {});
  // The design the engine wants analysed, in engine units.
  const std::vector<double>& x() const { return x_; }
  // The engine's response vector, which the caller fills before a step.
  double* responses() { return resp_.data(); }
  // Hands over the analysis of x(): the responses, or a failure. Returns the
  // engine's status: 0 go on, else the run has ended.
  int step(bool failed, bool iprint);

 private:
  int instance_;
  int ndv_, ncon_, nsys_, isense_;
  std::vector<int> work_;
  std::vector<double> x_, xlow_, xupp_, bound_, target_, resp_;
  std::vector<int> ctype_;
};

// Number of constraints the engine sees (the bounded ones).
int engine_ncon(const Problem& p);
// Number of responses of the engine's response vector.
int engine_nresp(const Problem& p);
// The engine's response vector of host responses `resp`.
// With equality constraints (lagrangian not null, its lambda not empty) the
// objective entry holds the augmented Lagrangian instead.
void to_engine_responses(const Problem& p, const double* resp, double* out, double tighten = 1.0,
                         const Lagrangian* lagrangian = nullptr);

}  // namespace saopt::solver
