// The six exported entry points: three operations, each once per instance.
// Each forwards its arguments unchanged to the operation of its instance.
// No exception crosses into the host: one that reaches an entry point (memory
// the engine could not get, or an internal fault) ends the process with the
// numbered fatal error 959. The only state a call holds, the lock on standard
// output, is released by its guard as the exception passes.
#include "saopt.h"

#include <new>
#include <string_view>

#include "driver/convtest.h"
#include "driver/entry_ops.h"
#include "driver/iterate.h"
#include "driver/run_state.h"
#include "report/fatal.h"

// The statuses the header documents are the driver's own.
static_assert(SAOPT_STATUS_CONTINUE == saopt::driver::kStatusRunning &&
              SAOPT_STATUS_CONVERGED == saopt::driver::kStatusConverged &&
              SAOPT_STATUS_NO_PROGRESS == saopt::driver::kStatusNoProgress &&
              SAOPT_STATUS_DESIGN_LIMIT == saopt::driver::kStatusDesignLimit &&
              SAOPT_STATUS_VARIABLES_CONVERGED == saopt::driver::kStatusVariablesConverged &&
              SAOPT_STATUS_TOO_MANY_FAILURES == saopt::driver::kStatusTooManyFailures &&
              SAOPT_STATUS_START_UP == saopt::driver::kStatusStartUp);

namespace {

using saopt::InstanceId;
using saopt::driver::RunState;

// Runs one operation inside the try block that its entry point shares with the other five. The
// callable runs before guarded returns, so it may capture the entry point's parameters by
// reference. Both handlers end without a return value, which is valid only because fatal_exception
// does not come back. For example, a bad_alloc thrown under SV_init_routine ends as
// fatal_exception("SV_init_routine", true).
template <class Operation>
int guarded(std::string_view entry, Operation&& operation) noexcept {
  // noexcept alone would not be enough here: an exception leaving a noexcept function calls
  // std::terminate, and the stack need not be unwound first. Catching it here unwinds the
  // operation's frames, so their destructors have run before a handler starts.
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    // The flag is true only for failed allocations, including std::bad_array_new_length, which
    // derives from bad_alloc. This handler must come before the catch-all, which the language
    // requires to be last.
    saopt::report::fatal_exception(entry, true);
  } catch (...) {
    saopt::report::fatal_exception(entry, false);
  }
}

// The library's only mutable state: its two engine instances.
RunState g_primary{InstanceId::Primary};
// The entry points ending in _sub pass this object and the others pass g_primary, so a sequence of
// calls for one run has to stay with one family.
RunState g_secondary{InstanceId::Secondary};

// The eight scalar inputs are dereferenced here, so their pointers must be valid; nbytes is handed
// on as a pointer for the result.
int ask(RunState& rs, double* maxviol, double* relconv, double* absconv, double* initstep,
        int* maxdes, int* ndv, int* ncon, int* nsys, int* nbytes) {
  saopt::driver::size_query(rs, *maxviol, *relconv, *absconv, *initstep, *maxdes, *ndv, *ncon,
                            *nsys, nbytes);
  // This constant reports no outcome; the answer leaves through nbytes.
  return 0;
}

// Of the integer arguments, lenwork, isense, ndv, ncon and nsys are read here and must not be
// null. The arrays and nrst go on as pointers.
int init(RunState& rs, int* iwork, int* lenwork, int* isense, double* x, double* xlow,
         double* xupp, double* bound, int* ctype, double* target, double* xrst, double* rrst,
         int* ndv, int* ncon, int* nsys, int* nrst) {
  // Neighbouring arguments share a type, so the compiler would accept xlow and xupp, or xrst and
  // rrst, in swapped order. Check positions by hand when changing this list.
  saopt::driver::init_routine(rs, iwork, *lenwork, *isense, x, xlow, xupp, bound, ctype, target,
                              xrst, rrst, *ndv, *ncon, *nsys, nrst);
  return 0;
}

