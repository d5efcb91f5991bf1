#include "driver/restart.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "approx/fit_cycle.h"
#include "driver/design_ops.h"
#include "report/fatal.h"

namespace saopt::driver {

namespace {

constexpr int kErrTooManyRestartDesigns = 935;
constexpr int kErrRestartNotOrthogonal = 939;
constexpr std::string_view kName = "rstart";

}  // namespace

void rstart(const RunBlocks& b, const Problem& p, const Settings& s, StepIo& io,
            DriverContext& ctx) {
  DriverState& st = ctx.driver;
  const int nrst = io.nrst;
  if (nrst >= s.maxdes) {
    const std::array<int, 2> ivals{nrst, 0};
    report::fatalerr(kErrTooManyRestartDesigns, ivals, kName, kName, s.iunit);
  }

  // The start designs of the first approximate problems after the restart.
  copy(io.xrst.col(nrst), b.dvar.col(nrst + 1), p.ndv);
  if (nrst <= p.ndv && p.ndv + 2 <= s.maxdes) copy(b.dvar.col(1), b.dvar.col(p.ndv + 2), p.ndv);

  for (int i = 1; i <= nrst; ++i) {
    copy(io.xrst.col(i), b.dvar.col(i), p.ndv);
    record_design(b, p, io.rrst.col(i), i, st);
    if (i == 1) convert_absconv(s, st.obj);
  }
  st.ndes = nrst;
  io.nrst = 0;

  if (nrst < p.ndv + 2) return;

  const int ndes = nrst - 1;
  st.nfit = ndes <= p.ndv + 1 ? p.ndv + 1 : std::min(ndes, p.ncoeff);
  scale_designs(b, p.ndv, nrst, design::kScaleDivide);
  const bool determined =
      approx::fit_cycle(fit_blocks(b, p), p.ndv, ndes, p.nresp, fit_settings(p, s, ctx.id),
                        st.nfit, st.ibest, st.irefit, ctx.fit, approx::FewTerms::Return);
  if (!determined) {
    const std::array<int, 2> ivals{st.nfit, 0};
    report::fatalerr(kErrRestartNotOrthogonal, ivals, kName, kName, s.iunit);
  }
  scale_designs(b, p.ndv, nrst, design::kScaleMultiply);

  const RealVec last = b.dvar.col(nrst);
  approx::unscale_surfaces(b.coeff, b.dvscal, last, p.ndv, st.nfit, p.nresp);
  approx::predict_surfaces(b.coeff, last, p.ndv, st.nfit, p.nresp, b.rspapp);
}

}  // namespace saopt::driver
