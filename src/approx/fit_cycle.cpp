#include "approx/fit_cycle.h"

#include <string_view>

#include "approx/fit.h"
#include "approx/surface.h"
#include "approx/terms.h"
#include "design/weighting.h"
#include "report/format.h"

namespace saopt::approx {

namespace {

inline constexpr int kWeightingMode = 7;
inline constexpr std::string_view kFewTermsText1 = " ERROR: The number of design variables";
inline constexpr std::string_view kFewTermsText2 = " plus 1 designs are not orthogonal.";

// The interleaved pair of right-hand sides that holds response j, and its lane.
double* pair_of(FitWorkspace& ws, int kind, int j, int nfit) {
  return ws.rhs[kind - 1].data() + std::ptrdiff_t((j - 1) / 2) * nfit * 2;
}
int lane_of(int j) { return (j - 1) % 2; }

}  // namespace

// The normal matrix, its flags and its pivots depend on the designs, the
// weights, the kind and nfit only: each kind is reduced once per weighting and
// the reduction is applied to every response, the direct kind solved before
// the reciprocal kind's matrix takes its place. A vanishing pivot shows in the
// first response's fit of that kind, so a failed pass leaves behind what the
// surface-by-surface order leaves: the response-1 surfaces fitted before the
// failure, the right-hand side of the failed one, and its matrix and flags.
bool fit_cycle(const FitBlocks& b, int ndv, int ndes, int nresp, const FitSettings& st,
               int& nfit, int& ibest, int& irefit, FitWorkspace& ws, FewTerms few_terms) {
  const int npairs = (nresp + 1) / 2;
  for (;;) {
    ibest = design::wtdes(b.dvar, b.histry, ndes, ndv, kWeightingMode, st.isense, nfit, st.maxviol,
                          b.weight);
    check_term_limits(ndv, ndes, nfit, st.iunit, st.id);

    int failed = 0;  // kind whose elimination met a vanishing pivot
    for (int kind = kDirect; kind <= kReciprocal && failed == 0; ++kind) {
      if (prepare_system(b.dvar, b.weight, b.value, nresp, ndes, ndv, nfit, kind, st.pivmin, ws))
        solve_pairs(ws.normal.data(), ws.tiny.data(), nfit, pair_of(ws, kind, 1, nfit), npairs);
      else
        failed = kind;
    }

    if (failed != 0) {
      if (failed == kReciprocal)
        store_lane(pair_of(ws, kDirect, 1, nfit), 0, nfit, b.coeff.col(1, kDirect));
      store_lane(pair_of(ws, failed, 1, nfit), 0, nfit, b.coeff.col(1, failed));
      store_matrix(ws.normal.data(), ws.tiny.data(), nfit, b.h, b.ifail);
      irefit = 1;
      nfit = nfit - 1;
      continue;
    }

    irefit = 0;
    for (int j = 1; j <= nresp; ++j) {
      for (int kind = kDirect; kind <= kReciprocal; ++kind)
        store_lane(pair_of(ws, kind, j, nfit), lane_of(j), nfit, b.coeff.col(j, kind));
      if (nfit < 2) {
        if (few_terms == FewTerms::Return) {
          store_matrix(ws.normal.data(), ws.tiny.data(), nfit, b.h, b.ifail);
          return false;
        }
        report::write_list(st.iunit, {kFewTermsText1, kFewTermsText2});
      }
    }
    store_matrix(ws.normal.data(), ws.tiny.data(), nfit, b.h, b.ifail);
    return true;
  }
}

void unscale_surfaces(const RealArr3& coeff, const RealVec& dvscal, const RealVec& xref, int ndv,
                      int nfit, int nresp) {
  for (int j = 1; j <= nresp; ++j)
    for (int kind = kDirect; kind <= kReciprocal; ++kind)
      unscrsp(dvscal, xref, coeff.col(j, kind), ndv, nfit, kind);
}

void predict_surfaces(const RealArr3& coeff, const RealVec& x, int ndv, int nfit, int nresp,
                      const RealMat& rspapp) {
  for (int j = 1; j <= nresp; ++j) {
    for (int kind = kDirect; kind <= kReciprocal; ++kind) {
      double f;
      evalrsp(x, coeff.col(j, kind), f, ndv, nfit, kind);
      rspapp(j, kind) = f;
    }
  }
}

}  // namespace saopt::approx
