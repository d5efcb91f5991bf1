#include "driver/sizing.h"

#include <array>

#include "base/engine_rules.h"
#include "report/fatal.h"

namespace saopt::driver {

namespace {

constexpr int kErrByteCountOverflow = 940;
constexpr int kReportUnit = 6;

}  // namespace

int bytes_to_allocate(int ndv, int ncon, int nsys, int maxdes) {
  // A count beyond 2^31 - 1 would wrap and make the host allocate too little.
  if (!base::work_bytes_fit(ndv, ncon, nsys, maxdes)) {
    const std::array<int, 2> ivals{ndv, maxdes};
    report::fatalerr(kErrByteCountOverflow, ivals, "askmem", " ", kReportUnit);
  }
  return int(base::work_bytes(ndv, ncon, nsys, maxdes));
}

}  // namespace saopt::driver
