"""A scipy-style `minimize` over the engine.

Mapping of constraints onto the engine's responses
--------------------------------------------------
The engine knows constraint responses with a lower bound (the response must
not fall below it) and with an upper bound (it must not exceed it). Each
component of each constraint becomes one or two of them, in the order given:

* ``{'type': 'ineq', 'fun': c}`` (c(x) >= 0): one lower-bound response per
  component of c(x), bound 0.
* an object with ``fun``, ``lb`` and ``ub`` (``scipy.optimize.NonlinearConstraint``)
  or with ``A``, ``lb`` and ``ub`` (``LinearConstraint``, fun(x) = A @ x): a
  lower-bound response for every finite lb, an upper-bound response for every
  finite ub. A component with lb = ub (an equality) or with neither bound
  finite is rejected: the engine has no equality constraints.
* ``{'type': 'eq'}`` is rejected for the same reason.

The engine normalises a violation by the bound's magnitude (by the first
design's response when the bound is 0), and a design is acceptable when its
largest normalised violation is at most ``maxviol``; bounds of the size of the
responses therefore behave best.

All at once: a constraint without a ``fun`` (a dict with no ``'fun'``, or
``NonlinearConstraint(None, lb, ub)``) takes its values from the analysis
function, which then returns ``(objective, values)``; values holds the
components of every such constraint, concatenated in their order (a single
such constraint takes all of them). One analysis is then one call.
"""

import inspect
import math

import numpy as np

from .engine import (AnalysisError, Engine, STATUS_MESSAGES, check_design_space, run_options,
                     _INSTANCE_NAMES, _owners, _owners_lock)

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

__all__ = ["minimize", "OptimizeResult"]

_STOPPED_MESSAGE = "stopped by the callback (StopIteration)"


class _Constraint:
    """One user constraint: where its values come from and its bounds."""

    def __init__(self, index, fun, args, lb, ub):
        self.index, self.fun, self.args = index, fun, tuple(args)
        self.lb, self.ub = lb, ub
        self.size = None
        self.sides = []  # (component, kind, bound) per engine response

    def fixed_size(self):
        """The number of values implied by the bounds, or None when scalar."""
        n = max(np.size(self.lb), np.size(self.ub))
        return n if n > 1 else None

    def set_size(self, n):
        self.size = n
        lb = np.broadcast_to(np.asarray(self.lb, dtype=float), (n,))
        ub = np.broadcast_to(np.asarray(self.ub, dtype=float), (n,))
        for i in range(n):
            lo, hi = lb[i], ub[i]
            if np.isnan(lo) or np.isnan(hi):
                raise ValueError(f"constraint {self.index}: a bound is NaN")
            if lo == hi:
                raise ValueError(f"constraint {self.index}, component {i}: lb = ub = {lo!r} is an "
                                 f"equality, which the engine does not support")
            if lo > hi:
                raise ValueError(f"constraint {self.index}, component {i}: lb {lo!r} > ub {hi!r}")
            if not (math.isfinite(lo) or math.isfinite(hi)):
                raise ValueError(f"constraint {self.index}, component {i}: neither bound is "
                                 f"finite")
            if math.isfinite(lo):
                self.sides.append((i, "lower", float(lo)))
            if math.isfinite(hi):
                self.sides.append((i, "upper", float(hi)))


def _constraints(constraints):
    if constraints is None:
        return []
    if isinstance(constraints, dict) or hasattr(constraints, "lb"):
        constraints = [constraints]
    out = []
    for k, c in enumerate(constraints):
        if isinstance(c, dict):
            kind = c.get("type")
            if kind == "eq":
                raise ValueError(f"constraint {k}: equality constraints ('eq') are not supported "
                                 f"by the engine; use two inequalities or eliminate a variable")
            if kind != "ineq":
                raise ValueError(f"constraint {k}: 'type' must be 'ineq', got {kind!r}")
            fun = c.get("fun")
            out.append(_Constraint(k, fun, c.get("args", ()), 0.0, np.inf))
        elif hasattr(c, "lb") and hasattr(c, "ub"):
            if hasattr(c, "A"):
                a = np.atleast_2d(np.asarray(c.A, dtype=float))
                fun = (lambda a: lambda x: a @ x)(a)
            else:
                fun = getattr(c, "fun", None)
            out.append(_Constraint(k, fun, (), c.lb, c.ub))
        else:
            raise ValueError(f"constraint {k} must be a dict or a NonlinearConstraint-like "
                             f"object, got {type(c).__name__}")
        if out[-1].fun is not None and not callable(out[-1].fun):
            raise ValueError(f"constraint {k}: 'fun' must be callable")
    return out


