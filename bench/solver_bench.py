#!/usr/bin/python3
"""The solver layer against scipy's COBYLA and SLSQP and NLopt's COBYLA.

Every problem of problems.py runs from its published start (where it lies
within the bounds) and from seeded random starts drawn uniformly within the
bounds, the same for every solver, each run with the same budget of analyses.
An analysis is one distinct design: the objective and all the constraints at
once. Every solver's evaluations go through a cache keyed on the design's
bytes, so a repeated evaluation of a bitwise-equal design costs nothing (the
forward differences of SLSQP cost the designs they need, and its separate
calls for the objective and the constraints at one design cost one).

A run is solved when the design the solver returns (saopt: saopt_solver_best;
scipy: res.x; NLopt: its returned x) is feasible, every constraint and bound
in its published form g <= 0 divided by max(1, |b|) at most FEASIBILITY, and
f <= f* + ACCURACY * |f*| + ABSOLUTE. A false success is a run the solver
called a success (saopt_solver_success, res.success, a positive NLopt result)
that is not solved.

    /usr/bin/python3 bench/solver_bench.py --library build/bench/src/solver/libsaopt_solver.so \\
        --json solver_bench.json
"""

import argparse
import ctypes
import json
import math
import multiprocessing
import os
import statistics
import sys
import time
import warnings
import zlib

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import problems as problem_table  # noqa: E402

FEASIBILITY = 1e-4
ACCURACY = 1e-4
ABSOLUTE = 1e-6
BUDGET = 500
RANDOM_STARTS = 3
SEED = 20261218
QUICK = 50  # "solved within 50 analyses": the first solved design is at most analysis 50
SOLVERS = ("saopt", "scipy_cobyla", "scipy_slsqp", "scipy_trust_constr", "nlopt_cobyla")
REFERENCE = "scipy_cobyla"

# Constants of saopt_solver.h.
ANALYSE = 1
LOWER, UPPER = -1, 1
INFO_ANALYSES, INFO_RUNS, INFO_ENGINE_STATUS, INFO_CACHE_HITS, INFO_ROUNDS = 1, 3, 4, 8, 9
WAIT = 2
OUTCOME_BUDGET = 4


class BudgetUsed(Exception):
    pass


class Analyses:
    """The analyses of one run, distinct designs in the order first asked."""

    def __init__(self, problem, budget):
        self.problem, self.budget = problem, budget
        self.store = {}
        self.order = []  # (f, violation), failed: (nan, inf)
        self.rounds = []  # the host's round of each entry of order
        self.round = 0    # set by a host that analyses in rounds; else each analysis is one
        self.repeats = 0
        self.failures = 0

    def __call__(self, x):
        x = np.asarray(x, dtype=np.float64)
        key = x.tobytes()
        if key in self.store:
            self.repeats += 1
            return self.store[key]
        if len(self.order) >= self.budget:
            raise BudgetUsed
        try:
            f, cons = self.problem.analyse([float(v) for v in x])
            result = (float(f), [float(c) for c in cons])
            if not all(math.isfinite(v) for v in [result[0]] + result[1]):
                raise ValueError
        except (ArithmeticError, ValueError):
            result = None
        self.store[key] = result
        self.rounds.append(self.round or len(self.order) + 1)
        if result is None:
            self.failures += 1
            self.order.append((math.nan, math.inf))
        else:
            self.order.append((result[0], problem_table.violation(self.problem, x, result[1])))
        return result

    def normalised(self, x):
        """Constraint values c >= 0 when g <= 0, each divided by max(1, |b|)."""
        result = self(x)
        if result is None:
            return [math.nan] * len(self.problem.cons)
        return [(b - c if kind == "le" else c - b) / max(1.0, abs(b))
                for c, (kind, b) in zip(result[1], self.problem.cons)]

    def objective(self, x):
        result = self(x)
        return math.nan if result is None else result[0]

    def best_feasible(self):
        """The best analysed design meeting the feasibility criterion, or None."""
        best = None
        for key, result in self.store.items():
            if result is None:
                continue
            x = np.frombuffer(key, dtype=np.float64)
            if problem_table.violation(self.problem, x, result[1]) <= FEASIBILITY:
                if best is None or result[0] < best[1]:
                    best = (x.copy(), result[0])
        return None if best is None else best[0]


def tolerance(problem):
    return ACCURACY * abs(problem.fstar) + ABSOLUTE


