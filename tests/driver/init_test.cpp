#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "datamgr/tables.h"
#include "driver/entry_ops.h"
#include "driver/init.h"
#include "driver/run_state.h"
#include "report/fatal.h"

namespace saopt::driver {
namespace {

using datamgr::kGuardWord;

constexpr Word kHostFill = 0x3C3C3C3C;

// A host problem with its work array, sized by the size query.
struct Host {
  Host(int ndv_, int ncon_, int nsys_, int maxdes_) : ndv(ndv_), ncon(ncon_), nsys(nsys_), maxdes(maxdes_) {
    const int nresp = ncon + nsys + 1;
    for (int i = 0; i < ndv; ++i) {
      x.push_back(1.0 + i);
      xlow.push_back(-10.0);
      xupp.push_back(10.0);
    }
    bound.assign(std::size_t(ncon), 1.0);
    ctype.assign(std::size_t(nresp), 1);
    target.assign(std::size_t(nsys), 2.0);
  }
  // Size query, then a work array of nbytes / 4 words (or `words`).
  void query(int words = 0) {
    int nbytes = 0;
    size_query(*rs, 0.01, 0.001, 0.001, 0.0, maxdes, ndv, ncon, nsys, &nbytes);
    lenwork = words > 0 ? words : nbytes / 4;
    iwork.assign(std::size_t(lenwork), kHostFill);
  }
  void init() {
    init_routine(*rs, iwork.data(), lenwork, 0, x.data(), xlow.data(), xupp.data(), bound.data(),
                 ctype.data(), target.data(), &xrst, &rrst, ndv, ncon, nsys, &nrst);
  }
  int start(int h) const { return rs->tables.start(h); }
  int size(int h) const { return std::abs(rs->tables.length(h)); }
  Word word(int i) const { return iwork[std::size_t(i - 1)]; }
  bool guards_at(int first) const {
    for (int i = first; i < first + 10; ++i) {
      if (word(i) != kGuardWord) return false;
    }
    return true;
  }
  RunBlocks blocks() {
    return run_blocks(rs->tables, rs->handles, iwork.data(), run_sizes(ndv, ncon, nsys, maxdes));
  }

  int ndv, ncon, nsys, maxdes;
  std::vector<double> x, xlow, xupp, bound, target;
  std::vector<int> ctype;
  double xrst = 0.0, rrst = 0.0;
  int nrst = 0;
  int lenwork = 0;
  std::vector<Word> iwork;
  std::unique_ptr<RunState> rs = std::make_unique<RunState>(InstanceId::Primary);
};

std::array<int, 18> in_table_order(const BlockHandles& h) {
  return {h.dvar,  h.iwk,   h.conval, h.wk,     h.histry, h.ifail,  h.weight, h.value,  h.dvarla,
          h.dvarua, h.h,    h.coeff,  h.rspapp, h.iactiv, h.dvmove, h.iapprx, h.dvscal, h.fsphere};
}

TEST(RunInitialisation, FreshArrayHoldsTheBlocksInOrderWithGuardWords) {
  struct Case {
    int ndv, ncon, maxdes;
    std::array<int, 18> starts;
    int end;  // first word after the last block
  };
  const Case cases[] = {
      {2, 1, 10, {1, 51, 85, 105, 283, 333, 349, 379, 429, 443, 457, 539, 597, 615, 629, 647, 659, 673}, 767},
      {1, 0, 5, {1, 21, 47, 63, 159, 189, 203, 223, 243, 255, 267, 295, 317, 331, 343, 357, 369, 381}, 435},
  };
  const std::array<bool, 18> integer_block = {false, true,  false, false, false, true,
                                              false, false, false, false, false, false,
                                              false, true,  false, true,  false, false};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ndv);
    Host host(c.ndv, c.ncon, 0, c.maxdes);
    host.query();
    host.init();
    const auto handles = in_table_order(host.rs->handles);
    EXPECT_EQ(host.rs->tables.count, 18);
    for (int k = 0; k < 18; ++k) {
      SCOPED_TRACE(k + 1);
      EXPECT_EQ(handles[std::size_t(k)], k + 1);
      EXPECT_EQ(host.start(k + 1), c.starts[std::size_t(k)]);
      EXPECT_EQ(host.rs->tables.length(k + 1) > 0, integer_block[std::size_t(k)]);
      const int next = k < 17 ? c.starts[std::size_t(k + 1)] : c.end;
      EXPECT_EQ(host.start(k + 1) + host.size(k + 1), next);
      EXPECT_TRUE(host.guards_at(next - 10));
    }
    EXPECT_TRUE(host.guards_at(host.lenwork - 9));
  }
}

