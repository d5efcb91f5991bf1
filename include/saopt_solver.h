/*
 * saopt_solver: a complete optimizer over the saopt engine, driven by ask/tell.
 *
 * The engine (saopt.h) is one sequential response-surface run. The solver is
 * what a host would otherwise write around it, once:
 *
 *   - conditioning: the engine sees every variable divided by a power of two
 *     taken from its bounds (exact, so designs map back bit for bit), and
 *     every constraint with a zero or tiny bound measured in an explicit scale
 *     instead of the first design's response;
 *   - a cache: a design bitwise equal to one analysed before is answered from
 *     the store and never handed to the host again;
 *   - budgets on analyses and on failed analyses;
 *   - a trust region: when an engine run ends and budget remains, a new run
 *     sees the variables mapped onto a box around the best design, which
 *     grows while runs improve the design and shrinks while they do not,
 *     until it has shrunk with no better design in it;
 *   - the best design (the best acceptable analysed design, never merely the
 *     last) and an honest outcome.
 *
 * It is a client of the engine's six entry points only and holds no state
 * outside its handles, except the claim on the engine's two instances and,
 * per thread, the reason of the last saopt_solver_new that returned NULL.
 *
 * Conventions
 *   Indices are 0-based. Reals are IEEE 64-bit doubles, integers int.
 *   Responses of one analysis, "resp", hold ncon constraint responses first,
 *   then the objective (nsys = 0) or the nsys identification responses: that
 *   is ncon + max(nsys, 1) values. A value that is not finite, or one that
 *   the engine's normalisation of a constraint (1 + (r - b)/scale, or
 *   (r - b)/|b|) or its identification misfit would take beyond the largest
 *   double, makes the analysis a failed one (saopt_solver_failure_reason
 *   says which). No value the engine receives is ever infinite or NaN.
 *   Functions returning int return SAOPT_SOLVER_OK (0) or a negative error
 *   code; saopt_solver_error() then holds a message saying what to do. No
 *   call ends the process or lets a C++ exception out. A handle is used by
 *   one thread at a time.
 *
 * Calling order
 *   1. h = saopt_solver_new(ndv, ncon, nsys)
 *   2. saopt_solver_set_variables (required), saopt_solver_set_constraint for
 *      each constraint (required when ncon > 0), saopt_solver_set_targets
 *      (required when nsys > 0), and optionally saopt_solver_set_sense,
 *      saopt_solver_set_option, saopt_solver_set_report_file and
 *      saopt_solver_add_analysis.
 *   3. loop:
 *        r = saopt_solver_ask(h, x, &id)
 *        SAOPT_SOLVER_ANALYSE  analyse x, then saopt_solver_tell(h, id, resp)
 *                              or saopt_solver_tell_failure(h, id)
 *        SAOPT_SOLVER_WAIT     (only when several analyses are outstanding)
 *                              tell one of them first
 *        SAOPT_SOLVER_DONE     the solve has ended: leave the loop
 *        < 0                   an error; nothing was handed to the host
 *      The first ask checks the whole problem and claims an engine instance;
 *      every refusal comes there, before anything is analysed.
 *   4. saopt_solver_outcome, saopt_solver_success, saopt_solver_message,
 *      saopt_solver_best, saopt_solver_info, saopt_solver_analysis,
 *      saopt_solver_failure_reason, saopt_solver_verdict (also during the
 *      loop, after each tell)
 *   saopt_solver_get_option may come at any time after step 1.
 *   5. saopt_solver_free(h)
 *
 * Parallel analyses: a host that asks again before telling gets further
 * designs that the solver knows will be needed (design 1 and the initial
 * designs of a run, a continuation's new designs), up to the point where the
 * next design depends on a result; then SAOPT_SOLVER_WAIT. Results may be told
 * in any order; the designs analysed, the result and the reports are the same
 * as those of a host that analyses one design at a time. Ids follow the order
 * in which designs are handed out, so after a failed initial design the
 * order of the history can differ from the serial one.
 *
 * Parallel rounds: with the option parallel q > 1 the solve goes in rounds of
 * up to q designs that depend only on the rounds before (see Rounds below):
 * asks hand out a round's designs, then return SAOPT_SOLVER_WAIT until all of
 * them are told. For a given q the designs, ids, result and reports are the
 * same whatever the order of telling and however many designs the host
 * analyses at once; SAOPT_SOLVER_INFO_ROUNDS counts the rounds.
 *
 * Reports: the engine writes its reports to the process's standard output.
 * With a report file (saopt_solver_set_report_file) or with the option
 * "capture", the solver redirects descriptor 1 around each engine call,
 * holding a process-wide lock, and appends the engine's lines to the file or
 * keeps them for saopt_solver_take_report. Output that other threads write to
 * standard output during an engine call is redirected with them.
 */
