#include "driver/init.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "datamgr/dispatcher.h"
#include "driver/arguments.h"
#include "driver/convtest.h"
#include "driver/entry_ops.h"
#include "driver/sizing.h"

namespace saopt::driver {

RunSizes run_sizes(int ndv, int ncon, int nsys, int maxdes) {
  const ConminDims d = conmin_work_sizes(ndv, ncon);
  RunSizes z{};
  z.ndv = ndv;
  z.ncon = ncon;
  z.nsys = nsys;
  z.maxdes = maxdes;
  z.nresp = ncon + nsys + 1;
  z.ncon1 = std::max(ncon, 1);
  z.ncoeff = full_terms(ndv);
  z.lenwk = d.lenwk;
  z.leniwk = d.leniwk;
  z.maxfail = ndv * ndv + 10;
  return z;
}

RunBlocks run_blocks(const datamgr::Tables& t, const BlockHandles& hd, Word* iwork,
                     const RunSizes& z) {
  const auto at = [&](int h) { return t.start(h); };
  RunBlocks b;
  b.dvar = RealMat::in_words(iwork, at(hd.dvar), z.ndv, z.maxdes);
  b.iwk = IntVec::in_words(iwork, at(hd.iwk), z.leniwk);
  b.conval = RealVec::in_words(iwork, at(hd.conval), z.ncon1 + 2 * z.ndv);
  b.wk = RealVec::in_words(iwork, at(hd.wk), z.lenwk);
  b.histry = RealMat::in_words(iwork, at(hd.histry), 2, z.maxdes);
  b.ifail = IntVec::in_words(iwork, at(hd.ifail), z.ncoeff);
  b.weight = RealVec::in_words(iwork, at(hd.weight), z.maxdes);
  b.value = RealMat::in_words(iwork, at(hd.value), z.maxdes, z.nresp);
  b.dvarla = RealVec::in_words(iwork, at(hd.dvarla), z.ndv);
  b.dvarua = RealVec::in_words(iwork, at(hd.dvarua), z.ndv);
  b.h = RealMat::in_words(iwork, at(hd.h), z.ncoeff, z.ncoeff);
  b.coeff = RealArr3::in_words(iwork, at(hd.coeff), z.ncoeff, z.nresp, 2);
  b.rspapp = RealMat::in_words(iwork, at(hd.rspapp), z.nresp, 2);
  b.iactiv = IntMat::in_words(iwork, at(hd.iactiv), 2, z.ndv);
  b.dvmove = RealMat::in_words(iwork, at(hd.dvmove), 2, z.ndv);
  b.iapprx = IntVec::in_words(iwork, at(hd.iapprx), z.nresp);
  b.dvscal = RealVec::in_words(iwork, at(hd.dvscal), z.ndv);
  b.fsphere = RealMat::in_words(iwork, at(hd.fsphere), z.ndv + 1, z.maxfail);
  return b;
}

namespace {

Problem problem_of(const RunSizes& z, int isense, double* x, double* xlow, double* xupp,
                   double* bound, int* ctype, double* target) {
  Problem p;
  p.x = RealVec(x, z.ndv);
  p.xlow = RealVec(xlow, z.ndv);
  p.xupp = RealVec(xupp, z.ndv);
  p.bound = RealVec(bound, z.ncon);
  p.ctype = IntVec(ctype, z.nresp);
  p.target = RealVec(target, z.nsys);
  p.ndv = z.ndv;
  p.ncon = z.ncon;
  p.nsys = z.nsys;
  p.nresp = z.nresp;
  p.ncoeff = z.ncoeff;
  p.isense = isense;
  return p;
}

// The saved objective and the driver's values of a fresh process.
void forget_earlier_runs(RunState& rs) {
  rs.convergence = ConvergenceState{};
  rs.driver = DriverState{};
}

// A run starts from the size query's parameters, no saved objective and the
// driver's values of a fresh process, whatever the instance ran before.
void begin_run(RunState& rs, int ndv, int ncon, int nsys) {
  ActiveRun& run = rs.run;
  run.ndv = ndv;
  run.ncon = ncon;
  run.nsys = nsys;
  run.initial = rs.params;
  run.params = rs.params;
  run.phase = RunPhase::Running;
  forget_earlier_runs(rs);
}

Settings settings_of(RunParameters& params, const RunSizes& z) {
  return Settings{params.initstep, params.maxdes,  params.maxviol, params.relconv,
                  params.absconv,  z.maxfail,      kReportUnit};
}

DriverContext context_of(RunState& rs) {
  return DriverContext{rs.driver, rs.convergence, rs.fit, rs.conmin, rs.apx, rs.id};
}

}  // namespace

void init_routine(RunState& rs, int* iwork, int lenwork, int isense, double* x, double* xlow,
                  double* xupp, double* bound, int* ctype, double* target, double* xrst,
                  double* rrst, int ndv, int ncon, int nsys, int* nrst) {
  // Nothing is written before the arguments are known to be usable.
  check_sizes(ndv, ncon, nsys, rs.params.maxdes);
  // Sizes other than the size query's must not overflow the block sizes
  // below: a byte count within 2^31 - 1 (else 940) bounds every one of them.
  bytes_to_allocate(ndv, ncon, nsys, rs.params.maxdes);
  check_initialisation(lenwork, x, xlow, xupp, bound, target, xrst, rrst, ndv, ncon, nsys, *nrst);
  const RunSizes z = run_sizes(ndv, ncon, nsys, rs.params.maxdes);
  begin_run(rs, ndv, ncon, nsys);
  // Only the start-up call reads the response vector; initialisation may allocate.
  std::vector<double> scratch(std::size_t(z.nresp), 0.0);

  const auto dm = [&](std::string_view op, std::string_view name, int ilen, int dlen,
                      int& handle, int iunit) {
    datamgr::datamr(rs.tables, rs.id, op, name, ilen, dlen, handle, iwork, lenwork, iunit);
  };
  int status = 0;
  dm("iniit", "dvar", 0, 0, status, datamgr::kResetUnit);

  // Insertion order fixes the handles 1..18 and, on a fresh array, the layout.
  BlockHandles& hd = rs.handles;
  const auto ints = [&](std::string_view name, int n, int& h) { dm("insert", name, n, 0, h, kReportUnit); };
  const auto reals = [&](std::string_view name, int n, int& h) { dm("insert", name, 0, n, h, kReportUnit); };
  reals("dvar", z.ndv * z.maxdes, hd.dvar);
  ints("iwk", z.leniwk, hd.iwk);
  reals("conval", -(z.ncon1 + 2 * z.ndv), hd.conval);  // zero-filled
  reals("wk", z.lenwk, hd.wk);
  reals("histry", 2 * z.maxdes, hd.histry);
  ints("ifail", z.ncoeff, hd.ifail);
  reals("weight", z.maxdes, hd.weight);
  reals("value", z.maxdes * z.nresp, hd.value);
  reals("dvarla", z.ndv, hd.dvarla);
  reals("dvarua", z.ndv, hd.dvarua);
  reals("h", z.ncoeff * z.ncoeff, hd.h);
  reals("coeff", z.ncoeff * z.nresp * 2, hd.coeff);
  reals("rspapp", z.nresp * 2, hd.rspapp);
  ints("iactiv", 2 * z.ndv, hd.iactiv);
  reals("dvmove", 2 * z.ndv, hd.dvmove);
  ints("iapprx", z.nresp, hd.iapprx);
  reals("dvscal", z.ndv, hd.dvscal);
  reals("fsphere", (z.ndv + 1) * z.maxfail, hd.fsphere);

  dm("check", "c", 0, 0, status, kReportUnit);

  // The fitting cycle's and the approximate problem's scratch, so that no
  // step allocates.
  rs.fit.size_for(z.ncoeff, z.maxdes, z.nresp);
  rs.apx.size_for(ndv);

  // The start-up differs from a step in these arguments: a zero response
  // vector outside the work array, the host's restart data and count, status
  // -1, no failure and no report.
  int start_status = kStatusStartUp;
  int no_failure = 0;
  StepIo io{RealVec(scratch.data(), z.nresp), start_status, no_failure, 0,
            RealMat(xrst, z.ndv, *nrst),        RealMat(rrst, z.nresp, *nrst), *nrst};
  Settings s = settings_of(rs.run.params, z);
  DriverContext ctx = context_of(rs);
  iterate(run_blocks(rs.tables, hd, iwork, z),
          problem_of(z, isense, x, xlow, xupp, bound, ctype, target), s, io, ctx);

  dm("check", "c", 0, 0, status, kReportUnit);
}

void do_optimization(RunState& rs, int* iwork, int isense, double* x, double* xlow, double* xupp,
                     double* bound, int* ctype, double* target, int ndv, int ncon, int nsys,
                     double* resp, int* istat, int* ifailed, int iprint) {
  check_step(rs.run, ndv, ncon, nsys, *istat);
  ActiveRun& run = rs.run;
  if (*istat == kStatusStartUp) {
    // The start-up again: the run's parameters and saved objective as
    // initialisation left them.
    run.params = run.initial;
    forget_earlier_runs(rs);
  }
  const RunSizes z = run_sizes(ndv, ncon, nsys, run.params.maxdes);
  // A step differs from the start-up in these arguments: the host's responses,
  // status, failure flag and report switch, and no restart data (never read).
  double no_restart_x = 0.0, no_restart_r = 0.0;
  int no_restarts = 0;
  StepIo io{RealVec(resp, z.nresp), *istat, *ifailed, iprint,
            RealMat(&no_restart_x, z.ndv, 0), RealMat(&no_restart_r, z.nresp, 0), no_restarts};
  Settings s = settings_of(run.params, z);
  DriverContext ctx = context_of(rs);
  iterate(run_blocks(rs.tables, rs.handles, iwork, z),
          problem_of(z, isense, x, xlow, xupp, bound, ctype, target), s, io, ctx);
  run.phase = *istat > kStatusRunning ? RunPhase::Ended : RunPhase::Running;
}

}  // namespace saopt::driver
