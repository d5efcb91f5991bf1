// One engine run through the library's entry points, on the primary or the
// secondary instance.
#pragma once

#include <span>
#include <vector>

#include "problem.h"

namespace saoptrun {

enum class Instance { Primary, Secondary };

// Designs and responses of earlier analyses to restart from; responses in the
// engine's order (nresp per design).
struct RestartData {
  std::vector<std::vector<double>> x;
  std::vector<std::vector<double>> resp;
  int count() const { return static_cast<int>(x.size()); }
};

class Engine {
 public:
  Engine(const Problem& p, Instance which, const RestartData& restart = {});
  // The design to analyse next: design 1 (or the last restart design) before
  // the first step, the engine's proposal after a step that returned 0.
  const std::vector<double>& x() const { return x_; }
  // Hands over the responses (engine order) of the design in x(), or a
  // failure; returns the status (0 continue, 1..4 ended).
  int step(std::span<const double> resp, bool failed, bool report);
  int status() const { return istat_; }

 private:
  Instance which_;
  int ndv_, ncon_, nsys_, isense_;
  std::vector<int> work_;
  std::vector<double> x_, xlow_, xupp_, bound_, target_, resp_;
  std::vector<int> ctype_;
  int istat_ = 0;
};

// The engine's response vector for responses given in file order. In an
// identification run the entry after the identification responses carries
// no meaning to the engine and is passed as 0.
std::vector<double> to_engine_order(const Problem& p, std::span<const double> values);

}  // namespace saoptrun
