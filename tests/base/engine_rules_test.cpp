// The engine's rules that the solver shares with it: the byte count against
// the size query of the library itself and against the formula written out
// term by term, over a grid of sizes; the limits at their edges.
#include "base/engine_rules.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "child.h"
#include "saopt.h"

namespace saopt::base {
namespace {

// A non-negative integer that is exact up to INT64_MAX and remembers when a
// result went beyond it (no 128-bit type on every target, the 32-bit one
// included).
struct Wide {
  std::int64_t v = 0;
  bool beyond = false;
  Wide(std::int64_t value = 0) : v(value) {}  // NOLINT: stands for the integer it holds
  static Wide over() {
    Wide w;
    w.beyond = true;
    return w;
  }
  friend Wide operator+(Wide a, Wide b) {
    std::int64_t r;
    if (a.beyond || b.beyond || __builtin_add_overflow(a.v, b.v, &r)) return over();
    return r;
  }
  friend Wide operator*(Wide a, Wide b) {
    std::int64_t r;
    if (a.beyond || b.beyond || __builtin_mul_overflow(a.v, b.v, &r)) return over();
    return r;
  }
  friend Wide operator/(Wide a, std::int64_t d) { return a.beyond ? over() : Wide(a.v / d); }
  friend bool operator>(Wide a, Wide b) { return a.beyond ? !b.beyond : !b.beyond && a.v > b.v; }
  friend bool operator<(Wide a, Wide b) { return b > a; }
  friend bool operator<=(Wide a, Wide b) { return !(a > b); }
};

// The byte count as the sizing rules state it, exact wherever it fits in 64
// bits.
Wide oracle_bytes(Wide ndv, Wide ncon, Wide nsys, Wide maxdes) {
  const Wide ncon1 = ncon > 1 ? ncon : 1;
  const Wide nresp = ncon + nsys + 1;
  const Wide ncoeff = ndv + ndv * (ndv + 1) / 2 + 1;
  const Wide n1 = ndv + 2, n2 = ncon1 + 2 * ndv, n3 = n2 + 1, n4 = n3 > ndv ? n3 : ndv;
  const Wide n5 = 2 * n4;
  const Wide lenwk = n1 + 2 * ndv + n1 * n3 + 2 * n2 + n3 * n3 + n4;
  const Wide leniwk = 2 * (n2.v % 2 != 0 ? n2 + 1 : n2) + (n5.v % 2 != 0 ? n5 + 1 : n5);
  const Wide i = leniwk + ncoeff + nresp + 2 * ndv;
  const Wide r = ndv * maxdes + ncon1 + 2 * ndv + lenwk + 2 * maxdes + maxdes + nresp * maxdes + ndv +
                 ndv + ncoeff * ncoeff + 2 * ncoeff * nresp + 2 * nresp + 2 * ndv + ndv +
                 (ndv + 1) * (ndv * ndv + 10) + nresp;
  return 4 * i + 8 * r + 1228;
}

int engine_answer(int ndv, int ncon, int nsys, int maxdes) {
  double maxviol = 1e-3, relconv = 1e-3, absconv = 1e-3, initstep = 0.0;
  int nbytes = -1;
  SV_ask_num_bytes_to_alloc_sub(&maxviol, &relconv, &absconv, &initstep, &maxdes, &ndv, &ncon, &nsys,
                                &nbytes);
  return nbytes;
}

TEST(EngineRules, ByteCountIsTheEnginesAndTheFormulasOnAGrid) {
  const int ndvs[] = {1, 2, 3, 5, 8, 13, 21, 34, 43, 44, 60, 100, 150, 178, 179, 1000, 100000, INT_MAX};
  const int ncons[] = {0, 1, 2, 7, 50, 300, 16000, INT_MAX};
  const int nsyss[] = {0, 1, 3, 40, 1000000};
  const int limits[] = {0, 1, 2, 50, 1001, 1002, 5000, 100000, INT_MAX};
  int asked = 0, refused = 0;
  for (int ndv : ndvs)
    for (int ncon : ncons)
      for (int nsys : nsyss)
        for (int fixed : limits)
          for (int maxdes : {fixed, ndv < INT_MAX - 2 ? ndv + 2 : INT_MAX}) {
            const Wide want = oracle_bytes(ndv, ncon, nsys, maxdes);
            const std::int64_t got = work_bytes(ndv, ncon, nsys, maxdes);
            const std::string at = std::to_string(ndv) + " " + std::to_string(ncon) + " " +
                                   std::to_string(nsys) + " " + std::to_string(maxdes);
            if (want < Wide(std::int64_t(1) << 62)) {
              EXPECT_EQ(got, want.v) << at;
            } else {
              EXPECT_EQ(got, INT64_MAX) << at;
            }
            EXPECT_EQ(work_bytes_fit(ndv, ncon, nsys, maxdes), want <= Wide(INT_MAX)) << at;
            if (!work_bytes_fit(ndv, ncon, nsys, maxdes) || !fit_terms_fit(ndv, maxdes)) {
              ++refused;
              continue;
            }
            EXPECT_EQ(engine_answer(ndv, ncon, nsys, maxdes), got) << at;
            ++asked;
          }
  EXPECT_GT(asked, 1500);  // the grid reaches the engine, and its refusals
  EXPECT_GT(refused, 500);
}

TEST(EngineRules, TermLimit) {
  EXPECT_EQ(full_terms_wide(43), 990);
  EXPECT_EQ(full_terms_wide(44), 1035);
  EXPECT_EQ(full_terms_wide(INT_MAX), std::int64_t(INT_MAX) * (std::int64_t(INT_MAX) + 1) / 2 + INT_MAX + 1);
  EXPECT_TRUE(fit_terms_fit(43, INT_MAX));
  EXPECT_TRUE(fit_terms_fit(44, 1001));
  EXPECT_FALSE(fit_terms_fit(44, 1002));
  EXPECT_EQ(largest_maxdes(43), INT_MAX);
  EXPECT_EQ(largest_maxdes(44), kMaxFitTerms);
}

// Where the rules say no, the engine ends the process with the matching error.
SAOPT_CHILD_CASE(rules_ask) {
  const std::string a(testing::child_argument());
  int ndv = 0, maxdes = 0;
  std::sscanf(a.c_str(), "%d,%d", &ndv, &maxdes);
  engine_answer(ndv, 0, 0, maxdes);
}

TEST(EngineRules, TheEngineRefusesWhereTheRulesSayNo) {
  struct Row {
    int ndv, maxdes;
    bool fits;
    const char* error;
  };
  const Row rows[] = {{178, 180, true, ""},       {179, 181, false, "ERROR #940"},
                      {44, 1001, true, ""},       {44, 1002, false, "ERROR #958"},
                      {43, 20000, true, ""},      {1, 60000000, false, "ERROR #940"}};
  for (const Row& r : rows) {
    EXPECT_EQ(work_bytes_fit(r.ndv, 0, 0, r.maxdes) && fit_terms_fit(r.ndv, r.maxdes), r.fits);
    const auto c = testing::run_child("rules_ask", std::to_string(r.ndv) + "," + std::to_string(r.maxdes));
    EXPECT_EQ(c.exit_status, r.fits ? 0 : 3) << r.ndv << " " << r.maxdes;
    if (!r.fits) {
      EXPECT_NE(c.out.find(r.error), std::string::npos) << c.out;
    }
  }
}

TEST(EngineRules, NormalisedValues) {
  EXPECT_EQ(constraint_unit(100.0, 7.0), 100.0);
  EXPECT_EQ(constraint_unit(-5e-5, 7.0), 5e-5 + 1e-4);
  EXPECT_EQ(constraint_unit(0.0, -4.0), 4.0);
  EXPECT_EQ(constraint_unit(0.0, 0.0), 1e-4);
  EXPECT_EQ(target_scale(-2.0), -2.0);
  EXPECT_EQ(target_scale(1e-12), 1e-12 + 1e-10);
  EXPECT_EQ(target_scale(0.0), 1.0);
  EXPECT_EQ(misfit_term(1.1, 1.0) + misfit_term(0.0, 0.0), (1.1 - 1.0) * (1.1 - 1.0));
}

}  // namespace
}  // namespace saopt::base