def is_solved(problem, f, viol):
    return viol <= FEASIBILITY and f <= problem.fstar + tolerance(problem)


# ---------------------------------------------------------------- saopt


def load_library(path):
    lib = ctypes.CDLL(path)
    dp, ip, vp = ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_int), ctypes.c_void_p
    signatures = {
        "saopt_solver_new": (vp, [ctypes.c_int] * 3),
        "saopt_solver_free": (None, [vp]),
        "saopt_solver_set_variables": (ctypes.c_int, [vp, dp, dp, dp]),
        "saopt_solver_set_constraint": (ctypes.c_int,
                                        [vp, ctypes.c_int, ctypes.c_int, ctypes.c_double,
                                         ctypes.c_double]),
        "saopt_solver_set_option": (ctypes.c_int, [vp, ctypes.c_char_p, ctypes.c_double]),
        "saopt_solver_ask": (ctypes.c_int, [vp, dp, ip]),
        "saopt_solver_tell": (ctypes.c_int, [vp, ctypes.c_int, dp]),
        "saopt_solver_tell_failure": (ctypes.c_int, [vp, ctypes.c_int]),
        "saopt_solver_outcome": (ctypes.c_int, [vp]),
        "saopt_solver_success": (ctypes.c_int, [vp]),
        "saopt_solver_message": (ctypes.c_char_p, [vp]),
        "saopt_solver_error": (ctypes.c_char_p, [vp]),
        "saopt_solver_best": (ctypes.c_int, [vp, dp, dp]),
        "saopt_solver_info": (ctypes.c_int, [vp, ctypes.c_int]),
        "saopt_solver_value": (ctypes.c_double, [vp, ctypes.c_int]),
        "saopt_solver_take_report": (ctypes.c_int, [vp, ctypes.c_char_p, ctypes.c_int]),
    }
    for name, (restype, argtypes) in signatures.items():
        fn = getattr(lib, name)
        fn.restype, fn.argtypes = restype, argtypes
    return lib


_library = None


def library(path):
    global _library
    if _library is None:
        _library = load_library(path)
    return _library


def doubles(values):
    return (ctypes.c_double * len(values))(*values)


def check(lib, h, rc, what):
    if rc < 0:
        raise RuntimeError(f"{what}: {lib.saopt_solver_error(h).decode()}")


def take_report(lib, h):
    chunks, buf = [], ctypes.create_string_buffer(1 << 16)
    while True:
        got = lib.saopt_solver_take_report(h, buf, len(buf))
        if got <= 0:
            return b"".join(chunks).decode(errors="replace")
        chunks.append(buf.raw[:got])


def run_saopt(problem, x0, analyses, options):
    lib = library(options["library"])
    n, m = problem.n, len(problem.cons)
    h = lib.saopt_solver_new(n, m, 0)
    if not h:
        raise RuntimeError("saopt_solver_new refused the problem")
    try:
        check(lib, h, lib.saopt_solver_set_variables(h, doubles(x0), doubles(problem.lower),
                                                     doubles(problem.upper)), "set_variables")
        for i, (kind, b) in enumerate(problem.cons):
            check(lib, h, lib.saopt_solver_set_constraint(h, i, UPPER if kind == "le" else LOWER,
                                                          b, 0.0), "set_constraint")
        # The solver's lines (where continuations start) go to the run's record.
        settings = (("max_analyses", analyses.budget), ("maxviol", options["maxviol"]),
                    ("capture", 1), ("iprint", options["iprint"]))
        q = options.get("parallel", 1)
        if q > 1:
            settings += (("parallel", q),)
        for name, value in settings:
            check(lib, h, lib.saopt_solver_set_option(h, name.encode(), float(value)), name)
        x, ident, resp = (ctypes.c_double * n)(), ctypes.c_int(), (ctypes.c_double * (m + 1))()
        told = 0
        if q > 1:
            told = run_rounds(lib, h, analyses, q, n, m)
        while q == 1:
            rc = lib.saopt_solver_ask(h, x, ctypes.byref(ident))
            check(lib, h, rc, "ask")
            if rc != ANALYSE:
                break
            result = analyses(list(x))
            told += 1
            if result is None:
                check(lib, h, lib.saopt_solver_tell_failure(h, ident.value), "tell_failure")
            else:
                resp[:] = result[1] + [result[0]]
                check(lib, h, lib.saopt_solver_tell(h, ident.value, resp), "tell")
        best = (ctypes.c_double * n)()
        lib.saopt_solver_best(h, best, None)
        return {
            "x": list(best),
            "success": bool(lib.saopt_solver_success(h)),
            "message": lib.saopt_solver_message(h).decode(),
            "outcome": lib.saopt_solver_outcome(h),
            "at_budget": lib.saopt_solver_outcome(h) == OUTCOME_BUDGET,
            "engine_status": lib.saopt_solver_info(h, INFO_ENGINE_STATUS),
            "engine_runs": lib.saopt_solver_info(h, INFO_RUNS),
            "cache_hits": lib.saopt_solver_info(h, INFO_CACHE_HITS),
            "counted_analyses": lib.saopt_solver_info(h, INFO_ANALYSES),
            "solver_rounds": lib.saopt_solver_info(h, INFO_ROUNDS),
            "told": told,
            "report": take_report(lib, h),
        }
    finally:
        lib.saopt_solver_free(h)


