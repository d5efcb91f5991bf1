#include "driver/run_report.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"

namespace saopt::driver {
namespace {

std::string sp(int n) { return std::string(std::size_t(n), ' '); }

// The history block as the driver keeps it: 2 x maxdes reals.
struct Histry {
  explicit Histry(const std::vector<std::pair<double, double>>& designs, int extra = 1)
      : values(2 * (designs.size() + std::size_t(extra)), 99.0),
        view(values.data(), 2, int(designs.size()) + extra) {
    for (int i = 1; i <= int(designs.size()); ++i) {
      view.set(1, i, designs[std::size_t(i) - 1].first);
      view.set(2, i, designs[std::size_t(i) - 1].second);
    }
  }
  std::vector<double> values;
  RealMat view;
};

std::string report(int status, int ncon, int ndes, const RealMat& histry, double maxviol,
                   double relconv, double absconv) {
  return saopt::testing::capture_stdout(
      [&] { write_run_report(6, status, ncon, ndes, histry, maxviol, relconv, absconv); });
}

const std::string kHeading = sp(11) + "DESIGN     OBJECTIVE        MAXIMUM CONSTRAINT STATUS\n" +
                             sp(11) + "NUMBER     FUNCTION\n" + "\n";
const std::string kClosing = "\n\n" + sp(28) + "**** END OF OUTPUT ****\n";

std::string banner(const char* text) { return "\n\n" + sp(19) + text + "\n\n\n"; }

TEST(RunReport, ConvergedWithConstraints) {
  const Histry h({{12.5, -0.05}, {-0.0045, 0.004}});
  const std::string expected =
      banner("********** CONVERGENCE ACHEIVED **********") +
      sp(17) + "REALATIVE CONVERGENCE PARAMETER:  0.1%\n" +
      sp(17) + "ABSOLUTE CONVERGNCE PARAMETER: 2.500E-01\n" +
      sp(17) + "MAXIMUM ALLOWABLE CONSTRAINT VIOLATION:  0.5%\n" +
      "\n\n" + kHeading +
      sp(13) + "  1" + sp(5) + " 1.250E+01" + sp(4) + "  Acceptable:    5.0%  Feasible\n" +
      sp(13) + "  2" + sp(5) + "-4.500E-03" + sp(4) + "  Acceptable:    0.4%  Violated\n" +
      kClosing;
  EXPECT_EQ(report(1, 2, 3, h.view, 0.005, 0.001, 0.25), expected);
}

TEST(RunReport, ConvergedWithoutConstraints) {
  const Histry h({{-250.0, 0.0}});
  const std::string expected =
      banner("********** CONVERGENCE ACHEIVED **********") +
      sp(20) + "REALATIVE CONVERGENCE PARAMETER:  5.0%\n" +
      sp(20) + "ABSOLUTE CONVERGNCE PARAMETER: 1.000E-19\n" +
      "\n\n" + kHeading +
      sp(13) + "  1" + sp(5) + "-2.500E+02" + sp(4) + "  Acceptable:    0.0%  Feasible\n" +
      kClosing;
  for (int ncon : {0, -1}) {
    SCOPED_TRACE(ncon);
    EXPECT_EQ(report(1, ncon, 2, h.view, 0.005, 0.05, 1e-19), expected);
  }
}

// Only a converged objective shows the convergence parameters.
TEST(RunReport, BannerPerStatus) {
  struct Row {
    int status;
    const char* banner;
  };
  const Row rows[] = {
      {2, "***** NO FURTHER PROGRESS CAN BE MADE ****"},
      {3, "****** MAXIMUM NUMBER OF ITERATIONS ******"},
      {4, "******* DESIGN VARIABLES CONVERGED *******"},
      {0, "******* DESIGN VARIABLES CONVERGED *******"},
  };
  const Histry h({{3.0, 0.01}});
  const std::string row =
      sp(13) + "  1" + sp(5) + " 3.000E+00" + sp(4) + "Unacceptable:    1.0%  Violated\n";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.status);
    EXPECT_EQ(report(r.status, 1, 2, h.view, 0.005, 0.001, 0.25),
              banner(r.banner) + kHeading + row + kClosing);
  }
}

// Feasible when c <= 0, acceptable up to maxviol, unacceptable beyond; every
// stored design 1..ndes-1 is listed and nothing after it.
TEST(RunReport, HistoryLines) {
  struct Row {
    double f, c;
    std::string line;
  };
  const std::vector<Row> rows = {
      {12.5, -0.05, " 1.250E+01" + sp(4) + "  Acceptable:    5.0%  Feasible"},
      {-0.0045, 0.0, "-4.500E-03" + sp(4) + "  Acceptable:    0.0%  Feasible"},
      {1234.4, 0.003, " 1.234E+03" + sp(4) + "  Acceptable:    0.3%  Violated"},
      {3.0, 0.005, " 3.000E+00" + sp(4) + "  Acceptable:    0.5%  Violated"},
      {-250.0, 0.0051, "-2.500E+02" + sp(4) + "Unacceptable:    0.5%  Violated"},
      {0.1, 12.3456, " 1.000E-01" + sp(4) + "Unacceptable: 1234.6%  Violated"},
      {7.5e-8, -1.0, " 7.500E-08" + sp(4) + "  Acceptable:  100.0%  Feasible"},
      {1e5, 100.0, " 1.000E+05" + sp(4) + "Unacceptable: ******%  Violated"},
      {2.0, 0.001, " 2.000E+00" + sp(4) + "  Acceptable:    0.1%  Violated"},
      {-2.0, 0.002, "-2.000E+00" + sp(4) + "  Acceptable:    0.2%  Violated"},
  };
  std::vector<std::pair<double, double>> designs;
  std::string lines;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    designs.emplace_back(rows[i].f, rows[i].c);
    const int n = int(i) + 1;
    lines += sp(13) + (n < 10 ? "  " : " ") + std::to_string(n) + sp(5) + rows[i].line + "\n";
  }
  const Histry h(designs, 2);
  EXPECT_EQ(report(3, 1, int(rows.size()) + 1, h.view, 0.005, 0.001, 0.25),
            banner("****** MAXIMUM NUMBER OF ITERATIONS ******") + kHeading + lines + kClosing);
}

TEST(RunReport, NoStoredDesigns) {
  const Histry h({}, 1);
  EXPECT_EQ(report(2, 1, 1, h.view, 0.005, 0.001, 0.25),
            banner("***** NO FURTHER PROGRESS CAN BE MADE ****") + kHeading + kClosing);
}

}  // namespace
}  // namespace saopt::driver
