// The engine's variables as the solver chooses them: which of the host's
// variables the engine sees (fixed ones are not its business), their origin
// and their unit. The map decides the engine's box and the scale at which its
// fit resolves designs, so it is where the solver's trust region lives.
#pragma once

#include <vector>

#include "solver/problem.h"

namespace saopt::solver {

class VariableMap {
 public:
  // The first run's map: every free variable divided by its magnitude (a power
  // of two), no shift, so that both directions are exact and the reciprocal
  // surfaces keep their meaning; a variable far from zero against its range
  // has its range mapped onto a trust region's box instead. The engine's
  // bounds are the working bounds (the host's, or a box around x0 where a
  // bound is missing).
  static VariableMap conditioning(const Problem& p);
  // The trust region of half-width kBoxHalfWidth·rho·s_i around c (host
  // units): engine variable y_i = kCentre + (x_i - c_i)/(rho·s_i), with
  // s_i = unit_of(...), its bounds cut to [kCentre - kBoxHalfWidth,
  // kCentre + kBoxHalfWidth] and to the host's bounds.
  static VariableMap trust_region(const Problem& p, const std::vector<double>& c, double rho);

  int size() const { return static_cast<int>(free_.size()); }
  // Engine design of host design x; host design of engine design z (fixed
  // variables at their value, every value within the host's bounds).
  std::vector<double> engine(const std::vector<double>& x) const;
  std::vector<double> host(const std::vector<double>& z) const;
  // The engine's bounds.
  const std::vector<double>& low() const { return low_; }
  const std::vector<double>& upp() const { return upp_; }
  // Whether host design x lies within the engine's bounds.
  bool contains(const std::vector<double>& x) const;
  // Whether host design x lies on the edge of the trust region's box (not on
  // a bound of the host's) in some variable.
  bool on_box_edge(const std::vector<double>& x) const;

 private:
  const Problem* p_ = nullptr;
  std::vector<int> free_;                // host index of each engine variable
  std::vector<double> origin_, unit_, offset_;  // per engine variable
  std::vector<double> low_, upp_;        // engine units
  std::vector<bool> cut_low_, cut_upp_;  // the box, not the host's bound, limits that side
};

// The engine's centre of a trust region and its box's half-width there.
inline constexpr double kCentre = 1.0;
inline constexpr double kBoxHalfWidth = 0.9;

// The unit s_i a trust region of variable i around c_i is measured in.
double unit_of(const Problem& p, int i, double c);

}  // namespace saopt::solver