TEST(RunInitialisation, BlockViewsFollowTheStoredHandles) {
  Host host(3, 2, 1, 12);
  host.query();
  host.init();
  const RunBlocks b = host.blocks();
  const std::array<std::byte*, 18> data = {
      b.dvar.data(),   b.iwk.data(),    b.conval.data(), b.wk.data(),     b.histry.data(),
      b.ifail.data(),  b.weight.data(), b.value.data(),  b.dvarla.data(), b.dvarua.data(),
      b.h.data(),      b.coeff.col(1, 1).data(), b.rspapp.data(), b.iactiv.data(),
      b.dvmove.data(), b.iapprx.data(), b.dvscal.data(), b.fsphere.data()};
  const auto at = [&](int h) {
    return reinterpret_cast<std::byte*>(host.iwork.data() + (host.start(h) - 1));
  };
  for (int h = 1; h <= 18; ++h) EXPECT_EQ(data[std::size_t(h - 1)], at(h)) << h;
  // The surfaces of the second kind follow ncoeff x nresp = 10 x 4 reals in.
  EXPECT_EQ(b.coeff.col(1, 2).data(), at(12) + 10 * 4 * sizeof(double));
  EXPECT_EQ(b.value.rows(), 12);
  EXPECT_EQ(b.value.cols(), 4);
  EXPECT_EQ(b.fsphere.rows(), 4);
  EXPECT_EQ(b.fsphere.cols(), 19);
  EXPECT_EQ(b.dvar.cols(), 12);
}

TEST(RunInitialisation, StartUpTakesDesignOneAndSetsScalesAndMoves) {
  Host host(4, 1, 0, 8);
  host.x = {0.5, -3.0, 0.0, 2.0};
  host.xlow = {-1.0, -5.0, 0.0, 1.0};
  host.xupp = {1.0, 5.0, 2.0, 10.0};
  host.query();
  host.rs->driver.ndes = 9;
  host.rs->driver.nfail = 5;
  host.rs->driver.irestart = 2;
  host.init();
  const RunBlocks b = host.blocks();
  struct Var {
    double scale, smallest_move;
  };
  const Var vars[] = {{0.5, 0.1}, {3.0, 0.1 * 3.0}, {1.0, 0.1}, {2.0, 0.0}};
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b.dvar.get(i, 1), host.x[std::size_t(i - 1)]);
    EXPECT_EQ(b.dvscal.get(i), vars[i - 1].scale);
    EXPECT_EQ(b.dvmove.get(1, i), 0.2);
    EXPECT_EQ(b.dvmove.get(2, i), vars[i - 1].smallest_move);
    EXPECT_EQ(b.iactiv.get(1, i), 0);
    EXPECT_EQ(b.iactiv.get(2, i), 0);
  }
  for (int j = 1; j <= 2; ++j) EXPECT_EQ(b.iapprx.get(j), 1);
  EXPECT_EQ(host.rs->driver.ndes, 1);
  EXPECT_EQ(host.rs->driver.nfail, 0);
  EXPECT_EQ(host.rs->driver.irestart, 0);
}

TEST(RunInitialisation, LeavesHostDataAndOtherBlocksAsGiven) {
  Host host(3, 0, 0, 7);
  host.query();
  const std::vector<double> x0 = host.x;
  host.init();
  EXPECT_EQ(host.x, x0);
  const RunBlocks b = host.blocks();
  for (int i = 1; i <= b.conval.size(); ++i) EXPECT_EQ(b.conval.get(i), 0.0) << i;
  EXPECT_EQ(b.conval.size(), 1 + 2 * 3);

  // Words the start-up writes: design 1, iactiv, iapprx, dvscal, dvmove; all
  // data words of the other blocks keep the host's contents.
  std::vector<bool> written(host.iwork.size(), false);
  const auto mark = [&](int first, int n) {
    for (int i = first; i < first + n; ++i) written[std::size_t(i - 1)] = true;
  };
  const BlockHandles& hd = host.rs->handles;
  mark(host.start(hd.dvar), 2 * 3);
  mark(host.start(hd.iactiv), 2 * 3);
  mark(host.start(hd.iapprx), 1);
  mark(host.start(hd.dvscal), 2 * 3);
  mark(host.start(hd.dvmove), 2 * 2 * 3);
  mark(host.start(hd.conval), 2 * 7);
  for (int h = 1; h <= 18; ++h) {
    const int first = host.start(h), last = first + host.size(h) - 11;
    for (int i = first; i <= last; ++i) {
      if (written[std::size_t(i - 1)]) continue;
      // The rounding word of an odd-length integer block holds the guard value.
      if (i == last && host.word(i) == kGuardWord && (h == hd.ifail || h == hd.iapprx)) continue;
      EXPECT_EQ(host.word(i), kHostFill) << "block " << h << " word " << i;
    }
  }
  // Free words between the last block and the final guard words too.
  for (int i = host.start(18) + host.size(18); i <= host.lenwork - 10; ++i) {
    EXPECT_EQ(host.word(i), kHostFill) << i;
  }
}

