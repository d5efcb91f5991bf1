#include "conmin/apxopt.h"

#include <cmath>

#include "approx/fit_cycle.h"
#include "approx/surface.h"
#include "conmin/arrays.h"
#include "conmin/conmin.h"
#include "conmin/work_sizes.h"
#include "design/move_limits.h"
#include "design/objective.h"
#include "failure/spheres.h"

namespace saopt::conmin {

namespace {

constexpr int kMaximise = 1;
constexpr int kFailureReportLevel = 1;
constexpr double kBoundActive = -1.0e-6;

// A surface of response j, kind k, at x.
double surface(const ApxBlocks& b, const RealVec& x, int j, int k, int ndv, int nfit) {
  double f;
  approx::evalrsp(x, b.coeff.col(j, k), f, ndv, nfit, k);
  return f;
}

// The optimizer's arrays, carved out of "wk" and "iwk" in this order:
// A, SCAL, DOBJ, S, GW1, GW2, B, CWORK and IC, ISC, MWORK.
Arrays partition(const ApxBlocks& b, const RealVec& x, int ndv, int ncon) {
  const ConminDims d = conmin_work_sizes(ndv, ncon);
  Arrays a;
  a.N1 = d.n1, a.N2 = d.n2, a.N3 = d.n3, a.N4 = d.n4, a.N5 = d.n5;
  int at = 1;
  const auto take = [&](int n) {
    const RealVec v = b.wk.sub(at, n);
    at += n;
    return v;
  };
  a.A = RealMat(take(d.n1 * d.n3).data(), d.n1, d.n3);
  a.SCAL = take(ndv);
  a.DOBJ = take(ndv);
  a.S = take(d.n1);
  a.GW1 = take(d.n2);
  a.GW2 = take(d.n2);
  a.B = RealMat(take(d.n3 * d.n3).data(), d.n3, d.n3);
  a.CWORK = take(d.n4);
  const int e = even_up(d.n2);
  a.IC = b.iwk.sub(1, e);
  a.ISC = b.iwk.sub(1 + e, e);
  a.MWORK = b.iwk.sub(1 + 2 * e, d.n5);
  a.X = x;
  a.VLB = b.dvarla;
  a.VUB = b.dvarua;
  a.G = b.conval;
  return a;
}

// Thickness of active constraints from the largest constraint value: that
// value cut down to two decimals, or -0.1 when it is -0.1 or more or below -0.99.
double constraint_thickness(const RealVec& conval, int ncon) {
  double m = 0.0;
  for (int i = 1; i <= ncon; ++i) m = std::fmax(m, conval(i) + 1.0);
  m = std::fmin(m, 1.0);
  double t = double(int(m * 100.0)) / 100.0;
  if (t == 0.0) t = 0.9;
  double ct = t - 1.0;
  if (ct > -0.1) ct = -0.1;
  return ct;
}

void set_up_pass(ControlBlock& cb, ApxoptState& state, const ApxBlocks& b, const ApxProblem& p,
                 int nscal) {
  b.iwk.fill(0);
  b.wk.fill(0.0);
  state.objapx = 0.0;
  cb.CT = constraint_thickness(b.conval, p.ncon);
  cb.CTMIN = p.maxviol <= 0.001 ? 0.9 * p.maxviol : 0.001;
  cb.DELFUN = p.relconv / 10.0;
  cb.DABFUN = p.absconv / 10.0;
  // Zero selects the optimizer's own defaults.
  cb.FDCH = cb.FDCHM = cb.CTL = cb.CTLMIN = cb.ALPHAX = cb.ABOBJ1 = cb.THETA = 0.0;
  cb.NDV = p.ndv;
  cb.NCON = p.ncon;
  cb.NSIDE = 2 * p.ndv;
  cb.IPRINT = 0;
  cb.NFDG = 1;
  cb.NSCAL = nscal;
  cb.LINOBJ = cb.ITMAX = cb.ITRM = cb.ICNDIR = cb.IENTRY = cb.NAC = cb.IREQ = cb.IFDSTP =
      cb.ITER = 0;
  cb.IOUT = p.iunit;
}

// Derivative of the normalised constraint with respect to its response.
double constraint_factor(double bound, int ctype, double first_value) {
  const double f = 1.0 / design::constraint_unit(bound, first_value);
  return ctype == design::kLowerBound ? -f : f;
}

// Values of the approximate problem at x.
void answer_values(ApxoptState& state, const ApxBlocks& b, const ApxProblem& p, const RealVec& x,
                   int nfit, double sigma) {
  for (int j = 1; j <= p.nresp; ++j) {
    const int k = b.iapprx(j);
    b.rspapp(j, 1) = surface(b, x, j, k, p.ndv, nfit);
  }
  for (int i = 1; i <= p.ncon; ++i)
    b.conval(i) = design::cnorm(p.bound(i), b.rspapp(i, 1), p.ctype(i), b.value(1, i));
  state.objapx = sigma * design::objective(b.rspapp.col(1), p.target, p.ncon, p.nsys);
}

// Gradients of the approximate objective and of the active constraints at x.
void answer_gradients(ControlBlock& cb, const Arrays& a, const ApxBlocks& b, const ApxProblem& p,
                      const RealVec& x, int nfit, double sigma) {
  const RealVec dobj = a.DOBJ.sub(1, p.ndv);
  dobj.fill(0.0);
  if (p.nsys == 0) {
    const int j = p.ncon + 1, k = b.iapprx(j);
    approx::gradrsp(x, b.coeff.col(j, k), dobj, sigma, p.ndv, nfit, k);
    if (p.isense == kMaximise)
      for (int v = 1; v <= p.ndv; ++v) dobj(v) = -dobj.get(v);
  } else {
    for (int i = 1; i <= p.nsys; ++i) {
      const int j = p.ncon + i, k = b.iapprx(j);
      const double v = surface(b, x, j, k, p.ndv, nfit);
      const double d = design::target_scale(p.target(i));
      const double s = 2.0 * (v - p.target(i)) / (d * d) * sigma;
      approx::gradrsp(x, b.coeff.col(j, k), dobj, s, p.ndv, nfit, k);
    }
  }
  cb.NAC = 0;
  for (int i = 1; i <= p.ncon; ++i) {
    const double g = b.conval(i);
    if (!(g >= cb.CT && (a.ISC(i) <= 0 || g >= cb.CTL))) continue;
    ++cb.NAC;
    a.IC(cb.NAC) = i;
    const RealVec column = a.A.col(cb.NAC).sub(1, p.ndv);
    column.fill(0.0);
    const int k = b.iapprx(i);
    approx::gradrsp(x, b.coeff.col(i, k), column,
                    constraint_factor(p.bound(i), p.ctype(i), b.value(1, i)), p.ndv, nfit, k);
  }
}

// One complete run of the optimizer from x, answering its requests.
void run_pass(State& opt, ApxoptState& state, const ApxBlocks& b, const ApxProblem& p,
              const RealVec& x, int nfit, double sigma, int nscal) {
  ControlBlock& cb = opt.cb;
  set_up_pass(cb, state, b, p, nscal);
  const Arrays a = partition(b, x, p.ndv, p.ncon);
  for (;;) {
    cb.OBJ = p.isense == kMaximise ? -state.objapx : state.objapx;
    conmin(opt, a);
    state.objapx = p.isense == kMaximise ? -cb.OBJ : cb.OBJ;
    if (cb.IENTRY == kEntryInitial || cb.IENTRY == kEntryConsrch) {
      answer_values(state, b, p, x, nfit, sigma);
    } else if (cb.IENTRY == kEntryGradients) {
      answer_gradients(cb, a, b, p, x, nfit, sigma);
    } else {
      return;
    }
  }
}

bool all_finite(const RealVec& x, int ndv) {
  for (int v = 1; v <= ndv; ++v)
    if (!std::isfinite(x.get(v))) return false;
  return true;
}

bool same_design(const RealVec& x, const RealVec& y, int ndv) {
  for (int v = 1; v <= ndv; ++v)
    if (x.get(v) != y.get(v)) return false;
  return true;
}

}  // namespace

int apxopt(State& optimizer, ApxoptState& state, const ApxBlocks& b, const ApxProblem& p,
           int ndes, int nfit, double obj, int nfail) {
  const RealVec x = b.dvar.col(ndes);
  const RealVec start(state.start.data(), p.ndv);
  copy(x, start, p.ndv);
  const bool has_next_slot = ndes + 1 <= p.maxdes;
  if (has_next_slot) copy(x, b.dvar.col(ndes + 1), p.ndv);

  const double a = std::fabs(obj);
  const double sigma = (1.0e-20 < a && a < 1.0) ? 1.0 / a : 1.0;
  int istat = 0;

  // A run that leaves the start design unchanged is repeated once without
  // scaling; if that does not move it either, no further progress is possible.
  run_pass(optimizer, state, b, p, x, nfit, sigma, 1);
  if (has_next_slot && same_design(x, b.dvar.col(ndes + 1), p.ndv)) {
    run_pass(optimizer, state, b, p, x, nfit, sigma, 0);
    if (same_design(x, b.dvar.col(ndes + 1), p.ndv)) istat = 2;
  }
  // Responses of extreme magnitude can overflow the surfaces; the host never
  // receives a design that is not a number.
  if (!all_finite(x, p.ndv)) {
    copy(start, x, p.ndv);
    istat = 2;
  }

  if (nfail > 0)
    failure::fsphaway(b.dvar.col(ndes - 1), x, b.fsphere, p.xlow, p.xupp, p.ndv, nfail,
                      kFailureReportLevel, p.iunit);
  // Rounding in the scaled search and on the way out of a sphere can leave a
  // variable an ulp beyond its bounds.
  design::project_onto_bounds(x, p.xlow, p.xupp, p.ndv);
  if (has_next_slot) copy(x, b.dvar.col(ndes + 1), p.ndv);
  approx::predict_surfaces(b.coeff, x, p.ndv, nfit, p.nresp, b.rspapp);
  // Move-limit activity, from the optimizer's entries beyond the constraints.
  for (int v = 1; v <= p.ndv; ++v) {
    int flag = 0;
    if (b.conval(p.ncon + 2 * v - 1) >= kBoundActive && b.dvarla.get(v) != p.xlow.get(v)) {
      flag = -1;
    } else if (b.conval(p.ncon + 2 * v) >= kBoundActive && b.dvarua.get(v) != p.xupp.get(v)) {
      flag = 1;
    }
    b.iactiv(1, v) = flag;
  }
  return istat;
}

}  // namespace saopt::conmin