def run_rounds(lib, h, analyses, q, n, m):
    """A host with q workers: it asks until the solver waits or q designs are
    out, analyses them as one round and tells them in reverse order."""
    told = 0
    while True:
        batch = []
        while len(batch) < q:
            x, ident = (ctypes.c_double * n)(), ctypes.c_int()
            rc = lib.saopt_solver_ask(h, x, ctypes.byref(ident))
            check(lib, h, rc, "ask")
            if rc != ANALYSE:
                break
            batch.append((ident.value, list(x)))
        if not batch:
            return told
        analyses.round += 1
        results = [(i, analyses(x)) for i, x in batch]
        for i, result in reversed(results):
            told += 1
            if result is None:
                check(lib, h, lib.saopt_solver_tell_failure(h, i), "tell_failure")
            else:
                resp = (ctypes.c_double * (m + 1))(*(result[1] + [result[0]]))
                check(lib, h, lib.saopt_solver_tell(h, i, resp), "tell")


# ---------------------------------------------------------------- peers


def scipy_constraints(problem, analyses, with_bounds):
    def values(x):
        c = analyses.normalised(x)
        if with_bounds:
            c += [(xi - lo) / max(1.0, abs(lo)) for xi, lo in zip(x, problem.lower)]
            c += [(hi - xi) / max(1.0, abs(hi)) for xi, hi in zip(x, problem.upper)]
        return np.array(c)
    return [{"type": "ineq", "fun": values}]


def budget_result(analyses, why):
    """A peer stopped by the budget from inside its evaluation returns no
    design of its own: take its best feasible analysed design."""
    x = analyses.best_feasible()
    return {"x": None if x is None else x.tolist(), "success": False, "message": why,
            "at_budget": True}


def run_scipy(method, problem, x0, analyses, options):
    from scipy.optimize import minimize
    del options
    if method == "COBYLA":
        # scipy's COBYLA takes no bounds: they are constraints like the others.
        # Its evaluations are distinct designs, so maxiter caps the analyses.
        kwargs = {"constraints": scipy_constraints(problem, analyses, True),
                  "options": {"maxiter": analyses.budget, "catol": FEASIBILITY}}
    else:
        # SLSQP and trust-constr take the bounds as bounds and difference
        # their gradients; trust-constr's maxiter counts iterations, so the
        # budget is the cache's.
        kwargs = {"constraints": scipy_constraints(problem, analyses, False),
                  "bounds": list(zip(problem.lower, problem.upper)),
                  "options": {"maxiter": analyses.budget}}
    try:
        with warnings.catch_warnings():
            # SLSQP's note that it clipped a step to the bounds, once per run,
            # and trust-constr's notes on its differenced Hessians.
            warnings.simplefilter("ignore", RuntimeWarning)
            warnings.simplefilter("ignore", UserWarning)
            res = minimize(analyses.objective, np.array(x0), method=method, **kwargs)
    except BudgetUsed:
        return budget_result(analyses, "budget of analyses used")
    return {"x": res.x.tolist(), "success": bool(res.success), "message": str(res.message),
            "at_budget": len(analyses.order) >= analyses.budget}


