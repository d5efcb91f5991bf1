// The five run parameters that the size query stores in an instance.
#pragma once

namespace saopt::driver {

struct RunParameters {
  double maxviol = 0.0;   // largest allowable constraint violation, as a fraction
  double relconv = 0.0;   // relative convergence tolerance on the objective
  double absconv = 0.0;   // absolute tolerance; a multiple of |obj| of design 1 until design 1 converts it
  double initstep = 0.0;  // step of the initial designs as a fraction of the range; <= 0: default step
  int maxdes = 0;         // largest number of designs of the run
};

}  // namespace saopt::driver
