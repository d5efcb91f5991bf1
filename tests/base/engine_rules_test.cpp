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

// 64-bit arithmetic that says when it overflows.
struct Checked {
  std::int64_t v;
  bool over;
};
Checked operator+(Checked a, Checked b) {
  Checked r{0, a.over || b.over};
  r.over = __builtin_add_overflow(a.v, b.v, &r.v) || r.over;
  return r;
}
Checked operator*(Checked a, Checked b) {
  Checked r{0, a.over || b.over};
  r.over = __builtin_mul_overflow(a.v, b.v, &r.v) || r.over;
  return r;
}
Checked c(std::int64_t v) { return {v, false}; }

// The byte count as the sizing rules state it, term by term; over when it
// does not fit in 63 bits.
Checked oracle_bytes(int ndv_, int ncon_, int nsys_, int maxdes_) {
  const Checked ndv = c(ndv_), ncon = c(ncon_), nsys = c(nsys_), maxdes = c(maxdes_);
  const Checked ncon1 = c(ncon_ > 1 ? ncon_ : 1);
  const Checked nresp = ncon + nsys + c(1);
  const Checked ncoeff = ndv + c(std::int64_t(ndv_) * (std::int64_t(ndv_) + 1) / 2) + c(1);
  const Checked n1 = ndv + c(2), n2 = ncon1 + c(2) * ndv, n3 = n2 + c(1);
  const Checked n4 = n3.v > ndv.v ? n3 : ndv;
  const Checked n5 = c(2) * n4;
  const Checked lenwk = n1 + c(2) * ndv + n1 * n3 + c(2) * n2 + n3 * n3 + n4;
  const Checked leniwk = c(2) * (n2 + c(n2.v % 2)) + (n5 + c(n5.v % 2));
  const Checked i = leniwk + ncoeff + nresp + c(2) * ndv;
  const Checked r = ndv * maxdes + ncon1 + c(2) * ndv + lenwk + c(2) * maxdes + maxdes +
                    nresp * maxdes + ndv + ndv + ncoeff * ncoeff + c(2) * ncoeff * nresp +
                    c(2) * nresp + c(2) * ndv + ndv + (ndv + c(1)) * (ndv * ndv + c(10)) + nresp;
  return c(4) * i + c(8) * r + c(1228);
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
            const Checked want = oracle_bytes(ndv, ncon, nsys, maxdes);
            const std::int64_t got = work_bytes(ndv, ncon, nsys, maxdes);
            const std::string at = std::to_string(ndv) + " " + std::to_string(ncon) + " " +
                                   std::to_string(nsys) + " " + std::to_string(maxdes);
            if (!want.over && want.v < (std::int64_t(1) << 62)) {
              EXPECT_EQ(got, want.v) << at;
            } else if (want.over || want.v > (std::int64_t(1) << 62)) {
              EXPECT_EQ(got, INT64_MAX) << at;  // saturated (2^62 itself may round either way)
            }
            EXPECT_EQ(work_bytes_fit(ndv, ncon, nsys, maxdes), !want.over && want.v <= INT_MAX) << at;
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
