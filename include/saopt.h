/*
 * saopt: design optimization by sequential response-surface approximation.
 *
 * The host owns the design problem and the analysis; the engine owns the
 * search. The engine never calls the host: the host asks how much work memory
 * the problem needs, allocates it, initialises the run, and then alternates
 * between analysing the design the engine proposes in x and handing the
 * responses back, until the engine reports that the run has ended.
 *
 * The library holds two independent engine instances. The primary instance is
 * reached through the three entry points below, the secondary instance through
 * the same names with the suffix _sub. They share no state: one run may be
 * active in each at the same time, on two threads. The calls for one instance
 * must not overlap.
 *
 * Conventions
 *   Every argument is passed by reference (a pointer). Integers are 32-bit
 *   signed (int), reals IEEE 64-bit (double). Arrays are described 1-based;
 *   matrices are stored column by column. Every entry point returns 0; results
 *   travel only through the arguments.
 *
 *   Problem sizes: ndv design variables, ncon constraint responses, nsys
 *   system-identification responses, nresp = ncon + nsys + 1 responses.
 *
 *   Response order. A response vector has nresp entries: entries 1..ncon are
 *   the constraint responses, entry ncon+1 is the objective, and in a
 *   system-identification run (nsys > 0) entries ncon+1..ncon+nsys are the
 *   identification responses, from which the engine computes the objective.
 *
 * Reports
 *   The engine writes its reports (design summaries, the final run report,
 *   messages) as whole lines to the process's standard output, flushing every
 *   line at once. Lines of the two instances never mix within a line.
 *
 * Fatal errors
 *   A fatal condition is never returned to the host. The engine writes a
 *   numbered message and the banner
 *       ***** OPTIMIZATION STOPPED DUE TO FATAL ERROR *****
 *   to standard output and ends the process with exit status
 *   SAOPT_FATAL_EXIT_STATUS. The messages an entry point can raise are listed
 *   beside it below. No C++ exception leaves an entry point: one that reaches
 *   it (memory the engine could not get, or an internal fault) ends the
 *   process with
 *     959  "<entry point> could not be completed.", then " Not enough
 *          memory." or " An unexpected internal error."
 *   and a fatal message that cannot be formatted for want of memory is
 *   written as " ERROR #<number> (no memory to format the message)" with the
 *   banner.
 *
 * Memory
 *   Besides the work array, an instance holds heap memory from its
 *   initialisation until its next initialisation (or the end of the
 *   process): the scratch of the fitting cycle (one normal matrix, the
 *   right-hand sides of both surfaces of every response, the term values of
 *   up to 128 designs at a time) and of the approximate problem, at most
 *       8*ncoeff^2 + 16*ncoeff*(nresp + 1) + 2116*ncoeff + 8*(ndv + nresp)
 *       + 8192 bytes,   ncoeff = 1 + ndv + ndv*(ndv + 1)/2,
 *   whatever maxdes is (ndv 43, ncon 50: 10.8 MB). No step allocates; the
 *   first report lines of a process parse their layouts once (a few KiB). A
 *   run thus needs nbytes of work memory plus that bound per instance in
 *   use; bench/memory_bench shows peak resident memory against it. When
 *   memory runs out during initialisation, the process ends with 959.
 *
 * Calling order, per instance
 *   1. SV_ask_num_bytes_to_alloc with the run parameters and the sizes;
 *      allocate at least nbytes bytes of work memory.
 *   2. SV_init_routine with lenwork = the allocated size in 4-byte words and
 *      the initial design in x.
 *   3. Analyse the design in x. In a fresh run the first design analysed is
 *      the initial design; after a restart, the responses passed to the first
 *      step are those of design nrst, the last restart design.
 *   4. SV_do_optimization with istat = 0, ifailed = 0 and the responses in
 *      resp; if the analysis failed, set ifailed nonzero instead (resp is then
 *      not read).
 *   5. If istat is 0 on return, go to 3 with the new x; otherwise the run has
 *      ended (istat 1 to 5) and x still holds the last proposed design.
 *   Between the calls of one run keep the work array intact and pass the same
 *   sizes, bounds, kinds and targets. A new run starts again at 1 (or at 2,
 *   with the parameters of the last size query).
 *
 * Status values (istat on return from SV_do_optimization)
 *   0  analyse x and call SV_do_optimization again
 *   1  the objective has converged
 *   2  no further progress can be made
 *   3  the maximum number of designs has been reached
 *   4  the design variables have converged
 *   5  the analyses failed too often: ndv*ndv + 10 analyses in a row (the
 *      capacity of the failure spheres) failed, the last of them the one of x
 *
 * The run of an instance
 *   An instance knows where its run stands and the sizes it was initialised
 *   with, and refuses a step that does not fit with a numbered message
 *   before it touches the work array:
 *     state                  size query   SV_init_routine   SV_do_optimization
 *     no run initialised     yes          yes               949
 *     run going on           yes (1)      yes (2)           yes; 951-953 when
 *                                                           ndv, ncon or nsys
 *                                                           differ from init
 *     run ended (istat > 0)  yes          yes               950 (istat = -1: yes)
 *   (1) stores the parameters of the next initialisation; the run goes on
 *       with its own. (2) abandons the run and starts a new one.
 *   A run uses the parameters stored by the last size query before its
 *   initialisation, and starts from nothing an earlier run of the instance
 *   left behind (the convergence test's saved objective, the driver's
 *   values): a run in a used instance proposes what it would propose in a
 *   fresh process.
 *
 * What the engine guarantees about the designs it proposes
 *   - Every design handed to the host in x lies in [xlow, xupp]: the initial
 *     designs, the designs of the approximate problems and the recovery
 *     designs after a failed analysis are projected onto the bounds, as
 *     rounding can leave them a unit in the last place outside.
 *   - A response vector holding a NaN or an infinity counts as a failed
 *     analysis, and a design that is not a number is never proposed (when
 *     extreme responses overflow the surfaces, the run ends with istat = 2).
 *   - A proposed design inside a failure sphere is moved along the ray from
 *     the design analysed last onto the sphere's surface; where no point of
 *     the ray rounds onto the surface (a sphere a few units in the last place
 *     from that design, or a variable whose range is a few units in the last
 *     place wide), the design goes back to the design analysed last instead.
 *   - absconv becomes absolute (a multiple of |objective of design 1|, at
 *     least 1e-19) once per run: at the first step of a fresh run, or at the
 *     initialisation of a restart.
 */