TEST(RunInitialisation, SecondInitialisationLaysTheArrayOutAgain) {
  Host host(2, 1, 0, 10);
  host.query();
  host.init();
  host.maxdes = 6;
  host.query(int(host.iwork.size()));
  host.x = {4.0, 5.0};
  host.init();
  EXPECT_EQ(host.rs->tables.count, 18);
  EXPECT_EQ(host.rs->handles.dvar, 1);
  EXPECT_EQ(host.rs->handles.fsphere, 18);
  EXPECT_EQ(host.rs->tables.length(1), -(2 * 6 * 2 + 10));
  EXPECT_EQ(host.start(2), 35);
  EXPECT_EQ(host.blocks().dvar.get(2, 1), 5.0);
}

TEST(RunInitialisation, DesignLimitsUpToNdvPlusTwoStayInsideTheBlocks) {
  for (int maxdes = 1; maxdes <= 5; ++maxdes) {
    SCOPED_TRACE(maxdes);
    Host host(3, 2, 0, maxdes);
    host.query();
    host.init();  // both checks of the guard words pass
    EXPECT_EQ(host.rs->tables.length(1), -(2 * 3 * maxdes + 10));
    EXPECT_EQ(host.blocks().dvar.get(3, 1), 3.0);
    for (int h = 1; h <= 18; ++h) EXPECT_TRUE(host.guards_at(host.start(h) + host.size(h) - 10)) << h;
  }
}

TEST(OptimizationStep, StatusMinusOneRepeatsTheStartUpOnTheStoredBlocks) {
  Host host(2, 1, 0, 10);
  host.query();
  host.init();
  host.rs->driver.ndes = 4;
  host.x = {-6.0, 0.0};
  double resp[2] = {0.0, 0.0};
  int istat = -1, ifailed = 0;
  do_optimization(*host.rs, host.iwork.data(), 0, host.x.data(), host.xlow.data(),
                  host.xupp.data(), host.bound.data(), host.ctype.data(), host.target.data(), 2,
                  1, 0, resp, &istat, &ifailed, 0);
  const RunBlocks b = host.blocks();
  EXPECT_EQ(b.dvar.get(1, 1), -6.0);
  EXPECT_EQ(b.dvar.get(2, 1), 0.0);
  EXPECT_EQ(b.dvscal.get(1), 6.0);
  EXPECT_EQ(b.dvscal.get(2), 1.0);
  EXPECT_EQ(b.dvmove.get(2, 1), 0.1 * 6.0);
  EXPECT_EQ(host.rs->driver.ndes, 1);
  EXPECT_EQ(istat, -1);
  EXPECT_EQ(host.x, (std::vector<double>{-6.0, 0.0}));
}

SAOPT_CHILD_CASE(init_without_size_query) {
  Host host(2, 1, 0, 10);
  host.lenwork = 1000;
  host.iwork.assign(1000, kHostFill);
  host.init();
}
SAOPT_CHILD_CASE(init_zero_design_limit) {
  Host host(2, 1, 0, 0);
  host.query();
  host.init();
}
SAOPT_CHILD_CASE(init_array_shorter_than_a_block) {
  Host host(2, 1, 0, 10);
  host.query(55);
  host.init();
}
SAOPT_CHILD_CASE(init_array_too_short) {
  Host host(2, 1, 0, 10);
  host.query(700);
  host.init();
}

TEST(RunInitialisation, LayoutErrorsEndTheProcess) {
  const std::string banner =
      " \n" + std::string(14, ' ') + "***** OPTIMIZATION STOPPED DUE TO FATAL ERROR *****\n \n";
  const std::string zero_length =
      " \n ERROR #8004: Data block dvar            \n has zero length.\n" + banner;
  struct Case {
    const char* child;
    std::string out;
  };
  const Case cases[] = {
      {"init_without_size_query", zero_length},
      {"init_zero_design_limit", zero_length},
      {"init_array_shorter_than_a_block",
       " \n ERROR #8007: Data block dvar            \n is larger than lenvec.\n" + banner},
      {"init_array_too_short", " \n ERROR #8003: Out of storage space.\n lenvec =      700\n"
                               " Reduce the number of constraints,\n" +
                                   std::string(report::support_line()) + "\n" + banner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.child);
    const auto r = saopt::testing::run_child(c.child);
    EXPECT_EQ(r.exit_status, report::kFatalExitStatus);
    EXPECT_EQ(r.out, c.out);
  }
}

}  // namespace
}  // namespace saopt::driver