def run_nlopt(problem, x0, analyses, options):
    import nlopt
    del options
    opt = nlopt.opt(nlopt.LN_COBYLA, problem.n)
    opt.set_lower_bounds(problem.lower)
    opt.set_upper_bounds(problem.upper)

    def objective(x, grad):
        del grad
        try:
            return analyses.objective(x)
        except BudgetUsed:
            raise nlopt.ForcedStop

    def constraints(result, x, grad):
        del grad
        try:
            result[:] = [-c for c in analyses.normalised(x)]
        except BudgetUsed:
            raise nlopt.ForcedStop

    opt.add_inequality_mconstraint(constraints, [FEASIBILITY] * len(problem.cons))
    opt.set_min_objective(objective)
    opt.set_maxeval(analyses.budget)
    opt.set_xtol_rel(1e-6)
    try:
        x = opt.optimize(list(x0))
        code = opt.last_optimize_result()
    except nlopt.ForcedStop:
        return budget_result(analyses, "budget of analyses used")
    except (RuntimeError, ValueError) as e:
        return {"x": None, "success": False, "message": f"nlopt: {e}", "at_budget": False}
    # NLopt counts MAXEVAL_REACHED (5) among its successful results.
    return {"x": list(x), "success": code > 0, "message": f"nlopt result {code}",
            "at_budget": code == nlopt.MAXEVAL_REACHED}


RUNNERS = {
    "saopt": run_saopt,
    "scipy_cobyla": lambda p, x0, a, o: run_scipy("COBYLA", p, x0, a, o),
    "scipy_slsqp": lambda p, x0, a, o: run_scipy("SLSQP", p, x0, a, o),
    "scipy_trust_constr": lambda p, x0, a, o: run_scipy("trust-constr", p, x0, a, o),
    "nlopt_cobyla": run_nlopt,
}


# ---------------------------------------------------------------- runs


def starts(problem, count):
    """The published start when it lies within the bounds, then random ones,
    count in all; seeded by the problem's name so that adding a problem
    leaves the others' starts alone."""
    rng = np.random.default_rng([SEED, zlib.crc32(problem.name.encode())])
    lower, upper = np.array(problem.lower), np.array(problem.upper)
    random = [(lower + rng.random(problem.n) * (upper - lower)).tolist() for _ in range(count)]
    x0 = problem.x0
    if x0 is not None and all(lo <= v <= hi for v, lo, hi in zip(x0, lower, upper)):
        return [("published", list(x0))] + [(f"random{i + 1}", x) for i, x in
                                            enumerate(random[:count - 1])]
    return [(f"random{i + 1}", x) for i, x in enumerate(random)]


def run_one(task):
    index, start_name, x0, solver, options = task
    problem = problem_table.PROBLEMS[index]
    analyses = Analyses(problem, options["budget"])
    began = time.perf_counter()
    try:
        out = RUNNERS[solver](problem, x0, analyses, options)
    except RuntimeError as e:
        out = {"x": None, "success": False, "message": f"error: {e}", "at_budget": False}
    record = {"problem": problem.name, "start": start_name, "solver": solver,
              "x0": x0, "seconds": time.perf_counter() - began,
              "analyses": len(analyses.order), "failures": analyses.failures,
              "repeats": analyses.repeats}
    record.update(out)
    f, viol = math.nan, math.inf
    if out["x"] is not None:
        # Through the store: a returned design is one the solver analysed.
        result = Analyses(problem, 1)(out["x"])
        if result is not None:
            f, viol = result[0], problem_table.violation(problem, out["x"], result[1])
    record["f"], record["violation"] = f, viol
    record["solved"] = is_solved(problem, f, viol)
    record["false_success"] = record["success"] and not record["solved"]
    first = next((i + 1 for i, (fi, vi) in enumerate(analyses.order)
                  if is_solved(problem, fi, vi)), None)
    record["first_solved_at"] = first
    record["first_solved_round"] = analyses.rounds[first - 1] if first else None
    record["rounds"] = analyses.rounds[-1] if analyses.rounds else 0
    feasible = [fi for fi, vi in analyses.order if vi <= FEASIBILITY]
    record["best_feasible_f"] = min(feasible) if feasible else None
    return record


def self_check():
    """The problems' functions at the published optima give the published
    objective within 1e-4 relative, with every constraint satisfied within
    1e-6 (plus what the rounding of a published design explains)."""
    bad = []
    for p in problem_table.PROBLEMS:
        f, cons = p.analyse(p.xstar)
        viol = problem_table.violation(p, p.xstar, cons)
        if abs(f - p.fstar) > 1e-4 * abs(p.fstar) or viol > 1e-6 + p.xstar_slack:
            bad.append(f"{p.name}: f(x*) = {f!r} against {p.fstar!r}, violation {viol:.3g}")
    return bad