class _Problem:
    """The user's functions turned into analyses of the engine's responses."""

    def __init__(self, fun, args, constraints):
        if not callable(fun):
            raise ValueError("fun must be callable")
        self.fun, self.args = fun, tuple(args)
        self.cons = constraints
        self.combined = [c for c in constraints if c.fun is None]
        if len(self.combined) > 1 and any(c.fixed_size() is None for c in self.combined):
            raise ValueError("with several constraints taken from the analysis function's "
                             "values, each needs array bounds giving its number of values")
        self.sized = False

    def analyse(self, x):
        """(objective, [values per constraint]) or None when the analysis failed."""
        try:
            out = self.fun(x.copy(), *self.args)
            if self.combined:
                try:
                    f, g = out
                except (TypeError, ValueError):
                    raise ValueError("fun must return (objective, constraint values) when a "
                                     "constraint has no 'fun' of its own") from None
                g = np.asarray(g, dtype=float).reshape(-1)
            else:
                f, g = out, None
            f = np.asarray(f, dtype=float).reshape(-1)
            if f.size != 1:
                raise ValueError(f"the objective must be one number, got {f.size} values")
            values, start = [], 0
            for c in self.cons:
                if c.fun is None:
                    n = c.fixed_size() if len(self.combined) > 1 else g.size
                    v = g[start: start + n]
                    start += n
                else:
                    v = np.asarray(c.fun(x.copy(), *c.args), dtype=float).reshape(-1)
                values.append(v)
            if self.combined and start != g.size:
                raise ValueError(f"fun returned {g.size} constraint values, the constraints "
                                 f"without a fun of their own take {start}")
        except AnalysisError:
            return None
        return float(f[0]), values

    def size(self, values):
        """Fixes the number of values of each constraint from the first analysis."""
        for c, v in zip(self.cons, values):
            c.set_size(v.size)
        self.sized = True

    def engine_constraints(self):
        return [(kind, bound) for c in self.cons for (_, kind, bound) in c.sides]

    def responses(self, values):
        out = []
        for c, v in zip(self.cons, values):
            if v.size != c.size:
                raise ValueError(f"constraint {c.index} returned {v.size} values, "
                                 f"{c.size} at the first design")
            out.extend(v[i] for (i, _, _) in c.sides)
        return np.array(out, dtype=float)


def _callback_caller(callback):
    if callback is None:
        return None
    try:
        names = list(inspect.signature(callback).parameters)
    except (TypeError, ValueError):
        names = []
    if names == ["intermediate_result"]:
        return lambda r: callback(intermediate_result=r)
    return lambda r: callback(np.copy(r.x))


