// The optimizer's report text: a run whose every value is known, the blocks
// on their own, and whole reports at every level against fixtures.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "conmin/reports.h"
#include "conmin_harness.h"

namespace saopt::conmin::testing {
namespace {

// Builds the title box that heads the report at levels 1 and 2. Every row of the box spans 53
// columns from star to star after 12 blanks: 27 stars with 26 blanks between them on the edges, or
// 51 inner columns between two stars on the other rows.
std::string banner() {
  // The last star of the row is followed by a blank, as each of the 27 steps appends a star and a
  // blank, so the expected line ends in a space.
  const std::string stars = "            " + [] {
    std::string s;
    for (int i = 0; i < 27; ++i) s += "* ";
    return s;
  }() + "\n";
  const std::string side = "            *" + std::string(51, ' ') + "*\n";
  // The same pad goes on both sides, so 2 * pad plus the text length must come to 51: 20 + 11 + 20
  // for the first title, 15 + 21 + 15 and 9 + 33 + 9 for the others.
  auto centred = [](int pad, const std::string& text) {
    return "            *" + std::string(pad, ' ') + text + std::string(pad, ' ') + "*\n";
  };
  return "1\n\n\n\n" + stars + side + centred(20, "C O NM I N,") + side +
         centred(15, " SAOPT VERSION 0.1.0,") + side +
         centred(9, "CONSTRAINED FUNCTION MINIMIZATION") + side + stars + "\n\n";
}

// Shared by the initial, the iteration and the final text, which works only because this run never
// leaves x = (3, 1), where both constraints are exactly zero.
const std::string kDesign =
    "\n     DECISION VARIABLES (X-VECTOR)\n"
    "       1)    0.30000E+01  0.10000E+01\n"
    "\n     CONSTRAINT VALUES (G-VECTOR)\n"
    "       1)    0.00000E+00  0.00000E+00\n";

// OBJ has six digits here and in the final block, but five in the iteration lines, so the two
// forms can't share one string.
const std::string kInitial =
    "\n\n     INITIAL FUNCTION INFORMATION\n"
    "\n     OBJ =  -0.700000E+01\n" +
    kDesign;

// The counts follow from a start at the optimum. No search asks for a second function value, and
// iteration 2 reuses the gradients of iteration 1, so three iterations need one evaluation and two
// gradients. Both constraints are zero and therefore count as active, not violated.
const std::string kFinal =
    "1\n\n\n\n    FINAL OPTIMIZATION INFORMATION\n"
    "\n     OBJ =  -0.700000E+01\n" +
    kDesign +
    "\n     THERE ARE    2 ACTIVE CONSTRAINTS\n"
    "     CONSTRAINT NUMBERS ARE\n"
    "         1    2\n"
    "\n     THERE ARE    0 VIOLATED CONSTRAINTS\n"
    "\n     TERMINATION CRITERION\n"
    "          ABS(OBJ(I)-OBJ(I-1))   LESS THAN DABFUN FOR  3ITERATIONS\n"
    "\n     NUMBER OF ITERATIONS =    3\n"
    "\n     OBJECTIVE FUNCTION WAS EVALUATED            1  TIMES\n"
    "\n     CONSTRAINT FUNCTIONS WERE EVALUATED         1  TIMES\n"
    "\n     GRADIENT OF OBJECTIVE WAS CALCULATED        2  TIMES\n"
    "\n     GRADIENTS OF CONSTRAINTS WERE CALCULATED    2  TIMES\n";

// These are the values in force during the run, after zero inputs have been replaced by defaults.
// DABFUN follows from the initial objective: 0.001 * |-7| = 0.007. IPRINT is printed as 2, so the
// text fits a level 2 run only.
const std::string kParameters =
    "\n\n\n\n     CONSTRAINED FUNCTION MINIMIZATION\n"
    "\n     CONTROL PARAMETERS\n"
    "\n     IPRINT  NDV    ITMAX    NCON    NSIDE  ICNDIR   NSCAL   NFDG\n"
    "       2       2      40       2       0       3       0       1\n"
    "\n     LINOBJ  ITRM     N1      N2      N3      N4      N5\n"
    "       1       3       4       6       7       7      14\n"
    "\n         CT              CTMIN           CTL             CTLMIN\n"
    "     -0.10000E+00     0.10000E-02    -0.10000E-01     0.10000E-02\n"
    "\n         THETA           PHI             DELFUN          DABFUN\n"
    "      0.10000E+01     0.50000E+01     0.10000E-02     0.70000E-02\n"
    "\n         FDCH            FDCHM           ALPHAX          ABOBJ1\n"
    "      0.10000E-02     0.10000E-03     0.20000E+00     0.10000E+00\n"
    "\n     ALL CONSTRAINTS ARE LINEAR\n";

// Text of one iteration without a search, hence NO CHANGE IN OBJ. The four blanks before the
// number leave room for one digit, enough for the three iterations here.
std::string iteration_result(int iter) {
  return "\n\n\n\n     ITER =    " + std::to_string(iter) +
         "     OBJ =  -0.70000E+01     NO CHANGE IN OBJ\n" + kDesign;
}

// Runs the vertex problem at the given level with a new harness and returns what it printed. Apart
// from the level, each call has the same input, so the tests can compare texts built from the same
// blocks.
std::string run_vertex(int iprint) {
  const TableProblem p{"linear_vertex"};
  Harness h(2, 2);
  // The zeros pad the lists to the harness sizes: NDV + 2 = 4 entries in x, and NCON + 2 * NDV = 6
  // in isc.
  h.x = {3, 1, 0, 0};
  h.isc = {1, 1, 0, 0, 0, 0};
  h.st.cb.LINOBJ = 1;
  h.st.cb.NFDG = 1;
  h.st.cb.IPRINT = iprint;
  const std::string out = saopt::testing::capture_stdout([&] { h.run(p); });
  // The non-fatal checks let the text still be returned and compared. The ASSERT forms could not
  // stand here, as they need a function that returns void.
  EXPECT_EQ(h.st.cb.ITER, 3);
  EXPECT_EQ(h.st.cb.NAC, 2) << "the active-constraint count of the recount";
  return out;
}

// The vertex of two linear constraints as the initial design: no search is
// made and the run ends on the absolute change after 3 iterations.
TEST(ReportText, LevelOne) {
  EXPECT_EQ(run_vertex(1), banner() + kInitial + kFinal);
}

TEST(ReportText, LevelTwo) {
  // Level 2 adds the parameters before the initial block and a result per iteration. The line
  // holding a single blank comes once, ahead of the first iteration, and is not part of the
  // repeated text.
  EXPECT_EQ(run_vertex(2), banner() + kParameters + kInitial + " \n" + iteration_result(1) +
                               iteration_result(2) + iteration_result(3) + kFinal);
}

TEST(ReportText, LevelZeroWritesNothing) { EXPECT_EQ(run_vertex(0), ""); }

}  // namespace
}  // namespace saopt::conmin::testing

