// Host mistakes that would corrupt memory or poison a run end the process with
// a numbered message naming the argument; the valid boundary values still run.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "driver/entry_ops.h"
#include "driver/run_state.h"

namespace saopt::driver {
namespace {

// Gives wrong arguments to the size query, the initialisation and the optimization step, and
// checks that the process ends with status 3 and an exact text: a blank line, the message lines
// and kBanner. Because an error ends the process, the bad calls run in child cases. Two tables
// serve both sides: the parent passes a row's name and compares its lines, and the child finds the
// row by that name and makes the calls. The last test runs the smallest valid sizes through query,
// initialisation and one step in the test process itself.
const std::string kBanner =
    " \n              ***** OPTIMIZATION STOPPED DUE TO FATAL ERROR *****\n \n";

// A small valid problem that each case spoils in one argument.
struct Host {
  // A lenwork of 0 means that run() fills in the length from the size query, so a case cannot use
  // 0 as its bad length.
  int ndv = 2, ncon = 1, nsys = 0, maxdes = 10, nrst = 0, lenwork = 0;
  std::vector<double> x{1.0, 2.0}, xlow{0.5, 0.5}, xupp{3.0, 3.0}, bound{1.0}, target{0.0};
  // One restart design: two variables, and ncon + nsys + 1 = 2 responses. They count only once a
  // case sets nrst to 1.
  std::vector<double> xrst{1.0, 2.0}, rrst{0.5, 3.0};
  std::vector<int> ctype{1, 0};

  void run() {
    // A fresh state for the run. maxdes reaches the library only through the size query, while the
    // other sizes are passed again at initialisation.
    RunState rs(InstanceId::Primary);
    int nbytes = 0;
    size_query(rs, 0.01, 1e-4, 1e-4, 0.0, maxdes, ndv, ncon, nsys, &nbytes);
    // The query answers in bytes and the work array is counted in 4-byte words. At least one word
    // is allocated, so that data() is usable even if a bad size yields no bytes.
    std::vector<int> work(std::size_t(std::max(nbytes / 4, 1)), 0);
    // Runs after the case has spoiled the host, so a bad length such as -2 is kept and passed on.
    if (lenwork == 0) lenwork = nbytes / 4;
    init_routine(rs, work.data(), lenwork, 0, x.data(), xlow.data(), xupp.data(), bound.data(),
                 ctype.data(), target.data(), xrst.data(), rrst.data(), ndv, ncon, nsys, &nrst);
  }
};

// Ordered comparisons with NaN are false, so a test such as lower > upper would let it through; it
// needs a check of its own.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct BadArgument {
  // Passed to the child as its argument, so it has to be unique within the table.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*spoil)(Host&);
  const char* lines;  // the message lines between the first blank line and the banner
};

// Indices in the messages count from 1: spoiling x[1] is reported as index 2. The target and
// restart rows also raise nsys or nrst to 1, because with a count of 0 the array holds no values
// to check.
const BadArgument kBadArguments[] = {
    {"ndv0", [](Host& h) { h.ndv = 0; },
     " ERROR #941: The number of design variables must be at least 1.\n ndv     =        0\n"},
    {"ncon", [](Host& h) { h.ncon = -1; },
     " ERROR #942: The number of constraints must not be negative.\n ncon    =       -1\n"},
    {"nsys", [](Host& h) { h.nsys = -3; },
     " ERROR #943: The number of system identification responses must not be negative.\n"
     " nsys    =       -3\n"},
    {"maxdes", [](Host& h) { h.maxdes = -5; },
     " ERROR #944: The maximum number of designs must not be negative.\n maxdes  =       -5\n"},
    {"lenwork", [](Host& h) { h.lenwork = -2; },
     " ERROR #945: The length of the work array must be at least 1.\n lenwork =       -2\n"},
    {"nrst", [](Host& h) { h.nrst = -1; },
     " ERROR #948: The number of restart designs must not be negative.\n nrst    =       -1\n"},
    {"bounds", [](Host& h) { h.xlow[1] = 3.5; },
     " ERROR #946: A lower bound is greater than its upper bound.\n design variable =        2\n"},
    {"x_nan", [](Host& h) { h.x[1] = kNaN; },
     " ERROR #947: A value that is not a finite number was given in x\n index   =        2\n"},
    {"xlow_inf", [](Host& h) { h.xlow[0] = -kInf; },
     " ERROR #947: A value that is not a finite number was given in xlow\n index   =        1\n"},
    {"xupp_nan", [](Host& h) { h.xupp[1] = kNaN; },
     " ERROR #947: A value that is not a finite number was given in xupp\n index   =        2\n"},
    {"bound_inf", [](Host& h) { h.bound[0] = kInf; },
     " ERROR #947: A value that is not a finite number was given in bound\n index   =        1\n"},
    {"target_nan", [](Host& h) { h.nsys = 1; h.ctype = {1, 0}; h.target[0] = kNaN; },
     " ERROR #947: A value that is not a finite number was given in target\n index   =        1\n"},
    {"xrst_nan", [](Host& h) { h.nrst = 1; h.xrst[1] = kNaN; },
     " ERROR #947: A value that is not a finite number was given in xrst\n index   =        2\n"},
    {"rrst_inf", [](Host& h) { h.nrst = 1; h.rrst[1] = -kInf; },
     " ERROR #947: A value that is not a finite number was given in rrst\n index   =        2\n"},
};

SAOPT_CHILD_CASE(bad_argument) {
  for (const BadArgument& c : kBadArguments) {
    // The parent starts one child per row, and each child runs only the row it was named for.
    if (testing::child_argument() != c.name) continue;
    Host h;
    c.spoil(h);
    h.run();
  }
}

// The size query alone with a bad size.
SAOPT_CHILD_CASE(bad_size_query) {
  RunState rs(InstanceId::Primary);
  int nbytes = 0;
  // The sizes are maxdes 10, ndv 2, ncon 1 and nsys -1. No initialisation follows, so the message
  // has to come from the query itself.
  size_query(rs, 0.01, 1e-4, 1e-4, 0.0, 10, 2, 1, -1, &nbytes);
}

// A step on an instance that was never initialised.
SAOPT_CHILD_CASE(step_before_init) {
  RunState rs(InstanceId::Secondary);
  int nbytes = 0, istat = 0, ifailed = 0;
  // The size query is made as usual, so the missing initialisation is the only mistake in the
  // sequence.
  size_query(rs, 0.01, 1e-4, 1e-4, 0.0, 10, 2, 1, 0, &nbytes);
  std::vector<int> work(std::size_t(nbytes / 4), 0);
  double x[2] = {1, 1}, lo[2] = {0, 0}, hi[2] = {2, 2}, bound[1] = {1}, target[1] = {0},
         resp[2] = {0.5, 1.0};
  int ctype[2] = {1, 0};
  do_optimization(rs, work.data(), 0, x, lo, hi, bound, ctype, target, 2, 1, 0, resp, &istat,
                  &ifailed, 0);
}

TEST(Arguments, StepBeforeInitialisation) {
  const testing::ChildResult r = testing::run_child("step_before_init");
  EXPECT_EQ(r.exit_status, 3);
  // The child uses the secondary instance, and the text expected here names the routines with the
  // SV_ prefix.
  EXPECT_EQ(r.out, " \n ERROR #949: SV_do_optimization was called before SV_init_routine.\n" +
                       kBanner);
}

TEST(Arguments, EachBadArgumentEndsWithItsMessage) {
  for (const BadArgument& c : kBadArguments) {
    SCOPED_TRACE(c.name);
    const testing::ChildResult r = testing::run_child("bad_argument", c.name);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, " \n" + std::string(c.lines) + kBanner);
  }
  const testing::ChildResult r = testing::run_child("bad_size_query");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, " \n ERROR #943: The number of system identification responses must not be "
                   "negative.\n nsys    =       -1\n" + kBanner);
}

