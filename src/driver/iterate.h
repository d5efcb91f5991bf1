// The iteration driver: the engine's state machine, entered once by run
// initialisation (start-up) and once per analysed design by the step.
//
// Entry, chosen by the status and the failure flag on entry:
//
//   status  ifailed   call                          on return
//   -1      any       start-up: design 1 := x,      status, x unchanged
//                     restart designs loaded
//   0       nonzero   step after a failed analysis  x := recovery design, ifailed := 0,
//                                                   status as passed
//   0       0         ordinary step                 status 0: analyse x; 1 to 4: run ended
//
// A failed analysis that is the maxfail-th in a row ends the run instead, with
// status 5, x unchanged and ifailed := 0.
#pragma once

#include "approx/workspace.h"
#include "base/instance_id.h"
#include "base/views.h"
#include "conmin/apxopt.h"
#include "conmin/state.h"
#include "driver/convergence_state.h"
#include "driver/driver_state.h"

namespace saopt::driver {

inline constexpr int kStatusStartUp = -1;
inline constexpr int kReportUnit = 6;

// Typed views of the run's 18 data blocks in the work array.
struct RunBlocks {
  RealMat dvar;     // ndv x maxdes: column j is design j
  IntVec iwk;       // leniwk
  RealVec conval;   // ncon1 + 2 ndv
  RealVec wk;       // lenwk
  RealMat histry;   // 2 x maxdes: (objective, largest normalised constraint)
  IntVec ifail;     // ncoeff
  RealVec weight;   // maxdes
  RealMat value;    // maxdes x nresp: row i holds the responses of design i
  RealVec dvarla;   // ndv
  RealVec dvarua;   // ndv
  RealMat h;        // ncoeff x ncoeff
  RealArr3 coeff;   // ncoeff x nresp x 2: (., j, k) surface of kind k of response j
  RealMat rspapp;   // nresp x 2
  IntMat iactiv;    // 2 x ndv
  RealMat dvmove;   // 2 x ndv: (move fraction, smallest move)
  IntVec iapprx;    // nresp: 1 surface in the variables, 2 in their reciprocals
  RealVec dvscal;   // ndv
  RealMat fsphere;  // (ndv + 1) x maxfail
};

// The design problem as the host describes it.
struct Problem {
  RealVec x;       // ndv: the design (read at start-up, written by a step)
  RealVec xlow;    // ndv
  RealVec xupp;    // ndv
  RealVec bound;   // ncon
  IntVec ctype;    // nresp: -1 lower bound, 1 upper bound, otherwise none
  RealVec target;  // nsys
  int ndv = 0;
  int ncon = 0;
  int nsys = 0;
  int nresp = 0;
  int ncoeff = 0;
  int isense = 0;  // 1 maximises, anything else minimises
};

// The run's settings: the stored run parameters and the failure-sphere capacity.
struct Settings {
  double initstep;
  int maxdes;
  double maxviol;
  double relconv;
  double& absconv;  // converted in place to an absolute tolerance after design 1
  int maxfail;      // failure-sphere capacity, ndv^2 + 10; also the failed analyses in a row that end the run
  int iunit;
};

// The call's status and data in and out.
struct StepIo {
  RealVec resp;   // nresp responses of the design analysed last
  int& status;    // in: -1 start-up, 0 step; out: 0 go on, 1 to 5 run ended
  int& ifailed;   // nonzero: the analysis of the design proposed last failed
  int iprint;     // nonzero: design summaries and final report
  RealMat xrst;   // ndv x nrst: restart designs
  RealMat rrst;   // nresp x nrst: their responses
  int& nrst;      // restart count; a restart clears it
};

// What the driver and its callees keep in the instance between calls.
struct DriverContext {
  DriverState& driver;
  ConvergenceState& convergence;
  approx::FitWorkspace& fit;
  conmin::State& optimizer;
  conmin::ApxoptState& apx;
  InstanceId id;
};

void iterate(const RunBlocks& b, const Problem& p, const Settings& s, StepIo& io,
             DriverContext& ctx);

}  // namespace saopt::driver
