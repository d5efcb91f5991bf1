#include "solver/continuation.h"

#include <algorithm>
#include <cmath>

namespace saopt::solver {
namespace {

// Variable i is measured in max(|x_b,i|, kRangeShare·range_i) around the best design.
constexpr double kRangeShare = 0.01;
// Neighbours nearer than this cannot determine the engine's fit: its pivots
// are absolute (1e-8 on squared scaled differences).
constexpr double kSame = 1e-3;
// A neighbour must have this share of its displacement outside the kept directions.
constexpr double kNewShare = 0.1;
// Step of a filling design along its axis, as a share of the reach, and at
// least twice the nearest distance that determines a fit.
constexpr double kFillShare = 0.1;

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

// A step along axis i from xb that stays within the region.
double fill_step(const Region& r, int i, double xb, double scale) {
  const double s = std::max(kFillShare * r.reach, 2.0 * kSame) * scale;
  if (xb + s <= r.upp[i]) return s;
  if (xb - s >= r.low[i]) return -s;
  const double up = r.upp[i] - xb, down = xb - r.low[i];
  return up >= down ? 0.5 * up : -0.5 * down;
}

}  // namespace

std::vector<double> local_scale(const Problem& p, const std::vector<double>& xb) {
  std::vector<double> scale(p.ndv);
  for (int i = 0; i < p.ndv; ++i)
    scale[i] = std::max(std::fabs(xb[i]), kRangeShare * (p.xupp[i] - p.xlow[i]));
  return scale;
}

Region region_around(const Problem& p, const std::vector<double>& xb, double reach) {
  Region r{reach, p.xlow, p.xupp};
  const std::vector<double> scale = local_scale(p, xb);
  for (int i = 0; i < p.ndv; ++i) {
    r.low[i] = std::max(p.xlow[i], xb[i] - reach * scale[i]);
    r.upp[i] = std::min(p.xupp[i], xb[i] + reach * scale[i]);
  }
  return r;
}

std::vector<std::vector<double>> restart_designs(const Problem& p, const Store& store, int best,
                                                const Region& region, bool unused_too) {
  const int n = p.ndv;
  const std::vector<double>& xb = store.at(best).x;
  const std::vector<double> scale = local_scale(p, xb);

  std::vector<std::pair<double, int>> near;  // (scaled distance, id) of usable neighbours
  for (int id = 1; id <= store.size(); ++id) {
    const Analysis& a = store.at(id);
    if (id == best || !a.done || a.failed || (a.first_run == 0 && !unused_too)) continue;
    double d2 = 0.0;
    bool within = true;
    for (int i = 0; i < n && within; ++i) {
      const double u = (a.x[i] - xb[i]) / scale[i];
      within = std::fabs(u) <= region.reach && a.x[i] >= region.low[i] && a.x[i] <= region.upp[i];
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
    const double step = fill_step(region, i, xb[i], scale[i]);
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
