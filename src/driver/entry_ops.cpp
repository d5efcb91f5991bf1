#include "driver/entry_ops.h"

#include "driver/arguments.h"
#include "driver/sizing.h"

namespace saopt::driver {

void size_query(RunState& rs, double maxviol, double relconv, double absconv, double initstep,
                int maxdes, int ndv, int ncon, int nsys, int* nbytes) {
  check_sizes(ndv, ncon, nsys, maxdes);
  check_tolerances(maxviol, relconv, absconv, initstep);
  rs.params = RunParameters{maxviol, relconv, absconv, initstep, maxdes};
  *nbytes = bytes_to_allocate(ndv, ncon, nsys, maxdes);
}

}  // namespace saopt::driver
