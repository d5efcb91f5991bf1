#include "conmin/reports.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <string>

#include "report/format.h"

namespace saopt::conmin {

namespace {

using report::Layout;
using report::Value;

// The list layouts of the vectors: one write per row.
const Layout& indexed_six() {
  static const Layout l("3X,I5,')',2X,6E13.5");
  return l;
}
const Layout& indexed_fifteen() {
  static const Layout l("3X,I5,')',2X,15I5");
  return l;
}
const Layout& rows_of_seven() {
  static const Layout l("3X,7E13.4");
  return l;
}
const Layout& rows_of_fifteen() {
  static const Layout l("5X,15I5");
  return l;
}
// The searches' rows: the blanks begin each row, as in the rows of seven
// and of fifteen.
const Layout& rows_of_eight() {
  static const Layout l("1X,8E12.4");
  return l;
}
const Layout& rows_of_six_plain() {
  static const Layout l("5X,6E13.5");
  return l;
}

// v(first .. first+n-1) in rows of PerRow values; with `indexed`, each row
// starts with the position of its first value.
template <int PerRow, class T>
void vector_rows(int iout, const Layout& layout, Vec<T> v, int first, int n, bool indexed) {
  report::write_rows<PerRow>(iout, layout, n, indexed, [&](int i) -> Value {
    if constexpr (std::is_same_v<T, double>)
      return v.get(first + i - 1);
    else
      return int(v.get(first + i - 1));
  });
}

void indexed_six_rows(int iout, RealVec v, int n) {
  vector_rows<6>(iout, indexed_six(), v, 1, n, true);
}
void fifteen_rows(int iout, IntVec v, int first, int n) {
  vector_rows<15>(iout, rows_of_fifteen(), v, first, n, false);
}

// GW1(1..NDV) = the caller's values of X.
void callers_x(const ControlBlock& cb, const Arrays& ar) {
  for (int i = 1; i <= cb.NDV; ++i) {
    double x = ar.X(i);
    if (cb.NSCAL != 0) x = ar.SCAL(i) * x;
    ar.GW1(i) = x;
  }
}

void x_and_g(const ControlBlock& cb, const Arrays& ar, RealVec x) {
  static const Layout xhead("/5X,'DECISION VARIABLES (X-VECTOR)'");
  static const Layout ghead("/5X,'CONSTRAINT VALUES (G-VECTOR)'");
  report::write(cb.IOUT, xhead);
  indexed_six_rows(cb.IOUT, x, cb.NDV);
  if (cb.NCON != 0) {
    report::write(cb.IOUT, ghead);
    indexed_six_rows(cb.IOUT, ar.G, cb.NCON);
  }
}

const Layout& side_constraints_head() {
  static const Layout l("5X,'DECISION VARIABLES AT LOWER OR UPPER BOUNDS',' (MINUS INDICATES LOWER BOUND)'");
  return l;
}
const Layout& there_are_active() {
  static const Layout l("/5X,'THERE ARE',I5,' ACTIVE CONSTRAINTS'");
  return l;
}
const Layout& there_are_violated() {
  static const Layout l("/5X,'THERE ARE',I5,' VIOLATED CONSTRAINTS'");
  return l;
}
const Layout& there_are_side() {
  static const Layout l("/5X,'THERE ARE',I5,' ACTIVE SIDE CONSTRAINTS'");
  return l;
}
const Layout& constraint_numbers() {
  static const Layout l("5X,'CONSTRAINT NUMBERS ARE'");
  return l;
}

// The count of a list, then, when it is not empty, its heading and the
// numbers v(first .. first+n-1).
void counted_list(int iout, const Layout& count, const Layout& heading, IntVec v, int first,
                  int n) {
  report::write(iout, count, {n});
  if (n <= 0) return;
  report::write(iout, heading);
  fifteen_rows(iout, v, first, n);
}

}  // namespace

void report_linobj_refusal(int iout, int LINOBJ, int NCON, int NSIDE) {
  static const Layout l(
      "///5X,'A COMPLETELY UNCONSTRAINED FUNCTION WITH A LINEAR OBJECTIVE IS SPECIFIED'//"
      "10X,'LINOBJ =',I5/10X,'NCON   =',I5/10X,'NSIDE  =',I5//"
      "5X,'CONTROL RETURNED TO CALLING PROGRAM'");
  report::write(iout, l, {LINOBJ, NCON, NSIDE});
}

void report_bound_conflict(int iout, int i) {
  static const Layout l(
      "///5X,'* * CONMIN DETECTS VLB(I).GT.VUB(I)'/"
      "5X,'FIX ISSET X(I)=VLB(I)=VUB(I) = .5*(VLB(I)+VUB(I) FOR I =,',I5");
  report::write(iout, l, {i});
}

void report_unbounded(int iout) {
  static const Layout l(
      "///5X,'CONMIN HAS ACHIEVED A SOLUTION OF OBJ LESS THAN -1.0D+35'/"
      "5X,'SOLUTION APPEARS TOABE UNBOUNDED'/5X,'OPTIMIZATIONIS TERMINATED'");
  report::write(iout, l);
}

void report_capacity(int iout) {
  static const Layout l(
      "/5X,'THE NUMBER OF ACTIVE AND VIOLATED CONSTRAINTS EXCEEDS N3-1.'/"
      "5X,'DIMENSIONED SIZE OF MATRICES A AND B AND VECTOR ICIS INSUFFICIENT/',"
      "5X,'OPTIMIZATION TERMINATED AND CONTROL RETURNED TO MAIN PROGRAM.'");
  report::write(iout, l);
}

void report_banner(int iout) {
  static const Layout l(
      "'1'////12X,27('* ')/12X,'*',51X,'*'/12X,'*',20X,'C O NM I N,',20X,'*'/"
      "12X,'*',51X,'*'/12X,'*',15X,' SAOPT VERSION 0.1.0,',15X,'*'/12X,'*',51X,'*'/"
      "12X,'*',9X,'CONSTRAINED FUNCTION MINIMIZATION',9X,'*'/12X,'*',51X,'*'/"
      "12X,27('* ')//");
  report::write(iout, l);
}

void report_lower_correction(int iout, int i, double x, double vlb) {
  static const Layout l(
      "///5X,'* * CONMIN DETECTS INITIAL X(I).LT.VLB(I)'/"
      "5X,'X(I) =',E12.4,2X,'VLB(I) =',E12.4/5X,'X(I) IS SET EQUAL TO VLB(I) FOR I =',I5");
  report::write(iout, l, {x, vlb, i});
}

void report_upper_correction(int iout, int i, double x, double vub) {
  static const Layout l(
      "///5X,'* * CONMIN DETECTS INITIAL X(I).GT.VUB(I)'/"
      "5X,'X(I) =',E12.4,2X,'VUB(I) =',E12.4/5X,'X(I) IS SET EQUAL TO VUB(I) FOR I =',I5");
  report::write(iout, l, {x, vub, i});
}

void report_problem_heading(int iout, int NCON, int NSIDE) {
  static const Layout unc("////5X,'UNCONSTRAINED FUNCTION MINIMIZATION'//5X,'CONTROL PARAMETERS'");
  static const Layout con("////5X,'CONSTRAINED FUNCTION MINIMIZATION'//5X,'CONTROL PARAMETERS'");
  report::write(iout, (NSIDE == 0 && NCON == 0) ? unc : con);
}

void report_parameters(const ControlBlock& cb, const PrivateState& ps, const Arrays& ar) {
  static const Layout ints1(
      "/5X,'IPRINT  NDV    ITMAX    NCON    NSIDE  ICNDIR   NSCAL   NFDG'/8I8");
  static const Layout ints2(
      "/5X,'LINOBJ  ITRM',5X,'N1',6X,'N2',6X,'N3',6X,'N4',6X,'N5'/7I8");
  static const Layout reals1(
      "/9X,'CT',14X,'CTMIN',11X,'CTL',13X,'CTLMIN'/1X,4(2X,E14.5)");
  static const Layout reals2(
      "/9X,'THETA',11X,'PHI',13X,'DELFUN',10X,'DABFUN'/1X,4(2X,E14.5)");
  static const Layout reals3(
      "/9X,'FDCH',12X,'FDCHM',11X,'ALPHAX',10X,'ABOBJ1'/1X,4(2X,E14.5)");
  const int io = cb.IOUT;
  report::write(io, ints1,
                {cb.IPRINT, cb.NDV, cb.ITMAX, cb.NCON, cb.NSIDE, cb.ICNDIR, cb.NSCAL, cb.NFDG});
  report::write(io, ints2, {cb.LINOBJ, cb.ITRM, ar.N1, ar.N2, ar.N3, ar.N4, ar.N5});
  report::write(io, reals1, {cb.CT, cb.CTMIN, cb.CTL, cb.CTLMIN});
  report::write(io, reals2, {cb.THETA, ps.PHI, cb.DELFUN, cb.DABFUN});
  report::write(io, reals3, {cb.FDCH, cb.FDCHM, cb.ALPHAX, cb.ABOBJ1});
}

void report_bounds(int iout, int NDV, RealVec VLB, RealVec VUB) {
  static const Layout lower("/5X,'LOWER BOUNDS ON DECISION VARIABLES (VLB)'");
  static const Layout upper("/5X,'UPPER BOUNDS ON DECISION VARIABLES (VUB)'");
  report::write(iout, lower);
  indexed_six_rows(iout, VLB, NDV);
  report::write(iout, upper);
  indexed_six_rows(iout, VUB, NDV);
}

void report_scale_factors(int iout, int NDV, RealVec SCAL) {
  static const Layout head("/5X,'SCALING VECTOR (SCAL)'");
  report::write(iout, head);
  vector_rows<7>(iout, rows_of_seven(), SCAL, 1, NDV, false);
}

void report_new_scale_factors(int iout, int NDV, RealVec SCAL) {
  static const Layout head("/5X,'NEW SCALING VECTOR (SCAL)'");
  report::write(iout, head);
  vector_rows<7>(iout, rows_of_seven(), SCAL, 1, NDV, false);
}

void report_linearity(int iout, int NCON, int NLIN, IntVec ISC) {
  static const Layout all_linear("/5X,'ALL CONSTRAINTS ARE LINEAR'");
  static const Layout all_nonlinear("/5X,'ALL CONSTRAINTS ARE NON-LINEAR'");
  static const Layout mixed(
      "/5X,'LINEAR CONSTRAINT IDENTIFIERS (ISC)'/5X,'NON-ZEROINDICATES LINEAR CONSTRAINT'");
  if (NLIN == NCON) {
    report::write(iout, all_linear);
  } else if (NLIN == 0) {
    report::write(iout, all_nonlinear);
  } else {
    report::write(iout, mixed);
    vector_rows<15>(iout, indexed_fifteen(), ISC, 1, NCON, true);
  }
}

void report_initial_design(const ControlBlock& cb, const Arrays& ar) {
  static const Layout head("//5X,'INITIAL FUNCTION INFORMATION'//5X,'OBJ =',E15.6");
  report::write(cb.IOUT, head, {cb.OBJ});
  callers_x(cb, ar);
  x_and_g(cb, ar, ar.GW1);
}

void report_single_blank(int iout) {
  static const Layout l("' '");
  report::write(iout, l);
}

void report_iteration_heading(int iout, int ITER) {
  static const Layout l("////5X,'BEGIN ITERATION NUMBER',I5");
  report::write(iout, l, {ITER});
}

void report_thickness(int iout, double CT, double CTL, double PHI) {
  static const Layout l("/5X,'CT =',E14.5,5X,'CTL =',E14.5,5X,'PHI =',E14.5");
  report::write(iout, l, {CT, CTL, PHI});
}

void report_active_violated(int iout, int na, int nv, IntVec MWORK, int N3) {
  counted_list(iout, there_are_active(), constraint_numbers(), MWORK, 1, na);
  counted_list(iout, there_are_violated(), constraint_numbers(), MWORK, N3 + 1, nv);
}

void report_active_bounds(int iout, int m, IntVec MWORK) {
  counted_list(iout, there_are_side(), side_constraints_head(), MWORK, 1, m);
}

void report_gradients(const ControlBlock& cb, const Arrays& ar) {
  static const Layout obj("/5X,'GRADIENT OF OBJ'");
  static const Layout head("/5X,'GRADIENTS OF ACTIVE AND VIOLATED CONSTRAINTS'");
  static const Layout number("5X,'CONSTRAINT NUMBER',I5");
  static const Layout side("5X,'SIDE CONSTRAINT ON VARIABLE',I5");
  const int io = cb.IOUT;
  report::write(io, obj);
  indexed_six_rows(io, ar.DOBJ, cb.NDV);
  if (cb.NAC == 0) return;
  report::write(io, head);
  for (int k = 1; k <= cb.NAC; ++k) {
    const int j = ar.IC(k);
    if (j <= cb.NCON)
      report::write(io, number, {j});
    else
      report::write(io, side, {std::abs(int(ar.MWORK(j - cb.NCON)))});
    indexed_six_rows(io, ar.A.col(k), cb.NDV);
    report_single_blank(io);
  }
}

void report_direction_warning(int iout) {
  static const Layout l(
      "//5X,'* * DIRECTION FINDING PROCESS DID NOT CONVERGE'/5X,'* * S-VECTOR MAY NOT BE VALID'");
  report::write(iout, l);
}

void report_pushoff(int iout, int NDV, int NAC, RealMat A, double beta) {
  static const Layout head("/5X,'PUSH-OFF FACTORS, (THETA(I), I=1,NAC)'");
  static const Layout bl("/5X,'CONSTRAINT PARAMETER, BETA =',E14.5");
  report::write(iout, head);
  report::write_rows<6>(iout, indexed_six(), NAC, true,
                        [&](int k) { return Value(A.get(NDV + 1, k)); });
  report::write(iout, bl, {beta});
}

void report_direction(int iout, int NDV, RealVec S, double SLOPE, double ALPHA) {
  static const Layout head("/5X,'SEARCH DIRECTION (S-VECTOR)'");
  static const Layout tail(
      "/5X,'ONE-DIMENSIONAL SEARCH'/5X,'INITIAL SLOPE =',E12.4,2X,'PROPOSED ALPHA =',E12.4");
  report::write(iout, head);
  indexed_six_rows(iout, S, NDV);
  report::write(iout, tail, {SLOPE, ALPHA});
}

void report_step(int iout, double ALPHA) {
  static const Layout l("/5X,'CALCULATED ALPHA =',E14.5");
  report::write(iout, l, {ALPHA});
}

void report_iteration_result(const ControlBlock& cb, const Arrays& ar, bool no_change) {
  static const Layout same2("////5X,'ITER =',I5,5X,'OBJ =',E14.5,5X,'NO CHANGE IN OBJ'");
  static const Layout same3("/5X,'OBJ =',E15.6,5X,'NO CHANGE ON OBJ'");
  static const Layout moved2("////5X,'ITER =',I5,5X,'OBJ =',E14.5");
  static const Layout moved3("/5X,'OBJ =',E15.6");
  const int io = cb.IOUT;
  if (cb.IPRINT == 2)
    report::write(io, no_change ? same2 : moved2, {cb.ITER, cb.OBJ});
  else
    report::write(io, no_change ? same3 : moved3, {cb.OBJ});
  callers_x(cb, ar);
  x_and_g(cb, ar, ar.GW1);
}

void report_final_design(const ControlBlock& cb, const Arrays& ar) {
  static const Layout head("'1'////4X,'FINAL OPTIMIZATION INFORMATION'//5X,'OBJ =',E15.6");
  report::write(cb.IOUT, head, {cb.OBJ});
  x_and_g(cb, ar, ar.X);
}

void report_final_constraints(int iout, int NAC, IntVec IC, int NVIOL, IntVec MWORK) {
  counted_list(iout, there_are_active(), constraint_numbers(), IC, 1, NAC);
  counted_list(iout, there_are_violated(), constraint_numbers(), MWORK, 1, NVIOL);
}

void report_final_criteria(const ControlBlock& cb, const PrivateState& ps) {
  static const Layout criterion("/5X,'TERMINATION CRITERION'");
  static const Layout itmax("10X,'ITER EQUALS ITMAX'");
  static const Layout infeasible(
      "10X,I3,' CONSECUTIVE ITERATIONS FAILED TO PRODUCE A FEASIBLE DESIGN'");
  static const Layout rel("10X,'ABS(1-OBJ(I-1)/OBJ(I)) LESS THAN DELFUN FOR',I3,'ITERATIONS'");
  static const Layout abs_("10X,'ABS(OBJ(I)-OBJ(I-1))   LESS THAN DABFUN FOR',I3,'ITERATIONS'");
  static const Layout iters("/5X,'NUMBER OF ITERATIONS =',I5");
  static const Layout fev("/5X,'OBJECTIVE FUNCTION WAS EVALUATED',8X,I5,2X,'TIMES'");
  static const Layout cev("/5X,'CONSTRAINT FUNCTIONS WERE EVALUATED',I10,2X,'TIMES'");
  static const Layout gev("/5X,'GRADIENT OF OBJECTIVE WAS CALCULATED',I9,2X,'TIMES'");
  static const Layout cgev("/5X,'GRADIENTS OF CONSTRAINTS WERE CALCULATED',I5,2X,'TIMES'");
  const int io = cb.IOUT;
  report::write(io, criterion);
  if (cb.ITER >= cb.ITMAX) report::write(io, itmax);
  if (ps.NINFS >= kInfeasibleLimit) report::write(io, infeasible, {kInfeasibleLimit});
  if (ps.NRELC >= cb.ITRM) report::write(io, rel, {cb.ITRM});
  if (ps.NABSC >= cb.ITRM) report::write(io, abs_, {cb.ITRM});
  report::write(io, iters, {cb.ITER});
  report::write(io, fev, {ps.NFEVAL});
  if (cb.NCON > 0) report::write(io, cev, {ps.NFEVAL});
  if (cb.NFDG != 0) report::write(io, gev, {ps.NGEVAL});
  if (cb.NCON > 0 && cb.NFDG == 1) report::write(io, cgev, {ps.NGEVAL});
}

void report_uncsrch_header(int iout) {
  static const Layout l("/////5X,'* * * UNCONSTRAINED ONE-DIMENSIONAL SEARCH INFORMATION * * *'");
  report::write(iout, l);
}

void report_uncsrch_move(int iout, double ALPHA, int NDV, RealVec X) {
  static const Layout l("/5X,'ALPHA =',E14.5/5X,'X-VECTOR'");
  report::write(iout, l, {ALPHA});
  vector_rows<6>(iout, rows_of_six_plain(), X, 1, NDV, false);
}

void report_uncsrch_obj(int iout, double OBJ) {
  static const Layout l("/5X,'OBJ =',E14.5");
  report::write(iout, l, {OBJ});
}

void report_consrch_header(int iout) {
  static const Layout l("/////'* * * CONSTRAINED ONE-DIMENSIONAL SEARCH INFORMATION * * *'");
  report::write(iout, l);
}

void report_consrch_values(int iout, double OBJ, int NCON, RealVec G) {
  static const Layout obj("/5X,'OBJ =',E13.5");
  static const Layout head("/5X,'CONSTRAINT VALUES'");
  report::write(iout, obj, {OBJ});
  if (NCON == 0) return;
  report::write(iout, head);
  vector_rows<8>(iout, rows_of_eight(), G, 1, NCON, false);
}

void report_consrch_two_point(int iout) {
  static const Layout l("/5X,'TWO-POINT INTERPOLATION'");
  report::write(iout, l);
}

void report_consrch_three_point(int iout) {
  static const Layout l("/5X,'THREE-POINT INTERPOLATION'");
  report::write(iout, l);
}

void report_consrch_proposed(const ControlBlock& cb, const Arrays& ar, double alpha) {
  static const Layout l("//5X,'PROPOSED DESIGN'/5X,'ALPHA =',E12.5/5X,'X-VECTOR'");
  report::write(cb.IOUT, l, {alpha});
  report::write_rows<8>(cb.IOUT, rows_of_eight(), cb.NDV, false, [&](int i) -> Value {
    double x = ar.X(i);
    if (cb.NSCAL != 0) x = ar.SCAL(i) * x;
    return x;
  });
}

void report_consrch_end(int iout) {
  static const Layout l("/5X,'* * * END OF ONE-DIMENSIONAL SEARCH'");
  report::write(iout, l);
}

}  // namespace saopt::conmin
