#include "solver/store.h"

#include <cmath>
#include <cstring>

namespace saopt::solver {

std::uint64_t Store::key(const double* x, int ndv) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the bit patterns
  for (int i = 0; i < ndv; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, &x[i], sizeof bits);
    h = (h ^ bits) * 1099511628211ull;
  }
  return h;
}

int Store::find(const double* x, int ndv) const {
  auto [lo, hi] = index_.equal_range(key(x, ndv));
  for (auto it = lo; it != hi; ++it)
    if (std::memcmp(items_[it->second - 1].x.data(), x, sizeof(double) * ndv) == 0)
      return it->second;
  return 0;
}

int Store::add(const double* x, int ndv) {
  Analysis a;
  a.x.assign(x, x + ndv);
  items_.push_back(std::move(a));
  const int id = size();
  index_.emplace(key(x, ndv), id);
  return id;
}

void Store::complete(int id, const Problem& p, const double* resp) {
  Analysis& a = at(id);
  a.done = true;
  a.handed = false;
  a.reason = resp == nullptr ? "the host reported a failure" : unusable(p, resp);
  a.failed = !a.reason.empty();
  if (a.failed) {
    a.objective = a.violation = std::nan("");
    a.acceptable = false;
    return;
  }
  a.resp.assign(resp, resp + p.nuser());
  a.objective = objective(p, resp);
  a.violation = scaled_violation(p, resp);
  a.acceptable = acceptable(p, a.violation, resp);
}

}  // namespace saopt::solver