#ifndef SAOPT_SOLVER_H
#define SAOPT_SOLVER_H

#if defined(_WIN32) && !defined(_WIN64)
#define SAOPT_SOLVER_CALL __cdecl
#else
#define SAOPT_SOLVER_CALL
#endif

#if defined(_WIN32)
#if defined(SAOPT_SOLVER_BUILDING_LIBRARY)
#define SAOPT_SOLVER_API __declspec(dllexport)
#else
#define SAOPT_SOLVER_API __declspec(dllimport)
#endif
#else
#if defined(SAOPT_SOLVER_BUILDING_LIBRARY)
#define SAOPT_SOLVER_API __attribute__((visibility("default")))
#else
#define SAOPT_SOLVER_API
#endif
#endif

/* Return values of saopt_solver_ask. */
#define SAOPT_SOLVER_DONE 0
#define SAOPT_SOLVER_ANALYSE 1
#define SAOPT_SOLVER_WAIT 2

/* Return values of the other functions. */
#define SAOPT_SOLVER_OK 0
#define SAOPT_SOLVER_EINVAL (-1) /* an argument or the problem is invalid */
#define SAOPT_SOLVER_ESTATE (-2) /* not allowed now (for example a setter after the first ask) */
#define SAOPT_SOLVER_EBUSY (-3)  /* no engine instance became free */
#define SAOPT_SOLVER_EID (-4)    /* the id names no outstanding analysis */
#define SAOPT_SOLVER_EFAIL (-5)  /* the call could not complete (memory is short): the solve has
                                    ended, and every later call that would change it returns this */

/* Constraint kinds. */
#define SAOPT_SOLVER_LOWER (-1) /* the response must not fall below the bound */
#define SAOPT_SOLVER_UPPER 1    /* the response must not exceed the bound */
#define SAOPT_SOLVER_FREE 0     /* carried along, not bounded */
#define SAOPT_SOLVER_EQUAL 2    /* the response must equal the bound (see Equalities) */

/* Outcomes (saopt_solver_outcome). Success is CONVERGED with an acceptable
 * best design; every other outcome is not success. */
#define SAOPT_SOLVER_RUNNING 0       /* the solve has not ended */
#define SAOPT_SOLVER_CONVERGED 1     /* the trust region shrank with no better design in it
                                        (continuation 0: the single run converged, with an
                                        acceptable design) */
#define SAOPT_SOLVER_NO_PROGRESS 2   /* no further progress, convergence not confirmed
                                        (continuation 0: the single run ended otherwise) */
#define SAOPT_SOLVER_DESIGN_LIMIT 3  /* the engine's design limit (option maxdes) ended the run */
#define SAOPT_SOLVER_BUDGET 4        /* the analysis budget (max_analyses) was used up */
#define SAOPT_SOLVER_FAILURES 5      /* too many failed analyses (max_failures, or the engine) */
#define SAOPT_SOLVER_STOPPED 6       /* the host called saopt_solver_stop */
#define SAOPT_SOLVER_FIRST_FAILED 7  /* the analysis of the first design failed */
#define SAOPT_SOLVER_INFEASIBLE 8    /* the trust region shrank with no acceptable design in it
                                        (or every variable is fixed and x0 is not acceptable) */

/* Flags of saopt_solver_analysis. */
#define SAOPT_SOLVER_FAILED 1     /* the analysis failed */
#define SAOPT_SOLVER_ACCEPTABLE 2 /* every constraint holds within maxviol (and maxcv) */
#define SAOPT_SOLVER_CACHED 4     /* given with saopt_solver_add_analysis, not analysed here */
#define SAOPT_SOLVER_TAKEN 8      /* the solve took its result in (saopt_solver_verdict) */

