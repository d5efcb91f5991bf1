/* Pointer types of the six entry points, as a host that loads the library at
 * run time declares them. header_check.c ties them to the prototypes of
 * saopt.h, so the loader host calls exactly what the header declares. */
#ifndef SAOPT_TESTS_ENTRY_TYPES_H
#define SAOPT_TESTS_ENTRY_TYPES_H

#include "saopt.h"

typedef int(SAOPT_CALL *saopt_ask_fn)(double *, double *, double *, double *, int *, int *,
                                      int *, int *, int *);
typedef int(SAOPT_CALL *saopt_init_fn)(int *, int *, int *, double *, double *, double *,
                                       double *, int *, double *, double *, double *, int *,
                                       int *, int *, int *);
typedef int(SAOPT_CALL *saopt_step_fn)(int *, int *, int *, double *, double *, double *,
                                       double *, int *, double *, int *, int *, int *, double *,
                                       int *, int *, int *);

#endif
