// What an analysed design is worth: normalised constraint values, the
// system-identification objective, and both applied to a response vector.
#pragma once

#include "base/engine_rules.h"
#include "base/views.h"

namespace saopt::design {

// Response kinds (`ctype`).
inline constexpr int kLowerBound = -1;  // the response must not fall below its bound
inline constexpr int kUpperBound = 1;   // the response must not exceed its bound

// Normalised value of response r against bound b for a constraint of kind
// `kind`: positive when violated, negative when satisfied, in units of |b|.
// r1 is the same response of design 1, the unit when b = 0. Any kind other
// than kLowerBound/kUpperBound passes r through.
double cnorm(double b, double r, int kind, double r1);

// The unit of cnorm (|b| when |b| > 1e-4, |b| + 1e-4 when 0 < |b| <= 1e-4;
// for b = 0, |r1|, or 1e-4 when r1 = 0 too) and the divisor of a deviation
// from target t (t when |t| > 1e-11, |t| + 1e-10 when 0 < |t| <= 1e-11, and
// 1 when t = 0): rules the solver applies too.
using base::constraint_unit;
using base::target_scale;

// Sum over i = 1..n of ((y(i) - t(i)) / target_scale(t(i)))^2. No square
// root is taken; n <= 0 gives 0.
double sysobj(const RealVec& y, const RealVec& t, int n);

// The objective of responses resp: resp(ncon+1), or with nsys > 0 sysobj of
// resp(ncon+1 .. ncon+nsys) against target.
double objective(const RealVec& resp, const RealVec& target, int ncon, int nsys);

struct ObjCon {
  double obj;   // objective as the host defines it (sense not applied)
  double cmax;  // largest normalised constraint value, 0 when ncon <= 0
};

// Objective and constraint values of one design with responses `resp`
// (nresp = ncon + nsys + 1 entries, the objective at ncon + 1). Writes
// conval(1..ncon); `value` (maxdes x nresp) supplies design 1's responses
// in its row 1. With nsys > 0 the objective is sysobj of
// resp(ncon+1 .. ncon+nsys) against `target`.
ObjCon objcon(const RealVec& bound, const RealVec& resp, const IntVec& ctype,
              const RealVec& target, int ncon, int nsys, const RealMat& value,
              const RealVec& conval);

}  // namespace saopt::design
