#include "solver/engine_run.h"

#include <algorithm>

#include "saopt.h"

namespace saopt::solver {
namespace {

using AskFn = int(SAOPT_CALL*)(double*, double*, double*, double*, int*, int*, int*, int*, int*);
using InitFn = int(SAOPT_CALL*)(int*, int*, int*, double*, double*, double*, double*, int*,
                                double*, double*, double*, int*, int*, int*, int*);
using StepFn = int(SAOPT_CALL*)(int*, int*, int*, double*, double*, double*, double*, int*,
                                double*, int*, int*, int*, double*, int*, int*, int*);

struct EntryPoints {
  AskFn ask;
  InitFn init;
  StepFn step;
};

const EntryPoints kInstances[2] = {
    {SV_ask_num_bytes_to_alloc, SV_init_routine, SV_do_optimization},
    {SV_ask_num_bytes_to_alloc_sub, SV_init_routine_sub, SV_do_optimization_sub}};

// A tightened constraint value beyond this is handed over as this.
constexpr double kHugeValue = 1e300;

// Engine arrays are never empty, so that no pointer handed over is null.
std::vector<double> padded(std::vector<double> v) {
  if (v.empty()) v.push_back(0.0);
  return v;
}

}  // namespace

int engine_ncon(const Problem& p) {
  return static_cast<int>(std::count_if(p.cons.begin(), p.cons.end(),
                                        [](const Constraint& c) { return c.kind == kLower || c.kind == kUpper; }));
}

int engine_nresp(const Problem& p) { return engine_ncon(p) + p.nsys + 1; }

void to_engine_responses(const Problem& p, const double* resp, double* out, double tighten,
                         const Lagrangian* lagrangian) {
  int k = 0;
  for (int i = 0; i < p.ncon; ++i) {
    const Constraint& c = p.cons[i];
    if (c.kind == kFree || c.kind == kEqual) continue;
    if (tighten == 1.0) {
      out[k++] = engine_value(c, resp[i]);
    } else {
      // (r - b)/scale is finite for a usable analysis; the factor may take
      // it beyond the largest double, where the engine gets a huge value.
      const double g = tighten * ((resp[i] - c.bound) / c.scale);
      out[k++] = 1.0 + std::clamp(g, -kHugeValue, kHugeValue);
    }
  }
  const int nobj = p.nsys > 0 ? p.nsys : 1;
  for (int m = 0; m < nobj; ++m) out[k++] = resp[p.ncon + m];
  if (lagrangian != nullptr && !lagrangian->lambda.empty()) out[k - 1] = merit(p, *lagrangian, resp);
  if (p.nsys > 0) out[k] = 0.0;  // the entry after the identification responses is not read
}

EngineRun::EngineRun(int instance, const Problem& p, const VariableMap& map, const RunSettings& s,
                     const std::vector<double>& x, RestartSet restart)
    : instance_(instance), ndv_(map.size()), ncon_(engine_ncon(p)), nsys_(p.nsys),
      isense_(p.maximize ? 1 : 0), x_(x), xlow_(map.low()), xupp_(map.upp()) {
  for (const Constraint& c : p.cons) {
    if (c.kind == kFree || c.kind == kEqual) continue;
    bound_.push_back(c.shifted || s.tighten != 1.0 ? 1.0 : c.bound);
    ctype_.push_back(c.kind);
  }
  ctype_.resize(engine_nresp(p), 0);
  bound_ = padded(bound_);
  target_ = padded(p.target);
  resp_.assign(engine_nresp(p), 0.0);

  const EntryPoints& e = kInstances[instance_];
  RunSettings r = s;
  int nbytes = 0;
  e.ask(&r.maxviol, &r.relconv, &r.absconv, &r.initstep, &r.maxdes, &ndv_, &ncon_, &nsys_, &nbytes);
  int lenwork = (nbytes + 3) / 4;
  work_.assign(lenwork, 0);
  std::vector<double> xrst = padded(restart.x), rrst = padded(restart.resp);
  int nrst = restart.count;
  e.init(work_.data(), &lenwork, &isense_, x_.data(), xlow_.data(), xupp_.data(), bound_.data(),
         ctype_.data(), target_.data(), xrst.data(), rrst.data(), &ndv_, &ncon_, &nsys_, &nrst);
  if (restart.count > 0)  // the first design to analyse is the last restart design
    std::copy_n(restart.x.begin() + std::size_t(restart.count - 1) * ndv_, ndv_, x_.begin());
}

int EngineRun::step(bool failed, bool iprint) {
  int unused = 0, istat = 0, ifailed = failed ? 1 : 0, print = iprint ? 1 : 0;
  kInstances[instance_].step(work_.data(), &unused, &isense_, x_.data(), xlow_.data(),
                             xupp_.data(), bound_.data(), ctype_.data(), target_.data(), &ndv_,
                             &ncon_, &nsys_, resp_.data(), &istat, &ifailed, &print);
  return istat;
}

}  // namespace saopt::solver
