#include "driver/sizing.h"

#include <gtest/gtest.h>

#include "child.h"

namespace saopt::driver {
namespace {

struct SizingCase {
  int ndv, ncon, nsys, maxdes;
  int lenwk, leniwk, ncoeff, nbytes;
};

TEST(Sizing, WorkedValues) {
  const SizingCase cases[] = {
      {2, 1, 0, 10, 84, 24, 6, 3588},
      {3, 0, 0, 20, 137, 32, 10, 5408},
      {1, 0, 0, 5, 43, 16, 3, 2244},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ndv=" << c.ndv << " ncon=" << c.ncon);
    const ConminDims d = conmin_work_sizes(c.ndv, c.ncon);
    EXPECT_EQ(d.lenwk, c.lenwk);
    EXPECT_EQ(d.leniwk, c.leniwk);
    EXPECT_EQ(full_terms(c.ndv), c.ncoeff);
    EXPECT_EQ(bytes_to_allocate(c.ndv, c.ncon, c.nsys, c.maxdes), c.nbytes);
  }
}

TEST(Sizing, NoConstraintsSizedAsOne) {
  const ConminDims d0 = conmin_work_sizes(4, 0), d1 = conmin_work_sizes(4, 1);
  EXPECT_EQ(d0.lenwk, d1.lenwk);
  EXPECT_EQ(d0.leniwk, d1.leniwk);
  // nresp still counts no constraint: one response fewer, 4 + 2*8 bytes each.
  EXPECT_EQ(bytes_to_allocate(4, 1, 0, 10) - bytes_to_allocate(4, 0, 0, 10),
            4 * 1 + 8 * (10 + 2 * 15 + 2 + 1));
}

TEST(Sizing, ZeroDesignLimitStillAnswers) { EXPECT_GT(bytes_to_allocate(2, 1, 0, 0), 0); }

SAOPT_CHILD_CASE(sizing_overflow) { bytes_to_allocate(200, 10, 0, 100000); }

TEST(Sizing, CountBeyond32BitsIsFatal) {
  const auto r = testing::run_child("sizing_overflow");
  EXPECT_EQ(r.exit_status, 3);
}

}  // namespace
}  // namespace saopt::driver
