#include "solver/continuation.h"

#include <algorithm>
#include <cmath>

namespace saopt::solver {
namespace {

// Variable i is measured in max(|x_b,i|, kRangeShare·range_i) around the best design.
constexpr double kRangeShare = 0.01;
// Neighbours farther than this in any variable describe another region.
constexpr double kReach = 0.2;
// Scaled distances below this repeat the best design.
constexpr double kSame = 1e-9;
// A neighbour must have this share of its displacement outside the kept directions.
constexpr double kNewShare = 0.1;
// Step of a filling design along its axis.
constexpr double kFillStep = 0.02;

struct Candidate {
  std::vector<double> x;  // host units
  double distance;
};

// Removes the components along the orthonormal basis from v; returns |v| after.
double orthogonalise(std::vector<double>& v, const std::vector<std::vector<double>>& basis) {
  for (const auto& q : basis) {
    double dot = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) dot += q[i] * v[i];
    for (std::size_t i = 0; i < v.size(); ++i) v[i] -= dot * q[i];
  }
  double norm = 0.0;
  for (double c : v) norm += c * c;
  return std::sqrt(norm);
}

void add_direction(std::vector<double> r, double norm, std::vector<std::vector<double>>& basis) {
  for (double& c : r) c /= norm;
  basis.push_back(std::move(r));
}

// The axis least covered by the basis: the largest part of it outside.
int least_covered_axis(int n, const std::vector<std::vector<double>>& basis) {
  int best = 0;
  double most = -1.0;
  for (int i = 0; i < n; ++i) {
    std::vector<double> e(n, 0.0);
    e[i] = 1.0;
    const double left = orthogonalise(e, basis);
    if (left > most) most = left, best = i;
  }
  return best;
}

// A step along axis i from xb that stays within the bounds.
double fill_step(const Problem& p, int i, double xb, double scale) {
  const double s = kFillStep * scale;
  if (xb + s <= p.xupp[i]) return s;
  if (xb - s >= p.xlow[i]) return -s;
  const double up = p.xupp[i] - xb, down = xb - p.xlow[i];
  return up >= down ? 0.5 * up : -0.5 * down;
}

}  // namespace

std::vector<std::vector<double>> restart_designs(const Problem& p, const Store& store, int best,
                                                bool unused_too) {
  const int n = p.ndv;
  const std::vector<double>& xb = store.at(best).x;
  std::vector<double> scale(n);
  for (int i = 0; i < n; ++i)
    scale[i] = std::max(std::fabs(xb[i]), kRangeShare * (p.xupp[i] - p.xlow[i]));

  std::vector<std::pair<double, int>> near;  // (scaled distance, id) of usable neighbours
  for (int id = 1; id <= store.size(); ++id) {
    const Analysis& a = store.at(id);
    if (id == best || !a.done || a.failed || (a.first_run == 0 && !unused_too)) continue;
    double d2 = 0.0;
    bool within = true;
    for (int i = 0; i < n && within; ++i) {
      const double u = (a.x[i] - xb[i]) / scale[i];
      within = std::fabs(u) <= kReach;
      d2 += u * u;
    }
    const double d = std::sqrt(d2);
    if (within && d >= kSame) near.emplace_back(d, id);
  }
  std::sort(near.begin(), near.end());

  std::vector<std::vector<double>> basis;
  std::vector<Candidate> chosen;
  for (const auto& [d, id] : near) {
    if (static_cast<int>(basis.size()) == n) break;
    std::vector<double> u(n);
    for (int i = 0; i < n; ++i) u[i] = (store.at(id).x[i] - xb[i]) / scale[i];
    const double left = orthogonalise(u, basis);
    if (left < kNewShare * d) continue;
    add_direction(std::move(u), left, basis);
    chosen.push_back({store.at(id).x, d});
  }
  while (static_cast<int>(basis.size()) < n) {
    const int i = least_covered_axis(n, basis);
    std::vector<double> x = xb;
    const double step = fill_step(p, i, xb[i], scale[i]);
    x[i] = xb[i] + step;
    std::vector<double> u(n, 0.0);
    u[i] = (x[i] - xb[i]) / scale[i];
    const double d = std::fabs(u[i]);
    const double left = orthogonalise(u, basis);
    add_direction(std::move(u), left, basis);
    chosen.push_back({std::move(x), d});
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const Candidate& a, const Candidate& b) { return a.distance > b.distance; });
  std::vector<std::vector<double>> out;
  for (auto& c : chosen) out.push_back(std::move(c.x));
  out.push_back(xb);
  return out;
}

}  // namespace saopt::solver
