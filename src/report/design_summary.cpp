#include "report/design_summary.h"

#include "design/objective.h"
#include "report/format.h"

namespace saopt::report {

namespace {

const Layout kHeading(
    "/,/,/,11X,'****** DESIGN #',I3,' - OBJECTIVE FUNCTION: ',1P,E10.3,' ******',/,/");
const Layout kVariable("' DESIGN VARIABLE',I5,' = ',1P,E10.3,/");
const Layout kLowerHeading("/,24X,'---- LOWER BOUND CONSTRAINTS ----',/");
const Layout kUpperHeading("/,24X,'---- UPPER BOUND CONSTRAINTS ----',/");
const Layout kConstraint("3X,'  USER',I3,' = ',1P,E10.3,'   BOUND: ',E10.3,/");
const Layout kSystemHeading("/,20X,'---- SYSTEM IDENTIFICATION RESPONSES ----',/");
const Layout kSystemResponse("3X,'  USER',I3,' = ',1P,E10.3,'  TARGET: ',E10.3,/");

// The constraints of one kind, under their heading when there is at least one.
void constraint_section(int kind, const Layout& heading, int ncon, const IntVec& ctype,
                        const RealVec& bound, const RealVec& resp, int iunit) {
  bool first = true;
  for (int i = 1; i <= ncon; ++i) {
    if (ctype.get(i) != kind) continue;
    if (first) write(iunit, heading);
    first = false;
    write(iunit, kConstraint, {i, resp.get(i), bound.get(i)});
  }
}

}  // namespace

void dsgnrep(const RealMat& dvar, int ndes, int ndv, int ncon, const IntVec& ctype,
             const RealVec& bound, const RealVec& resp, int nsys, const RealVec& target,
             int iunit) {
  write(iunit, kHeading, {ndes, design::objective(resp, target, ncon, nsys)});
  for (int j = 1; j <= ndv; ++j) write(iunit, kVariable, {j, dvar.get(j, ndes)});
  constraint_section(design::kLowerBound, kLowerHeading, ncon, ctype, bound, resp, iunit);
  constraint_section(design::kUpperBound, kUpperHeading, ncon, ctype, bound, resp, iunit);
  if (nsys >= 1) {
    write(iunit, kSystemHeading);
    for (int m = 1; m <= nsys; ++m)
      write(iunit, kSystemResponse, {ncon + m, resp.get(ncon + m), target.get(m)});
  }
}

}  // namespace saopt::report
