#include "report/design_summary.h"

#include <string>
#include <vector>

#include "child.h"

namespace saopt::report {
namespace {

struct SummaryCase {
  const char* name;
  int ndes;
  int ndv;
  std::vector<double> dvar;  // ndv x ndes, column by column
  std::vector<int> ctype;    // ncon + nsys + 1 entries; ncon = ctype.size() - nsys - 1
  std::vector<double> bound;
  std::vector<double> resp;
  std::vector<double> target;  // nsys entries
  std::string expected;
};

std::string summary(SummaryCase c) {
  const int nsys = int(c.target.size());
  const int ncon = int(c.ctype.size()) - nsys - 1;
  const RealMat dvar(c.dvar.data(), c.ndv, c.ndes);
  const IntVec ctype(c.ctype.data(), int(c.ctype.size()));
  const RealVec bound(c.bound.data(), ncon);
  const RealVec resp(c.resp.data(), int(c.resp.size()));
  const RealVec target(c.target.data(), nsys);
  return saopt::testing::capture_stdout([&] {
    dsgnrep(dvar, c.ndes, c.ndv, ncon, ctype, bound, resp, nsys, target, 6);
  });
}

const std::string kTop = "\n\n\n";

TEST(DesignSummary, WritesHeadingVariablesAndEachSection) {
  const SummaryCase cases[] = {
      {"one upper-bound constraint",
       4, 1, {0.1, 0.2, 0.3, 0.75}, {1, 0}, {3.0}, {3.1, 12.5}, {},
       kTop + "           ****** DESIGN #  4 - OBJECTIVE FUNCTION:  1.250E+01 ******\n\n\n"
              " DESIGN VARIABLE    1 =  7.500E-01\n\n"
              "\n                        ---- UPPER BOUND CONSTRAINTS ----\n\n"
              "     USER  1 =  3.100E+00   BOUND:  3.000E+00\n\n"},
      {"no constraints, second column of the history",
       2, 2, {1.0, 2.0, -3.0, 0.0}, {7}, {}, {-0.5}, {},
       kTop + "           ****** DESIGN #  2 - OBJECTIVE FUNCTION: -5.000E-01 ******\n\n\n"
              " DESIGN VARIABLE    1 = -3.000E+00\n\n"
              " DESIGN VARIABLE    2 =  0.000E+00\n\n"},
      {"lower before upper, an unbounded response listed nowhere",
       1, 1, {2.0}, {1, 0, -1, 1, 0}, {10.0, 5.0, 1.0, 2.0}, {11.0, 4.0, 0.5, 1.5, 100.0}, {},
       kTop + "           ****** DESIGN #  1 - OBJECTIVE FUNCTION:  1.000E+02 ******\n\n\n"
              " DESIGN VARIABLE    1 =  2.000E+00\n\n"
              "\n                        ---- LOWER BOUND CONSTRAINTS ----\n\n"
              "     USER  3 =  5.000E-01   BOUND:  1.000E+00\n\n"
              "\n                        ---- UPPER BOUND CONSTRAINTS ----\n\n"
              "     USER  1 =  1.100E+01   BOUND:  1.000E+01\n\n"
              "     USER  4 =  1.500E+00   BOUND:  2.000E+00\n\n"},
      {"identification responses: objective from the targets, numbering after the constraints",
       1, 1, {1.0}, {-1, 0, 0, 0}, {2.0}, {2.5, 1.1, 4.0, 0.0}, {1.0, 4.0},
       kTop + "           ****** DESIGN #  1 - OBJECTIVE FUNCTION:  1.000E-02 ******\n\n\n"
              " DESIGN VARIABLE    1 =  1.000E+00\n\n"
              "\n                        ---- LOWER BOUND CONSTRAINTS ----\n\n"
              "     USER  1 =  2.500E+00   BOUND:  2.000E+00\n\n"
              "\n                    ---- SYSTEM IDENTIFICATION RESPONSES ----\n\n"
              "     USER  2 =  1.100E+00  TARGET:  1.000E+00\n\n"
              "     USER  3 =  4.000E+00  TARGET:  4.000E+00\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c), c.expected) << c.name;
}

TEST(DesignSummary, DesignNumberBeyondThreeDigitsPrintsAsterisks) {
  SummaryCase c{"", 1000, 1, std::vector<double>(1000, 0.25), {0}, {}, {1.0}, {}, ""};
  EXPECT_EQ(summary(c),
            kTop + "           ****** DESIGN #*** - OBJECTIVE FUNCTION:  1.000E+00 ******\n\n\n"
                   " DESIGN VARIABLE    1 =  2.500E-01\n\n");
}

}  // namespace
}  // namespace saopt::report
