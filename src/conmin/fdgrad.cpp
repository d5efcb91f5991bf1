#include "conmin/fdgrad.h"

#include <cmath>

#include "conmin/conmin.h"

namespace saopt::conmin {

namespace {

// Moves variable k to x0 + h and asks for the values there.
void perturb_next(ControlBlock& cb, const Arrays& ar, int& JENTRY, int& NFEVAL, FdStep& fd,
                  int& k) {
  ++k;
  fd.x0 = ar.X(k);
  fd.h = std::abs(cb.FDCH * fd.x0);
  double hmin = cb.FDCHM;
  if (cb.NSCAL != 0) hmin = hmin / ar.SCAL(k);
  if (fd.h < hmin) fd.h = hmin;
  // Backward difference when the forward point would pass the upper bound.
  if (cb.NSIDE != 0 && fd.x0 + fd.h > ar.VUB(k)) fd.h = -fd.h;
  fd.hinv = 1.0 / fd.h;
  ++NFEVAL;
  JENTRY = kFdPerturbed;
  ar.X(k) = fd.x0 + fd.h;
}

}  // namespace

void fdgrad(ControlBlock& cb, const Arrays& ar, int& JENTRY, int& NFEVAL, FdStep& fd, int& k) {
  if (JENTRY == kFdPerturbed) {
    ar.X(k) = fd.x0;
    if (cb.NFDG == 0) ar.DOBJ(k) = (cb.OBJ - fd.f0) * fd.hinv;
    for (int i = 1; i <= cb.NAC; ++i) {
      const int j = ar.IC(i);
      ar.A(k, i) = (ar.G(j) - ar.GW1(j)) * fd.hinv;
    }
    if (k < cb.NDV) {
      perturb_next(cb, ar, JENTRY, NFEVAL, fd, k);
      return;
    }
    cb.OBJ = fd.f0;
    cb.IFDSTP = 0;
    cb.IREQ = fd.saved_ireq;
    JENTRY = kFdStart;
    copy(ar.GW1, ar.G, cb.NCON);
    return;
  }

  if (JENTRY != kFdObjGradient) {
    cb.NAC = 0;
    fd.saved_ireq = cb.IREQ;
    cb.IFDSTP = 0;
    // The gradient of a linear objective is kept from the first iteration.
    const bool keep_dobj = cb.LINOBJ != 0 && cb.ITER > 1;
    if (!keep_dobj && cb.NFDG == 2) {
      JENTRY = kFdObjGradient;
      return;
    }
  }

  JENTRY = kFdStart;
  if (cb.NFDG == 2 && cb.NCON == 0) return;
  if (cb.NCON != 0) {
    for (int j = 1; j <= cb.NCON; ++j) {
      const double g = ar.G(j);
      if (g < cb.CT) continue;
      if (ar.ISC(j) > 0 && g < cb.CTL) continue;
      ++cb.NAC;
      if (cb.NAC >= ar.N3) return;
      ar.IC(cb.NAC) = j;
    }
  }
  if (cb.NFDG == 2 && cb.NAC == 0) return;
  if (cb.NAC == 0 && cb.LINOBJ > 0 && cb.ITER > 1) return;
  copy(ar.G, ar.GW1, cb.NCON);
  cb.IFDSTP = 1;
  cb.IREQ = kRequestValues;
  fd.f0 = cb.OBJ;
  k = 0;
  perturb_next(cb, ar, JENTRY, NFEVAL, fd, k);
}

}  // namespace saopt::conmin