def minimize(fun, x0, bounds, constraints=(), sense="min", options=None, callback=None, *,
             args=()):
    """Minimises (sense='min') or maximises (sense='max') fun(x) within bounds.

    fun(x, *args) returns the objective, or (objective, constraint values) when
    constraints take their values from it (see the module's documentation for
    the mapping of constraints). A failed analysis raises saopt.AnalysisError
    or returns a value that is not finite; the analysis of x0 must succeed.

    bounds: (low, high) pairs or a Bounds object, all finite. options:
    maxviol, relconv, absconv, initstep, maxdes, iprint (or disp),
    maxfail (failed analyses after which the run stops; default maxdes) and
    instance ('primary', 'secondary' or 'auto', the first free one).
    callback(intermediate_result) is called after every analysis, with x,
    fun, maxcv, failed, nfev and the best feasible x and fun so far; it ends
    the run cleanly by raising StopIteration. A callback whose parameter is
    not named intermediate_result receives x alone, as in scipy.

    Returns an OptimizeResult: x the best acceptable design seen (the
    least-violated one when none was), fun, success (the engine ended the run
    with status 1, 2 or 4 and x is acceptable with a finite objective),
    status (the engine's 1 to 4; 0 when the callback or maxfail stopped the
    run), message, nfev, nit (designs proposed from approximate problems), maxcv
    (largest absolute constraint violation at x), nfail (failed analyses),
    constr (the constraint values at x), history (one record per analysis).
    """
    options = dict(options or {})
    instance = options.pop("instance", "auto")
    maxfail = options.pop("maxfail", None)
    if sense not in ("min", "max"):
        raise ValueError(f"sense must be 'min' or 'max', got {sense!r}")
    x, low, upp = check_design_space(x0, bounds)
    opts = run_options(options, x.size)
    if maxfail is None:
        maxfail = opts["maxdes"]
    if isinstance(maxfail, bool) or not isinstance(maxfail, (int, np.integer)) or maxfail < 1:
        raise ValueError(f"option 'maxfail' must be a positive integer, got {maxfail!r}")
    problem = _Problem(fun, args, _constraints(constraints))
    instance = _choose_instance(instance)
    notify = _callback_caller(callback)

    history = []
    best = {"i": None, "feasible": False}
    maximise = sense == "max"

    def best_entry():
        return history[best["i"]] if best["feasible"] else None

    def record(xk, analysis, engine):
        failed = _failed(analysis)
        entry = {"nfev": len(history) + 1, "x": xk.copy(), "failed": failed}
        if failed:
            entry.update(fun=math.nan, constr=None, maxcv=math.nan, cmax=math.nan,
                         feasible=False)
        else:
            f, values = analysis
            resp = problem.responses(values)
            cmax = engine.normalised_violation(resp)
            entry.update(fun=f, constr=[v.copy() for v in values],
                         maxcv=engine.violation(resp), cmax=cmax,
                         feasible=cmax <= opts["maxviol"])
            _update_best(best, history, entry, maximise)
        history.append(entry)
        b = best_entry()
        entry["best_fun"] = b["fun"] if b else math.nan
        return entry, (None if failed else resp)

    first = problem.analyse(x)
    if _failed(first):
        raise ValueError("the analysis of the initial design x0 failed; the engine needs a "
                         "successful first analysis")
    problem.size(first[1])
    engine = Engine(x, list(zip(low, upp)), problem.engine_constraints(),
                    sense=sense, options=opts, instance=instance)
    status = None
    nfail = 0
    stop_message = _STOPPED_MESSAGE
    try:
        analysis = first
        xk = engine.ask()
        while True:
            entry, resp = record(xk, analysis, engine)
            stop = False
            if notify is not None:
                b = best_entry()
                try:
                    notify(OptimizeResult(x=xk.copy(), fun=entry["fun"], maxcv=entry["maxcv"],
                                          failed=entry["failed"], nfev=entry["nfev"],
                                          best_x=None if b is None else b["x"].copy(),
                                          best_fun=entry["best_fun"]))
                except StopIteration:
                    stop = True
            if stop:
                status = 0
                break
            if entry["failed"]:
                nfail += 1
                if nfail >= maxfail:
                    status, stop_message = 0, f"stopped after {nfail} failed analyses"
                    break
            if resp is None:
                engine.tell_failure()
            else:
                engine.tell(entry["fun"], resp)
            if engine.done:
                status = engine.status
                break
            xk = engine.ask()
            analysis = problem.analyse(xk)
    finally:
        engine.close()

    b = history[best["i"]]
    feasible = best["feasible"]
    message = stop_message if status == 0 else STATUS_MESSAGES[status]
    if not feasible:
        message += "; no acceptable design was found"
    success = status in (1, 2, 4) and feasible and math.isfinite(b["fun"])
    return OptimizeResult(
        x=b["x"].copy(), fun=b["fun"], success=bool(success), status=status, message=message,
        nfev=len(history), nit=engine.nit, maxcv=b["maxcv"], nfail=nfail,
        constr=[v.copy() for v in b["constr"]], history=history, instance=engine.instance)


def _failed(analysis):
    """Whether an analysis failed: raised AnalysisError or gave a value that is
    not finite."""
    return analysis is None or not math.isfinite(analysis[0]) or not all(
        np.all(np.isfinite(v)) for v in analysis[1])


def _update_best(best, history, entry, maximise):
    """Keeps the best acceptable design, else the least-violated one; a later
    design with an equal value replaces the kept one."""
    i = len(history)
    if entry["feasible"]:
        if not best["feasible"]:
            best.update(i=i, feasible=True)
            return
        kept = history[best["i"]]["fun"]
        better = entry["fun"] >= kept if maximise else entry["fun"] <= kept
        if better:
            best["i"] = i
    elif not best["feasible"]:
        if best["i"] is None or entry["cmax"] <= history[best["i"]]["cmax"]:
            best["i"] = i


def _choose_instance(instance):
    if instance != "auto":
        return instance
    with _owners_lock:
        for slot, name in enumerate(_INSTANCE_NAMES):
            owner = _owners[slot]
            if owner is None or owner() is None:
                return name
    raise ValueError("both engine instances are in use by other runs")
