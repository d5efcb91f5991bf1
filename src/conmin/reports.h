// The optimizer's report blocks, each written to unit IOUT at the report
// levels its caller checks. Four messages are written at every level: the
// bound conflict, the linear-objective refusal, the unbounded objective and
// the capacity message.
//
// The banner's subtitle is " SAOPT VERSION 0.1.0," (21 characters).
//
// The termination-criterion lines of the final block name every test that
// holds, in this order:
//   ITER >= ITMAX            "ITER EQUALS ITMAX"
//   NINFS >= 10              " 10 CONSECUTIVE ITERATIONS FAILED TO PRODUCE A
//                            FEASIBLE DESIGN" (the run stops after ten
//                            consecutive infeasible iterations)
//   NRELC >= ITRM            "ABS(1-OBJ(I-1)/OBJ(I)) LESS THAN DELFUN FOR ..."
//   NABSC >= ITRM            "ABS(OBJ(I)-OBJ(I-1))   LESS THAN DABFUN FOR ..."
// each after 10 blanks.
#pragma once

#include "conmin/arrays.h"
#include "conmin/state.h"

namespace saopt::conmin {

// Consecutive infeasible iterations that end the run.
inline constexpr int kInfeasibleLimit = 10;

// Written at every report level.
void report_linobj_refusal(int iout, int LINOBJ, int NCON, int NSIDE);
void report_bound_conflict(int iout, int i);
void report_unbounded(int iout);
void report_capacity(int iout);

// Start of a run and the initial design.
void report_banner(int iout);
void report_lower_correction(int iout, int i, double x, double vlb);
void report_upper_correction(int iout, int i, double x, double vub);
void report_problem_heading(int iout, int NCON, int NSIDE);
void report_parameters(const ControlBlock& cb, const PrivateState& ps, const Arrays& ar);
void report_bounds(int iout, int NDV, RealVec VLB, RealVec VUB);
void report_scale_factors(int iout, int NDV, RealVec SCAL);
void report_linearity(int iout, int NCON, int NLIN, IntVec ISC);
// Fills GW1(1..NDV) with the caller's values of X and lists them.
void report_initial_design(const ControlBlock& cb, const Arrays& ar);
void report_single_blank(int iout);

// Within an iteration, in this order.
void report_iteration_heading(int iout, int ITER);
void report_thickness(int iout, double CT, double CTL, double PHI);
void report_new_scale_factors(int iout, int NDV, RealVec SCAL);
// na active constraints in MWORK(1..na), nv violated in MWORK(N3+1..N3+nv).
void report_active_violated(int iout, int na, int nv, IntVec MWORK, int N3);
void report_active_bounds(int iout, int m, IntVec MWORK);
void report_gradients(const ControlBlock& cb, const Arrays& ar);
void report_direction_warning(int iout);
void report_pushoff(int iout, int NDV, int NAC, RealMat A, double beta);
void report_direction(int iout, int NDV, RealVec S, double SLOPE, double ALPHA);
void report_step(int iout, double ALPHA);
// no_change: the change of the objective counted as 0. Fills GW1(1..NDV)
// with the caller's values of X.
void report_iteration_result(const ControlBlock& cb, const Arrays& ar, bool no_change);

// The final block, in three pieces written around the recounts of the active
// constraints (IC(1..NAC), violated ones in MWORK(1..NVIOL)) and of the active
// bounds (MWORK(1..NAC), listed by report_active_bounds).
void report_final_design(const ControlBlock& cb, const Arrays& ar);
void report_final_constraints(int iout, int NAC, IntVec IC, int NVIOL, IntVec MWORK);
void report_final_criteria(const ControlBlock& cb, const PrivateState& ps);

// The one-dimensional searches' own lines (report level 5).
void report_uncsrch_header(int iout);
void report_uncsrch_move(int iout, double ALPHA, int NDV, RealVec X);
void report_uncsrch_obj(int iout, double OBJ);
void report_consrch_header(int iout);
void report_consrch_values(int iout, double OBJ, int NCON, RealVec G);
void report_consrch_two_point(int iout);
void report_consrch_three_point(int iout);
void report_consrch_proposed(const ControlBlock& cb, const Arrays& ar, double alpha);
void report_consrch_end(int iout);

}  // namespace saopt::conmin