def summarise(records):
    by = {(r["problem"], r["start"], r["solver"]): r for r in records}
    summary = {}
    for solver in dict.fromkeys(r["solver"] for r in records):
        mine = [r for r in records if r["solver"] == solver]
        ratios, first_ratios = [], []
        for r in mine:
            ref = by.get((r["problem"], r["start"], REFERENCE))
            if r["solved"] and ref is not None and ref["solved"]:
                ratios.append(r["analyses"] / ref["analyses"])
                if r["first_solved_at"] and ref["first_solved_at"]:
                    first_ratios.append(r["first_solved_at"] / ref["first_solved_at"])
        summary[solver] = {
            "runs": len(mine),
            "solved": sum(r["solved"] for r in mine),
            "false_successes": sum(r["false_success"] for r in mine),
            "false_successes_at_budget": sum(r["false_success"] and r["at_budget"] for r in mine),
            "successes_claimed": sum(r["success"] for r in mine),
            "both_solved": len(ratios),
            "median_analyses_ratio": statistics.median(ratios) if ratios else None,
            "median_first_solved_ratio": statistics.median(first_ratios) if first_ratios else None,
            "solved_within_50": sum(r["solved"] and r["first_solved_at"] <= QUICK for r in mine),
            "analyses": sum(r["analyses"] for r in mine),
            "rounds": sum(r["rounds"] for r in mine),
            "median_first_solved_round": statistics.median(
                [r["first_solved_round"] for r in mine if r["solved"]] or [math.nan]),
            "seconds": sum(r["seconds"] for r in mine),
        }
    return summary


def cache_faults(records):
    """saopt's side of the cache: the host never sees a design twice, and the
    analyses it reports are the designs it handed out."""
    lines = []
    for r in records:
        if r["solver"] != "saopt" or "told" not in r:
            continue
        if r["repeats"]:
            lines.append(f"saopt handed {r['repeats']} repeated designs: {r['problem']} "
                         f"{r['start']}")
        if r["counted_analyses"] != r["told"]:
            lines.append(f"saopt counted {r['counted_analyses']} analyses for {r['told']} "
                         f"told: {r['problem']} {r['start']}")
    return lines


def worse_than_analysed(records):
    """Runs whose returned design is not solved although the solver analysed
    a design that is: the answer is not the best design it saw."""
    problems = {p.name: p for p in problem_table.PROBLEMS}
    lines = []
    for r in records:
        p, best = problems[r["problem"]], r["best_feasible_f"]
        if not r["solved"] and best is not None and is_solved(p, best, 0.0):
            lines.append(f"{r['solver']} returned f = {text(r['f'], 9)} (violation "
                         f"{text(r['violation'], 2)}) but analysed a solved design, f = "
                         f"{text(best, 9)}: {r['problem']} {r['start']}")
    return lines


def text(value, digits=6):
    if value is None:
        return "-"
    if isinstance(value, float):
        return f"{value:.{digits}g}"
    return str(value)


def print_runs(records):
    print(f"{'problem':16} {'start':9} {'solver':12} {'ok':3} {'said':4} {'f':>14} "
          f"{'f-f*':>10} {'viol':>8} {'anal':>5} {'first':>5}  message")
    fstar = {p.name: p.fstar for p in problem_table.PROBLEMS}
    for r in records:
        mark = "yes" if r["solved"] else "no"
        said = ("FALSE" if r["false_success"] else "yes") if r["success"] else "no"
        print(f"{r['problem']:16} {r['start']:9} {r['solver']:12} {mark:3} {said:4} "
              f"{text(r['f'], 9):>14} {text(r['f'] - fstar[r['problem']], 3):>10} "
              f"{text(r['violation'], 2):>8} {r['analyses']:>5} {text(r['first_solved_at']):>5}"
              f"  {r['message']}")


