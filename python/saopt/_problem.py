"""scipy.optimize.minimize's arguments turned into the solver's problem.

Mapping of constraints onto the solver's constraint responses
------------------------------------------------------------
The solver knows constraint responses with a lower bound (the response must
not fall below it) and with an upper bound (it must not exceed it). Each
component of each constraint becomes one or two of them, in the order given:

* ``{'type': 'ineq', 'fun': c}`` (c(x) >= 0; 'INEQ' is the same): one
  lower-bound response per component of c(x), bound 0.
* an object with ``fun``, ``lb`` and ``ub`` (``NonlinearConstraint``) or with
  ``A``, ``lb`` and ``ub`` (``LinearConstraint``, dense or sparse A,
  fun(x) = A @ x): a lower-bound response for every finite lb, an upper-bound
  one for every finite ub.
* equalities (``{'type': 'eq'}``, c(x) = 0, or lb = ub): one equality
  response per component, which the solver handles by its augmented
  Lagrangian. A component with neither bound finite is refused.

A constraint may carry ``scale`` (a dict key or an attribute; one value or one
per component): the magnitude its violation is measured in. Without it the
solver takes |bound|, or 1 for a bound of 0 or near it. A design is
acceptable when every violation is at most ``maxviol`` times its scale and at
most ``maxcv`` in the user's units (default: ``maxviol``), so that a result
with ``success`` never has a ``maxcv`` above that tolerance.

All at once: a constraint without a ``fun`` (a dict with no 'fun', or
``NonlinearConstraint(None, lb, ub)``) takes its values from the objective
function, which then returns ``(objective, values)``; values holds the
components of every such constraint, concatenated in their order (a single
such constraint takes all of them). One analysis is then one call.
"""

import inspect
import math
import numbers
import warnings

import numpy as np

from . import _caller
from ._solver import EQUAL, LOWER, UPPER, default_option

try:
    from scipy.optimize import OptimizeWarning
except ImportError:  # scipy is optional
    class OptimizeWarning(UserWarning):
        """Warning about an argument that the method accepts but does not use."""

__all__ = ["AnalysisError", "OptimizeWarning", "Problem", "solver_options"]


class AnalysisError(Exception):
    """Raised by an analysis function whose analysis of a design failed."""


# -- the design space -----------------------------------------------------------


def design_space(x0, bounds):
    """x0 and the (lower, upper) bound vectors, checked. x0 of shape (n, 1) or
    (1, n) is taken as n values; a missing or infinite bound is passed on (the
    solver gives the first run a box around x0 there); a start outside its
    bounds is moved onto the nearer bound with an OptimizeWarning, as scipy's
    SLSQP does."""
    x = np.array(x0, dtype=float)
    if x.ndim > 1 and sum(d > 1 for d in x.shape) > 1:
        raise ValueError(f"x0 must be one-dimensional, got shape {x.shape}")
    x = x.reshape(-1)
    ndv = x.size
    if ndv < 1:
        raise ValueError("x0 must hold at least one design variable")
    bad = np.flatnonzero(~np.isfinite(x))
    if bad.size:
        raise ValueError(f"x0[{bad[0]}] is not a finite number ({x[bad[0]]!r})")
    if bounds is None:
        low, upp = np.full(ndv, -np.inf), np.full(ndv, np.inf)
    else:
        low, upp = _bound_vectors(bounds, ndv)
    for i in range(ndv):
        if math.isnan(low[i]) or math.isnan(upp[i]) or low[i] == np.inf or upp[i] == -np.inf:
            raise ValueError(f"the bounds of variable {i} must be numbers, the lower one below "
                             f"+inf and the upper one above -inf, got ({low[i]!r}, {upp[i]!r})")
        if not low[i] <= upp[i]:
            raise ValueError(f"the lower bound of variable {i} must not exceed its upper bound, "
                             f"got ({low[i]!r}, {upp[i]!r})")
        if not low[i] <= x[i] <= upp[i]:
            moved = min(max(x[i], low[i]), upp[i])
            warnings.warn(f"x0[{i}] = {x[i]!r} lies outside its bounds ({low[i]!r}, {upp[i]!r}); "
                          f"moved to {moved!r}", OptimizeWarning, stacklevel=4)
            x[i] = moved
    return x, low, upp


