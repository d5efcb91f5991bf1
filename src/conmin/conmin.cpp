#include "conmin/conmin.h"

#include <cmath>

#include "base/elementary.h"
#include "conmin/directions_feasible.h"
#include "conmin/directions_unconstrained.h"
#include "conmin/fdgrad.h"
#include "conmin/reports.h"
#include "conmin/search_constrained.h"
#include "conmin/search_unconstrained.h"

namespace saopt::conmin {

namespace {

// Where the run goes next within one call.
enum class Step {
  Start,             // start of a run
  AfterInitial,      // initial values received
  Iteration,         // start of an iteration
  Rescale,           // rescaling, then the gradient request
  Fdgrad,            // a finite-difference sub-step
  GradientsPresent,  // gradients received
  ActiveSet,         // active set and active bounds
  Direction,         // search direction
  ProposedStep,      // proposed move along S
  Search,            // a one-dimensional search sub-step
  AfterStep,         // move taken
  Terminate,         // end of the run
  Return,            // hand the request to the caller
};

constexpr double kBoundActive = -1.0E-6;  // relative distance at which a bound is active

double at_least_one(double v) { return v > 1.0 ? v : 1.0; }

// Relative distance of X(i) beyond its lower and upper bound.
double lower_bound_test(const Arrays& ar, int i) {
  const double vlb = ar.VLB(i);
  return (vlb - ar.X.get(i)) / at_least_one(std::abs(vlb));
}
double upper_bound_test(const Arrays& ar, int i) {
  const double vub = ar.VUB(i);
  return (ar.X.get(i) - vub) / at_least_one(std::abs(vub));
}

// Thickness of constraint j: CTL for a linear one, CT otherwise.
double thickness(const ControlBlock& cb, const Arrays& ar, int j) {
  return ar.ISC(j) > 0 ? cb.CTL : cb.CT;
}

void save_inputs(const ControlBlock& cb, PrivateState& ps) {
  SavedInputs& s = ps.saved;
  s.DELFUN = cb.DELFUN;
  s.DABFUN = cb.DABFUN;
  s.ITRM = cb.ITRM;
  s.ITMAX = cb.ITMAX;
  s.ICNDIR = cb.ICNDIR;
  s.CT = cb.CT;
  s.CTMIN = cb.CTMIN;
  s.CTL = cb.CTL;
  s.CTLMIN = cb.CTLMIN;
  s.THETA = cb.THETA;
  s.PHI = ps.PHI;
  s.FDCH = cb.FDCH;
  s.FDCHM = cb.FDCHM;
  s.ABOBJ1 = cb.ABOBJ1;
  s.ALPHAX = cb.ALPHAX;
}

void restore_inputs(ControlBlock& cb, PrivateState& ps) {
  const SavedInputs& s = ps.saved;
  cb.DELFUN = s.DELFUN;
  cb.DABFUN = s.DABFUN;
  cb.ITRM = s.ITRM;
  cb.ITMAX = s.ITMAX;
  cb.ICNDIR = s.ICNDIR;
  cb.CT = s.CT;
  cb.CTMIN = s.CTMIN;
  cb.CTL = s.CTL;
  cb.CTLMIN = s.CTLMIN;
  cb.THETA = s.THETA;
  ps.PHI = s.PHI;
  cb.FDCH = s.FDCH;
  cb.FDCHM = s.FDCHM;
  cb.ABOBJ1 = s.ABOBJ1;
  cb.ALPHAX = s.ALPHAX;
}

void apply_defaults(ControlBlock& cb) {
  if (cb.ITRM <= 0) cb.ITRM = 3;
  if (cb.ITMAX <= 0) cb.ITMAX = 40;
  if (cb.ICNDIR == 0) cb.ICNDIR = cb.NDV + 1;
  if (cb.DELFUN <= 0.0) cb.DELFUN = 0.001;
  cb.CT = -std::abs(cb.CT);
  if (cb.CT >= 0.0) cb.CT = -0.1;
  cb.CTMIN = std::abs(cb.CTMIN);
  if (cb.CTMIN == 0.0) cb.CTMIN = 0.001;
  cb.CTL = -std::abs(cb.CTL);
  if (cb.CTL >= 0.0) cb.CTL = -0.01;
  cb.CTLMIN = std::abs(cb.CTLMIN);
  if (cb.CTLMIN == 0.0) cb.CTLMIN = 0.001;
  if (cb.THETA <= 0.0) cb.THETA = 1.0;
  if (cb.ABOBJ1 <= 0.0) cb.ABOBJ1 = 0.1;
  if (cb.ALPHAX <= 0.0) cb.ALPHAX = 0.2;
  if (cb.FDCH <= 0.0) cb.FDCH = 0.001;
  if (cb.FDCHM <= 0.0) cb.FDCHM = 0.0001;
}

// Start of a run up to the request for the initial values. Returns false
// when a linear objective without constraints and bounds is refused.
bool start_run(ControlBlock& cb, PrivateState& ps, const Arrays& ar) {
  if (cb.IPRINT > 0) report_banner(cb.IOUT);
  if (cb.LINOBJ != 0 && cb.NCON <= 0 && cb.NSIDE <= 0) {
    report_linobj_refusal(cb.IOUT, cb.LINOBJ, cb.NCON, cb.NSIDE);
    return false;
  }
  save_inputs(cb, ps);
  apply_defaults(cb);

  cb.IFDSTP = 0;
  cb.ITER = 0;
  ps.ICONJ = 0;
  ps.NRELC = 0;
  ps.NABSC = 0;
  ps.NCGSTP = 0;
  ps.NFEVAL = 0;
  ps.NGEVAL = 0;
  cb.NAC = 0;
  ps.NINFS = 0;
  ps.NOMOVE = 0;
  ps.NSCCNT = cb.NSCAL;

  // ITRM reductions take |CT| to CTMIN and |CTL| to CTLMIN.
  const double power = 1.0 / double(cb.ITRM);
  ps.CTRED = elementary::pow(cb.CTMIN / std::abs(cb.CT), power);
  ps.CTLRED = elementary::pow(cb.CTLMIN / std::abs(cb.CTL), power);
  ps.PHI = 5.0;
  ps.CTVIO = std::abs(cb.CTMIN);
  ps.CTLVIO = std::abs(cb.CTLMIN);
  ps.RELPRV = cb.ABOBJ1;
  ps.NLIN = 0;
  for (int j = 1; j <= cb.NCON; ++j)
    if (ar.ISC(j) > 0) ++ps.NLIN;

  if (cb.NSIDE != 0) {
    for (int i = 1; i <= cb.NDV; ++i) {
      if (ar.VLB.get(i) > ar.VUB.get(i)) {
        const double mid = 0.5 * (ar.VLB.get(i) + ar.VUB.get(i));
        ar.X(i) = mid;
        ar.VLB(i) = mid;
        ar.VUB(i) = mid;
        report_bound_conflict(cb.IOUT, i);
      }
      if (ar.X.get(i) < ar.VLB.get(i)) {
        if (cb.IPRINT > 0) report_lower_correction(cb.IOUT, i, ar.X(i), ar.VLB(i));
        ar.X(i) = ar.VLB.get(i);
      } else if (ar.X.get(i) > ar.VUB.get(i)) {
        if (cb.IPRINT > 0) report_upper_correction(cb.IOUT, i, ar.X(i), ar.VUB(i));
        ar.X(i) = ar.VUB.get(i);
      }
    }
  }

  if (cb.NSCAL > 0) {
    ar.SCAL.sub(1, cb.NDV).fill(1.0);
  } else if (cb.NSCAL < 0) {
    for (int i = 1; i <= cb.NDV; ++i) {
      double s = std::abs(ar.SCAL.get(i));
      if (s < 1.0E-20) s = 1.0E-5;
      ar.SCAL(i) = s;
      ar.X(i) /= s;
      if (cb.NSIDE != 0) {
        ar.VLB(i) /= s;
        ar.VUB(i) /= s;
      }
    }
  }

  cb.IREQ = kRequestValues;
  ps.NFEVAL = 1;
  cb.IENTRY = kEntryInitial;
  return true;
}

void after_initial(ControlBlock& cb, PrivateState& ps, const Arrays& ar) {
  ps.OBJPRV = cb.OBJ;
  if (cb.DABFUN <= 0.0) cb.DABFUN = 0.001 * std::abs(cb.OBJ);
  if (cb.DABFUN < 1.0E-10) cb.DABFUN = 1.0E-10;
  if (cb.IPRINT >= 2) {
    report_problem_heading(cb.IOUT, cb.NCON, cb.NSIDE);
    report_parameters(cb, ps, ar);
    if (cb.NSIDE != 0) report_bounds(cb.IOUT, cb.NDV, ar.VLB, ar.VUB);
    if (cb.NSCAL < 0) report_scale_factors(cb.IOUT, cb.NDV, ar.SCAL);
    if (cb.NCON != 0) report_linearity(cb.IOUT, cb.NCON, ps.NLIN, ar.ISC);
  }
  if (cb.IPRINT >= 1) report_initial_design(cb, ar);
  if (cb.IPRINT >= 2) report_single_blank(cb.IOUT);
}

// With the gradients of the last iteration used again: drops the active
// bounds (they stand last) and the constraints no longer active.
void prune_active_set(ControlBlock& cb, const Arrays& ar) {
  int bounds = 0;
  for (int i = 1; i <= cb.NAC; ++i)
    if (ar.IC(i) > cb.NCON) ++bounds;
  cb.NAC -= bounds;
  int i = 1;
  while (i <= cb.NAC) {
    const int j = ar.IC(i);
    if (ar.G(j) > thickness(cb, ar, j)) {
      ++i;
      continue;
    }
    --cb.NAC;
    if (i > cb.NAC) break;
    for (int k = i; k <= cb.NAC; ++k) {
      for (int r = 1; r <= cb.NDV + 2; ++r) ar.A(r, k) = ar.A.get(r, k + 1);
      ar.IC(k) = ar.IC.get(k + 1);
    }
  }
}

void rescale(ControlBlock& cb, PrivateState& ps, const Arrays& ar) {
  ps.NCGSTP = 0;
  ps.NSCCNT = 0;
  for (int i = 1; i <= cb.NDV; ++i) {
    const double old = ar.SCAL(i);
    const double u = old * ar.X(i);
    const double c = cb.NSCAL > 0 ? std::abs(u) : old;
    if (c < 1.0E-10) continue;
    ar.SCAL(i) = c;
    ar.X(i) = u / c;
    if (cb.NSIDE != 0) {
      const double ratio = old / c;
      ar.VLB(i) *= ratio;
      ar.VUB(i) *= ratio;
    }
  }
  if (cb.IPRINT >= 4 && (cb.NSCAL > 0 || cb.ITER <= 1))
    report_new_scale_factors(cb.IOUT, cb.NDV, ar.SCAL);
}

// The caller's gradients become gradients with respect to the scaled variables.
void scale_gradients(const ControlBlock& cb, const Arrays& ar) {
  for (int i = 1; i <= cb.NDV; ++i) ar.DOBJ(i) *= ar.SCAL(i);
  if (cb.NFDG == 2 || cb.NAC == 0) return;
  for (int k = 1; k <= cb.NAC; ++k)
    for (int i = 1; i <= cb.NDV; ++i) ar.A(i, k) *= ar.SCAL(i);
}

// Lists the active and the violated constraints among IC(1..NAC).
void list_active_violated(const ControlBlock& cb, const PrivateState& ps, const Arrays& ar) {
  int na = 0, nv = 0;
  for (int i = 1; i <= cb.NAC; ++i) {
    const int j = ar.IC(i);
    if (j > cb.NCON) continue;
    if (ar.G(j) - violation_threshold(ps, ar, j) > 0.0) {
      ++nv;
      ar.MWORK(ar.N3 + nv) = j;
    } else {
      ++na;
      ar.MWORK(na) = j;
    }
  }
  report_active_violated(cb.IOUT, na, nv, ar.MWORK, ar.N3);
}

// Appends one active bound of variable i (sign -1 lower, +1 upper) with
// value d as constraint J. Returns false when A has no room for it.
bool append_bound(ControlBlock& cb, const Arrays& ar, int i, int sign, double d, int& m, int& J) {
  ++m;
  ar.MWORK(m) = sign * i;
  ++cb.NAC;
  if (cb.NAC >= ar.N3) return false;
  ++J;
  for (int r = 1; r <= cb.NDV; ++r) ar.A(r, cb.NAC) = 0.0;
  ar.A(i, cb.NAC) = double(sign);
  ar.G(J) = d;
  ar.IC(cb.NAC) = J;
  ar.ISC(J) = 1;
  return true;
}

// Appends the active bounds as constraints NCON+1, NCON+2, ... Returns false
// when they exceed the capacity.
bool append_active_bounds(ControlBlock& cb, const Arrays& ar) {
  int m = 0;
  int J = cb.NCON;
  for (int i = 1; i <= cb.NDV; ++i) {
    const double dl = lower_bound_test(ar, i);
    if (dl >= kBoundActive && !append_bound(cb, ar, i, -1, dl, m, J)) return false;
    const double du = upper_bound_test(ar, i);
    if (du >= kBoundActive && !append_bound(cb, ar, i, +1, du, m, J)) return false;
  }
  if (cb.IPRINT >= 3) report_active_bounds(cb.IOUT, m, ar.MWORK);
  return true;
}

// Search direction. Returns false when no search is to be made.
bool find_direction(ControlBlock& cb, PrivateState& ps, const Arrays& ar) {
  ps.ALPHA = 1.0E+20;
  if (cb.NAC <= 0) {
    ps.NVIOL = 0;
    ps.NINFS = 0;
    ++ps.NCGSTP;
    if (ps.NRELC == 2 || ps.NCGSTP > cb.ICNDIR) ps.NCGSTP = 1;
    if (ps.NCGSTP == 1) ps.ICONJ = 0;
    uncdir(cb.NDV, ps.ICONJ, ps.SLOPE, ps.GGPREV, ar.DOBJ, ar.S);
    return true;
  }
  ps.PHI = 10.0 * ps.PHI;
  if (ps.PHI > 1000.0) ps.PHI = 1000.0;
  ps.NCGSTP = 0;
  ps.ICONJ = 0;
  feasdr(cb, ar, ps.PHI, ps.SLOPE, ps.NVIOL, ps.NER);
  const int n = cb.NDV;
  if (cb.IPRINT >= 3) report_pushoff(cb.IOUT, n, cb.NAC, ar.A, ar.S(n + 1));
  if (ps.NVIOL == 0 && ar.S.get(n + 1) < 1.0E-6) return false;
  if (ps.NVIOL > 0) {
    // The step at which the linearized violated constraints reach 0.
    ps.ALPHA = -1.0;
    for (int k = 1; k <= cb.NAC; ++k) {
      const int j = ar.IC(k);
      const double g = ar.G(j);
      if (!(g > violation_threshold(ps, ar, j))) continue;
      double sum = 0.0;
      for (int i = 1; i <= n; ++i) sum += ar.S(i) * ar.A(i, k);
      const double p = ar.A(n + 2, k) * sum;
      if (std::abs(p) < 1.0E-20) continue;
      const double a = -g / p;
      if (a > ps.ALPHA) ps.ALPHA = a;
    }
  }
  return true;
}

void propose_step(ControlBlock& cb, PrivateState& ps, const Arrays& ar) {
  // The move that changes the objective by the fraction ABOBJ1 ...
  double a1 = 1.0E+20;
  if (std::abs(ps.SLOPE) > 1.0E-20) {
    const double f = std::abs(cb.OBJ) > 0.01 ? std::abs(cb.OBJ) : 0.01;
    a1 = std::abs(f * cb.ABOBJ1 / ps.SLOPE);
  }
  if (ps.NVIOL > 0) a1 = 10.0 * a1;
  if (a1 < ps.ALPHA) ps.ALPHA = a1;
  // ... and a variable by the fraction ALPHAX.
  double a2 = 1.0E+20;
  for (int i = 1; i <= cb.NDV; ++i) {
    const double s = std::abs(ar.S.get(i));
    const double x = std::abs(ar.X.get(i));
    if (s < 1.0E-10 || x < 0.1) continue;
    const double a = cb.ALPHAX * x / s;
    if (a < a2) a2 = a;
  }
  if (ps.NVIOL > 0) a2 = 10.0 * a2;
  if (a2 < ps.ALPHA) ps.ALPHA = a2;
  if (ps.ALPHA > 1.0E+20) ps.ALPHA = 1.0E+20;
  if (ps.ALPHA <= 1.0E-20) ps.ALPHA = 1.0E-20;
  if (cb.IPRINT >= 3) report_direction(cb.IOUT, cb.NDV, ar.S, ps.SLOPE, ps.ALPHA);
}

// Change of the objective in the last iteration, OBJPRV - OBJ.
double after_step(ControlBlock& cb, PrivateState& ps, const Arrays& ar) {
  if (ps.ALPHA > 1.0E+19) ps.ALPHA = 0.0;
  double q = 0.0;
  for (int i = 1; i <= cb.NDV; ++i) {
    const double x = std::abs(ar.X.get(i));
    if (x < 1.0E-10) continue;
    const double r = ps.ALPHA * std::abs(ar.S.get(i)) / x;
    if (r > q) q = r;
  }
  const double grown = 0.5 * (q + cb.ALPHAX);
  const double capped = 5.0 * cb.ALPHAX;
  cb.ALPHAX = grown < capped ? grown : capped;

  ++ps.NOMOVE;
  const double D = ps.OBJPRV - cb.OBJ;
  double c = std::abs(D);
  if (c < 1.0E-10) c = 0.0;
  if (cb.NAC == 0 || c > 0.0 || ps.NOMOVE > 1) ps.NOMOVE = 0;
  if (cb.IPRINT >= 3) report_step(cb.IOUT, ps.ALPHA);
  if (cb.IPRINT >= 2) report_iteration_result(cb, ar, c == 0.0);
  return D;
}

// Feasibility and convergence tests. Returns true when the run ends.
bool converged(ControlBlock& cb, PrivateState& ps, const Arrays& ar, double D) {
  if (cb.NCON > 0) {
    bool infeasible = false;
    for (int j = 1; j <= cb.NCON; ++j)
      if (ar.G(j) > violation_threshold(ps, ar, j)) infeasible = true;
    if (infeasible) {
      ++ps.NINFS;
    } else {
      ps.PHI = 5.0;
      ps.NINFS = 0;
    }
    if (ps.NINFS >= kInfeasibleLimit) return true;
  }
  if (cb.ITER >= cb.ITMAX) return true;
  ++ps.NABSC;
  if (ps.NINFS > 0 || std::abs(D) >= cb.DABFUN) ps.NABSC = 0;
  const double r = std::abs(ps.OBJPRV) > 1.0E-10 ? D / std::abs(ps.OBJPRV) : D;
  cb.ABOBJ1 = 0.5 * (ps.RELPRV + std::abs(r));
  ps.RELPRV = std::abs(r);
  ++ps.NRELC;
  if (cb.ITER == 1 || ps.NINFS > 0 || std::abs(r) >= cb.DELFUN) ps.NRELC = 0;
  if (ps.NRELC >= cb.ITRM || ps.NABSC >= cb.ITRM) return true;
  ps.OBJPRV = cb.OBJ;
  if (ps.NRELC > 0 && cb.NAC != 0) {
    cb.CT = cb.CT * ps.CTRED;
    cb.CTL = cb.CTL * ps.CTLRED;
    if (std::abs(cb.CT) < cb.CTMIN) cb.CT = -cb.CTMIN;
    if (std::abs(cb.CTL) < cb.CTLMIN) cb.CTL = -cb.CTLMIN;
  }
  return false;
}

// The final block with its recounts, on the caller's units.
void final_block(ControlBlock& cb, PrivateState& ps, const Arrays& ar) {
  report_final_design(cb, ar);
  if (cb.NCON != 0) {
    cb.NAC = 0;
    ps.NVIOL = 0;
    for (int j = 1; j <= cb.NCON; ++j) {
      const double g = ar.G(j);
      if (g > violation_threshold(ps, ar, j)) {
        ++ps.NVIOL;
        ar.MWORK(ps.NVIOL) = j;
        continue;
      }
      if (g < thickness(cb, ar, j)) continue;
      ++cb.NAC;
      ar.IC(cb.NAC) = j;
    }
    report_final_constraints(cb.IOUT, cb.NAC, ar.IC, ps.NVIOL, ar.MWORK);
  }
  if (cb.NSIDE != 0) {
    cb.NAC = 0;
    for (int i = 1; i <= cb.NDV; ++i) {
      if (lower_bound_test(ar, i) >= kBoundActive) ar.MWORK(++cb.NAC) = -i;
      if (upper_bound_test(ar, i) >= kBoundActive) ar.MWORK(++cb.NAC) = i;
    }
    report_active_bounds(cb.IOUT, cb.NAC, ar.MWORK);
  }
  report_final_criteria(cb, ps);
}

void terminate_run(ControlBlock& cb, PrivateState& ps, const Arrays& ar) {
  if (cb.NAC >= ar.N3) report_capacity(cb.IOUT);
  if (cb.NSCAL != 0) {
    for (int i = 1; i <= cb.NDV; ++i) {
      const double s = ar.SCAL(i);
      ar.X(i) *= s;
      if (cb.NSIDE != 0) {
        ar.VLB(i) *= s;
        ar.VUB(i) *= s;
      }
    }
  }
  if (cb.IPRINT != 0 && cb.NAC < ar.N3) final_block(cb, ps, ar);
  restore_inputs(cb, ps);
  cb.IENTRY = kEntryStart;
}

}  // namespace

void conmin(State& st, const Arrays& ar) {
  ControlBlock& cb = st.cb;
  PrivateState& ps = st.ps;

  // The scaled design saved at the last return.
  if (cb.NSCAL != 0 && cb.IENTRY != kEntryStart)
    copy(ar.CWORK, ar.X, cb.NDV);

  Step step;
  if (cb.IENTRY == kEntryStart) {
    step = Step::Start;
  } else if (cb.OBJ <= kUnboundedObjective) {
    report_unbounded(cb.IOUT);
    step = Step::Terminate;
  } else {
    switch (cb.IENTRY) {
      case kEntryInitial: step = Step::AfterInitial; break;
      case kEntryGradients: step = Step::GradientsPresent; break;
      case kEntryFdgrad: step = Step::Fdgrad; break;
      case kEntryUncsrch:
      case kEntryConsrch: step = Step::Search; break;
      default: step = Step::Start; break;
    }
  }

  double change = 0.0;  // OBJPRV - OBJ of the iteration just made
  for (;;) {
    switch (step) {
      case Step::Start:
        if (!start_run(cb, ps, ar)) {
          cb.IENTRY = kEntryStart;
          return;
        }
        step = Step::Return;
        break;

      case Step::AfterInitial:
        after_initial(cb, ps, ar);
        step = Step::Iteration;
        break;

      case Step::Iteration:
        ++cb.ITER;
        if (cb.ABOBJ1 < 1.0E-4) cb.ABOBJ1 = 1.0E-4;
        if (cb.ABOBJ1 > 0.2) cb.ABOBJ1 = 0.2;
        if (cb.ALPHAX > 1.0) cb.ALPHAX = 1.0;
        if (cb.ALPHAX < 0.001) cb.ALPHAX = 0.001;
        if (cb.IPRINT >= 3) report_iteration_heading(cb.IOUT, cb.ITER);
        if (cb.IPRINT >= 4 && cb.NCON > 0) report_thickness(cb.IOUT, cb.CT, cb.CTL, ps.PHI);
        if (ps.NOMOVE != 0) {
          // The objective did not change: the last gradients still hold.
          prune_active_set(cb, ar);
          step = Step::ActiveSet;
        } else {
          step = Step::Rescale;
        }
        break;

      case Step::Rescale:
        if (cb.NSCAL != 0 && ps.NSCCNT >= cb.NSCAL && (cb.NSCAL > 0 || ps.NCGSTP >= cb.ICNDIR))
          rescale(cb, ps, ar);
        ++ps.NSCCNT;
        cb.IREQ = kRequestGradients;
        cb.NAC = 0;
        ++ps.NGEVAL;
        if (cb.NFDG == 1) {
          cb.IENTRY = kEntryGradients;
          step = Step::Return;
        } else {
          ps.JENTRY = kFdStart;
          step = Step::Fdgrad;
        }
        break;

      case Step::Fdgrad:
        fdgrad(cb, ar, ps.JENTRY, ps.NFEVAL, ps.fd, ps.K);
        cb.IENTRY = kEntryFdgrad;
        step = ps.JENTRY > 0 ? Step::Return : Step::GradientsPresent;
        break;

      case Step::GradientsPresent:
        cb.IREQ = kRequestValues;
        if (cb.NAC >= ar.N3) {
          step = Step::Terminate;
          break;
        }
        if (cb.NSCAL != 0 && cb.NFDG != 0) scale_gradients(cb, ar);
        step = Step::ActiveSet;
        break;

      case Step::ActiveSet:
        if (cb.IPRINT >= 3 && cb.NCON != 0) list_active_violated(cb, ps, ar);
        if (cb.NSIDE != 0 && !append_active_bounds(cb, ar)) {
          step = Step::Terminate;
          break;
        }
        if (cb.IPRINT >= 4) report_gradients(cb, ar);
        step = Step::Direction;
        break;

      case Step::Direction:
        step = find_direction(cb, ps, ar) ? Step::ProposedStep : Step::AfterStep;
        break;

      case Step::ProposedStep:
        propose_step(cb, ps, ar);
        ps.JENTRY = 0;
        step = Step::Search;
        break;

      case Step::Search:
        if (cb.NCON > 0 || cb.NSIDE > 0) {
          consrch(cb, ps, ar);
          cb.IENTRY = kEntryConsrch;
          if (ps.JENTRY > 0) {
            step = Step::Return;
            break;
          }
          if (cb.NAC == 0) ps.ICONJ = 1;
        } else {
          uncsrch(cb, ps, ar);
          cb.IENTRY = kEntryUncsrch;
          if (ps.JENTRY > 0) {
            step = Step::Return;
            break;
          }
          ps.ICONJ = 1;
        }
        step = Step::AfterStep;
        break;

      case Step::AfterStep:
        change = after_step(cb, ps, ar);
        step = converged(cb, ps, ar, change) ? Step::Terminate : Step::Iteration;
        break;

      case Step::Terminate:
        terminate_run(cb, ps, ar);
        return;

      case Step::Return:
        // The caller sees its own units; the scaled design waits in CWORK.
        if (cb.NSCAL != 0 && cb.IENTRY != kEntryStart) {
          for (int i = 1; i <= cb.NDV; ++i) {
            ar.CWORK(i) = ar.X.get(i);
            ar.X(i) *= ar.SCAL(i);
          }
        }
        return;
    }
  }
}

}  // namespace saopt::conmin
