#include "driver/iterate.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "approx/fit_cycle.h"
#include "conmin/apxopt.h"
#include "design/initial_designs.h"
#include "design/move_limits.h"
#include "design/scaling.h"
#include "driver/convtest.h"
#include "driver/design_ops.h"
#include "driver/restart.h"
#include "driver/run_report.h"
#include "failure/spheres.h"
#include "report/design_summary.h"
#include "report/fatal.h"

namespace saopt::driver {

namespace {

constexpr double kMoveFraction = 0.2;
constexpr double kSmallestMove = 0.1;
constexpr double kInitialStepFactor = 1.1;
constexpr double kMoveLimitVariation = 0.05;
constexpr double kVariableTolerance = 0.001;
constexpr int kFailureReportLevel = 1;
constexpr int kErrFirstAnalysisFailed = 998;
// A surface replaces the other only when it predicted at least 1 % better.
constexpr double kApproxSwitch = double(0.99f);

// Design 1 := x; every response starts with the surface in the variables; the
// scale factors and the move fractions come from design 1.
void start_up(const RunBlocks& b, const Problem& p, const Settings& s, StepIo& io,
              DriverContext& ctx) {
  DriverState& st = ctx.driver;
  for (int i = 1; i <= p.ndv; ++i) {
    b.iactiv.set(1, i, 0);
    b.iactiv.set(2, i, 0);
  }
  b.iapprx.fill(1);

  const RealVec design1 = b.dvar.col(1);
  copy(p.x, design1, p.ndv);
  design::dvscale(design1, b.dvscal, p.ndv, design::kScaleSet);

  for (int i = 1; i <= p.ndv; ++i) {
    b.dvmove.set(1, i, kMoveFraction);
    const double xi = std::fabs(p.x.get(i));
    double smallest;
    if (p.xlow.get(i) * p.xupp.get(i) > 0.0) {
      smallest = 0.0;  // the range does not reach zero
    } else if (xi <= 1.0) {
      smallest = kSmallestMove;
    } else {
      smallest = kSmallestMove * xi;
    }
    b.dvmove.set(2, i, smallest);
  }

  st.ndes = 1;
  st.nfail = 0;
  st.nfailrow = 0;
  st.irestart = io.nrst;
  if (io.nrst != 0) rstart(b, p, s, io, ctx);
}

// The host analyses only designs inside the bounds: rounding in the step to
// the farther bound, or in the scaling of a stored design that a midpoint
// starts from, can leave a variable just outside, so an initial or a recovery
// design is projected onto xlow <= x <= xupp before it is stored and handed
// over (the approximate problem projects its own).
void propose_design(RealVec design, const Problem& p) {
  design::project_onto_bounds(design, p.xlow, p.xupp, p.ndv);
  copy(design, p.x, p.ndv);
}

// The failed design becomes a failure point and is replaced in its column by
// the midpoint between it and the design before it. The maxfail-th failure in
// a row ends the run: halving again would only creep towards a design whose
// neighbourhood the analysis cannot handle, and never reach the design limit.
void failed_step(const RunBlocks& b, const Problem& p, const Settings& s, StepIo& io,
                 DriverState& st) {
  if (st.ndes <= 1) {
    const std::array<int, 2> none{0, 0};
    report::fatalerr(kErrFirstAnalysisFailed, none, " ", " ", s.iunit);
  }
  io.ifailed = 0;
  if (++st.nfailrow >= s.maxfail) {
    io.status = kStatusTooManyFailures;
    if (io.iprint != 0)
      write_run_report(s.iunit, io.status, p.ncon, st.ndes, b.histry, s.maxviol, s.relconv,
                       s.absconv);
    return;
  }
  const RealVec previous = b.dvar.col(st.ndes - 1), failed = b.dvar.col(st.ndes);
  failure::fsphcen(previous, failed, b.fsphere, p.xlow, p.xupp, p.ndv, st.nfail, s.maxfail,
                   s.iunit);
  failure::fsphhalv(previous, failed, p.ndv, kFailureReportLevel, s.iunit);
  propose_design(failed, p);
}

void fit_surfaces(const RunBlocks& b, const Problem& p, const Settings& s, DriverContext& ctx) {
  DriverState& st = ctx.driver;
  st.nfit = std::min(st.ndes, p.ncoeff);
  scale_designs(b, p.ndv, st.ndes, design::kScaleDivide);
  approx::fit_cycle(fit_blocks(b, p), p.ndv, st.ndes, p.nresp, fit_settings(p, s, ctx.id),
                    st.nfit, st.ibest, st.irefit, ctx.fit);
  scale_designs(b, p.ndv, st.ndes, design::kScaleMultiply);
}

// Each response keeps the surface that predicted its latest value better by
// at least 1 %.
void choose_approximations(const RunBlocks& b, const Problem& p, const RealVec& resp) {
  const double q = kApproxSwitch;
  for (int j = 1; j <= p.nresp; ++j) {
    const double r = resp(j), e1 = std::fabs(r - b.rspapp(j, 1)), e2 = std::fabs(r - b.rspapp(j, 2));
    if (b.iapprx(j) == 1) {
      if (e2 < q * e1) b.iapprx(j) = 2;
    } else if (e1 < q * e2) {
      b.iapprx(j) = 1;
    }
  }
}

int approximate_problem(const RunBlocks& b, const Problem& p, const Settings& s,
                        DriverContext& ctx) {
  const DriverState& st = ctx.driver;
  const conmin::ApxBlocks ab{b.dvar,   b.dvarla, b.dvarua, b.conval, b.coeff, b.iapprx,
                             b.rspapp, b.value,  b.wk,     b.iwk,    b.iactiv, b.fsphere};
  const conmin::ApxProblem ap{p.ndv,     p.ncon,    p.nsys,    p.nresp,   s.maxdes,
                              p.bound,   p.target,  p.xlow,    p.xupp,    p.ctype,
                              p.isense,  s.maxviol, s.relconv, s.absconv, s.iunit};
  return conmin::apxopt(ctx.optimizer, ctx.apx, ab, ap, st.ndes, st.nfit, st.obj, st.nfail);
}

// Stores the responses of design ndes and proposes the next design, or ends
// the run. Returns with io.status 0 and x written, or a final status.
void ordinary_step(const RunBlocks& b, const Problem& p, const Settings& s, StepIo& io,
                   DriverContext& ctx) {
  DriverState& st = ctx.driver;
  st.nfailrow = 0;
  if (st.nfail > 0)
    failure::fsphrad(b.dvar, b.fsphere, p.xlow, p.xupp, p.ndv, st.ndes, st.nfail);

  if (io.iprint != 0)
    report::dsgnrep(b.dvar, st.ndes, p.ndv, p.ncon, p.ctype, p.bound, io.resp, p.nsys, p.target,
                    s.iunit);
  record_design(b, p, io.resp, st.ndes, st);

  // A restart with one design has converted the tolerance already.
  if (st.ndes == 1 && st.irestart == 0) convert_absconv(s, st.obj);

  if (st.ndes >= p.ndv + 1) fit_surfaces(b, p, s, ctx);

  ++st.ndes;
  int status = kStatusRunning;
  if (st.ndes > s.maxdes && st.ndes <= p.ndv + 2) {
    // A design limit below ndv + 2 ends the run before a column beyond it is written.
    status = kStatusDesignLimit;
  } else if (st.ndes <= p.ndv + 1) {
    const int mode = s.initstep > 0.0 ? design::kStepFromRange : design::kStepFromMove;
    design::initdes(p.xlow, p.xupp, b.dvar, b.dvmove, s.initstep, st.ndes, kInitialStepFactor,
                    p.ndv, mode);
    propose_design(b.dvar.col(st.ndes), p);
    io.status = kStatusRunning;
    return;
  } else {
    if (st.irestart == 0) {
      if (st.ndes == p.ndv + 2) {
        copy(b.dvar.col(1), b.dvar.col(st.ndes), p.ndv);
      } else if (st.ndes <= s.maxdes) {
        copy(b.dvar.col(st.ibest), b.dvar.col(st.ndes), p.ndv);
      }
    }
    if (st.ndes <= s.maxdes)
      approx::unscale_surfaces(b.coeff, b.dvscal, b.dvar.col(st.ndes), p.ndv, st.nfit, p.nresp);

    if (st.ndes > p.ndv + 2) {
      choose_approximations(b, p, io.resp);
      status = convtest(b.dvar, b.conval, st.obj, st.objprev, p.ncon, st.ndes, s.maxviol,
                        s.relconv, s.absconv, s.maxdes, p.ndv, p.xlow, p.xupp,
                        kVariableTolerance, ctx.convergence);
    }
    if (status == kStatusRunning && st.ndes >= s.maxdes + 1) status = kStatusDesignLimit;
    if (status == kStatusRunning) {
      design::movlim(b.dvar, p.xlow, p.xupp, b.dvarla, b.dvarua, b.iactiv, b.dvmove, p.ndv,
                     st.ndes, kMoveLimitVariation);
      // A box that reaches or crosses zero leaves no room for reciprocals.
      for (int i = 1; i <= p.ndv; ++i) {
        if (b.dvarla.get(i) * b.dvarua.get(i) <= 0.0) {
          b.iapprx.fill(1);
          break;
        }
      }
      status = approximate_problem(b, p, s, ctx);
      if (status == kStatusRunning) {
        st.objprev = st.obj;
        st.cmaxprev = st.cmax;
        copy(b.dvar.col(st.ndes), p.x, p.ndv);
        io.status = kStatusRunning;
        return;
      }
    }
  }

  io.status = status;
  if (io.iprint != 0)
    write_run_report(s.iunit, status, p.ncon, st.ndes, b.histry, s.maxviol, s.relconv,
                     s.absconv);
}

// A response that is not a finite number would poison every later fit.
bool all_finite(const RealVec& resp, int nresp) {
  for (int j = 1; j <= nresp; ++j)
    if (!std::isfinite(resp.get(j))) return false;
  return true;
}

}  // namespace

void iterate(const RunBlocks& b, const Problem& p, const Settings& s, StepIo& io,
             DriverContext& ctx) {
  if (io.status == kStatusStartUp) {
    start_up(b, p, s, io, ctx);
  } else if (io.ifailed != 0 || !all_finite(io.resp, p.nresp)) {
    failed_step(b, p, s, io, ctx.driver);
  } else {
    ordinary_step(b, p, s, io, ctx);
  }
}

}  // namespace saopt::driver