def _bound_vectors(bounds, ndv):
    if hasattr(bounds, "lb") and hasattr(bounds, "ub"):  # scipy.optimize.Bounds
        out = []
        for name in ("lb", "ub"):
            v = np.asarray(getattr(bounds, name), dtype=float).reshape(-1)
            if v.size not in (1, ndv):
                raise ValueError(f"Bounds.{name} holds {v.size} values and x0 {ndv} variables; "
                                 f"give one value per variable (or one for all)")
            out.append(np.broadcast_to(v, (ndv,)).copy())
        return out[0], out[1]
    try:
        pairs = list(bounds)
    except TypeError:
        raise ValueError("bounds must be (low, high) pairs or a Bounds object") from None
    if len(pairs) != ndv:
        raise ValueError(f"bounds hold {len(pairs)} (low, high) pairs and x0 {ndv} variables; "
                         f"give one pair per variable")
    try:
        low = np.array([-np.inf if p[0] is None else p[0] for p in pairs], dtype=float)
        upp = np.array([np.inf if p[1] is None else p[1] for p in pairs], dtype=float)
    except (TypeError, IndexError, ValueError):
        raise ValueError("bounds must be (low, high) pairs or a Bounds object") from None
    return low, upp


# -- constraints ----------------------------------------------------------------


class Constraint:
    """One user constraint: where its values come from, its bounds and scales."""

    def __init__(self, index, fun, args, lb, ub, scale, size=None):
        self.index, self.fun, self.args = index, fun, tuple(args)
        self.lb, self.ub, self.scale = lb, ub, scale
        self.size = size
        self.sides = []  # (component, kind, bound, scale) per solver response

    def known_size(self):
        """The number of values, when the bounds, the scale or A fix it."""
        if self.size is not None:
            return self.size
        n = max(np.size(self.lb), np.size(self.ub), np.size(self.scale))
        return n if n > 1 else None

    def set_size(self, n):
        self.size = n
        self.sides = []
        try:
            lb = np.broadcast_to(np.asarray(self.lb, dtype=float), (n,))
            ub = np.broadcast_to(np.asarray(self.ub, dtype=float), (n,))
            sc = np.broadcast_to(np.asarray(self.scale, dtype=float), (n,))
        except ValueError:
            raise ValueError(f"constraint {self.index} has {n} value(s), which its bounds or "
                             f"scale do not match") from None
        for i in range(n):
            lo, hi = lb[i], ub[i]
            where = f"constraint {self.index}" + (f", component {i}" if n > 1 else "")
            if np.isnan(lo) or np.isnan(hi):
                raise ValueError(f"{where}: a bound is NaN")
            if lo > hi:
                raise ValueError(f"{where}: lb {lo!r} > ub {hi!r}")
            if not (math.isfinite(lo) or math.isfinite(hi)):
                raise ValueError(f"{where}: neither bound is finite; drop it or give a bound")
            if not (math.isfinite(sc[i]) and sc[i] >= 0.0):
                raise ValueError(f"{where}: the scale must be a positive number (0: chosen "
                                 f"from the bound), got {sc[i]!r}")
            if lo == hi:
                self.sides.append((i, EQUAL, float(lo), float(sc[i])))
                continue
            if math.isfinite(lo):
                self.sides.append((i, LOWER, float(lo), float(sc[i])))
            if math.isfinite(hi):
                self.sides.append((i, UPPER, float(hi), float(sc[i])))


def _scale_of(c):
    value = c.get("scale", 0.0) if isinstance(c, dict) else getattr(c, "scale", 0.0)
    return 0.0 if value is None else value