/* Integer facts (saopt_solver_info). */
#define SAOPT_SOLVER_INFO_ANALYSES 1      /* analyses told (distinct designs) */
#define SAOPT_SOLVER_INFO_FAILURES 2      /* of them failed */
#define SAOPT_SOLVER_INFO_RUNS 3          /* engine runs: 1 + continuations (rounds: one each) */
#define SAOPT_SOLVER_INFO_ENGINE_STATUS 4 /* final istat of the last engine run (saopt.h) */
#define SAOPT_SOLVER_INFO_STEPS 5         /* designs the engine proposed from approximate problems */
#define SAOPT_SOLVER_INFO_BEST 6          /* id of the best design, 0 before any */
#define SAOPT_SOLVER_INFO_INSTANCE 7      /* engine instance used: 0 primary, 1 secondary, -1 none */
#define SAOPT_SOLVER_INFO_CACHE_HITS 8    /* engine designs answered from the store */
#define SAOPT_SOLVER_INFO_ROUNDS 9        /* rounds: sets of designs handed out together, each
                                             depending only on earlier rounds (option parallel) */

/* Real facts (saopt_solver_value), of the best design. */
#define SAOPT_SOLVER_VALUE_OBJECTIVE 1 /* objective (identification runs: the engine's sum of squares) */
#define SAOPT_SOLVER_VALUE_MAXCV 2     /* largest absolute constraint violation, 0 when all hold */
#define SAOPT_SOLVER_VALUE_VIOLATION 3 /* largest scaled constraint value (> 0 violated) */
#define SAOPT_SOLVER_VALUE_REGION 4    /* half-width of the last trust region, in units of
                                          s_i (see Trust region); NaN without one */

typedef struct saopt_solver saopt_solver;