def print_summary(summary):
    print()
    print(f"{'solver':12} {'solved':>7} {'false':>6} {'atbud':>6} {'claimed':>8} {'ratio':>7} "
          f"{'ratio1':>7} {'pairs':>6} {'<=50':>5} {'analyses':>9} {'rounds':>7} {'round1':>7} "
          f"{'seconds':>8}")
    for solver, s in summary.items():
        print(f"{solver:12} {s['solved']:>3}/{s['runs']:<3} {s['false_successes']:>6} "
              f"{s['false_successes_at_budget']:>6} "
              f"{s['successes_claimed']:>8} {text(s['median_analyses_ratio'], 3):>7} "
              f"{text(s['median_first_solved_ratio'], 3):>7} {s['both_solved']:>6} "
              f"{s['solved_within_50']:>5} {s['analyses']:>9} {s['rounds']:>7} "
              f"{text(s['median_first_solved_round'], 3):>7} {s['seconds']:>8.1f}")
    print("false: said success, not solved (atbud: of them, stopped by the budget); claimed: "
          "said success")
    print("ratio: median of analyses used / scipy COBYLA's, over runs both solved; ratio1: the "
          "same for the first solved design; <=50: solved, first solved design within 50 "
          "analyses; rounds: the host's rounds in all (one analysis each for a serial host); "
          "round1: median round of the first solved design, over solved runs")


def finite_or_null(value):
    """JSON has no infinity or NaN: they become null."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, dict):
        return {k: finite_or_null(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [finite_or_null(v) for v in value]
    return value


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--library", default="build/native/src/solver/libsaopt_solver.so")
    ap.add_argument("--json", help="write every run and the summary to this file")
    ap.add_argument("--budget", type=int, default=BUDGET, help="analyses per run")
    ap.add_argument("--starts", type=int, default=RANDOM_STARTS + 1, help="starts per problem")
    ap.add_argument("--maxviol", type=float, default=FEASIBILITY,
                    help="saopt's maxviol (default: the benchmark's feasibility tolerance)")
    ap.add_argument("--iprint", type=int, choices=(0, 1), default=0,
                    help="1 keeps saopt's engine reports in the JSON records")
    ap.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    ap.add_argument("--parallel", type=int, default=1,
                    help="saopt's round size q: its host analyses up to q designs per round")
    ap.add_argument("--problems", help="comma-separated names (default: all)")
    ap.add_argument("--solvers", default=",".join(SOLVERS))
    ap.add_argument("--scale", type=float, default=1.0,
                    help="run every problem in variables scaled by this factor")
    ap.add_argument("--shift", type=float, default=0.0,
                    help="run every problem in variables moved by this many times their range")
    args = ap.parse_args()
    if args.shift != 0.0:
        problem_table.PROBLEMS[:] = [problem_table.shifted(p, args.shift)
                                     for p in problem_table.PROBLEMS]
    if args.scale != 1.0:
        problem_table.PROBLEMS[:] = [problem_table.scaled(p, args.scale)
                                     for p in problem_table.PROBLEMS]

    bad = self_check()
    if bad:
        print("problem table self-check failed:\n  " + "\n  ".join(bad), file=sys.stderr)
        return 1
    library_path = os.path.abspath(args.library)
    solvers = args.solvers.split(",")
    if "saopt" in solvers:
        load_library(library_path)  # fail here, not in every worker
    wanted = set(args.problems.split(",")) if args.problems else None
    options = {"library": library_path, "budget": args.budget, "maxviol": args.maxviol,
               "iprint": args.iprint, "parallel": args.parallel}
    tasks = []
    for index, p in enumerate(problem_table.PROBLEMS):
        if wanted is None or p.name in wanted:
            for start_name, x0 in starts(p, args.starts):
                for solver in solvers:
                    tasks.append((index, start_name, x0, solver, options))
    began = time.perf_counter()
    # One solve at a time per process: the library has two engine instances per process.
    with multiprocessing.Pool(args.jobs) as pool:
        records = pool.map(run_one, tasks, chunksize=1)
    wall = time.perf_counter() - began
    print_runs(records)
    summary = summarise(records)
    print_summary(summary)
    print(f"{len(records)} runs in {wall:.1f} s")
    for line in cache_faults(records) + worse_than_analysed(records):
        print(line)
    if args.json:
        with open(args.json, "w") as out:
            json.dump(finite_or_null({"library": library_path, "budget": args.budget, "seed": SEED,
                       "feasibility": FEASIBILITY, "accuracy": ACCURACY, "absolute": ABSOLUTE,
                       "saopt_maxviol": args.maxviol, "summary": summary,
                                      "runs": records}), out, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
