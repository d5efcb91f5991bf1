#include "driver/iterate.h"

#include <cmath>

#include "design/scaling.h"

namespace saopt::driver {

namespace {

constexpr double kMoveFraction = 0.2;
constexpr double kSmallestMove = 0.1;

// Design 1 := x; every response starts with the surface in the variables; the
// scale factors and the move fractions come from design 1.
void start_up(const RunBlocks& b, const Problem& p, const StepIo& io, DriverState& st) {
  for (int i = 1; i <= p.ndv; ++i) {
    b.iactiv.set(1, i, 0);
    b.iactiv.set(2, i, 0);
  }
  b.iapprx.fill(1);

  const RealVec design1 = b.dvar.col(1);
  for (int i = 1; i <= p.ndv; ++i) design1.set(i, p.x.get(i));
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
  st.irestart = io.nrst;
  if (io.nrst != 0) {
    // NEXT: load the restart designs into designs 1..nrst.
  }
}

}  // namespace

void iterate(const RunBlocks& b, const Problem& p, const Settings& s, StepIo& io,
             DriverState& st) {
  (void)s;
  if (io.status == kStatusStartUp) {
    start_up(b, p, io, st);
    return;
  }
  if (io.ifailed != 0) {
    // NEXT: the step after a failed analysis (failure point and recovery design).
    return;
  }
  // NEXT: the ordinary step (store, evaluate, fit, converge, move limits, approximate problem).
}

}  // namespace saopt::driver
