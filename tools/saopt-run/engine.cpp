#include "engine.h"

#include <stdexcept>

#include "saopt.h"

namespace saoptrun {

std::vector<double> to_engine_order(const Problem& p, std::span<const double> values) {
  if (values.size() != p.responses.size()) throw std::logic_error("one value per response expected");
  std::vector<double> r(static_cast<std::size_t>(p.nresp()), 0.0);
  for (std::size_t i = 0; i < p.responses.size(); ++i) r[static_cast<std::size_t>(p.engine_index(i))] = values[i];
  return r;
}

Engine::Engine(const Problem& p, Instance which, const RestartData& restart)
    : which_(which), ndv_(p.ndv()), ncon_(p.ncon()), nsys_(p.nsys()), isense_(p.maximize ? 1 : 0) {
  for (const auto& v : p.variables) {
    x_.push_back(v.initial);
    xlow_.push_back(v.lower);
    xupp_.push_back(v.upper);
  }
  bound_.assign(static_cast<std::size_t>(std::max(ncon_, 1)), 0.0);
  target_.assign(static_cast<std::size_t>(std::max(nsys_, 1)), 0.0);
  ctype_.assign(static_cast<std::size_t>(p.nresp()), 0);
  for (std::size_t i = 0; i < p.responses.size(); ++i) {
    const Response& r = p.responses[i];
    const auto k = static_cast<std::size_t>(p.engine_index(i));
    if (r.kind == ResponseKind::Upper || r.kind == ResponseKind::Lower) {
      bound_[k] = r.value;
      ctype_[k] = r.kind == ResponseKind::Upper ? 1 : -1;
    } else if (r.kind == ResponseKind::Target) {
      target_[k - static_cast<std::size_t>(ncon_)] = r.value;
    }
  }
  resp_.assign(static_cast<std::size_t>(p.nresp()), 0.0);

  double maxviol = p.maxviol, relconv = p.relconv, absconv = p.absconv, initstep = p.initstep;
  int maxdes = p.maxdes, nbytes = 0;
  if (which_ == Instance::Primary) {
    SV_ask_num_bytes_to_alloc(&maxviol, &relconv, &absconv, &initstep, &maxdes, &ndv_, &ncon_, &nsys_, &nbytes);
  } else {
    SV_ask_num_bytes_to_alloc_sub(&maxviol, &relconv, &absconv, &initstep, &maxdes, &ndv_, &ncon_, &nsys_, &nbytes);
  }
  int lenwork = (nbytes + 3) / 4;
  work_.assign(static_cast<std::size_t>(lenwork), 0);

  int nrst = restart.count();
  std::vector<double> xrst(static_cast<std::size_t>(std::max(nrst, 1) * ndv_), 0.0);
  std::vector<double> rrst(static_cast<std::size_t>(std::max(nrst, 1) * p.nresp()), 0.0);
  for (int j = 0; j < nrst; ++j) {
    for (int i = 0; i < ndv_; ++i) xrst[static_cast<std::size_t>(j * ndv_ + i)] = restart.x[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
    for (int i = 0; i < p.nresp(); ++i) {
      rrst[static_cast<std::size_t>(j * p.nresp() + i)] = restart.resp[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
    }
  }
  std::vector<double> x0 = x_;
  if (which_ == Instance::Primary) {
    SV_init_routine(work_.data(), &lenwork, &isense_, x0.data(), xlow_.data(), xupp_.data(), bound_.data(),
                    ctype_.data(), target_.data(), xrst.data(), rrst.data(), &ndv_, &ncon_, &nsys_, &nrst);
  } else {
    SV_init_routine_sub(work_.data(), &lenwork, &isense_, x0.data(), xlow_.data(), xupp_.data(), bound_.data(),
                        ctype_.data(), target_.data(), xrst.data(), rrst.data(), &ndv_, &ncon_, &nsys_, &nrst);
  }
  // After a restart the first design handed over is the last restart design.
  if (restart.count() > 0) x_ = restart.x.back();
}

int Engine::step(std::span<const double> resp, bool failed, bool report) {
  if (istat_ != 0) throw std::logic_error("the run has ended");
  int unused = 0, ifailed = failed ? 1 : 0, iprint = report ? 1 : 0;
  if (!failed) resp_.assign(resp.begin(), resp.end());
  if (which_ == Instance::Primary) {
    SV_do_optimization(work_.data(), &unused, &isense_, x_.data(), xlow_.data(), xupp_.data(), bound_.data(),
                       ctype_.data(), target_.data(), &ndv_, &ncon_, &nsys_, resp_.data(), &istat_, &ifailed,
                       &iprint);
  } else {
    SV_do_optimization_sub(work_.data(), &unused, &isense_, x_.data(), xlow_.data(), xupp_.data(),
                           bound_.data(), ctype_.data(), target_.data(), &ndv_, &ncon_, &nsys_, resp_.data(),
                           &istat_, &ifailed, &iprint);
  }
  return istat_;
}

}  // namespace saoptrun
