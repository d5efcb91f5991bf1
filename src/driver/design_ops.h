// Small operations on the design history shared by the driver's steps and
// the restart.
#pragma once

#include <algorithm>
#include <cmath>

#include "approx/fit_cycle.h"
#include "design/objective.h"
#include "design/scaling.h"
#include "driver/iterate.h"

namespace saopt::driver {

inline constexpr double kPivotThreshold = 1e-8;
inline constexpr double kSmallestAbsconv = 1e-19;

// Designs 1..ndes divided by the scale factors (design::kScaleDivide) or
// multiplied back (design::kScaleMultiply).
inline void scale_designs(const RunBlocks& b, int ndv, int ndes, int mode) {
  for (int j = 1; j <= ndes; ++j) design::dvscale(b.dvar.col(j), b.dvscal, ndv, mode);
}

// From design 1 on, absconv is absolute: a multiple of |obj| of design 1.
inline void convert_absconv(const Settings& s, double obj) {
  s.absconv = std::max(std::fabs(obj) * s.absconv, kSmallestAbsconv);
}

// Design i's responses go into row i of "value"; its objective and largest
// normalised constraint into st and column i of "histry" (conval is written).
inline void record_design(const RunBlocks& b, const Problem& p, const RealVec& resp, int i,
                          DriverState& st) {
  for (int j = 1; j <= p.nresp; ++j) b.value(i, j) = resp.get(j);
  const design::ObjCon oc =
      design::objcon(p.bound, resp, p.ctype, p.target, p.ncon, p.nsys, b.value, b.conval);
  st.obj = oc.obj;
  st.cmax = oc.cmax;
  b.histry(1, i) = st.obj;
  b.histry(2, i) = st.cmax;
}

inline approx::FitBlocks fit_blocks(const RunBlocks& b, const Problem& p) {
  return approx::FitBlocks{b.weight, b.value, b.dvar,   b.coeff,
                           RealVec(b.h.data(), p.ncoeff * p.ncoeff), b.ifail, b.histry};
}

inline approx::FitSettings fit_settings(const Problem& p, const Settings& s, InstanceId id) {
  return approx::FitSettings{p.isense, s.maxviol, kPivotThreshold, s.iunit, id};
}

}  // namespace saopt::driver
