"""`minimize`, shaped like scipy.optimize.minimize, over the solver layer.

The solver does the work (conditioning, the cache of analysed designs,
budgets, the trust region, the best design and the outcome); this module turns
scipy's arguments into its problem, runs the analyses it asks for (several at
once with `workers`), and turns its answers into an OptimizeResult. The
mapping of constraints is described in saopt._problem.
"""

import math

from . import _caller, _library
from ._journal import Journal, JournaledWorkers, settings_of
from ._output import ReportLines
from ._problem import Problem, callback_caller, check_method, solver_options, warn_unused
from ._solver import (ACCEPTABLE, ANALYSE, BUDGET, CACHED, CONVERGED,
                      DESIGN_LIMIT, DONE, FAILED, FAILURES, FIRST_FAILED, INFO_ANALYSES,
                      INFO_CACHE_HITS, INFO_ENGINE_STATUS, INFO_FAILURES, INFO_ROUNDS, INFO_RUNS,
                      INFO_STEPS, INFEASIBLE, NO_PROGRESS, OUTCOME_NAMES, STOPPED, VALUE_MAXCV,
                      VALUE_REGION, VALUE_VIOLATION, Solver)
from ._result_journal import verdict_record
from ._workers import WorkerError, Workers, round_size

try:
    from scipy.optimize import OptimizeResult
except ImportError:  # scipy is optional
    class OptimizeResult(dict):
        """Dictionary with attribute access, as scipy's result."""

        def __getattr__(self, name):
            try:
                return self[name]
            except KeyError:
                raise AttributeError(name) from None

        __setattr__ = dict.__setitem__
        __delattr__ = dict.__delitem__

        def __dir__(self):
            return list(self.keys())

__all__ = ["minimize", "OptimizeResult", "STATUS_MESSAGES"]

# status in scipy's sense: 0 is success, every other value says why not.
STATUS_MESSAGES = {
    0: "converged to an acceptable design",
    1: "the analysis budget or the design limit was reached",
    2: "no further progress could be made, and convergence was not confirmed",
    3: "stopped by the callback (StopIteration)",
    4: "the solve converged or stalled without an acceptable design",
    5: "too many analyses failed",
}
_STATUS_OF_OUTCOME = {BUDGET: 1, DESIGN_LIMIT: 1, STOPPED: 3, FAILURES: 5, FIRST_FAILED: 5}


