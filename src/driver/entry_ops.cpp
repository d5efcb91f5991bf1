#include "driver/entry_ops.h"

#include "driver/sizing.h"

namespace saopt::driver {

void size_query(RunState& rs, double maxviol, double relconv, double absconv, double initstep,
                int maxdes, int ndv, int ncon, int nsys, int* nbytes) {
  rs.params = RunParameters{maxviol, relconv, absconv, initstep, maxdes};
  *nbytes = bytes_to_allocate(ndv, ncon, nsys, maxdes);
}

// Initialisation and the step arrive with the data manager and the driver.
void init_routine(RunState&, int*, int, int, double*, double*, double*, double*, int*, double*,
                  double*, double*, int, int, int, int*) {}

void do_optimization(RunState&, int*, int, double*, double*, double*, double*, int*, double*, int,
                     int, int, double*, int*, int*, int) {}

}  // namespace saopt::driver
