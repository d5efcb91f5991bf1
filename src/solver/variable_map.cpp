#include "solver/variable_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace saopt::solver {
namespace {

// A trust region's unit is at least this share of the variable's range, so
// that a variable whose best value is near zero still moves. Measured on the
// benchmark at four scales and shifts (runs capped at 6(n+1) analyses): with
// 0.01 such a variable crept through a box of 1 % of its range per run while
// the others had converged (HS100's x3 from -0.02 towards -0.48), and the
// solve claimed convergence 1e-4 above the optimum or ran out of analyses
// (53 to 56 solved of 60, up to 3 false successes); 0.1 to 0.3 solved 55 to
// 57 with one false success each, 0.2 with the fewest analyses (median 78
// to 90 per setting, 94 to 103 at 0.1 and 0.3); 0.05 made a false success
// more (HS44 at a vertex). A larger share costs analyses where a variable's
// optimum lies near zero (the pressure vessel's thicknesses: 1040 against
// 726 for its four runs at 0.1). In parallel rounds 0.2 solved as many as
// 0.01 or more at q = 2, 4, 8; at 0.1 and 0.15 the rounds of Rosen-Suzuki
// (q = 4, 8) crept below its optimum untested until the budget ended them.
constexpr double kRangeShare = 0.2;
// A design within this share of the box's half-width from its side lies on
// the box's edge.
constexpr double kEdgeShare = 0.1;
// A variable whose bounds are both farther from zero than this many ranges
// is far from zero (the first run maps its range onto a box).
constexpr double kFarFromZero = 1.0;

}  // namespace

double unit_of(const Problem& p, int i, double c) {
  // |c| gives relative precision where the range holds zero or lies near it;
  // the range caps it, so that a variable far from zero against its range
  // (bounds [100, 101]) is measured in its range, not in |c|.
  const double range = p.wupp[i] - p.wlow[i];
  return std::min(std::max(std::fabs(c), kRangeShare * range), range);
}

VariableMap VariableMap::conditioning(const Problem& p) {
  VariableMap m;
  m.p_ = &p;
  for (int i = 0; i < p.ndv; ++i) {
    if (p.fixed[i]) continue;
    const double lo = p.wlow[i], hi = p.wupp[i], range = hi - lo;
    m.free_.push_back(i);
    m.cut_low_.push_back(false);
    m.cut_upp_.push_back(false);
    if (std::min(std::fabs(lo), std::fabs(hi)) > kFarFromZero * range && lo * hi > 0.0) {
      // Far from zero against its range, the engine's 20 % of |x| would span
      // the range many times over: the engine sees the range mapped onto the
      // trust region's box instead.
      const double mid = lo + 0.5 * range, u = range / (2.0 * kBoxHalfWidth);
      m.origin_.push_back(mid);
      m.unit_.push_back(u);
      m.offset_.push_back(kCentre);
      m.low_.push_back(kCentre + (lo - mid) / u);
      m.upp_.push_back(kCentre + (hi - mid) / u);
    } else {
      m.origin_.push_back(0.0);
      m.unit_.push_back(p.magnitude[i]);
      m.offset_.push_back(0.0);
      m.low_.push_back(lo / p.magnitude[i]);
      m.upp_.push_back(hi / p.magnitude[i]);
    }
  }
  return m;
}

VariableMap VariableMap::trust_region(const Problem& p, const std::vector<double>& c, double rho) {
  VariableMap m;
  m.p_ = &p;
  for (int i = 0; i < p.ndv; ++i) {
    if (p.fixed[i]) continue;
    // The unit stays positive and finite: a region grown past the largest
    // double would give designs of 0 * inf, and one of a range of a few
    // denormals, shrunk, would divide by zero.
    const double u = std::clamp(rho * unit_of(p, i, c[i]), std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max());
    m.offset_.push_back(kCentre);
    const double lo = kCentre + (p.xlow[i] - c[i]) / u, hi = kCentre + (p.xupp[i] - c[i]) / u;
    m.free_.push_back(i);
    m.origin_.push_back(c[i]);
    m.unit_.push_back(u);
    m.cut_low_.push_back(!(lo >= kCentre - kBoxHalfWidth));
    m.cut_upp_.push_back(!(hi <= kCentre + kBoxHalfWidth));
    m.low_.push_back(m.cut_low_.back() ? kCentre - kBoxHalfWidth : lo);
    m.upp_.push_back(m.cut_upp_.back() ? kCentre + kBoxHalfWidth : hi);
  }
  return m;
}

std::vector<double> VariableMap::engine(const std::vector<double>& x) const {
  std::vector<double> z(free_.size());
  for (std::size_t k = 0; k < free_.size(); ++k)
  {
    const double d = (x[free_[k]] - origin_[k]) / unit_[k];
    z[k] = offset_[k] == 0.0 ? d : offset_[k] + d;  // the first run's map keeps a zero's sign
  }
  return z;
}

std::vector<double> VariableMap::host(const std::vector<double>& z) const {
  std::vector<double> x = p_->x0;  // fixed variables keep their value
  for (std::size_t k = 0; k < free_.size(); ++k) {
    const int i = free_[k];
    x[i] = std::clamp(origin_[k] + (z[k] - offset_[k]) * unit_[k], p_->xlow[i], p_->xupp[i]);
  }
  return x;
}

bool VariableMap::contains(const std::vector<double>& x) const {
  const std::vector<double> z = engine(x);
  for (std::size_t k = 0; k < z.size(); ++k)
    if (!(z[k] >= low_[k] && z[k] <= upp_[k])) return false;
  return true;
}

bool VariableMap::on_box_edge(const std::vector<double>& x) const {
  const std::vector<double> z = engine(x);
  const double near = kEdgeShare * kBoxHalfWidth;
  for (std::size_t k = 0; k < z.size(); ++k)
    if ((cut_low_[k] && z[k] <= low_[k] + near) || (cut_upp_[k] && z[k] >= upp_[k] - near))
      return true;
  return false;
}

}  // namespace saopt::solver