def minimize(fun, x0, args=(), *, method=None, jac=None, hess=None, hessp=None, bounds=None,
             constraints=(), tol=None, callback=None, options=None, sense="min", workers=1,
             batch=None, resume=None):
    """Minimises (sense='min') or maximises (sense='max') fun(x, *args) within bounds.

    fun returns the objective, or (objective, constraint values) when a
    constraint takes its values from it (see saopt._problem for the mapping
    of constraints). A failed analysis raises saopt.AnalysisError or returns a
    value that is not finite; a function that returns None is a TypeError.

    args: extra arguments of fun (a value that is not a tuple is one
    argument). bounds: (low, high) pairs or a Bounds; None, or an infinite
    side, leaves a variable unbounded there, equal sides fix it. x0 outside
    its bounds is moved onto them with an OptimizeWarning; x0 of shape (n, 1)
    is n values. constraints: a dict ('ineq' or 'eq'), a NonlinearConstraint
    or LinearConstraint (lb = ub an equality), or a list of them. A design is
    acceptable when every constraint is within maxviol of its scale and
    within maxcv (default maxviol) in its own units, so that success never
    comes with a maxcv above it. tol: both convergence tolerances (relconv and
    absconv) unless options give them. method: None or 'saopt'. jac, hess,
    hessp: accepted and ignored with an OptimizeWarning (jac=True: fun returns
    (value, gradient) and the gradient is dropped).

    options:
      maxviol, maxcv, relconv, absconv, initstep, maxdes, max_analyses, max_failures,
        continuation, iprint: the solver's options (see the README).
      maxfev, maxiter: the analysis budget (max_analyses; the smaller of the two).
      ftol: as tol.
      disp: the engine's reports (design summaries and run reports) go to
        sys.stdout; they always go to the logger 'saopt' (level INFO).
      instance: 'auto' (the first free engine instance; the default),
        'primary' or 'secondary'. instance_wait: seconds to wait for it to be
        free (None, the default: as long as it takes; 0: not at all). When
        the instances it may take are held by solves of this thread (open
        Engines, an enclosing minimize), InstanceBusy is raised at once.
      Options saopt does not know are dropped with an OptimizeWarning.

    callback is called once per analysis, in order. callback(intermediate_result)
    (the parameter must have that name) receives an OptimizeResult with x,
    fun, constr and maxcv of the analysed design, failed, nfev (its number),
    cached (it was answered from earlier), best_x and best_fun (the best
    acceptable design so far, None and nan before there is one); any other
    one-argument callback receives a copy of x. Raising StopIteration ends the
    solve, with status 3.

    workers: 1 (the default), an int N or -1 for a pool of processes, or a
    map-like callable (multiprocessing.Pool.map, Executor.map, a
    dask.distributed Client's map). The solve then goes in rounds of as many
    designs as the pool runs at once (the solver's option parallel): N, the
    number of CPUs for -1, a Pool's processes, an executor's max_workers, a
    dask client's threads when the solve starts; 1 for a map whose size
    cannot be known. Each round's designs depend only on earlier rounds'
    results and are analysed together. With rounds of one design, the
    designs the solver can hand out before it needs a result (design 1 and
    the initial designs of a run) are still analysed concurrently, and the
    solve is that of workers=1. A worker process that dies raises
    saopt.WorkerError, whose result holds the analyses told before; with
    resume, the journal holds them too, and a call with the same journal goes
    on from there.

    batch: the round size (an int >= 1), which wins over the pool's size.
    The solve depends on the round size only, never on the pool or on the
    order results come: batch=4 with workers=1 (each round analysed one
    design after another) is the solve of workers=4, bit for bit, and
    batch=1 that of the default. (The solver keeps a solve with equality
    constraints, or without continuation, sequential whatever the round size.)

    resume: the path of a journal, in saopt-run's format. A new (or empty)
    file is begun; a journal of an earlier call with the same problem and
    options, killed or stopped, is continued: every analysis it holds goes
    back to the solver, which replays the solve without analysing them again
    (the callback sees them first), and the designs whose analysis never
    ended are analysed again. A journal of a solve that ended gives its
    result without any analysis. Each design is journaled before its
    analysis and each result after it, synced; a journal of another problem
    or other options is refused. With workers, a batch cut off by the kill
    is analysed again whole.

    Returns an OptimizeResult: x the best acceptable analysed design (the
    least violated one when none is acceptable), fun, success (the trust
    region shrank to its convergence size with no better design in it, and x
    acceptable), status (0 success; 1 a budget or the design limit; 2 no
    further progress, unconfirmed; 3 the callback stopped it; 4 infeasible,
    or stalled without an acceptable design; 5 too many failed analyses),
    region (the final trust region's half-width, in units of each variable's
    scale),
    message (the solver's), outcome (the solver's outcome by name),
    engine_status (the last engine run's own final status, 1 to 4), nfev
    (analyses: distinct designs), nround (rounds: sets of designs handed out
    together; with rounds of one design, the designs the solve used), nit
    (designs proposed from approximate problems), nfail, maxcv (the largest absolute constraint violation at x, 0
    when all hold), violation (the largest scaled one), constr (the values of
    each constraint at x), nruns (engine runs: 1 + continuations), cache_hits,
    instance, problem (fun's name), maxviol, history (one record per
    analysis: nfev, x, fun, constr, resp, maxcv, violation, scaled, feasible,
    failed, cached, and the solver's verdict: best (the id of the best design
    once the result was taken in), run, round; best_fun its objective when
    acceptable), description (the problem as a journal header's settings) and
    reports (the engine's report lines).

    Refusals (ValueError or TypeError) come before anything is analysed: the
    arguments, the options, a missing library, and what the solver refuses.
    """
    check_method(method)
    returns_jac = warn_unused(jac, hess, hessp)
    problem = Problem(fun, x0, args, bounds, constraints, sense, returns_jac)
    opts, disp, instance, wait = solver_options(options, tol)
    notify = callback_caller(callback)
    pool = Workers(workers)
    q = round_size(pool, batch)
    if q > 1:  # q = 1 is the solver's default, and leaves journals as they were
        opts["parallel"] = q
    _library.load()  # a missing library is refused before any analysis
    report = ReportLines(disp, keep=True)
    solver = journal = None
    try:
        if resume is not None:
            journal = Journal(resume, problem, opts)
            journal.fix_sizes(problem)
            pool = JournaledWorkers(pool, journal, problem, problem.sizes_known())
        if problem.sizes_known():
            problem.fix_sizes()
            solver = _solver_for(problem, opts, instance, wait, report)
            if not _given_back(solver, problem, journal, notify):
                _drive(solver, problem, pool, notify)
        else:
            solver = _sized_at_x0(problem, pool, notify, opts, instance, wait, report)
        if solver.outcome() == FIRST_FAILED:
            if journal is not None:
                journal.first_failed()
            raise ValueError(f"the analysis of the initial design x0 failed "
                             f"({solver.failure_reason(1)}); saopt needs a successful first "
                             f"analysis")
        result = _result(solver, problem, solver.get_option("maxviol"), opts)
        if journal is not None and solver.outcome() != STOPPED:
            best_id = solver.best()[0]
            acceptable = solver.analysis(best_id)[0] & ACCEPTABLE
            journal.end(result, solver.outcome(), result.x if acceptable else None)
        return result
    except WorkerError as e:
        _keep_told(e, solver, problem, opts)
        raise
    finally:
        if solver is not None:
            solver.close()
        pool.close()
        if journal is not None:
            journal.close()
        report.flush()


