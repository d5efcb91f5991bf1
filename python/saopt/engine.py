"""Ask/tell access to one solve, for hosts that run their own loop."""

import math

import numpy as np

from . import _caller
from ._output import ReportLines
from ._problem import design_space, solver_options
from ._solver import (ACCEPTABLE, ANALYSE, EQUAL, FREE, INFO_ANALYSES, INFO_ENGINE_STATUS,
                      INFO_FAILURES, INFO_STEPS, LOWER, OUTCOME_NAMES, RUNNING, UPPER,
                      VALUE_MAXCV, Solver)

__all__ = ["Engine"]

_KINDS = {"lower": LOWER, "upper": UPPER, "equal": EQUAL, "none": FREE, LOWER: LOWER, UPPER: UPPER,
          EQUAL: EQUAL, FREE: FREE}


def _constraint_table(constraints):
    """(kind, bound, scale) per constraint response, checked."""
    out = []
    for i, item in enumerate(constraints):
        try:
            kind, bound, *rest = item
        except (TypeError, ValueError):
            raise ValueError(f"constraint {i} must be a (kind, bound) or (kind, bound, scale) "
                             f"tuple, got {item!r}") from None
        if isinstance(kind, bool) or kind not in _KINDS or len(rest) > 1:
            raise ValueError(f"constraint {i}: kind must be 'upper', 'lower', 'equal' or 'none', "
                             f"got {item!r}")
        bound, scale = float(bound), float(rest[0]) if rest else 0.0
        if not math.isfinite(bound):
            raise ValueError(f"the bound of constraint {i} must be finite, got {bound!r}")
        out.append((_KINDS[kind], bound, scale))
    return out