#ifdef __cplusplus
extern "C" {
#endif

/* A new solver for ndv >= 1 variables, ncon >= 0 constraint responses and
 * nsys >= 0 identification responses; NULL when a size is out of range, when
 * the engine's work memory for these sizes would exceed what it can address
 * even at the smallest design limit (ndv + 2), or when memory is short;
 * saopt_solver_error(NULL) then says which (per thread). */
SAOPT_SOLVER_API saopt_solver *SAOPT_SOLVER_CALL saopt_solver_new(int ndv, int ncon, int nsys);
/* Ends the solve (releasing its engine instance) and frees the handle; NULL is allowed. */
SAOPT_SOLVER_API void SAOPT_SOLVER_CALL saopt_solver_free(saopt_solver *h);

/* Start design x0 (finite) and bounds xlow(i) <= xupp(i), with a finite
 * range xupp(i) - xlow(i) where both are finite. A bound may be infinite
 * (-inf below, +inf above): the first engine run then sees a box of
 * 10 max(|x0(i)|, 1) on that side of x0(i), and the trust region afterwards
 * grows past it where the best design goes. A variable with xlow(i) = xupp(i)
 * is fixed: the engine never sees it. A start value outside its bounds is
 * moved onto the nearer bound, with a line in the report saying so. */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_set_variables(saopt_solver *h, const double *x0,
                                                                  const double *xlow,
                                                                  const double *xupp);
/* Constraint response i: kind SAOPT_SOLVER_LOWER/UPPER/EQUAL/FREE, its bound, and
 * the scale in which its violation is measured: scale > 0 as given; scale <= 0
 * chooses |bound| when |bound| > 1e-4, else 1. A constraint is acceptable
 * when its violation is at most maxviol times its scale, and at most maxcv. */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_set_constraint(saopt_solver *h, int i, int kind,
                                                                   double bound, double scale);
/* Targets of the nsys identification responses. */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_set_targets(saopt_solver *h, const double *target);
/* maximize nonzero maximises the objective; the default minimises it. */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_set_sense(saopt_solver *h, int maximize);

/*
 * Options, by name (an unknown name or a value out of range is EINVAL):
 *   maxviol       allowed violation, a fraction of each constraint's scale   1e-4
 *   maxcv         largest absolute violation of an acceptable design, beside
 *                 maxviol's rule (inf: no such limit)                        inf
 *   relconv       the engine's relative convergence tolerance (first run)    1e-4
 *   absconv       the engine's absolute tolerance, a multiple of |f(x0)|     1e-4
 *   initstep      the engine's initial step as a fraction of each range;
 *                 <= 0 selects the engine's default                          0
 *   maxdes        the engine's design limit of the first run, >= ndv + 2;
 *                 at most 1001 when 1 + ndv + ndv(ndv+1)/2 > 1001            min(max(50, 10(ndv+2)), that)
 *   max_analyses  analyses of the whole solve                                max(200, 50(ndv+1))
 *   max_failures  failed analyses of the whole solve                         max(10, 2(ndv+1))
 *   continuation  1 continues after an engine run ends, 0 does not           1
 *   iprint        1 makes the engine write its design summaries and run
 *                 reports                                                    0
 *   instance      engine instance: 0 primary, 1 secondary, -1 the first
 *                 free one                                                   -1
 *   instance_wait seconds to wait for a free instance at the first ask;
 *                 < 0 (or above 1e9, +inf) waits as long as it takes         0
 *   restart       1 starts the first run from the designs given with
 *                 saopt_solver_add_analysis (the best of them and its
 *                 neighbours) instead of from x0                             0
 *   capture       1 keeps the engine's report lines for
 *                 saopt_solver_take_report instead of letting them reach
 *                 standard output                                            0
 *   parallel      q, the designs of a round (1 to 1024): how many analyses
 *                 the host can run at once. 1 is the sequential solve
 *                 described under Trust region; q > 1 solves in rounds
 *                 (with continuation 1 and no equality constraint: with
 *                 one the solve is sequential, as measured best)            1
 *
 * Trust region (option continuation 1): after the first engine run, every
 * run sees the variables mapped onto a box around the best design c,
 *   y(i) = 1 + (x(i) - c(i)) / (rho s(i)),  s(i) = min(max(|c(i)|, 0.2 r(i)), r(i))
 * (r(i) the range, or the first run's box where a bound is missing), with
 * the engine's bounds y in [0.1, 1.9] cut at the host's bounds. The engine's
 * move limits and the resolution of its fit follow the box. Each run
 * restarts from the stored designs inside the box nearest to c (up to a full
 * quadratic's worth, the best last), or fresh from c when they do not span
 * every direction; relconv = absconv = 1e-6 and at most 6(n+1) new analyses
 * (n the free variables). rho starts at 0.1; a run that improves the best
 * objective by more than 1e-6 |f_best| keeps it, or doubles it when the new
 * best lies on the box's edge; otherwise rho is divided by 4 (and brought
 * back to 0.1 at most). A run tests its box when it analysed n new designs
 * there and the engine proposed a design from them, or when it reached its
 * cap; the run after one that did not starts fresh. The solve ends once
 * three runs in a row have not improved the best design, rho is at most
 * 1e-3 and the last of them tested its box, or after six such runs:
 * CONVERGED when the best design is acceptable and the last run tested its
 * box, INFEASIBLE when no design was acceptable, NO_PROGRESS otherwise.
 * SAOPT_SOLVER_VALUE_REGION gives the final half-width 0.9 rho. With
 * continuation 0 the first run's end is the solve's: CONVERGED when the
 * engine converged and the best design is acceptable, else NO_PROGRESS (or
 * DESIGN_LIMIT); the message says that no trust region followed.
 *
 * Rounds (option parallel q > 1): the first round holds x0 and up to q - 1
 * initial designs of a fresh engine run in the trust region of rho = 2 around
 * it. Every later round restarts the engine from
 * the stored designs in q trust regions around the best design c, of sizes
 * rho, 2 rho, 4 rho ... 2^(q-1) rho, and takes the first design each proposes
 * (engine steps only, no analyses): q approximate optima of regions of
 * different size. A region whose stored designs do not determine a fit
 * contributes the initial designs of a fresh run in it instead, where the
 * round has room; slots still free take the smallest region's initial
 * designs mirrored through c. When the round improves the best design, rho
 * becomes the size of the region its new best design came from (doubled on
 * that region's edge); otherwise the regions stay around the same c, and
 * once the smallest region was given ceil((n + 1) / q) designs at its size
 * and tested by a proposal, rho is divided by 4 (at most 0.7), and the solve
 * ends as under
 * Trust region after three such rounds with rho at most 1e-3 (CONVERGED,
 * INFEASIBLE) or six (NO_PROGRESS when the last did not test its region).
 * The designs of a round are analysed together, so its failures can take
 * the count up to q - 1 beyond max_failures. With equality constraints the
 * solve is sequential (see parallel). Each round is one engine run for
 * SAOPT_SOLVER_INFO_RUNS and saopt_solver_verdict (its designs share round
 * 1 of that run).
 *
 * Equalities (kind SAOPT_SOLVER_EQUAL): the engine has inequality
 * constraints only, so it minimises the augmented Lagrangian
 *   f + sum(lambda_j h_j + mu/2 h_j^2),  h_j = (r_j - b_j)/scale_j
 * (subtracted when maximising), which the solver computes for every stored
 * design from its responses, so that restarts cost no analyses. mu starts at
 * 10 max(|f(x0)|, 1). When the trust region has converged on it and some
 * |h_j| exceeds maxviol at its centre, lambda_j += mu h_j, mu grows tenfold
 * unless the largest |h_j| fell below a quarter of the last, and the trust
 * region starts again at rho 0.1 (at most 30 times). An equality is
 * acceptable when |r - b| is at most maxviol times its scale (and maxcv);
 * max_analyses defaults to five times its usual value.
 */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_set_option(saopt_solver *h, const char *name,
                                                               double value);
/*
 * saopt_solver_get_option: reads an option, so that a host shows or reuses
 * the solver's defaults instead of copying them.
 *
 * Arguments
 *   h      in   saopt_solver*          the solver
 *   name   in   const char*            an option name of saopt_solver_set_option
 *   value  out  double* (1 value)      its value: the one set, or the default;
 *                                      defaults that depend on the problem's
 *                                      size (maxdes, max_analyses,
 *                                      max_failures) are resolved for ndv
 *
 * Returns
 *   SAOPT_SOLVER_OK     value written
 *   SAOPT_SOLVER_EINVAL h, name or value is NULL, or the name is unknown
 *                       (saopt_solver_error lists the known names)
 *   SAOPT_SOLVER_EFAIL  an earlier call could not complete
 *
 * Allowed at any time, before and after the first ask.
 */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_get_option(saopt_solver *h, const char *name,
                                                               double *value);
/* Appends the engine's reports and the solver's own lines to the file at path
 * (NULL: standard output, the default). */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_set_report_file(saopt_solver *h,
                                                                    const char *path);
/* A design analysed earlier (resp NULL: its analysis failed), before the
 * first ask: stored with the next id and flag SAOPT_SOLVER_CACHED, so that the
 * solve answers it from the store. It counts against the budgets like an
 * analysis of this solve, so resuming a stopped solve with all its analyses
 * given back, in their order, reproduces it exactly. */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_add_analysis(saopt_solver *h, const double *x,
                                                                 const double *resp);

/* The next design to analyse, in x (ndv values), with its id (1, 2, ...). */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_ask(saopt_solver *h, double *x, int *id);
/* The responses of analysis id. */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_tell(saopt_solver *h, int id, const double *resp);
/* The analysis id failed. */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_tell_failure(saopt_solver *h, int id);
/* Ends the solve now (outcome SAOPT_SOLVER_STOPPED); outstanding analyses are dropped. */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_stop(saopt_solver *h);

/* Outcome of the solve (SAOPT_SOLVER_RUNNING before it ended). */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_outcome(const saopt_solver *h);
/* 1 when the solve converged (confirmed) and the best design is acceptable. */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_success(const saopt_solver *h);
/* One line saying how the solve ended and whether the best design is acceptable. */
SAOPT_SOLVER_API const char *SAOPT_SOLVER_CALL saopt_solver_message(const saopt_solver *h);
/* The message of the last error, "" when there was none; with h NULL, why
 * the last saopt_solver_new of the calling thread returned NULL. */
SAOPT_SOLVER_API const char *SAOPT_SOLVER_CALL saopt_solver_error(const saopt_solver *h);
/* The best design: the acceptable analysed design with the best objective, or
 * when none is acceptable the least violated one. Writes x (ndv values) and
 * resp (ncon + max(nsys, 1) values) where not NULL; returns its id, 0 when
 * no design has been analysed. */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_best(const saopt_solver *h, double *x,
                                                         double *resp);
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_info(const saopt_solver *h, int what);
SAOPT_SOLVER_API double SAOPT_SOLVER_CALL saopt_solver_value(const saopt_solver *h, int what);
/* Analysis id (1 .. SAOPT_SOLVER_INFO_ANALYSES): its design, responses (not
 * written when it failed), objective and largest scaled constraint value
 * (NaN when it failed), where not NULL. Returns its SAOPT_SOLVER_FAILED /
 * ACCEPTABLE / CACHED flags, or SAOPT_SOLVER_EID. */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_analysis(const saopt_solver *h, int id, double *x,
                                                             double *resp, double *objective,
                                                             double *violation);
/*
 * saopt_solver_verdict: the solver's verdict on one analysis, as the solve
 * saw it when it took the result in; available from the tell on (for a
 * design handed out ahead of the engine, an initial design, once the engine
 * reaches it, that is once the designs handed out before it are told; for a
 * design given with saopt_solver_add_analysis, from the moment the solve
 * needs it), so that a host can record it with the analysis.
 *
 * Arguments (every output may be NULL)
 *   h          in   const saopt_solver*  the solver
 *   id         in   int                  an analysis id (1 .. SAOPT_SOLVER_INFO_ANALYSES)
 *   objective  out  double*              the objective (identification runs: the
 *                                        engine's sum of squares); NaN when it failed
 *   violation  out  double*              the largest scaled constraint value, > 0
 *                                        violated (0 without bounded constraints);
 *                                        NaN when it failed
 *   scaled     out  double[ncon]         each constraint's value in its scale:
 *                                        (resp - bound)/scale for an upper bound,
 *                                        (bound - resp)/scale for a lower one; NaN
 *                                        for a free constraint or a failed analysis.
 *                                        The largest of them is the violation.
 *   best       out  int*                 the id of the best design once the solve
 *                                        had taken this result in (it may be id
 *                                        itself); 0 when it has not taken it in.
 *                                        With several analyses outstanding, "once"
 *                                        follows the order the results were told in.
 *   run        out  int*                 the engine run that first needed the design:
 *                                        1 the first run, k + 1 continuation k (the
 *                                        reports' " saopt solver: continuation k"
 *                                        line; with option parallel q > 1 round k,
 *                                        the " saopt solver: round k" line); 0 when
 *                                        the solve never needed it
 *   round      out  int*                 the round of that run in which it was
 *                                        needed, from 1. With option parallel 1
 *                                        each design is a round of its own, so a
 *                                        run's rounds count its designs in the
 *                                        order it needed them (handed out, or
 *                                        answered from the store); with q > 1 a
 *                                        run is one round and this is 1.
 *
 * Returns the flags SAOPT_SOLVER_FAILED, ACCEPTABLE (the violation is at most
 * maxviol), CACHED and TAKEN (the solve took the result in; an analysis told
 * after the solve ended is kept but not taken in), or SAOPT_SOLVER_EID when
 * id names no analysis with a result.
 */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_verdict(const saopt_solver *h, int id,
                                                            double *objective, double *violation,
                                                            double *scaled, int *best, int *run,
                                                            int *round);
/*
 * saopt_solver_failure_reason: why an analysis counts as failed.
 *
 * Arguments
 *   h   in  const saopt_solver*  the solver
 *   id  in  int                  an analysis id (1 .. SAOPT_SOLVER_INFO_ANALYSES)
 *
 * Returns a text owned by h, valid until h is freed: "" when analysis id
 * did not fail (or is not known, or its result is outstanding); "the host
 * reported a failure" after saopt_solver_tell_failure or a NULL resp of
 * saopt_solver_add_analysis; otherwise the value the engine could not take,
 * for example "constraint 0: the response 1e+308 overflows 1 + (r - b)/scale
 * with the bound 0 and the scale 0.5". When the first design fails, the
 * message (saopt_solver_message) carries the same reason.
 */
SAOPT_SOLVER_API const char *SAOPT_SOLVER_CALL saopt_solver_failure_reason(const saopt_solver *h,
                                                                           int id);
/* Moves up to cap bytes of captured report text into buf (not NUL-terminated);
 * returns the number of bytes moved. */
SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_take_report(saopt_solver *h, char *buf, int cap);

#ifdef __cplusplus
}
#endif

#endif /* SAOPT_SOLVER_H */