// Sizes near 2^31 - 1, in the size query or in an initialisation after a
// query of a small problem, end the process with their message before any
// size arithmetic could overflow (the sanitizer tree aborts on an overflow)
// and before initialisation reads the host's arrays at those sizes (I8
// fields print 2^31 - 1 as asterisks).
struct HugeSizes {
  const char* name;
  bool at_init;  // the size query is for the small problem, initialisation for these sizes
  // maxdes goes to the size query in both modes. With at_init set, the other three go to the
  // initialisation only, after a query for sizes 2, 1 and 0.
  int ndv, ncon, nsys, maxdes;
  const char* lines;
};

constexpr int kMax = std::numeric_limits<int>::max();

// Error 958 needs both ndv and maxdes to be large; with only one of them huge the memory limit 940
// is reported. 46341 is the smallest ndv whose square, 2147488281, exceeds 2^31 - 1. In init_nsys
// the response count 1 + (2^31 - 3) + 1 is exactly 2^31 - 1, so it still fits an int, but one more
// would not. Message 940 prints ndv and maxdes even when ncon or nsys is the cause.
const HugeSizes kHugeSizes[] = {
    {"query_ndv", false, kMax, 1, 0, 10,
     " ERROR #940: The work memory needed exceeds 2147483647 bytes.\n ndv    = ********\n"
     " maxdes =       10\n"},
    {"query_ndv_maxdes", false, kMax, 1, 0, kMax,
     " ERROR #958: A response surface would need more than 1001 terms.\n ndv    = ********\n"
     " maxdes = ********\n Reduce maxdes to at most 1001 or ndv to at most 43.\n"},
    {"query_ncon_nsys", false, 2, kMax, kMax, 10,
     " ERROR #940: The work memory needed exceeds 2147483647 bytes.\n ndv    =        2\n"
     " maxdes =       10\n"},
    {"query_maxdes", false, 1, 0, 0, kMax,
     " ERROR #940: The work memory needed exceeds 2147483647 bytes.\n ndv    =        1\n"
     " maxdes = ********\n"},
    {"init_ndv", true, kMax, 1, 0, 10,
     " ERROR #940: The work memory needed exceeds 2147483647 bytes.\n ndv    = ********\n"
     " maxdes =       10\n"},
    {"init_ndv_46341", true, 46341, 1, 0, 10,
     " ERROR #940: The work memory needed exceeds 2147483647 bytes.\n ndv    =    46341\n"
     " maxdes =       10\n"},
    {"init_ncon", true, 2, kMax, 0, 10,
     " ERROR #940: The work memory needed exceeds 2147483647 bytes.\n ndv    =        2\n"
     " maxdes =       10\n"},
    {"init_nsys", true, 2, 1, kMax - 2, 10,
     " ERROR #940: The work memory needed exceeds 2147483647 bytes.\n ndv    =        2\n"
     " maxdes =       10\n"},
};