class Engine:
    """One solve, driven by the host's own loop.

        eng = Engine(x0, bounds, constraints=[('upper', 2.0)])
        while not eng.done:
            x = eng.ask()
            try:
                f, g = analyse(x)
            except AnalysisError:
                eng.tell_failure()
            else:
                eng.tell(f, [g])
        x, f, g = eng.best()

    constraints: (kind, bound) or (kind, bound, scale) per constraint
    response; kind 'upper' (the response must not exceed the bound), 'lower'
    (must not fall below it), 'equal' (must equal it) or 'none' (carried
    along, not bounded); scale the
    magnitude its violation is measured in (0: chosen from the bound).
    targets: the targets of a system-identification run; tell then takes the
    identification responses in place of the objective. options: as
    minimize's (maxviol, relconv, absconv, initstep, maxdes, max_analyses,
    max_failures, continuation, iprint, disp, instance_wait). restart: designs
    analysed earlier, as (x, fun, constraints) triples (fun None: the analysis
    failed); the solve answers them from its store and starts from the best
    of them and its neighbours instead of from x0.

    The engine instance ('auto', 'primary' or 'secondary') is claimed at
    construction, waiting for it as options['instance_wait'] says, and held
    until the solve ends or close() is called.
    """

    def __init__(self, x0, bounds, constraints=(), targets=(), sense="min", options=None,
                 instance="auto", restart=None):
        if sense not in ("min", "max"):
            raise ValueError(f"sense must be 'min' or 'max', got {sense!r}")
        x, low, upp = design_space(x0, bounds)
        table = _constraint_table(constraints)
        tgt = np.asarray(list(targets), dtype=float).reshape(-1)
        opts = dict(options or {})
        if "instance" in opts:
            raise ValueError("give the instance as Engine(..., instance=...)")
        opts["instance"] = instance
        sopts, disp, slot, wait = solver_options(opts, None)
        self.ndv, self.ncon, self.nsys = x.size, len(table), tgt.size
        self._solver = Solver(self.ndv, self.ncon, self.nsys, ReportLines(disp),
                              owner=f"the Engine created at {_caller.site()}")
        try:
            self._set_up(x, low, upp, table, tgt, sense, sopts, slot, wait, restart)
            self._next()
        except BaseException:
            self.close()
            raise

    def _set_up(self, x, low, upp, table, targets, sense, opts, slot, wait, restart):
        s = self._solver
        s.describe(x, low, upp, table, sense == "max", opts, slot, wait, targets)
        if restart:
            for j, (xj, fj, cj) in enumerate(restart):
                resp = None if fj is None else self._responses(fj, cj, f"restart design {j}")
                s.add_analysis(np.asarray(xj, dtype=float), resp)
            s.set_option("restart", 1)

    def _next(self):
        code, x, id_ = self._solver.ask()
        if code == ANALYSE:
            self._x, self.id = x, id_
        else:
            self._x, self.id = None, 0

    def _live(self):
        if self._solver is None:
            raise RuntimeError("the engine was closed")
        return self._solver

    # -- the loop ----------------------------------------------------------------

    @property
    def done(self):
        """True once the solve has ended."""
        return self._x is None

    def ask(self):
        """The design to analyse next (a copy); its number is self.id."""
        self._live()
        if self.done:
            raise RuntimeError(f"the solve has ended ({self.message}); start a new Engine")
        return self._x.copy()

    def tell(self, fun, constraints=()):
        """Hands over the responses of the design from ask(): fun the objective
        (in an identification run the identification responses), constraints
        the constraint responses in their declared order. A value that is not
        finite makes the analysis a failed one."""
        self.ask()  # the same checks
        resp = self._responses(fun, constraints, "the responses")
        if resp is None:
            self._solver.tell_failure(self.id)
        else:
            self._solver.tell(self.id, resp)
        self._next()

    def tell_failure(self):
        """Reports that the analysis of the design from ask() failed."""
        self.ask()
        self._solver.tell_failure(self.id)
        self._next()

    def _responses(self, fun, constraints, what):
        """The solver's response vector, or None when a value is not finite."""
        c = np.asarray(constraints, dtype=float).reshape(-1)
        if c.size != self.ncon:
            raise ValueError(f"{what}: {self.ncon} constraint value(s) expected, got {c.size}")
        f = np.asarray(fun, dtype=float).reshape(-1)
        nobj = self.nsys if self.nsys else 1
        if f.size != nobj:
            raise ValueError(f"{what}: {nobj} objective/identification value(s) expected, "
                             f"got {f.size}")
        resp = np.concatenate([c, f])
        return resp if np.all(np.isfinite(resp)) else None

    # -- results -------------------------------------------------------------------

    @property
    def status(self):
        """The last engine run's final status (1 to 4; 0 while it runs)."""
        return self._live().info(INFO_ENGINE_STATUS)

    @property
    def outcome(self):
        """How the solve ended, by name ('running' before the end)."""
        return OUTCOME_NAMES[self._live().outcome()]

    @property
    def success(self):
        return self._live().success()

    @property
    def message(self):
        return self._live().message()

    @property
    def nfev(self):
        return self._live().info(INFO_ANALYSES)

    @property
    def nfail(self):
        return self._live().info(INFO_FAILURES)

    @property
    def nit(self):
        return self._live().info(INFO_STEPS)

    @property
    def maxcv(self):
        """Largest absolute constraint violation of the best design."""
        return self._live().value(VALUE_MAXCV)

    @property
    def instance(self):
        return self._live().instance()

    def best(self):
        """(x, fun, constraints, acceptable) of the best design: the best
        acceptable analysed one, or the least violated one when none is."""
        id_, x, resp = self._live().best()
        if id_ == 0:
            raise RuntimeError("no design has been analysed yet")
        acceptable = bool(self._solver.analysis(id_)[0] & ACCEPTABLE)
        f = resp[self.ncon:] if self.nsys else float(resp[self.ncon])
        return x, f, resp[: self.ncon].copy(), acceptable

    def stop(self):
        """Ends the solve now."""
        if self._solver is not None and self._solver.outcome() == RUNNING:
            self._solver.stop()
        self._x = None

    def close(self):
        """Ends the solve and releases its engine instance."""
        solver, self._solver = getattr(self, "_solver", None), None
        self._x = None
        if solver is not None:
            solver.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
