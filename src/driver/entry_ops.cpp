#include "driver/entry_ops.h"

#include "driver/sizing.h"

namespace saopt::driver {

void size_query(RunState& rs, double maxviol, double relconv, double absconv, double initstep,
                int maxdes, int ndv, int ncon, int nsys, int* nbytes) {
  rs.params = RunParameters{maxviol, relconv, absconv, initstep, maxdes};
  *nbytes = bytes_to_allocate(ndv, ncon, nsys, maxdes);
}

}  // namespace saopt::driver