SAOPT_CHILD_CASE(huge_sizes) {
  for (const HugeSizes& c : kHugeSizes) {
    if (testing::child_argument() != c.name) continue;
    RunState rs(InstanceId::Primary);
    int nbytes = 0, nrst = 0;
    if (!c.at_init) {
      size_query(rs, 0.01, 1e-4, 1e-4, 0.0, c.maxdes, c.ndv, c.ncon, c.nsys, &nbytes);
      // Reached only if the query accepted the sizes; the child then ends without the message and
      // the parent's comparison fails.
      return;
    }
    size_query(rs, 0.01, 1e-4, 1e-4, 0.0, c.maxdes, 2, 1, 0, &nbytes);
    std::vector<int> work(std::size_t(nbytes / 4), 0);
    // Arrays for the small problem only: reading them at the huge sizes is
    // what must not happen.
    std::vector<double> x{1.0, 2.0}, xlow{0.5, 0.5}, xupp{3.0, 3.0}, bound{1.0}, target{0.0};
    std::vector<int> ctype{1, 0};
    // nrst is 0, so there are no restart designs and x merely fills the two restart parameters.
    init_routine(rs, work.data(), nbytes / 4, 0, x.data(), xlow.data(), xupp.data(), bound.data(),
                 ctype.data(), target.data(), x.data(), x.data(), c.ndv, c.ncon, c.nsys, &nrst);
  }
}

TEST(Arguments, HugeSizesEndWithTheirMessageWithoutOverflow) {
  for (const HugeSizes& c : kHugeSizes) {
    SCOPED_TRACE(c.name);
    const testing::ChildResult r = testing::run_child("huge_sizes", c.name);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, " \n" + std::string(c.lines) + kBanner);
  }
}

// The smallest valid sizes and equal bounds initialise and take their first step.
TEST(Arguments, BoundaryValuesRun) {
  struct Case {
    // The rows cover a single variable, no constraints, one constraint, and identification
    // responses without constraints.
    int ndv, ncon, nsys;
  } cases[] = {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ndv << " " << c.ncon << " " << c.nsys);
    // No child process here: a fatal error would end the whole test program instead of failing one
    // row.
    RunState rs(InstanceId::Primary);
    // One response more than the constraints and identification responses together: the row 2, 0,
    // 2 has 3.
    const int maxdes = c.ndv + 4, nresp = c.ncon + c.nsys + 1;
    int nbytes = 0, nrst = 0;
    size_query(rs, 0.01, 1e-4, 1e-4, 0.0, maxdes, c.ndv, c.ncon, c.nsys, &nbytes);
    std::vector<int> work(std::size_t(nbytes / 4), 0);
    // bound and target get one element more than their counts, because data() of an empty vector
    // may be null when ncon or nsys is 0.
    std::vector<double> x(std::size_t(c.ndv), 1.0), xlow(std::size_t(c.ndv), 0.5),
        xupp(std::size_t(c.ndv), 2.0), bound(std::size_t(c.ncon) + 1, 1.0),
        target(std::size_t(c.nsys) + 1, 1.0), resp(std::size_t(nresp), 1.5);
    // In the rows with ndv = 1 this leaves no variable free to move, and the step still has to
    // succeed.
    xlow[0] = xupp[0] = x[0] = 1.0;  // equal bounds on the first variable
    std::vector<int> ctype(std::size_t(nresp), 1);
    // Gives the two restart parameters a valid address; nrst is 0, so it holds no design.
    double none = 0.0;
    init_routine(rs, work.data(), nbytes / 4, 0, x.data(), xlow.data(), xupp.data(),
                 bound.data(), ctype.data(), target.data(), &none, &none, c.ndv, c.ncon, c.nsys,
                 &nrst);
    int istat = 0, ifailed = 0;
    do_optimization(rs, work.data(), 0, x.data(), xlow.data(), xupp.data(), bound.data(),
                    ctype.data(), target.data(), c.ndv, c.ncon, c.nsys, resp.data(), &istat,
                    &ifailed, 0);
    EXPECT_EQ(istat, 0);
    // One step after initialisation brings the design counter to 2.
    EXPECT_EQ(rs.driver.ndes, 2);
    EXPECT_EQ(x[0], 1.0);  // a fixed variable stays where its bounds hold it
  }
}

}  // namespace
}  // namespace saopt::driver
