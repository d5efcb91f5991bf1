// The optimizer's report text, line by line, for a run whose every value is
// known: the vertex of two linear constraints as the initial design, where no
// search is made and the run ends on the absolute change after 3 iterations.
#include <string>

#include <gtest/gtest.h>

#include "child.h"
#include "harness.h"
#include "problems.h"

namespace saopt::conmin::testing {
namespace {

std::string banner() {
  const std::string stars = "            " + [] {
    std::string s;
    for (int i = 0; i < 27; ++i) s += "* ";
    return s;
  }() + "\n";
  const std::string side = "            *" + std::string(51, ' ') + "*\n";
  auto centred = [](int pad, const std::string& text) {
    return "            *" + std::string(pad, ' ') + text + std::string(pad, ' ') + "*\n";
  };
  return "1\n\n\n\n" + stars + side + centred(20, "C O NM I N,") + side +
         centred(15, " SAOPT VERSION 0.1.0,") + side +
         centred(9, "CONSTRAINED FUNCTION MINIMIZATION") + side + stars + "\n\n";
}

const std::string kDesign =
    "\n     DECISION VARIABLES (X-VECTOR)\n"
    "       1)    0.30000E+01  0.10000E+01\n"
    "\n     CONSTRAINT VALUES (G-VECTOR)\n"
    "       1)    0.00000E+00  0.00000E+00\n";

const std::string kInitial =
    "\n\n     INITIAL FUNCTION INFORMATION\n"
    "\n     OBJ =  -0.700000E+01\n" +
    kDesign;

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

std::string iteration_result(int iter) {
  return "\n\n\n\n     ITER =    " + std::to_string(iter) +
         "     OBJ =  -0.70000E+01     NO CHANGE IN OBJ\n" + kDesign;
}

std::string run_vertex(int iprint) {
  LinearVertex p;
  Harness h(2, 2);
  h.x = {3, 1, 0, 0};
  h.isc = {1, 1, 0, 0, 0, 0};
  h.st.cb.LINOBJ = 1;
  h.st.cb.NFDG = 1;
  h.st.cb.IPRINT = iprint;
  const std::string out = saopt::testing::capture_stdout([&] { h.run(p); });
  EXPECT_EQ(h.st.cb.ITER, 3);
  EXPECT_EQ(h.st.cb.NAC, 2) << "the active-constraint count of the recount";
  return out;
}

TEST(ReportText, LevelOne) {
  EXPECT_EQ(run_vertex(1), banner() + kInitial + kFinal);
}

TEST(ReportText, LevelTwo) {
  EXPECT_EQ(run_vertex(2), banner() + kParameters + kInitial + " \n" + iteration_result(1) +
                               iteration_result(2) + iteration_result(3) + kFinal);
}

TEST(ReportText, LevelZeroWritesNothing) { EXPECT_EQ(run_vertex(0), ""); }

}  // namespace
}  // namespace saopt::conmin::testing