#ifndef SAOPT_H
#define SAOPT_H

/* Calling convention of the entry points: caller cleans the stack (cdecl). */
#if defined(_WIN32) && !defined(_WIN64)
#define SAOPT_CALL __cdecl
#else
#define SAOPT_CALL
#endif

/* SAOPT_API marks the entry points: exported when the library itself is
 * built (SAOPT_BUILDING_LIBRARY), imported otherwise. */
#if defined(_WIN32)
#if defined(SAOPT_BUILDING_LIBRARY)
#define SAOPT_API __declspec(dllexport)
#else
#define SAOPT_API __declspec(dllimport)
#endif
#else
#if defined(SAOPT_BUILDING_LIBRARY)
#define SAOPT_API __attribute__((visibility("default")))
#else
#define SAOPT_API
#endif
#endif

/* Exit status of a process ended by a fatal engine error. */
#define SAOPT_FATAL_EXIT_STATUS 3

/* Status values of istat on return from SV_do_optimization (see above). */
#define SAOPT_STATUS_CONTINUE 0            /* analyse x and step again */
#define SAOPT_STATUS_CONVERGED 1           /* the objective has converged */
#define SAOPT_STATUS_NO_PROGRESS 2         /* no further progress can be made */
#define SAOPT_STATUS_DESIGN_LIMIT 3        /* maxdes designs have been analysed */
#define SAOPT_STATUS_VARIABLES_CONVERGED 4 /* the design variables have converged */
#define SAOPT_STATUS_TOO_MANY_FAILURES 5   /* ndv*ndv + 10 analyses in a row failed */
/* istat passed to SV_do_optimization to repeat the start-up instead of a step. */
#define SAOPT_STATUS_START_UP (-1)

