#include "conmin/search_constrained.h"

#include <cmath>

#include "conmin/polynomials.h"
#include "conmin/reports.h"

namespace saopt::conmin {

namespace {

enum class Next { BeginSubsearch, End, Return };

// Largest excess max(0, G(j) - tolerance) of the values in g, and the number
// of constraints with a positive excess.
double largest_excess(const ControlBlock& cb, const PrivateState& ps, const Arrays& ar, RealVec g,
                      int& nviol) {
  double cv = 0.0;
  nviol = 0;
  for (int j = 1; j <= cb.NCON; ++j) {
    const double e = g(j) - violation_threshold(ps, ar, j);
    if (e > cv) cv = e;
    if (e > 0.0) ++nviol;
  }
  return cv;
}

// Point k is at least as good as point l: by the objective when both are
// within the tolerances, else by the largest excess.
bool at_least_as_good(const SearchValues& v, int k, int l) {
  if (v.IVTRY[k] == 0 && v.IVTRY[l] == 0) return v.FTRY[k] <= v.FTRY[l];
  return v.CVTRY[k] <= v.CVTRY[l];
}

// Rates trial point k by the constraint values g there; returns the number
// of constraints with a positive excess.
int rate_point(const ControlBlock& cb, PrivateState& ps, const Arrays& ar, RealVec g, int k) {
  SearchValues& v = ps.search;
  int nviol = 0;
  v.CVTRY[k] = largest_excess(cb, ps, ar, g, nviol);
  v.IVTRY[k] = v.CVTRY[k] > 0.0 ? 1 : 0;
  return nviol;
}

void step_x(const ControlBlock& cb, const Arrays& ar, double a) {
  for (int i = 1; i <= cb.NDV; ++i) ar.X(i) += a * ar.S(i);
}

// Moves X from trial point k-1 to trial point k (3 or 4) and asks for the
// values there.
Next move_to_point(const ControlBlock& cb, PrivateState& ps, const Arrays& ar, int k) {
  SearchValues& v = ps.search;
  ps.ALPHA = v.ATRY[k] - v.ATRY[k - 1];
  v.ATOTAL = v.ATOTAL + ps.ALPHA;
  step_x(cb, ar, ps.ALPHA);
  if (cb.IPRINT >= 5) {
    if (k == 3)
      report_consrch_two_point(cb.IOUT);
    else
      report_consrch_three_point(cb.IOUT);
    report_consrch_proposed(cb, ar, v.ATRY[k]);
  }
  ++ps.NFEVAL;
  ps.JENTRY = k == 3 ? kConPoint3 : kConPoint4;
  return Next::Return;
}

// Starts a sub-search from the current design: removes the components of S
// that point out of a bound at which their variable lies, limits the move by
// the bounds and moves to trial point 2.
Next begin_subsearch(ControlBlock& cb, PrivateState& ps, const Arrays& ar) {
  SearchValues& v = ps.search;
  v.ATRY[2] = v.APROP;
  ++v.NSUBS;
  v.ASIDE = 1.0E+20;
  ps.ALPHA = 0.0;
  v.FTRY[1] = cb.OBJ;
  int& removed = ps.K;
  removed = 0;
  if (cb.NSIDE != 0) {
    for (int i = 1; i <= cb.NDV; ++i) {
      const double s = ar.S(i);
      if (std::abs(s) <= 1.0E-20) {
        ar.S(i) = 0.0;
        ps.SLOPE = ps.SLOPE - s * ar.DOBJ(i);
        continue;
      }
      const double bound = s < 0.0 ? ar.VLB.get(i) : ar.VUB.get(i);
      const double d = std::abs(bound) > 1.0 ? std::abs(bound) : 1.0;
      const double x = ar.X(i);
      const double test = s < 0.0 ? (bound - x) / d : (x - bound) / d;
      if (test > -1.0E-6) {
        ar.S(i) = 0.0;
        ps.SLOPE = ps.SLOPE - s * ar.DOBJ(i);
        ++removed;
      } else {
        const double a = (bound - x) / s;
        if (a < v.ASIDE) v.ASIDE = a;
      }
    }
  }
  if (v.ASIDE < v.ATRY[2]) v.ATRY[2] = v.ASIDE;
  if (removed == cb.NDV || v.NSUBS > 10 || (ps.NVIOL == 0 && ps.SLOPE > 0.0)) return Next::End;
  v.AOBJM = -1.0;
  v.AFEAS = -1.0;
  v.ALINC = 1.1 * v.ASIDE;
  v.ANLNC = v.ASIDE;
  v.AACTV = v.ASIDE;
  copy(ar.G, ar.GW1, cb.NCON);
  v.ATOTAL = v.ATOTAL + v.ATRY[2];
  step_x(cb, ar, v.ATRY[2]);
  if (cb.IPRINT >= 5) report_consrch_proposed(cb, ar, v.ATRY[2]);
  ++ps.NFEVAL;
  ps.JENTRY = kConPoint2;
  return Next::Return;
}

// Values at trial point 2 received.
Next at_point2(ControlBlock& cb, PrivateState& ps, const Arrays& ar) {
  SearchValues& v = ps.search;
  auto& AT = v.ATRY;
  v.FTRY[2] = cb.OBJ;
  rate_point(cb, ps, ar, ar.GW1, 1);
  const int nviol2 = rate_point(cb, ps, ar, ar.G, 2);
  ps.ALPHA = AT[2];
  if (nviol2 > 0 && nviol2 < ps.NVIOL) return Next::End;
  v.KBEST = at_least_as_good(v, 2, 1) ? 2 : 1;

  // Where constraints cross their thresholds, from the line through the
  // values at points 1 and 2.
  for (int j = 1; j <= cb.NCON; ++j) {
    const double c1 = ar.GW1(j);
    const double c2 = ar.G(j);
    const bool linear = ar.ISC(j) != 0;
    const double t = linear ? ps.CTLVIO : ps.CTVIO;
    if (!(c1 < 1.0E-5 || c1 > t)) continue;
    int mode = 1;
    double z;
    polzer(mode, z, 0.0, 0.0, c1, AT[2], c2, 0.0, 0.0);
    if (z <= 0.0) continue;
    if (c1 > t && z > v.AFEAS) v.AFEAS = z;
    if (linear) {
      if (c1 < cb.CTL && z < v.ALINC) v.ALINC = z;
    } else {
      if (c1 < cb.CT && z < v.ANLNC) v.ANLNC = z;
    }
  }
  if (cb.LINOBJ <= 0 && ps.SLOPE < 0.0) {
    int mode = 1;
    polmin(mode, v.AOBJM, 0.0, 0.0, v.FTRY[1], ps.SLOPE, AT[2], v.FTRY[2], 0.0, 0.0, 0.0, 0.0);
  }
  AT[3] = v.AOBJM > v.AFEAS ? v.AOBJM : v.AFEAS;
  if (AT[3] <= 0.0) AT[3] = v.ASIDE;
  if (v.ANLNC < AT[3]) AT[3] = v.ANLNC;
  if (v.ALINC < AT[3]) AT[3] = v.ALINC;
  if (AT[3] < 1.0E-20) AT[3] = 1.0E-20;

  // Point 2 lies on a bound and is the estimate: search on from there.
  if (std::abs(1.0 - AT[2] / AT[3]) < 1.0E-10 && std::abs(1.0 - v.ASIDE / AT[3]) < 1.0E-10 &&
      v.KBEST == 2)
    return Next::BeginSubsearch;

  copy(ar.G, ar.GW2, cb.NCON);
  if (std::abs(1.0 - AT[2] / AT[3]) < 1.0E-10) AT[3] = 0.9 * AT[2];
  if (AT[3] < 0.01 * AT[2]) AT[3] = 0.01 * AT[2];
  if (AT[3] > 5.0 * AT[2]) AT[3] = 5.0 * AT[2];
  if (AT[3] > v.ASIDE) AT[3] = v.ASIDE;

  return move_to_point(cb, ps, ar, 3);
}

// Values at trial point 3 received.
Next at_point3(ControlBlock& cb, PrivateState& ps, const Arrays& ar) {
  SearchValues& v = ps.search;
  auto& AT = v.ATRY;
  v.FTRY[3] = cb.OBJ;
  const int nviol3 = rate_point(cb, ps, ar, ar.G, 3);
  if (at_least_as_good(v, 3, v.KBEST)) v.KBEST = 3;
  ps.ALPHA = AT[3];
  if (nviol3 < ps.NVIOL) return Next::End;
  if (cb.LINOBJ != 0 && cb.NCON == ps.NLIN) return Next::End;
  if (v.IVTRY[3] == 0 && std::abs(1.0 - v.ALINC / AT[3]) < 1.0E-20 && v.KBEST == 3)
    return Next::End;
  if (std::abs(1.0 - v.ASIDE / AT[3]) < 1.0E-20 && v.KBEST == 3) return Next::BeginSubsearch;

  v.ANLNC = v.ASIDE;
  v.AACTV = v.ASIDE;
  v.AFEAS = -1.0;
  v.AOBJM = -1.0;
  for (int j = 1; j <= cb.NCON; ++j) {
    const double c1 = ar.GW1(j);
    const double c2 = ar.GW2(j);
    const double c3 = ar.G(j);
    if (ar.ISC(j) != 0) {
      if (c1 > ps.CTLVIO) {
        int mode = 1;
        double z;
        polzer(mode, z, 0.0, 0.0, c1, AT[3], c3, 0.0, 0.0);
        if (z > v.AFEAS) v.AFEAS = z;
      }
      continue;
    }
    int mode = 2;
    double z;
    polzer(mode, z, 0.0, 0.0, c1, AT[2], c2, AT[3], c3);
    if (z <= 0.0) continue;
    if (c1 > ps.CTVIO && z > v.AFEAS) v.AFEAS = z;
    if (c1 < cb.CT) {
      if (z < v.ANLNC) v.ANLNC = z;
    } else if (c1 <= ps.CTVIO) {
      // Active at the start: where does it next cross zero?
      double z2;
      polzer(mode, z2, z, 0.0, c1, AT[2], c2, AT[3], c3);
      if (z2 >= z && z2 < v.AACTV) v.AACTV = z2;
    }
  }
  if (cb.LINOBJ <= 0 && ps.SLOPE <= 0.0) {
    int mode = (AT[2] > AT[3] && v.IVTRY[2] == 0 && v.KBEST == 2) ? 2 : 3;
    polmin(mode, v.AOBJM, 0.0, 0.0, v.FTRY[1], ps.SLOPE, AT[2], v.FTRY[2], AT[3], v.FTRY[3], 0.0,
           0.0);
  }
  AT[4] = v.AOBJM > v.AFEAS ? v.AOBJM : v.AFEAS;
  if (AT[4] <= 0.0) AT[4] = v.ASIDE;
  if (v.ALINC < AT[4]) AT[4] = v.ALINC;
  if (v.ANLNC < AT[4]) AT[4] = v.ANLNC;
  if (v.AACTV < AT[4]) AT[4] = v.AACTV;
  if (5.0 * AT[3] < AT[4]) AT[4] = 5.0 * AT[3];

  if (cb.NCON != 0 && v.KBEST == 3) copy(ar.G, ar.GW2, cb.NCON);
  if (std::abs(AT[4] - AT[3]) < 1.0E-20 && v.IVTRY[1] == 0 && v.IVTRY[3] == 1)
    AT[4] = 0.9 * AT[3];

  return move_to_point(cb, ps, ar, 4);
}

// Values at trial point 4 received: keep it, or go back to the best point.
void at_point4(ControlBlock& cb, PrivateState& ps, const Arrays& ar) {
  SearchValues& v = ps.search;
  rate_point(cb, ps, ar, ar.G, 4);
  ps.ALPHA = v.ATRY[4];
  const int kb = (v.KBEST == 2 || v.KBEST == 3) ? v.KBEST : 1;
  const bool both_within = v.IVTRY[kb] == 0 && v.IVTRY[4] == 0;
  const bool back = both_within ? v.FTRY[kb] < cb.OBJ : v.CVTRY[kb] <= v.CVTRY[4];
  if (!back) return;
  const double a_kb = kb == 1 ? 0.0 : v.ATRY[kb];
  const double d = v.ATRY[4] - a_kb;
  for (int i = 1; i <= cb.NDV; ++i) ar.X(i) -= d * ar.S(i);
  v.ATOTAL = v.ATOTAL - d;
  cb.OBJ = v.FTRY[kb];
  copy(kb == 1 ? ar.GW1 : ar.GW2, ar.G, cb.NCON);
}

}  // namespace

void consrch(ControlBlock& cb, PrivateState& ps, const Arrays& ar) {
  SearchValues& v = ps.search;
  Next next;
  const int code = ps.JENTRY;
  if (code >= kConPoint2 && code <= kConPoint4 && cb.IPRINT >= 5)
    report_consrch_values(cb.IOUT, cb.OBJ, cb.NCON, ar.G);
  switch (code) {
    case kConPoint2:
      next = at_point2(cb, ps, ar);
      break;
    case kConPoint3:
      next = at_point3(cb, ps, ar);
      break;
    case kConPoint4:
      at_point4(cb, ps, ar);
      next = Next::End;
      break;
    default:
      if (cb.IPRINT >= 5) report_consrch_header(cb.IOUT);
      v.APROP = ps.ALPHA;
      v.NSUBS = 0;
      ps.CTVIO = std::abs(cb.CTMIN);
      ps.CTLVIO = std::abs(cb.CTLMIN);
      v.ATOTAL = 0.0;
      next = Next::BeginSubsearch;
      break;
  }
  for (;;) {
    switch (next) {
      case Next::Return:
        return;
      case Next::BeginSubsearch:
        next = begin_subsearch(cb, ps, ar);
        break;
      case Next::End:
        ps.ALPHA = v.ATOTAL;
        if (cb.IPRINT >= 5) report_consrch_end(cb.IOUT);
        ps.JENTRY = 0;
        return;
    }
  }
}

}  // namespace saopt::conmin