def _given_back(solver, problem, journal, notify):
    """Hands a resumed journal's analyses to the solver, the callback seeing
    each; True when it stopped the solve."""
    if journal is None:
        return False
    for id_ in range(1, journal.give_back(solver) + 1):
        if _notify(notify, solver, problem, id_):
            solver.stop()
            return True
    return False


def _sized_at_x0(problem, pool, notify, opts, instance, wait, report):
    """Runs a solve whose constraints' numbers of values come from the
    analysis of x0. The solver is set up for one value per constraint whose
    bounds do not say how many it has, which makes its refusals and its claim
    on an instance come before any analysis; the first designs it hands out
    are analysed (together, with workers), and when a constraint turns out to
    have more values, a solver of the right size takes these analyses from
    the first and goes on. Returns the solver (the caller closes it)."""
    problem.fix_sizes()
    solver = _solver_for(problem, opts, instance, wait, report)
    try:
        first = _analyse_batch(solver, problem, pool)
        split = problem.split(first[0][2]) if first else None
        if split is None or problem.sizes_match(split[1]):
            _drive(solver, problem, pool, notify, first)
            return solver
        solver.close()
        problem.fix_sizes(split[1])
        solver = _solver_for(problem, opts, instance, wait, report)
        for _, x, out in first:
            solver.add_analysis(x, problem.responses(problem.split(out)))
        for id_ in range(1, len(first) + 1):
            if _notify(notify, solver, problem, id_):
                solver.stop()
                return solver
        _drive(solver, problem, pool, notify)
    except BaseException as e:
        if isinstance(e, WorkerError):
            _keep_told(e, solver, problem, opts)
        solver.close()
        raise
    return solver


def _keep_told(error, solver, problem, opts):
    """Ends the solve after its pool broke; the analyses told before stay in
    the error's result."""
    if solver is None or error.result is not None or solver.info(INFO_ANALYSES) == 0:
        return
    solver.stop()
    error.result = _result(solver, problem, solver.get_option("maxviol"), opts)


def _solver_for(problem, opts, instance, wait, report):
    """A solver set up for the problem, its constraints sized."""
    solver = Solver(problem.ndv, problem.ncon_responses(), 0, report,
                    owner=f"the minimize({problem.name}) called at {_caller.site()}")
    try:
        solver.describe(problem.x0, problem.xlow, problem.xupp, problem.sides(),
                        problem.maximize, opts, instance, wait)
    except BaseException:
        solver.close()
        raise
    return solver


def _drive(solver, problem, pool, notify, told=None):
    """The ask/tell loop: ask until the solver needs a result (one design at
    a time when serial), analyse what it handed out, tell every result in
    the order of the ids. told: (id, design, result) analysed already."""
    pending = list(told or ())
    while True:
        if not pending:
            pending = _analyse_batch(solver, problem, pool)
            if not pending:
                return
        for k, (id_, _, out) in enumerate(pending):
            resp = problem.responses(problem.split(out))
            if resp is None:
                solver.tell_failure(id_)
            else:
                solver.tell(id_, resp)
            _journal_verdict(pool, k, solver, id_)
            if _notify(notify, solver, problem, id_):
                solver.stop()
                return
        pending = []


def _journal_verdict(pool, k, solver, id_):
    """A journaled solve records the k-th result of the batch with the
    solver's verdict on it."""
    told = getattr(pool, "told", None)
    if told is None:
        return
    v = solver.verdict(id_)
    told(k, id_, verdict_record(v["objective"], v["violation"], v["scaled"],
                                v["flags"] & ACCEPTABLE, v["best"], v["run"], v["round"]))