#ifdef __cplusplus
extern "C" {
#endif

/*
 * SV_ask_num_bytes_to_alloc: stores the run parameters in the instance and
 * returns the number of bytes of work memory the problem needs.
 *
 *   maxviol   in  double  maximum allowable constraint violation, as a
 *                         fraction (0.01 means 1 %)
 *   relconv   in  double  relative convergence tolerance on the objective
 *   absconv   in  double  absolute convergence tolerance, as a multiple of the
 *                         magnitude of the first design's objective
 *   initstep  in  double  if positive, the step that generates the initial
 *                         designs as a fraction of each variable's range;
 *                         zero or negative selects the default step
 *   maxdes    in  int     maximum number of designs (analyses) of the run
 *   ndv       in  int     number of design variables
 *   ncon      in  int     number of constraint responses
 *   nsys      in  int     number of system-identification responses (0 for an
 *                         ordinary run)
 *   nbytes    out int     bytes of work memory to allocate
 *
 * The five run parameters are kept by the instance; the next initialisation
 * takes them from there. A later query overwrites them, also during a run,
 * which keeps the parameters it was initialised with.
 *
 * Fatal errors (nothing is stored when a size or a parameter is rejected):
 *   940  the byte count does not fit in a 32-bit signed integer
 *   941  ndv < 1         942  ncon < 0
 *   943  nsys < 0        944  maxdes < 0 (maxdes = 0 is answered; the
 *                             initialisation after it ends with 8004)
 *   954  maxviol negative or not a finite number
 *   955  relconv negative or not a finite number
 *   956  absconv negative or not a finite number
 *   957  initstep not a finite number (a negative one selects the default
 *        step)
 *   958  a response surface could need more than 1001 terms: the fits take
 *        min(designs, ncoeff) terms, ncoeff = 1 + ndv + ndv(ndv+1)/2, and
 *        their term numbering reaches 1001; refused when maxdes > 1001 and
 *        ndv > 43
 */
SAOPT_API int SAOPT_CALL SV_ask_num_bytes_to_alloc(double *maxviol, double *relconv,
                                                   double *absconv, double *initstep,
                                                   int *maxdes, int *ndv, int *ncon,
                                                   int *nsys, int *nbytes);
SAOPT_API int SAOPT_CALL SV_ask_num_bytes_to_alloc_sub(double *maxviol, double *relconv,
                                                       double *absconv, double *initstep,
                                                       int *maxdes, int *ndv, int *ncon,
                                                       int *nsys, int *nbytes);

/*
 * SV_init_routine: lays the run out in the work array and takes the initial
 * design (and any restart designs).
 *
 *   iwork    in/out int[lenwork]     the work array, at least nbytes bytes
 *   lenwork  in     int              length of iwork in 4-byte words
 *   isense   in     int              1 maximises the objective; any other
 *                                    value minimises it
 *   x        in     double[ndv]      the initial design (not changed)
 *   xlow     in     double[ndv]      lower bounds of the design variables
 *   xupp     in     double[ndv]      upper bounds of the design variables
 *   bound    in     double[ncon]     bound of each constraint response
 *   ctype    in     int[nresp]       kind of each response: -1 lower-bound
 *                                    constraint, 1 upper-bound constraint, any
 *                                    other value no bound
 *   target   in     double[nsys]     target of each identification response
 *   xrst     in     double[ndv*nrst] design variables of the restart designs,
 *                                    one column per design
 *   rrst     in     double[nresp*nrst] responses of the restart designs, one
 *                                    column per design
 *   ndv      in     int              number of design variables
 *   ncon     in     int              number of constraint responses
 *   nsys     in     int              number of identification responses
 *   nrst     in/out int              number of restart designs; 0 starts a
 *                                    fresh run; a restart sets it to 0
 *
 * Restart: with nrst > 0 the designs xrst(., 1..nrst) and their responses
 * rrst(., 1..nrst) become designs 1..nrst of the run, as if the engine had
 * proposed and analysed them; the host then analyses design nrst (column nrst
 * of xrst) and passes its responses to the first SV_do_optimization.
 *
 * Design limit: a run needs maxdes >= ndv + 2 to reach its first approximate
 * problem. With a smaller maxdes the run ends with istat = 3 once maxdes
 * designs are analysed.
 *
 * Initialisation takes the run parameters of the last size query, resets the
 * convergence test's saved objective to "none saved" and the driver's values,
 * and records ndv, ncon and nsys, which every step of the run must repeat.
 *
 * Fatal errors (the argument checks 940 to 948 and 958 come before anything
 * is written to the work array):
 *   941-944, 958  ndv, ncon, nsys or the stored maxdes out of range, as for
 *            the size query
 *   940   the byte count of ndv, ncon, nsys and the stored maxdes does not
 *         fit in a 32-bit signed integer (sizes other than the size query's)
 *   945   lenwork < 1
 *   946   xlow(i) > xupp(i); the message names i (a start design outside
 *         its bounds is allowed)
 *   947   a value that is not a finite number in x, xlow, xupp, bound,
 *         target, xrst or rrst; the message names the array and the 1-based
 *         position of the value in it, column by column
 *   948   nrst < 0
 *   935   nrst is not below maxdes
 *   939   the restart designs do not determine a response surface
 *   8003  the work array has no free region large enough for a block
 *   8004  a block would be empty (for example no size query before this call,
 *         or maxdes = 0)
 *   8007  a block is larger than the work array
 *   8008  a guard word of the work array was overwritten
 */
SAOPT_API int SAOPT_CALL SV_init_routine(int *iwork, int *lenwork, int *isense, double *x,
                                         double *xlow, double *xupp, double *bound,
                                         int *ctype, double *target, double *xrst,
                                         double *rrst, int *ndv, int *ncon, int *nsys,
                                         int *nrst);
SAOPT_API int SAOPT_CALL SV_init_routine_sub(int *iwork, int *lenwork, int *isense, double *x,
                                             double *xlow, double *xupp, double *bound,
                                             int *ctype, double *target, double *xrst,
                                             double *rrst, int *ndv, int *ncon, int *nsys,
                                             int *nrst);

/*
 * SV_do_optimization: takes the responses of the design analysed last and
 * proposes the next design, or ends the run.
 *
 *   iwork    in/out int[]          the work array, as the previous call left it
 *   unused   -      int            present for symmetry with SV_init_routine;
 *                                  never read
 *   isense   in     int            objective sense, as for SV_init_routine
 *   x        out    double[ndv]    the next design to analyse (written when the
 *                                  call ends with istat = 0 or after a reported
 *                                  failure)
 *   xlow     in     double[ndv]    lower bounds
 *   xupp     in     double[ndv]    upper bounds
 *   bound    in     double[ncon]   constraint bounds
 *   ctype    in     int[nresp]     response kinds
 *   target   in     double[nsys]   identification targets
 *   ndv      in     int            number of design variables
 *   ncon     in     int            number of constraint responses
 *   nsys     in     int            number of identification responses
 *   resp     in     double[nresp]  responses of the design just analysed; a
 *                                  vector holding a NaN or an infinity counts
 *                                  as a failed analysis of that design
 *   istat    in/out int            in 0; out 0 to continue, 1 to 5 when the
 *                                  run has ended (see Status values); in -1
 *                                  repeats the start-up of SV_init_routine
 *                                  without restart designs (design 1 := x,
 *                                  parameters, saved objective and driver
 *                                  values as initialisation set them) and
 *                                  returns with istat -1 and x unchanged;
 *                                  hosts pass 0
 *   ifailed  in/out int            nonzero when the analysis of the last
 *                                  proposed design failed; set back to 0
 *   iprint   in     int            nonzero writes the design summary of every
 *                                  analysed design and the final run report
 *
 * A failed analysis (ifailed nonzero, or a response that is not finite) of
 * any design after the first is answered with the design halfway back to the
 * one analysed before it, projected onto the bounds; the failed design is
 * remembered, and later designs are kept out of a sphere around it. Failed
 * analyses take no design column and do not count towards maxdes; the
 * ndv*ndv + 10-th failed analysis in a row ends the run with istat = 5 (x
 * unchanged, ifailed set back to 0, and with iprint the run report under the
 * banner "******** TOO MANY FAILED ANALYSES ********"). A successful analysis
 * starts the count again.
 *
 * Fatal errors (949 to 953 come before anything is written to the work
 * array):
 *   949   no SV_init_routine has been called on this instance
 *   950   the run has ended (istat 1 to 5 was returned); start a new run.
 *         A step with istat = -1 is still taken.
 *   951   ndv differs from SV_init_routine's (the message gives both)
 *   952   ncon differs from SV_init_routine's
 *   953   nsys differs from SV_init_routine's
 *   998   the analysis of the first design failed
 *   8017, 8019  internal consistency checks of the failure spheres
 *         (8018, a moved design off a sphere's surface, and 8020, a surface
 *         point beyond the proposed design, are no longer raised: a design
 *         that rounding puts beyond the surface point stays where it is if it
 *         lies on the surface, and any design that cannot be put on the
 *         surface goes back to the design analysed last)
 */
SAOPT_API int SAOPT_CALL SV_do_optimization(int *iwork, int *unused, int *isense, double *x,
                                            double *xlow, double *xupp, double *bound,
                                            int *ctype, double *target, int *ndv, int *ncon,
                                            int *nsys, double *resp, int *istat, int *ifailed,
                                            int *iprint);
SAOPT_API int SAOPT_CALL SV_do_optimization_sub(int *iwork, int *unused, int *isense, double *x,
                                                double *xlow, double *xupp, double *bound,
                                                int *ctype, double *target, int *ndv,
                                                int *ncon, int *nsys, double *resp, int *istat,
                                                int *ifailed, int *iprint);

#ifdef __cplusplus
}
#endif

#endif /* SAOPT_H */
