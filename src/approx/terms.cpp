#include "approx/terms.h"

namespace saopt::approx {

void term_values(const RealVec& x, int ndv, int nfit, int kind, double* phi) {
  if (nfit < 1) return;
  phi[0] = 1.0;
  for_each_term(ndv, nfit, [&](int i, int p, int q) {
    phi[i - 1] = q == 0 ? linear_term(x(p), kind) : second_term(x(p), x(q), kind);
  });
}

}  // namespace saopt::approx
