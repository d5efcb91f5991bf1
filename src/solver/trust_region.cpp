#include "solver/trust_region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace saopt::solver {
namespace {

// Designs nearer than this to one already kept (engine units, around 1) add
// nothing the engine's fit can resolve: its pivots are absolute (1e-8).
constexpr double kSame = 1e-3;
// A design spans a new direction when this share of its displacement from
// the best design lies outside the directions already kept.
constexpr double kNewShare = 0.1;
// The engine's restart fit (to all restart designs but the last) ends the
// process unless its first variable varies: weights are at least 0.01, so a
// spread of kMinSpread in engine units keeps the pivot of that term (at
// least 0.01·(0.28·kMinSpread/2)² in the reciprocal fit) far above 1e-8.
// Below it the run restarts from the best design and the n spanning
// designs only, which the engine does not fit at once.
constexpr double kMinSpread = 0.04;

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

struct Near {
  double distance;
  int id;
  std::vector<double> z;
};

}  // namespace

std::vector<int> restart_designs(const Store& store, const VariableMap& map, int best, int most,
                                 bool unused_too) {
  const int n = map.size();
  const std::vector<double> zb = map.engine(store.at(best).x);
  std::vector<Near> near;
  for (int id = 1; id <= store.size(); ++id) {
    const Analysis& a = store.at(id);
    if (id == best || !a.done || a.failed || (a.first_run == 0 && !unused_too)) continue;
    if (!map.contains(a.x)) continue;
    std::vector<double> z = map.engine(a.x);
    double d2 = 0.0;
    for (int k = 0; k < n; ++k) d2 += (z[k] - zb[k]) * (z[k] - zb[k]);
    near.push_back({std::sqrt(d2), id, std::move(z)});
  }
  std::stable_sort(near.begin(), near.end(),
                   [](const Near& a, const Near& b) { return a.distance < b.distance; });

  // The nearest designs apart from each other, and among them the first that
  // span every direction.
  std::vector<const Near*> kept, spanning;
  std::vector<std::vector<double>> basis;
  for (const Near& c : near) {
    if (static_cast<int>(kept.size()) + 1 >= most) break;
    bool apart = c.distance >= kSame;
    for (const Near* k : kept) {
      double d2 = 0.0;
      for (int i = 0; i < n && apart; ++i) d2 += (c.z[i] - k->z[i]) * (c.z[i] - k->z[i]);
      apart = apart && std::sqrt(d2) >= kSame;
    }
    if (!apart) continue;
    kept.push_back(&c);
    if (static_cast<int>(basis.size()) < n) {
      std::vector<double> u(n);
      for (int i = 0; i < n; ++i) u[i] = c.z[i] - zb[i];
      const double left = orthogonalise(u, basis);
      if (left >= kNewShare * c.distance) {
        for (double& v : u) v /= left;
        basis.push_back(std::move(u));
        spanning.push_back(&c);
      }
    }
  }
  if (static_cast<int>(basis.size()) < n) return {};

  std::vector<const Near*> chosen = kept;
  if (static_cast<int>(kept.size()) >= n + 1) {
    double lo = kept.front()->z[0], hi = lo;
    for (const Near* k : kept) lo = std::min(lo, k->z[0]), hi = std::max(hi, k->z[0]);
    if (hi - lo < kMinSpread) chosen = spanning;
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const Near* a, const Near* b) { return a->distance > b->distance; });
  std::vector<int> ids;
  for (const Near* c : chosen) ids.push_back(c->id);
  ids.push_back(best);
  return ids;
}

}  // namespace saopt::solver
