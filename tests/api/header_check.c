/* Compiled, never linked: saopt.h must be valid C89 and C++, and every
 * prototype must match the pointer types a run-time loader uses (a mismatch
 * is an incompatible-pointer error under -Werror / in C++). */
#include "entry_types.h"

int saopt_header_check(void);

int saopt_header_check(void) {
  saopt_ask_fn ask = SV_ask_num_bytes_to_alloc;
  saopt_ask_fn ask_sub = SV_ask_num_bytes_to_alloc_sub;
  saopt_init_fn init = SV_init_routine;
  saopt_init_fn init_sub = SV_init_routine_sub;
  saopt_step_fn step = SV_do_optimization;
  saopt_step_fn step_sub = SV_do_optimization_sub;
  return ask != 0 && ask_sub != 0 && init != 0 && init_sub != 0 && step != 0 && step_sub != 0 &&
         SAOPT_FATAL_EXIT_STATUS == 3;
}
