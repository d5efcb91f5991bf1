#include "driver/run_report.h"

#include <cmath>
#include <string_view>

#include "driver/convtest.h"
#include "report/format.h"

namespace saopt::driver {
namespace {

using report::Layout;

const Layout& banner_layout() {
  static const Layout l("/,/,19X,A42,/,/");
  return l;
}

const Layout& parameters_with_constraints() {
  static const Layout l(
      "17X,'REALATIVE CONVERGENCE PARAMETER:',F5.1,'%',/,"
      "17X,'ABSOLUTE CONVERGNCE PARAMETER:',1P,E10.3,/,"
      "17X,'MAXIMUM ALLOWABLE CONSTRAINT VIOLATION:',0P,F5.1,'%',/,/");
  return l;
}

const Layout& parameters_without_constraints() {
  static const Layout l(
      "20X,'REALATIVE CONVERGENCE PARAMETER:',F5.1,'%',/,"
      "20X,'ABSOLUTE CONVERGNCE PARAMETER:',1P,E10.3,/,/");
  return l;
}

const Layout& heading_layout() {
  static const Layout l("11X,A,A");
  return l;
}

const Layout& subheading_layout() {
  static const Layout l("11X,A,/");
  return l;
}

const Layout& feasible_row() {
  static const Layout l("13X,I3,5X,1P,E10.3,4X,'  Acceptable: ',0P,F6.1,'%  Feasible'");
  return l;
}

const Layout& acceptable_row() {
  static const Layout l("13X,I3,5X,1P,E10.3,4X,'  Acceptable: ',0P,F6.1,'%  Violated'");
  return l;
}

const Layout& unacceptable_row() {
  static const Layout l("13X,I3,5X,1P,E10.3,4X,'Unacceptable: ',0P,F6.1,'%  Violated'");
  return l;
}

const Layout& closing_layout() {
  static const Layout l("/,/,28X,A23");
  return l;
}

std::string_view banner(int status) {
  switch (status) {
    case kStatusConverged: return "********** CONVERGENCE ACHEIVED **********";
    case kStatusNoProgress: return "***** NO FURTHER PROGRESS CAN BE MADE ****";
    case kStatusDesignLimit: return "****** MAXIMUM NUMBER OF ITERATIONS ******";
    case kStatusTooManyFailures: return "******** TOO MANY FAILED ANALYSES ********";
    default: return "******* DESIGN VARIABLES CONVERGED *******";
  }
}

}  // namespace

void write_run_report(int iunit, int status, int ncon, int ndes, const RealMat& histry,
                      double maxviol, double relconv, double absconv) {
  report::write(iunit, banner_layout(), {banner(status)});

  if (status == kStatusConverged) {
    if (ncon > 0) {
      report::write(iunit, parameters_with_constraints(),
                    {relconv * 100.0, absconv, maxviol * 100.0});
    } else {
      report::write(iunit, parameters_without_constraints(), {relconv * 100.0, absconv});
    }
  }

  report::write(iunit, heading_layout(),
                {std::string_view("DESIGN     OBJECTIVE        MAXIMUM "),
                 std::string_view("CONSTRAINT STATUS")});
  report::write(iunit, subheading_layout(), {std::string_view("NUMBER     FUNCTION")});

  for (int i = 1; i <= ndes - 1; ++i) {
    const double f = histry.get(1, i);
    const double c = histry.get(2, i);
    if (c <= 0.0) {
      report::write(iunit, feasible_row(), {i, f, std::fabs(c) * 100.0});
    } else if (c <= maxviol) {
      report::write(iunit, acceptable_row(), {i, f, c * 100.0});
    } else {
      report::write(iunit, unacceptable_row(), {i, f, c * 100.0});
    }
  }

  report::write(iunit, closing_layout(), {std::string_view("**** END OF OUTPUT ****")});
}

}  // namespace saopt::driver
