/*
 * Solves weighted least-squares normal equations for one response and one kind at a time, and
 * sweeps over the responses and both kinds. Term values are summed into a symmetric matrix kept as
 * bands, which is factorised in place and then drives the forward and back substitution. A
 * vanishing pivot lowers the term count that all surfaces share, so the sweep starts again from
 * the weights and refits the responses already done.
 */
#include "fit_oracle.h"

#include <cmath>

#include "approx/indexing.h"
#include "design/weighting.h"
#include "report/format.h"

namespace saopt::testing::oracle {

double term_value(const RealVec& x, int i, int ndv, int kind, int iunit, InstanceId id) {
  if (i == 1) return 1.0;
  if (i <= ndv + 1) {
    const double u = x(i - 1);
    if (kind == 2 && !(std::fabs(u) < 1e-15)) return 1.0 / u;
    return u;
  }
  int p = 0, q = 0;
  approx::index2(i - ndv - 1, ndv, p, q, iunit, id);
  const double prod = x(p) * x(q);
  // The guard tests the product, not its factors: with both variables at 2e-8 the linear terms
  // become 5e7, while the product 4e-16 stays direct.
  if (kind == 2 && !(std::fabs(prod) < 1e-15)) return 1.0 / prod;
  return prod;
}

void fitrsp(const RealVec& w, const RealVec& y, const RealMat& designs, const RealVec& a,
            const RealVec& h, const IntVec& ifail, int kind, int ndes, int ndv, int nfit,
            double pivmin, int& restart, int iunit, InstanceId id) {
  // h(r, c) with leading dimension nfit.
  auto H = [&](int r, int c) { return h((c - 1) * nfit + r); };

  restart = 0;
  for (int i = 1; i <= nfit; ++i) a(i) = 0.0;
  for (int i = 1; i <= nfit * nfit; ++i) h(i) = 0.0;

  for (int i = 1; i <= nfit; ++i)
    for (int d = 1; d <= ndes; ++d)
      a(i) = a(i) + w(d) * y(d) * term_value(designs.col(d), i, ndv, kind, iunit, id);

  for (int t = 1; t <= nfit * (nfit + 1) / 2; ++t) {
    int c = 0, r = 0, cb = 0, b = 0;
    approx::index1(t, c, r, iunit, id);
    approx::iband(t, cb, b, iunit, id);
    for (int d = 1; d <= ndes; ++d) {
      const RealVec x = designs.col(d);
      // Band b of row cb is the entry b - 1 places right of the diagonal, so H(i, 1) is the
      // diagonal and places beyond the matrix edge stay zero.
      H(cb, b) = H(cb, b) + term_value(x, c, ndv, kind, iunit, id) * w(d) *
                                term_value(x, r, ndv, kind, iunit, id);
    }
  }

  double sum = 0.0;
  for (int i = 1; i <= nfit; ++i) sum = sum + std::fabs(H(i, 1));
  const double tau = sum / nfit * 1e-8;

  for (int i = 1; i <= nfit; ++i) ifail(i) = 0;
  for (int i = 1; i <= nfit; ++i) {
    if (std::fabs(H(i, 1)) < tau) {
      ifail(i) = 1;
      H(i, 1) = tau;
    }
  }

  for (int k = 1; k <= nfit; ++k) {
    if (std::fabs(H(k, 1)) <= pivmin) {
      restart = 1;
      return;
    }
    for (int m = 2; m <= nfit; ++m) {
      // This skip also keeps rows in range: with nfit = 3, k = 2 and m = 3 the target row would be
      // 4, but H(2, 3) is still zero.
      if (double(H(k, m)) == 0.0) continue;
      const double c = H(k, m) / H(k, 1);
      for (int l = 1; l <= nfit - m + 1; ++l)
        H(k + m - 1, l) = H(k + m - 1, l) - c * H(k, m + l - 1);
      // The multiplier replaces the entry only now, because the row update above reads the old
      // value at l = 1.
      H(k, m) = c;
    }
  }

  for (int k = 1; k <= nfit; ++k) {
    for (int m = 2; m <= nfit; ++m)
      if (double(H(k, m)) != 0.0) a(k + m - 1) = a(k + m - 1) - H(k, m) * a(k);
    a(k) = a(k) / H(k, 1);
  }
  for (int k = nfit - 1; k >= 1; --k)
    for (int m = 2; m <= nfit; ++m)
      if (double(H(k, m)) != 0.0) a(k) = a(k) - H(k, m) * a(k + m - 1);

  // Flagged terms are cleared last, so the other coefficients were solved with them still present.
  for (int i = 1; i <= nfit; ++i)
    if (ifail(i) == 1) a(i) = 0.0;
}

bool fit_cycle(const approx::FitBlocks& b, int ndv, int ndes, int nresp,
               const approx::FitSettings& st, int& nfit, int& ibest, int& irefit,
               approx::FewTerms few_terms, CycleStats* stats) {
  CycleStats local;
  CycleStats& s = stats != nullptr ? *stats : local;
weigh:
  ibest = design::wtdes(b.dvar, b.histry, ndes, ndv, 7, st.isense, nfit, st.maxviol, b.weight);
  // The flag count restarts with each pass, whereas the refit counts add up over passes.
  s.flagged_terms = 0;
  for (int j = 1; j <= nresp; ++j) {
    for (int kind = 1; kind <= 2; ++kind) {
      fitrsp(b.weight, b.value.col(j), b.dvar, b.coeff.col(j, kind), b.h, b.ifail, kind, ndes, ndv,
             nfit, st.pivmin, irefit, st.iunit, st.id);
      if (irefit == 1) {
        ++(kind == 1 ? s.refits_kind1 : s.refits_kind2);
        nfit = nfit - 1;
        goto weigh;
      }
      for (int i = 1; i <= nfit; ++i) s.flagged_terms += b.ifail(i);
    }
    if (nfit < 2) {
      if (few_terms == approx::FewTerms::Return) return false;
      report::write_list(st.iunit, {" ERROR: The number of design variables",
                                    " plus 1 designs are not orthogonal."});
    }
  }
  return true;
}

}  // namespace saopt::testing::oracle