def constraints_of(constraints):
    """The user's constraints, as Constraint objects, checked."""
    if constraints is None:
        return []
    if isinstance(constraints, dict) or hasattr(constraints, "lb"):
        constraints = [constraints]
    out = []
    for k, c in enumerate(constraints):
        if isinstance(c, dict):
            kind = c.get("type")
            kind = kind.lower() if isinstance(kind, str) else kind
            if kind not in ("ineq", "eq"):
                raise ValueError(f"constraint {k}: 'type' must be 'ineq' or 'eq', got {kind!r}")
            args = c.get("args", ())
            out.append(Constraint(k, c.get("fun"), args if isinstance(args, tuple) else (args,),
                                  0.0, 0.0 if kind == "eq" else np.inf, _scale_of(c)))
        elif hasattr(c, "lb") and hasattr(c, "ub"):
            if hasattr(c, "A"):
                fun, rows = _linear(c.A)
                out.append(Constraint(k, fun, (), c.lb, c.ub, _scale_of(c), rows))
            else:
                out.append(Constraint(k, getattr(c, "fun", None), (), c.lb, c.ub,
                                      _scale_of(c)))
        else:
            raise ValueError(f"constraint {k} must be a dict, a NonlinearConstraint or a "
                             f"LinearConstraint, got {type(c).__name__}")
        if out[-1].fun is not None and not callable(out[-1].fun):
            raise TypeError(f"constraint {k}: 'fun' must be callable, got "
                            f"{type(out[-1].fun).__name__}")
    return out


class _Linear:
    """x -> A @ x, picklable for worker processes."""

    def __init__(self, a):
        self.a = a

    def __call__(self, x):
        return np.asarray(self.a @ x, dtype=float).reshape(-1)


def _linear(a):
    if hasattr(a, "tocsr"):  # a scipy.sparse matrix or array
        a = a.tocsr().astype(float)
    else:
        a = np.atleast_2d(np.asarray(a, dtype=float))
    return _Linear(a), a.shape[0]


# -- the analysis ---------------------------------------------------------------


FAILED = "failed"  # what an analysis that raised AnalysisError returns


class Analysis:
    """The user's functions at one design: fun(x, *args) and every
    constraint's own function, as they returned. Picklable when the user's
    functions are, so that it runs in worker processes."""

    def __init__(self, fun, args, constraints, returns_jac):
        self.fun, self.args, self.returns_jac = fun, args, returns_jac
        self.cons = [(c.fun, c.args) for c in constraints if c.fun is not None]

    def __call__(self, x):
        try:
            out = self.fun(np.array(x, dtype=float), *self.args)
            if self.returns_jac and out is not None:
                out = out[0]  # (value, gradient): the gradient is not used
            return [out] + [f(np.array(x, dtype=float), *a) for f, a in self.cons]
        except AnalysisError:
            return FAILED


def _name(f):
    return getattr(f, "__name__", None) or repr(f)


def _returned_none(f, what):
    return TypeError(f"{what} {_name(f)} returned None; it must return a number (a missing "
                     f"'return'?); to report a failed analysis raise saopt.AnalysisError")