def _analyse_batch(solver, problem, pool):
    """Asks for designs until the solver needs a result (one when serial with
    rounds of one design) and analyses them; [(id, design, result)], empty
    when the solve has ended."""
    batch = []
    while True:
        code, x, id_ = solver.ask()
        if code != ANALYSE:
            break
        batch.append((id_, x))
        if pool.serial and solver.parallel == 1:
            break
    if not batch and code != DONE:
        raise RuntimeError("the solver waits for results but none is outstanding")
    raw = pool.map(problem.analysis, [x for _, x in batch]) if batch else []
    return [(id_, x, out) for (id_, x), out in zip(batch, raw)]


def _notify(notify, solver, problem, id_):
    """Calls the callback for analysis id; True when it asked to stop."""
    if notify is None:
        return False
    entry = _record(solver, problem, id_)
    best_id, best_x, best_resp = solver.best()
    acceptable = best_id and solver.analysis(best_id)[0] & ACCEPTABLE
    state = OptimizeResult(
        x=entry["x"], fun=entry["fun"], constr=entry["constr"], maxcv=entry["maxcv"],
        failed=entry["failed"], nfev=id_, cached=entry["cached"],
        best_x=best_x if acceptable else None,
        best_fun=best_resp[problem.ncon_responses()] if acceptable else math.nan)
    try:
        notify(state)
    except StopIteration:
        return True
    return False


def _record(solver, problem, id_):
    """The history record of analysis id, with the solver's verdict on it."""
    flags, x, resp, objective, violation = solver.analysis(id_)
    verdict = solver.verdict(id_)
    failed = bool(flags & FAILED)
    return {"nfev": id_, "x": x, "failed": failed, "feasible": bool(flags & ACCEPTABLE),
            "cached": bool(flags & CACHED),
            "fun": math.nan if failed else objective,
            "violation": violation,
            "maxcv": math.nan if failed else problem.maxcv(resp),
            "constr": None if failed else problem.constraint_values(resp),
            "resp": None if resp is None else list(resp),
            "scaled": verdict["scaled"], "best": verdict["best"], "run": verdict["run"],
            "round": verdict["round"]}


class History(list):
    """The records of a solve's analyses; shown by their number, so that a
    printed result stays readable."""

    def __repr__(self):
        return f"<{len(self)} analyses>"


def _history(solver, problem):
    """One record per analysis; best_fun is the objective of the design the
    solver named best once it took the result in, when that one is acceptable."""
    history = History(_record(solver, problem, id_)
                      for id_ in range(1, solver.info(INFO_ANALYSES) + 1))
    for entry in history:
        best = history[entry["best"] - 1] if entry["best"] > 0 else None
        entry["best_fun"] = best["fun"] if best is not None and best["feasible"] else math.nan
    return history


def _result(solver, problem, maxviol, opts):
    best_id, x, resp = solver.best()
    if best_id == 0:
        raise RuntimeError(f"the solve ended without an analysed design: {solver.message()}")
    flags = solver.analysis(best_id)[0]
    outcome, success = solver.outcome(), solver.success()
    acceptable = bool(flags & ACCEPTABLE)
    if success:
        status = 0
    elif outcome in (CONVERGED, NO_PROGRESS, INFEASIBLE):
        status = 2 if acceptable else 4
    else:
        status = _STATUS_OF_OUTCOME[outcome]
    return OptimizeResult(
        x=x, fun=float(resp[problem.ncon_responses()]), success=success, status=status,
        message=solver.message(), outcome=OUTCOME_NAMES[outcome],
        engine_status=solver.info(INFO_ENGINE_STATUS), nfev=solver.info(INFO_ANALYSES),
        nround=solver.info(INFO_ROUNDS),
        nit=solver.info(INFO_STEPS), nfail=solver.info(INFO_FAILURES),
        maxcv=solver.value(VALUE_MAXCV), violation=solver.value(VALUE_VIOLATION),
        region=solver.value(VALUE_REGION),
        constr=problem.constraint_values(resp), nruns=solver.info(INFO_RUNS),
        cache_hits=solver.info(INFO_CACHE_HITS), instance=solver.instance(),
        problem=problem.name, maxviol=maxviol, history=_history(solver, problem),
        description=settings_of(problem, dict(opts, maxviol=maxviol)),
        reports=solver.report.kept())
