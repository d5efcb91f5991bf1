// A small reverse-communication driver for the optimizer's tests: it owns the
// arrays, and answers every request from an analytic problem.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "conmin/conmin.h"
#include "test_problems.h"

namespace saopt::conmin::testing {

// An analytic problem: objective, constraints G(j) <= 0 and their gradients.
struct Problem {
  virtual ~Problem() = default;
  virtual int ndv() const = 0;
  virtual int ncon() const = 0;
  virtual double f(const std::vector<double>& x) const = 0;
  virtual void df(const std::vector<double>& x, std::vector<double>& grad) const = 0;
  virtual double g(int j, const std::vector<double>& x) const { (void)j, (void)x; return 0.0; }
  virtual void dg(int j, const std::vector<double>& x, std::vector<double>& grad) const {
    (void)j, (void)x;
    std::fill(grad.begin(), grad.end(), 0.0);
  }
};

// A problem of the shared table in the optimizer's form: G(j) = c_j - b_j for
// a response bounded above, b_j - c_j for one bounded below, with the table's
// derivatives (a problem the optimizer's tests drive by gradients must have
// them).
class TableProblem : public Problem {
 public:
  explicit TableProblem(const char* name) : p_(saopt_test_problem_named(name)) {}
  int ndv() const override { return p_->ndv; }
  int ncon() const override { return p_->ncon; }
  double f(const std::vector<double>& x) const override { return responses(x)[p_->ncon]; }
  void df(const std::vector<double>& x, std::vector<double>& d) const override {
    d = gradient_row(x, p_->ncon);
  }
  double g(int j, const std::vector<double>& x) const override {
    const double c = responses(x)[j - 1], b = p_->bound[j - 1];
    return p_->kind[j - 1] == SAOPT_TP_UPPER ? c - b : b - c;
  }
  void dg(int j, const std::vector<double>& x, std::vector<double>& d) const override {
    d = gradient_row(x, j - 1);
    if (p_->kind[j - 1] == SAOPT_TP_LOWER)
      for (double& v : d) v = -v;
  }

 private:
  std::vector<double> responses(const std::vector<double>& x) const {
    std::vector<double> r(p_->ncon + p_->nsys + 1);
    p_->analyse(x.data(), r.data());
    return r;
  }
  std::vector<double> gradient_row(const std::vector<double>& x, int row) const {
    std::vector<double> jac(std::size_t(p_->ncon + p_->nsys + 1) * p_->ndv);
    p_->gradient(x.data(), jac.data());
    return {jac.begin() + std::ptrdiff_t(row) * p_->ndv,
            jac.begin() + std::ptrdiff_t(row + 1) * p_->ndv};
  }
  const saopt_test_problem* p_;
};

// Storage of the optimizer's arrays for ndv variables, ncon constraints,
// with the engine's dimensions (N3 may be given smaller to test capacity).
class Harness {
 public:
  Harness(int ndv, int ncon, int n3 = 0) {
    const int ncon1 = std::max(ncon, 1);
    n1 = ndv + 2;
    n2 = ncon1 + 2 * ndv;
    n3_ = n3 > 0 ? n3 : n2 + 1;
    n4 = std::max(n3_, ndv);
    n5 = 2 * std::max(n4, n3_);
    x.assign(n1, 0.0);
    vlb.assign(n1, 0.0);
    vub.assign(n1, 0.0);
    g.assign(n2, 0.0);
    scal.assign(n1, 0.0);
    dobj.assign(n1, 0.0);
    a.assign(std::size_t(n1) * n3_, 0.0);
    s.assign(n1, 0.0);
    gw1.assign(n2, 0.0);
    gw2.assign(n2, 0.0);
    b.assign(std::size_t(n3_) * n3_, 0.0);
    cwork.assign(n4, 0.0);
    isc.assign(n2, 0);
    ic.assign(n3_, 0);
    mwork.assign(n5, 0);
    bind();
    st.cb.NDV = ndv;
    st.cb.NCON = ncon;
    st.cb.IOUT = 6;
  }

  // Views of the vectors; vectors that were given new contents of another
  // length need them built again.
  void bind() {
    ar.X = RealVec(x.data(), n1);
    ar.VLB = RealVec(vlb.data(), n1);
    ar.VUB = RealVec(vub.data(), n1);
    ar.G = RealVec(g.data(), n2);
    ar.SCAL = RealVec(scal.data(), n1);
    ar.DOBJ = RealVec(dobj.data(), n1);
    ar.A = RealMat(a.data(), n1, n3_);
    ar.S = RealVec(s.data(), n1);
    ar.GW1 = RealVec(gw1.data(), n2);
    ar.GW2 = RealVec(gw2.data(), n2);
    ar.B = RealMat(b.data(), n3_, n3_);
    ar.CWORK = RealVec(cwork.data(), n4);
    ar.ISC = IntVec(isc.data(), n2);
    ar.IC = IntVec(ic.data(), n3_);
    ar.MWORK = IntVec(mwork.data(), n5);
    ar.N1 = n1;
    ar.N2 = n2;
    ar.N3 = n3_;
    ar.N4 = n4;
    ar.N5 = n5;
  }

  // The caller's design X(1..NDV).
  std::vector<double> design() const { return {x.begin(), x.begin() + st.cb.NDV}; }

  void evaluate(const Problem& p) {
    const std::vector<double> xv = design();
    st.cb.OBJ = p.f(xv);
    for (int j = 1; j <= st.cb.NCON; ++j) g[j - 1] = p.g(j, xv);
    ++value_requests;
  }

  // Objective gradient and, with NFDG = 1, the listed constraints' gradients.
  void gradients(const Problem& p) {
    const int n = st.cb.NDV;
    const std::vector<double> xv = design();
    std::vector<double> grad(n);
    p.df(xv, grad);
    for (int i = 0; i < n; ++i) dobj[i] = grad[i];
    if (st.cb.NFDG == 1) {
      int nac = 0;
      for (int j = 1; j <= st.cb.NCON; ++j) {
        const double gj = g[j - 1];
        if (gj < st.cb.CT) continue;
        if (isc[j - 1] > 0 && gj < st.cb.CTL) continue;
        ++nac;
        if (nac > n3_) break;
        ic[nac - 1] = j;
        p.dg(j, xv, grad);
        for (int i = 0; i < n; ++i) a[std::size_t(nac - 1) * n1 + i] = grad[i];
      }
      st.cb.NAC = nac;
    }
    ++gradient_requests;
  }

  // One call of the optimizer and the answer to its request. Returns false
  // when the run has ended.
  bool step(const Problem& p) {
    bind();
    conmin(st, ar);
    ++calls;
    if (st.cb.IENTRY == kEntryStart) return false;
    entries.insert(st.cb.IENTRY);
    if (st.cb.IREQ == kRequestValues)
      evaluate(p);
    else
      gradients(p);
    return true;
  }

  // A whole run; bounded so that a looping optimizer fails the test.
  void run(const Problem& p, int max_calls = 20000) {
    while (calls < max_calls && step(p)) {
    }
  }

  int n1, n2, n3_, n4, n5;
  std::vector<double> x, vlb, vub, g, scal, dobj, a, s, gw1, gw2, b, cwork;
  std::vector<std::int32_t> isc, ic, mwork;
  State st;
  Arrays ar;
  int value_requests = 0;
  int gradient_requests = 0;
  int calls = 0;
  std::set<int> entries;  // IENTRY values returned while the run was in progress
};

}  // namespace saopt::conmin::testing