class Problem:
    """The user's problem: functions, design space and constraints."""

    def __init__(self, fun, x0, args, bounds, constraints, sense, returns_jac=False):
        if not callable(fun):
            raise TypeError(f"fun must be callable, got {type(fun).__name__}")
        if sense not in ("min", "max"):
            raise ValueError(f"sense must be 'min' or 'max', got {sense!r}")
        self.fun, self.args = fun, args if isinstance(args, tuple) else (args,)
        self.name = _name(fun)
        self.x0, self.xlow, self.xupp = design_space(x0, bounds)
        self.ndv = self.x0.size
        self.maximize = sense == "max"
        self.cons = constraints_of(constraints)
        self.combined = [c for c in self.cons if c.fun is None]
        if len(self.combined) > 1 and any(c.known_size() is None for c in self.combined):
            raise ValueError("with several constraints taken from the objective function's "
                             "values, each needs array bounds giving its number of values")
        self.analysis = Analysis(fun, self.args, self.cons, returns_jac)

    def sizes_known(self):
        """Whether every constraint's number of values is known before any analysis."""
        return all(c.known_size() is not None for c in self.cons)

    def fix_sizes(self, values=None):
        """Fixes each constraint's number of values: from the values of an
        analysis, or else from the bounds (one value where they do not say)."""
        for k, c in enumerate(self.cons):
            c.set_size((c.known_size() or 1) if values is None else np.size(values[k]))

    def sizes_match(self, values):
        return all(np.size(v) == c.size for c, v in zip(self.cons, values))

    def ncon_responses(self):
        """The number of the solver's constraint responses (the objective's index)."""
        return len(self.sides())

    def sides(self):
        """(kind, bound, scale) per solver constraint response."""
        return [(kind, bound, scale) for c in self.cons for (_, kind, bound, scale) in c.sides]

    def split(self, raw):
        """(objective, [values per constraint]) from an Analysis result, or
        None when the analysis failed; TypeError for a function that returned
        None."""
        if isinstance(raw, str) and raw == FAILED:
            return None
        out, own = raw[0], iter(raw[1:])
        if out is None:
            raise _returned_none(self.fun, "the objective function")
        if self.combined:
            try:
                f, g = out
            except (TypeError, ValueError):
                raise ValueError("fun must return (objective, constraint values) when a "
                                 "constraint has no 'fun' of its own") from None
            if g is None:
                raise _returned_none(self.fun, "the constraint values of")
            g = np.asarray(g, dtype=float).reshape(-1)
        else:
            f, g = out, None
        f = np.asarray(f, dtype=float).reshape(-1)
        if f.size != 1:
            raise ValueError(f"the objective must be one number, got {f.size} values")
        values, start = [], 0
        for c in self.cons:
            if c.fun is None:
                n = c.known_size() if len(self.combined) > 1 else g.size
                values.append(g[start: start + n])
                start += n
            else:
                v = next(own)
                if v is None:
                    raise _returned_none(c.fun, f"the function of constraint {c.index}")
                values.append(np.asarray(v, dtype=float).reshape(-1))
        if self.combined and start != g.size:
            raise ValueError(f"fun returned {g.size} constraint values, the constraints "
                             f"without a fun of their own take {start}")
        return float(f[0]), values

    def responses(self, split):
        """The solver's response vector (constraints, then the objective);
        None when the analysis failed or a value is not finite."""
        if split is None:
            return None
        f, values = split
        out = []
        for c, v in zip(self.cons, values):
            if v.size != c.size:
                raise ValueError(f"constraint {c.index} returned {v.size} values, "
                                 f"{c.size} at the first design")
            out.extend(v[i] for (i, _, _, _) in c.sides)
        out.append(f)
        resp = np.array(out, dtype=float)
        return resp if np.all(np.isfinite(resp)) else None

    def constraint_values(self, resp):
        """The values of each user constraint from a response vector."""
        values, k = [], 0
        for c in self.cons:
            v = np.full(c.size, np.nan)
            for (i, _, _, _) in c.sides:
                v[i] = resp[k]
                k += 1
            values.append(v)
        return values

    def maxcv(self, resp):
        """Largest absolute violation of any bound (0 when all hold), as scipy's."""
        worst, k = 0.0, 0
        for c in self.cons:
            for (_, kind, bound, _) in c.sides:
                worst = max(worst, abs(resp[k] - bound) if kind == EQUAL else
                            (bound - resp[k]) if kind == LOWER else (resp[k] - bound))
                k += 1
        return float(worst)


# -- options --------------------------------------------------------------------

# Options handed to the solver as they are, with their kinds.
_SOLVER_OPTIONS = {"maxviol": float, "maxcv": float, "relconv": float, "absconv": float, "initstep": float,
                   "maxdes": int, "max_analyses": int, "max_failures": int,
                   "continuation": bool, "iprint": bool}
# scipy's names: what they become.
_SCIPY_OPTIONS = {"maxfev": "max_analyses", "maxiter": "max_analyses", "ftol": "tol",
                  "disp": None}
_BINDING_OPTIONS = ("instance", "instance_wait")
KNOWN_OPTIONS = tuple(_SOLVER_OPTIONS) + tuple(_SCIPY_OPTIONS) + _BINDING_OPTIONS


def _number(value, kind, name):
    if kind is bool:
        if isinstance(value, (bool, np.bool_)) or value in (0, 1):
            return float(bool(value))
        raise ValueError(f"option {name!r} must be True or False, got {value!r}")
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise ValueError(f"option {name!r} must be a number, got {value!r}")
    if kind is int and not float(value).is_integer():
        raise ValueError(f"option {name!r} must be an integer, got {value!r}")
    if not math.isfinite(float(value)):
        raise ValueError(f"option {name!r} must be finite, got {value!r}")
    return float(value)