// Here isense, ndv, ncon, nsys and iprint are dereferenced, while istat and ifailed stay pointers
// so that the driver can reach the host's variables.
int step(RunState& rs, int* iwork, int* isense, double* x, double* xlow, double* xupp,
         double* bound, int* ctype, double* target, int* ndv, int* ncon, int* nsys, double* resp,
         int* istat, int* ifailed, int* iprint) {
  saopt::driver::do_optimization(rs, iwork, *isense, x, xlow, xupp, bound, ctype, target, *ndv,
                                 *ncon, *nsys, resp, istat, ifailed, *iprint);
  // Zero is returned whatever the driver decided, so it must not be read as convergence or as one
  // of the SAOPT_STATUS values.
  return 0;
}

}  // namespace

extern "C" {

SAOPT_API int SAOPT_CALL SV_ask_num_bytes_to_alloc(double* maxviol, double* relconv,
                                                   double* absconv, double* initstep,
                                                   int* maxdes, int* ndv, int* ncon, int* nsys,
                                                   int* nbytes) {
  // The name is a literal typed by hand, and it is what a fatal report receives, so it has to
  // change together with the function's name.
  return guarded("SV_ask_num_bytes_to_alloc", [&] {
    return ask(g_primary, maxviol, relconv, absconv, initstep, maxdes, ndv, ncon, nsys, nbytes);
  });
}

SAOPT_API int SAOPT_CALL SV_ask_num_bytes_to_alloc_sub(double* maxviol, double* relconv,
                                                       double* absconv, double* initstep,
                                                       int* maxdes, int* ndv, int* ncon,
                                                       int* nsys, int* nbytes) {
  return guarded("SV_ask_num_bytes_to_alloc_sub", [&] {
    return ask(g_secondary, maxviol, relconv, absconv, initstep, maxdes, ndv, ncon, nsys, nbytes);
  });
}

SAOPT_API int SAOPT_CALL SV_init_routine(int* iwork, int* lenwork, int* isense, double* x,
                                         double* xlow, double* xupp, double* bound, int* ctype,
                                         double* target, double* xrst, double* rrst, int* ndv,
                                         int* ncon, int* nsys, int* nrst) {
  return guarded("SV_init_routine", [&] {
    return init(g_primary, iwork, lenwork, isense, x, xlow, xupp, bound, ctype, target, xrst, rrst,
                ndv, ncon, nsys, nrst);
  });
}

SAOPT_API int SAOPT_CALL SV_init_routine_sub(int* iwork, int* lenwork, int* isense, double* x,
                                             double* xlow, double* xupp, double* bound,
                                             int* ctype, double* target, double* xrst,
                                             double* rrst, int* ndv, int* ncon, int* nsys,
                                             int* nrst) {
  return guarded("SV_init_routine_sub", [&] {
    return init(g_secondary, iwork, lenwork, isense, x, xlow, xupp, bound, ctype, target, xrst,
                rrst, ndv, ncon, nsys, nrst);
  });
}

// The second parameter is never read, so its value does not matter, but it must keep its place:
// the host passes arguments by position, and dropping it would shift isense and everything after
// it.
SAOPT_API int SAOPT_CALL SV_do_optimization(int* iwork, int* /*unused*/, int* isense, double* x,
                                            double* xlow, double* xupp, double* bound,
                                            int* ctype, double* target, int* ndv, int* ncon,
                                            int* nsys, double* resp, int* istat, int* ifailed,
                                            int* iprint) {
  return guarded("SV_do_optimization", [&] {
    return step(g_primary, iwork, isense, x, xlow, xupp, bound, ctype, target, ndv, ncon, nsys,
                resp, istat, ifailed, iprint);
  });
}

SAOPT_API int SAOPT_CALL SV_do_optimization_sub(int* iwork, int* /*unused*/, int* isense,
                                                double* x, double* xlow, double* xupp,
                                                double* bound, int* ctype, double* target,
                                                int* ndv, int* ncon, int* nsys, double* resp,
                                                int* istat, int* ifailed, int* iprint) {
  // As in the primary version, the ignored second argument is left out of the forwarded list, so
  // iwork is followed directly by isense.
  return guarded("SV_do_optimization_sub", [&] {
    return step(g_secondary, iwork, isense, x, xlow, xupp, bound, ctype, target, ndv, ncon, nsys,
                resp, istat, ifailed, iprint);
  });
}

}  // extern "C"
