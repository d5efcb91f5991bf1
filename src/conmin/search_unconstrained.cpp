#include "conmin/search_unconstrained.h"

#include <cmath>

#include "conmin/polynomials.h"
#include "conmin/reports.h"

namespace saopt::conmin {

namespace {

// What the search does next within one call.
enum class Next { Doubling, Halving, CubicFit, Extension, FourPointFit, Select, Finish, Return };

// X moves by (a - ALPHA) S so that it stands at ALPHA = a.
void shift_to(const ControlBlock& cb, PrivateState& ps, const Arrays& ar, double a) {
  const double step = a - ps.ALPHA;
  for (int i = 1; i <= cb.NDV; ++i) ar.X(i) += step * ar.S(i);
  ps.ALPHA = a;
}

// Moves to a and asks for the objective there.
Next move(const ControlBlock& cb, PrivateState& ps, const Arrays& ar, double a, int code) {
  shift_to(cb, ps, ar, a);
  if (cb.IPRINT >= 5) report_uncsrch_move(cb.IOUT, ps.ALPHA, cb.NDV, ar.X);
  ++ps.NFEVAL;
  ps.JENTRY = code;
  return Next::Return;
}

}  // namespace

void uncsrch(ControlBlock& cb, PrivateState& ps, const Arrays& ar) {
  SearchValues& v = ps.search;
  auto& AT = v.ATRY;
  auto& FT = v.FTRY;
  const bool resumed = ps.JENTRY >= kUncFirstMove && ps.JENTRY <= kUncFourPoint;
  if (resumed && cb.IPRINT >= 5) report_uncsrch_obj(cb.IOUT, cb.OBJ);

  Next next = Next::Return;
  switch (resumed ? ps.JENTRY : 0) {
    case 0: {
      if (ps.SLOPE >= 0.0) {
        ps.ALPHA = 0.0;
        return;
      }
      if (cb.IPRINT >= 5) report_uncsrch_header(cb.IOUT);
      v.OBJST = cb.OBJ;
      AT[1] = 0.0;
      FT[1] = cb.OBJ;
      AT[2] = ps.ALPHA;
      AT[3] = 0.0;
      FT[3] = 0.0;
      v.NMOVE = 1;
      // ALPHA already equals ATRY2: X moves by ATRY2 S.
      for (int i = 1; i <= cb.NDV; ++i) ar.X(i) += AT[2] * ar.S(i);
      if (cb.IPRINT >= 5) report_uncsrch_move(cb.IOUT, ps.ALPHA, cb.NDV, ar.X);
      ++ps.NFEVAL;
      ps.JENTRY = kUncFirstMove;
      return;
    }
    case kUncFirstMove:
      FT[2] = cb.OBJ;
      if (FT[2] < FT[1]) {
        next = Next::Doubling;
      } else if (v.NMOVE > 5) {
        next = Next::Halving;
      } else if (FT[2] < 2.0 * std::abs(FT[1])) {
        int mode = 1;
        polmin(mode, v.AINT, 0.0, AT[1], FT[1], ps.SLOPE, AT[2], FT[2], 0.0, 0.0, 0.0, 0.0);
        if (v.AINT < 0.0 || v.AINT > AT[2]) {
          next = Next::Doubling;
        } else {
          FT[3] = FT[2];
          AT[3] = AT[2];
          AT[2] = v.AINT;
          next = move(cb, ps, ar, AT[2], kUncTwoPoint);
        }
      } else if (FT[2] < 5.0 * std::abs(FT[1])) {
        next = Next::Halving;
      } else {
        AT[2] = AT[2] / 2.0;
        ++v.NMOVE;
        next = move(cb, ps, ar, AT[2], kUncFirstMove);
      }
      break;
    case kUncHalved:
      FT[2] = cb.OBJ;
      next = Next::CubicFit;
      break;
    case kUncTwoPoint:
      FT[2] = cb.OBJ;
      next = FT[3] < FT[2] ? Next::Extension : Next::CubicFit;
      break;
    case kUncDoubled:
      FT[3] = cb.OBJ;
      next = FT[3] < FT[2] ? Next::Extension : Next::CubicFit;
      break;
    case kUncCubic: {
      const double e = 1.0 - v.AINT / AT[2];
      double h = std::abs(FT[2]);
      if (std::abs(cb.OBJ) > h) h = std::abs(cb.OBJ);
      if (h < 1.0E-15) h = 1.0E-15;
      if (std::abs((std::abs(FT[2]) - std::abs(cb.OBJ)) / h) < 1.0E-15 &&
          std::abs(e) < double(0.001f)) {
        next = Next::Finish;
        break;
      }
      AT[4] = AT[3];
      FT[4] = FT[3];
      AT[3] = v.AINT;
      FT[3] = cb.OBJ;
      if (v.AINT <= AT[2]) {
        AT[3] = AT[2];
        FT[3] = FT[2];
        AT[2] = v.AINT;
        FT[2] = cb.OBJ;
      }
      next = Next::FourPointFit;
      break;
    }
    case kUncExtended:
      FT[4] = cb.OBJ;
      if (FT[4] > FT[3]) {
        next = Next::FourPointFit;
      } else {
        AT[1] = AT[2];
        FT[1] = FT[2];
        AT[2] = AT[3];
        FT[2] = FT[3];
        AT[3] = AT[4];
        FT[3] = FT[4];
        next = Next::Extension;
      }
      break;
    case kUncFourPoint:
      next = Next::Select;
      break;
  }

  for (;;) {
    switch (next) {
      case Next::Return:
        return;
      case Next::Halving:
        FT[3] = FT[2];
        AT[3] = AT[2];
        AT[2] = AT[2] / 2.0;
        next = move(cb, ps, ar, AT[2], kUncHalved);
        break;
      case Next::Doubling:
        AT[3] = 2.0 * AT[2];
        next = move(cb, ps, ar, AT[3], kUncDoubled);
        break;
      case Next::CubicFit: {
        int mode = 3;
        polmin(mode, v.AINT, 0.0, AT[1], FT[1], ps.SLOPE, AT[2], FT[2], AT[3], FT[3], 0.0, 0.0);
        if (v.AINT < 0.0 || v.AINT > AT[3])
          next = Next::Extension;
        else
          next = move(cb, ps, ar, v.AINT, kUncCubic);
        break;
      }
      case Next::Extension:
        AT[4] = 2.0 * AT[3];
        next = move(cb, ps, ar, AT[4], kUncExtended);
        break;
      case Next::FourPointFit: {
        int mode = 4;
        polmin(mode, v.AINT, AT[1], AT[1], FT[1], ps.SLOPE, AT[2], FT[2], AT[3], FT[3], AT[4],
               FT[4]);
        if (v.AINT > AT[1]) {
          next = move(cb, ps, ar, v.AINT, kUncFourPoint);
        } else {
          shift_to(cb, ps, ar, AT[1]);
          cb.OBJ = FT[1];
          next = Next::Select;
        }
        break;
      }
      case Next::Select:
        if (cb.OBJ > FT[2] || cb.OBJ > FT[3]) {
          const int best = FT[2] < FT[3] ? 2 : 3;
          shift_to(cb, ps, ar, AT[best]);
          cb.OBJ = FT[best];
        } else if (cb.OBJ > FT[1]) {
          shift_to(cb, ps, ar, AT[1]);
          cb.OBJ = FT[1];
        }
        next = Next::Finish;
        break;
      case Next::Finish:
        // Never end worse than the start.
        if (cb.OBJ > v.OBJST) {
          for (int i = 1; i <= cb.NDV; ++i) ar.X(i) -= ps.ALPHA * ar.S(i);
          ps.ALPHA = 0.0;
          cb.OBJ = v.OBJST;
        }
        ps.JENTRY = 0;
        return;
    }
  }
}

}  // namespace saopt::conmin