// ---------------------------------------------------------------------------
// Blocks on their own: the list layouts, a short last row, and the number
// fields of the blocks.

namespace saopt::conmin::testing {
namespace {

// One block writer with its exact text. The callables capture the test's arrays by reference, so
// they must be called before that test returns.
struct BlockCase {
  const char* name;
  std::function<void()> write;
  std::string expected;
};

// Only joins the fields. The caller has to pass six of them, each already 13 characters wide, to
// make a full row.
std::string six_e13_5(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x;
  return s;
}

TEST(ReportBlocks, ListLayoutsAndNumberFields) {
  // Seven values are one more than a row of six holds, so the second row is short and must start
  // with index 7.
  std::vector<double> lower{1, 2, 3, 4, 5, 6, 7};
  // Picked for the number fields: a negative value whose sign takes up a blank, zeros, and
  // 123.456, which rounds to 0.12346E+03 in five digits.
  std::vector<double> upper{12.5, -0.0001234, 0, 0, 0, 0, 123.456};
  std::vector<double> nine{1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<std::int32_t> isc{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  std::vector<std::int32_t> mwork(40, 0);
  // Entries 16 to 19 stay zero, so a violated list read from just behind the active one would
  // print zeros instead of 17 and 18.
  for (int i = 0; i < 16; ++i) mwork[i] = i + 1;
  mwork[20] = 17;  // MWORK(N3 + 1) with N3 = 20
  mwork[21] = 18;
  // Row NDV + 1 = 2 of A holds the push-off factors.
  std::vector<double> a(3 * 7, 0.0);
  // The matrix is stored by columns with three rows, so 3 * k + 1 is row 2 of column k + 1: k = 6
  // puts 3.5 at index 19. The other rows stay zero, which makes a wrong row show up in the text.
  for (int k = 0; k < 7; ++k) a[std::size_t(3 * k + 1)] = 0.5 * (k + 1);

  const RealVec vlb(lower.data(), 7), vub(upper.data(), 7), v9(nine.data(), 9);
  const IntVec vi(isc.data(), 16), mw(mwork.data(), 40);
  const RealMat am(a.data(), 3, 7);

  const std::string e1 = "  0.10000E+01", e2 = "  0.20000E+01", e3 = "  0.30000E+01",
                    e4 = "  0.40000E+01", e5 = "  0.50000E+01", e6 = "  0.60000E+01",
                    e7 = "  0.70000E+01";
  // The linearity cases all pass the same mixed flags and differ only in the count: 8 of 16 lists
  // the flags, 16 and 0 give a single sentence. The sentence thus depends on the count and not on
  // the flags.
  const BlockCase cases[] = {
      {"indexed rows of six, seven values",
       [&] { report_bounds(6, 7, vlb, vub); },
       "\n     LOWER BOUNDS ON DECISION VARIABLES (VLB)\n"
       "       1)  " + six_e13_5({e1, e2, e3, e4, e5, e6}) + "\n"
       "       7)  " + e7 + "\n"
       "\n     UPPER BOUNDS ON DECISION VARIABLES (VUB)\n"
       "       1)    0.12500E+02 -0.12340E-03  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00\n"
       "       7)    0.12346E+03\n"},
      {"indexed rows of fifteen, sixteen values",
       [&] { report_linearity(6, 16, 8, vi); },
       "\n     LINEAR CONSTRAINT IDENTIFIERS (ISC)\n"
       "     NON-ZEROINDICATES LINEAR CONSTRAINT\n"
       "       1)      1    0    1    0    1    0    1    0    1    0    1    0    1    0    1\n"
       "      16)      0\n"},
      {"every constraint linear", [&] { report_linearity(6, 16, 16, vi); },
       "\n     ALL CONSTRAINTS ARE LINEAR\n"},
      {"no constraint linear", [&] { report_linearity(6, 16, 0, vi); },
       "\n     ALL CONSTRAINTS ARE NON-LINEAR\n"},
      {"rows of seven, nine values",
       [&] { report_scale_factors(6, 9, v9); },
       "\n     SCALING VECTOR (SCAL)\n"
       "      0.1000E+01   0.2000E+01   0.3000E+01   0.4000E+01   0.5000E+01   0.6000E+01"
       "   0.7000E+01\n"
       "      0.8000E+01   0.9000E+01\n"},
      {"rows of fifteen, sixteen active and two violated",
       [&] { report_active_violated(6, 16, 2, mw, 20); },
       "\n     THERE ARE   16 ACTIVE CONSTRAINTS\n"
       "     CONSTRAINT NUMBERS ARE\n"
       "         1    2    3    4    5    6    7    8    9   10   11   12   13   14   15\n"
       "        16\n"
       "\n     THERE ARE    2 VIOLATED CONSTRAINTS\n"
       "     CONSTRAINT NUMBERS ARE\n"
       "        17   18\n"},
      {"no active and no violated constraint", [&] { report_active_violated(6, 0, 0, mw, 20); },
       "\n     THERE ARE    0 ACTIVE CONSTRAINTS\n"
       "\n     THERE ARE    0 VIOLATED CONSTRAINTS\n"},
      {"bounds at their limits, minus for a lower bound",
       [&] {
         // The vector is local to the callable and outlives the call that reads it. Variables 1
         // and 3 are at their lower bounds, variable 2 at its upper bound.
         std::vector<std::int32_t> m{-1, 2, -3};
         report_active_bounds(6, 3, IntVec(m.data(), 3));
       },
       "\n     THERE ARE    3 ACTIVE SIDE CONSTRAINTS\n"
       "     DECISION VARIABLES AT LOWER OR UPPER BOUNDS (MINUS INDICATES LOWER BOUND)\n"
       "        -1    2   -3\n"},
      {"push-off factors in indexed rows of six",
       [&] { report_pushoff(6, 1, 7, am, -0.0001234); },
       "\n     PUSH-OFF FACTORS, (THETA(I), I=1,NAC)\n"
       "       1)    0.50000E+00  0.10000E+01  0.15000E+01  0.20000E+01  0.25000E+01  0.30000E+01\n"
       "       7)    0.35000E+01\n"
       "\n     CONSTRAINT PARAMETER, BETA =  -0.12340E-03\n"},
      {"constrained search: rows of eight, the blank once per row",
       [&] { report_consrch_values(6, 123.456, 9, v9); },
       "\n     OBJ =  0.12346E+03\n"
       "\n     CONSTRAINT VALUES\n"
       "   0.1000E+01  0.2000E+01  0.3000E+01  0.4000E+01  0.5000E+01  0.6000E+01"
       "  0.7000E+01  0.8000E+01\n"
       "   0.9000E+01\n"},
      {"unconstrained search: rows of six without index, the blanks once per row",
       [&] { report_uncsrch_move(6, 12.5, 7, vlb); },
       "\n     ALPHA =   0.12500E+02\n"
       "     X-VECTOR\n"
       "       0.10000E+01  0.20000E+01  0.30000E+01  0.40000E+01  0.50000E+01  0.60000E+01\n"
       "       0.70000E+01\n"},
      {"lower-bound correction, E12.4",
       [&] { report_lower_correction(6, 3, -0.0001234, 0.0); },
       "\n\n\n     * * CONMIN DETECTS INITIAL X(I).LT.VLB(I)\n"
       "     X(I) = -0.1234E-03  VLB(I) =  0.0000E+00\n"
       "     X(I) IS SET EQUAL TO VLB(I) FOR I =    3\n"},
      {"upper-bound correction",
       [&] { report_upper_correction(6, 12, 123.456, 12.5); },
       "\n\n\n     * * CONMIN DETECTS INITIAL X(I).GT.VUB(I)\n"
       "     X(I) =  0.1235E+03  VUB(I) =  0.1250E+02\n"
       "     X(I) IS SET EQUAL TO VUB(I) FOR I =   12\n"},
      {"direction-finding warning", [&] { report_direction_warning(6); },
       "\n\n     * * DIRECTION FINDING PROCESS DID NOT CONVERGE\n"
       "     * * S-VECTOR MAY NOT BE VALID\n"},
      {"direction and proposed move, E12.4",
       [&] { report_direction(6, 2, RealVec(upper.data(), 2), -0.0001234, 123.456); },
       "\n     SEARCH DIRECTION (S-VECTOR)\n"
       "       1)    0.12500E+02 -0.12340E-03\n"
       "\n     ONE-DIMENSIONAL SEARCH\n"
       "     INITIAL SLOPE = -0.1234E-03  PROPOSED ALPHA =  0.1235E+03\n"},
  };
  // Each writer is captured separately, and a mismatch is reported under its case name without
  // stopping the remaining cases.
  for (const BlockCase& c : cases)
    EXPECT_EQ(saopt::testing::capture_stdout(c.write), c.expected) << c.name;
}

// The initial-design block shows OBJ in E15.6 and the caller's values
// SCAL(i) X(i), which it leaves in GW1.
TEST(ReportBlocks, InitialDesignInTheCallersUnits) {
  Harness h(2, 1);
  // These are scaled values, since the block is called directly with no run before it. Multiplied
  // by the factors below they give 0.5 * 2 = 1 and -3 * 0.25 = -0.75.
  h.x = {0.5, -3.0, 0, 0};
  h.scal = {2.0, 0.25, 0, 0};
  h.g = {-0.0001234, 0, 0, 0, 0};
  // A negative value selects the factors given in scal.
  h.st.cb.NSCAL = -1;
  h.st.cb.OBJ = 123.456;
  h.st.cb.IPRINT = 1;
  const std::string out =
      saopt::testing::capture_stdout([&] { report_initial_design(h.st.cb, h.ar); });
  EXPECT_EQ(out,
            "\n\n     INITIAL FUNCTION INFORMATION\n"
            "\n     OBJ =   0.123456E+03\n"
            "\n     DECISION VARIABLES (X-VECTOR)\n"
            "       1)    0.10000E+01 -0.75000E+00\n"
            "\n     CONSTRAINT VALUES (G-VECTOR)\n"
            "       1)   -0.12340E-03\n");
  // Exact comparison holds because the factors are powers of two, so the products carry no
  // rounding.
  EXPECT_EQ(h.gw1[0], 1.0);
  EXPECT_EQ(h.gw1[1], -0.75);
}

// ---------------------------------------------------------------------------
// Whole reports of two small runs at every level, against fixtures that were
// read line by line against the block layouts. Set SAOPT_WRITE_CONMIN_FIXTURES
// to a directory to write the current reports there.

const std::map<std::string, std::string>& fixtures() {
  // The included text is expanded inside the braces, so it must consist of map entries, keyed like
  // constrained_iprint1. The map is built once, on first use.
  static const std::map<std::string, std::string> m = {
#include "fixtures.inc"
  };
  return m;
}

// Started outside both bounds, with fixed scale factors: the corrections,
// scaled bounds, a linear and a nonlinear constraint, active bounds and
// constraints, searches ending on a constraint and iterations without a search.
std::string run_circle_and_line(int iprint, Harness& h) {
  // The caller owns the harness, so it can check the final objective after the text is returned.
  const TableProblem p{"circle_and_line"};
  // x1 lies below its lower bound 0 and x2 above its upper bound 1.5, so each kind of correction
  // occurs once.
  h.x = {-0.5, 2.5, 0, 0};
  h.vlb = {0.0, 0.0, 0, 0};
  h.vub = {2.5, 1.5, 0, 0};
  h.scal = {2.0, 0.5, 0, 0};
  h.isc = {0, 1, 0, 0, 0, 0};
  h.st.cb.NSIDE = 4;
  h.st.cb.NSCAL = -1;
  h.st.cb.NFDG = 1;
  h.st.cb.IPRINT = iprint;
  return saopt::testing::capture_stdout([&] { h.run(p); });
}

// Differenced gradients, rescaling every second gradient evaluation.
std::string run_tilted_bowl(int iprint, Harness& h) {
  const TableProblem p{"tilted_bowl"};
  h.x = {3.0, -1.0, 0, 0};
  h.st.cb.NSCAL = 2;
  h.st.cb.NFDG = 0;
  h.st.cb.IPRINT = iprint;
  return saopt::testing::capture_stdout([&] { h.run(p); });
}

TEST(ReportFixtures, WholeReportAtEveryLevel) {
  // The harness is built before run is called, so ncon has to agree with the number of constraints
  // of the problem that run uses.
  struct Row {
    const char* name;
    int ncon;
    std::string (*run)(int, Harness&);
    double obj;  // optimum
  };
  const Row rows[] = {{"constrained", 2, run_circle_and_line, 2.0},
                      {"unconstrained", 0, run_tilted_bowl, 0.0}};
  const char* dir = std::getenv("SAOPT_WRITE_CONMIN_FIXTURES");
  for (const Row& r : rows) {
    for (int iprint = 0; iprint <= 5; ++iprint) {
      // A run changes the design and the state, so each level starts from a new harness.
      Harness h(2, r.ncon);
      const std::string out = r.run(iprint, h);
      EXPECT_NEAR(h.st.cb.OBJ, r.obj, 1.0E-3) << r.name;
      const std::string name = std::string(r.name) + "_iprint" + std::to_string(iprint);
      // Level 0 has no fixture: the text must be empty, and the lookup is skipped.
      if (iprint == 0) {
        EXPECT_EQ(out, "") << name << ": a normal run writes nothing at level 0";
        continue;
      }
      // Written before the lookup, so a report with no fixture yet can still be obtained. Binary
      // mode keeps the line ends as they are in the string. The comparison below is made in either
      // case.
      if (dir) std::ofstream(std::string(dir) + "/" + name + ".txt", std::ios::binary) << out;
      const auto it = fixtures().find(name);
      if (it == fixtures().end()) {
        // Reports the missing entry and goes on, so one run names every fixture that is absent.
        ADD_FAILURE() << "no fixture " << name;
        continue;
      }
      EXPECT_EQ(out, it->second) << name;
    }
  }
}

}  // namespace
}  // namespace saopt::conmin::testing