def solver_options(options, tol):
    """(solver options {name: value}, disp, instance, instance_wait) from
    minimize's options and tol, checked.

    tol (and options' ftol, which takes precedence) sets both convergence
    tolerances, relconv and absconv, unless they are given; maxfev and maxiter
    (the smaller, when both are given) set the analysis budget max_analyses.
    Options saopt does not know are dropped with an OptimizeWarning, as
    scipy's methods do, so that options meant for another method do no harm.
    """
    options = dict(options or {})
    unknown = [name for name in options if name not in KNOWN_OPTIONS]
    if unknown:
        warnings.warn(f"Unknown solver options: {', '.join(map(str, unknown))}",
                      OptimizeWarning, stacklevel=_caller.stacklevel())
        for name in unknown:
            del options[name]
    out = {}
    tol = options.pop("ftol", tol)
    if tol is not None:
        t = _number(tol, float, "tol")
        out["relconv"] = out["absconv"] = t
    budgets = [options.pop(name) for name in ("maxfev", "maxiter") if name in options]
    if budgets:
        out["max_analyses"] = min(_number(b, int, "maxfev/maxiter") for b in budgets)
    disp = bool(options.pop("disp", False))
    instance = options.pop("instance", "auto")
    wait = options.pop("instance_wait", None)
    maxcv = options.pop("maxcv", None)
    for name, value in options.items():
        out[name] = _number(value, _SOLVER_OPTIONS[name], name)
    # Success is read against maxcv, the largest absolute violation: an
    # acceptable design violates no constraint by more than maxviol in the
    # user's own units, whatever the constraint's scale.
    if maxcv is None or (isinstance(maxcv, numbers.Real) and maxcv == math.inf):
        out["maxcv"] = out.get("maxviol", default_option("maxviol")) if maxcv is None else math.inf
    else:
        out["maxcv"] = _number(maxcv, float, "maxcv")
    out.setdefault("iprint", float(disp))
    return out, disp, instance_number(instance), wait_seconds(wait)


def instance_number(instance):
    table = {"auto": -1, "primary": 0, "secondary": 1, -1: -1, 0: 0, 1: 1}
    if isinstance(instance, bool) or instance not in table:
        raise ValueError(f"instance must be 'auto', 'primary' or 'secondary', got {instance!r}")
    return table[instance]


def wait_seconds(wait):
    """instance_wait: None waits as long as it takes (the solver's -1)."""
    if wait is None:
        return -1.0
    value = _number(wait, float, "instance_wait")
    if value < 0.0:
        raise ValueError(f"option 'instance_wait' must not be negative (None waits as long as "
                         f"it takes), got {wait!r}")
    return value


# -- scipy's other arguments ------------------------------------------------------


def check_method(method):
    if method is None or (isinstance(method, str) and method.lower() == "saopt"):
        return
    raise ValueError(f"saopt.minimize is one method and takes method=None or 'saopt', got "
                     f"{method!r}; for scipy's methods call scipy.optimize.minimize")


def warn_unused(jac, hess, hessp):
    """Gradient arguments are accepted and ignored, as scipy's derivative-free
    methods do. Returns whether fun returns (value, gradient)."""
    if jac is not None and jac is not False:
        warnings.warn("saopt does not use gradient information (jac)", OptimizeWarning,
                      stacklevel=_caller.stacklevel())
    for name, value in (("hess", hess), ("hessp", hessp)):
        if value is not None:
            warnings.warn(f"saopt does not use Hessian information ({name})", OptimizeWarning,
                          stacklevel=_caller.stacklevel())
    return jac is True


def callback_caller(callback):
    """A function of the intermediate result that calls the user's callback as
    it expects: callback(intermediate_result) when its one parameter has that
    name, else callback(xk)."""
    if callback is None:
        return None
    if not callable(callback):
        raise TypeError(f"callback must be callable, got {type(callback).__name__}")
    try:
        params = list(inspect.signature(callback).parameters.values())
    except (TypeError, ValueError):
        params = None
    if params is not None:
        if [p.name for p in params] == ["intermediate_result"]:
            return lambda r: callback(intermediate_result=r)
        required = [p for p in params if p.default is p.empty
                    and p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]
        if len(required) > 1:
            raise ValueError(f"callback {_name(callback)} takes {len(required)} arguments; "
                             f"saopt calls callback(intermediate_result) (an OptimizeResult "
                             f"per analysis) or callback(xk); the (xk, state) form is "
                             f"trust-constr's")
    return lambda r: callback(np.copy(r.x))
