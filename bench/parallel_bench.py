#!/usr/bin/python3
"""Rounds of parallel analyses to the optimum: saopt's option parallel against
its serial solve and against SLSQP with a batched finite-difference gradient.

Every problem of problems.py runs from the starts solver_bench.py uses, with
its budget, through its caching Analyses (one analysis is one distinct design;
a design analysed before costs nothing and no round). For each round size q:

- saopt, q = 1: the serial host (ask, analyse, tell); every analysis is a
  round, so its rounds to the optimum are its analyses to the optimum
  (first_solved_at, the analysis that first meets the benchmark's criterion).
- saopt, q > 1: solver_bench's host with option parallel = q: it asks until
  the solver waits or q designs are out, analyses them as one round and
  tells them. Its rounds to the optimum are the round of the first solved
  design.
- SLSQP batched at q: scipy's SLSQP with jac='2-point' (forward differences,
  scipy's default relative step h = sqrt(eps) sign(x) max(1, |x|), turned
  inward at a bound) for the objective and the constraints, evaluated by a
  host of q workers. A gradient at x needs the n perturbed designs (and x,
  analysed already at every gradient SLSQP asks for): the host analyses the
  new ones among them in batches of q, each batch one round, so ceil(n/q)
  rounds per gradient; the constraints' gradient at the same x finds them
  all analysed and costs nothing. Every other evaluation at a new design (the
  start, a line-search point) is a round of its own; the objective and the
  constraints at one design are one analysis and one round. The designs are
  those of plain SLSQP with jac='2-point', whatever q (checked against that
  run, design for design): only the rounds change.

Per q the summary gives solved runs and false successes (solver_bench's
criteria), total analyses, the median rounds to the optimum over solved runs,
its ratio to the serial solve's analyses to the optimum (the median of per-run
ratios over the runs both solved, and the ratio of the two medians over the
same runs) and the same two ratios to SLSQP batched at that q. The goals of
issue 23 follow, one line each, passed or failed.

--concurrency measures how many analyses of a fixed duration (a sleep) run at
once, analysis-seconds over wall-seconds, through `saopt-run --jobs q` and
`saopt.minimize(workers=q)` on Rosen-Suzuki (HS43, the tests' table's row)
with a capped budget, and through the solver's C interface with option
parallel = q and q threads, what the rounds allow without a host between.

    /usr/bin/python3 bench/parallel_bench.py --library build/native/src/solver/libsaopt_solver.so
"""

import argparse
import ctypes
import json
import math
import multiprocessing
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import problems as problem_table  # noqa: E402
import solver_bench as sb  # noqa: E402

ROUND_SIZES = (1, 2, 4, 8)
SAOPT, SLSQP, SLSQP_REFERENCE = "saopt", "slsqp_batched", "slsqp_2point"

# Issue 23's goals.
ROUNDS_PER_SERIAL_ANALYSIS = {4: 0.5, 8: 0.35}  # rounds to the optimum / serial analyses to it
ROUNDS_PER_SLSQP_ROUND = 0.5                    # against SLSQP batched at the same q
ANALYSES_PER_SERIAL = 2.0                       # total analyses against the serial solve's
SOLVED_GOAL_SIZES = (4, 8)                      # solved not below serial, false not above
CONCURRENCY_GOAL = (8, 5.0)                     # at q = 8, concurrency at least 5

# The concurrency measurement: analyses of a problem of the table that take a fixed time.
ANALYSIS_SECONDS = 0.2
CONCURRENCY_BUDGET = 80
CONCURRENCY_SIZES = (2, 4, 8)
GOAL_HOSTS = ("saopt-run --jobs", "minimize(workers)")  # the third row shows what rounds allow


# ---------------------------------------------------------------- SLSQP hosts


def _key(x):
    return np.asarray(x, dtype=np.float64).tobytes()


def run_slsqp(problem, x0, analyses, options):
    """SLSQP with jac='2-point'. With options["batched"], its differences
    are evaluated by a host of options["parallel"] workers and counted in
    rounds (see the module's docstring); without, every analysis is a round,
    as for any serial host."""
    from scipy.optimize import minimize
    # SLSQP's own differencing (scipy keeps it private), so that the designs
    # are those SLSQP asks for itself.
    from scipy.optimize._numdiff import approx_derivative
    q, batched = options["parallel"], options["batched"]
    bounds = (np.array(problem.lower), np.array(problem.upper))

    def point(x):
        # A new design outside a gradient is a round of its own.
        if batched and _key(x) not in analyses.store:
            analyses.round += 1
        return x

    def objective(x):
        return analyses.objective(point(x))

    def constraint_values(x):
        return np.array(analyses.normalised(point(x)))

    def analyse_differences(x):
        """Analyses the designs scipy's forward differences at x will ask for,
        the new ones in rounds of q; SLSQP's gradient then reads them back."""
        asked = []

        def record(y):
            asked.append(np.array(y, dtype=np.float64))
            return 0.0

        approx_derivative(record, x, method="2-point", bounds=bounds)
        new = list({_key(y): y for y in asked if _key(y) not in analyses.store}.values())
        for first in range(0, len(new), q):
            analyses.round += 1
            for y in new[first:first + q]:
                analyses(y)

    def gradient(x):
        analyse_differences(x)
        return approx_derivative(analyses.objective, x, method="2-point", bounds=bounds)

    def constraint_jacobian(x):
        # As SLSQP's own differencing of a constraint: x clipped into the bounds.
        x = np.clip(x, bounds[0], bounds[1])
        analyse_differences(x)
        return approx_derivative(constraint_values, x, method="2-point", bounds=bounds)

    constraints = {"type": "ineq", "fun": constraint_values}
    if batched:
        constraints["jac"] = constraint_jacobian
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            res = minimize(objective, np.array(x0), method="SLSQP",
                           jac=gradient if batched else "2-point",
                           bounds=list(zip(problem.lower, problem.upper)),
                           constraints=[constraints], options={"maxiter": analyses.budget})
    except sb.BudgetUsed:
        out = sb.budget_result(analyses, "budget of analyses used")
    else:
        out = {"x": res.x.tolist(), "success": bool(res.success), "message": str(res.message),
               "at_budget": len(analyses.order) >= analyses.budget}
    # The designs in their order, for the check that batching changes only the rounds.
    out["designs"] = [key.hex() for key in analyses.store]
    return out


def run_one(task):
    record = sb.run_one(task)
    record["parallel"] = task[4]["parallel"]
    return record


# solver_bench's run_one looks the solver up here; forked workers inherit it.
sb.RUNNERS[SLSQP] = lambda p, x0, a, o: run_slsqp(p, x0, a, dict(o, batched=True))
sb.RUNNERS[SLSQP_REFERENCE] = lambda p, x0, a, o: run_slsqp(p, x0, a, dict(o, batched=False))


# ---------------------------------------------------------------- summary


def median(values):
    return statistics.median(values) if values else None


def ratios(mine, theirs, ours_key, their_key):
    """Median of per-run ratios and the ratio of medians, over runs both solved."""
    pairs = [(r[ours_key], theirs[(r["problem"], r["start"])][their_key]) for r in mine
             if r["solved"] and theirs.get((r["problem"], r["start"]), {}).get("solved")]
    if not pairs:
        return None, None, 0
    per_run = median([a / b for a, b in pairs])
    of_medians = median([a for a, _ in pairs]) / median([b for _, b in pairs])
    return per_run, of_medians, len(pairs)


def summarise(records, sizes):
    def runs(solver, q):
        return [r for r in records if r["solver"] == solver and r["parallel"] == q]

    serial = {(r["problem"], r["start"]): r for r in runs(SAOPT, 1)}
    summary = {}
    for q in sizes:
        mine, slsqp = runs(SAOPT, q), runs(SLSQP, q)
        slsqp_by = {(r["problem"], r["start"]): r for r in slsqp}
        to_serial = ratios(mine, serial, "first_solved_round", "first_solved_at")
        to_slsqp = ratios(mine, slsqp_by, "first_solved_round", "first_solved_round")
        summary[q] = {
            "runs": len(mine),
            "solved": sum(r["solved"] for r in mine),
            "false_successes": sum(r["false_success"] for r in mine),
            "analyses": sum(r["analyses"] for r in mine),
            "rounds": sum(r["rounds"] for r in mine),
            "median_rounds_to_optimum": median([r["first_solved_round"] for r in mine
                                                if r["solved"]]),
            "to_serial_median_ratio": to_serial[0], "to_serial_ratio_of_medians": to_serial[1],
            "to_serial_pairs": to_serial[2],
            "to_slsqp_median_ratio": to_slsqp[0], "to_slsqp_ratio_of_medians": to_slsqp[1],
            "to_slsqp_pairs": to_slsqp[2],
            "slsqp_solved": sum(r["solved"] for r in slsqp),
            "slsqp_false_successes": sum(r["false_success"] for r in slsqp),
            "slsqp_analyses": sum(r["analyses"] for r in slsqp),
            "slsqp_median_rounds_to_optimum": median([r["first_solved_round"] for r in slsqp
                                                      if r["solved"]]),
        }
    return summary


def goals(summary):
    """(passed, text) per goal of issue 23 that the measured sizes allow."""
    out = []
    serial = summary.get(1)
    if serial is None:
        return out

    def within(values, limit):
        return all(v is not None and v <= limit for v in values)

    for q, limit in ROUNDS_PER_SERIAL_ANALYSIS.items():
        if q in summary:
            s = summary[q]
            a, b = s["to_serial_median_ratio"], s["to_serial_ratio_of_medians"]
            out.append((within((a, b), limit),
                        f"q={q}: rounds to the optimum <= {limit}x the serial analyses to it: "
                        f"{sb.text(a, 3)} (median ratio), {sb.text(b, 3)} (ratio of medians)"))
    for q, s in summary.items():
        if q == 1:
            continue
        a, b = s["to_slsqp_median_ratio"], s["to_slsqp_ratio_of_medians"]
        out.append((within((a, b), ROUNDS_PER_SLSQP_ROUND),
                    f"q={q}: rounds to the optimum <= {ROUNDS_PER_SLSQP_ROUND}x SLSQP batched's: "
                    f"{sb.text(a, 3)} (median ratio), {sb.text(b, 3)} (ratio of medians)"))
    for q in SOLVED_GOAL_SIZES:
        if q in summary:
            s = summary[q]
            out.append((s["solved"] >= serial["solved"],
                        f"q={q}: solved not below serial: {s['solved']} against "
                        f"{serial['solved']}"))
            out.append((s["false_successes"] <= serial["false_successes"],
                        f"q={q}: false successes not above serial: {s['false_successes']} "
                        f"against {serial['false_successes']}"))
    for q, s in summary.items():
        if q != 1:
            limit = ANALYSES_PER_SERIAL * serial["analyses"]
            out.append((s["analyses"] <= limit,
                        f"q={q}: total analyses <= {ANALYSES_PER_SERIAL:g}x serial: "
                        f"{s['analyses']} against {serial['analyses']} "
                        f"({s['analyses'] / serial['analyses']:.2f}x)"))
    return out


def print_summary(summary):
    print(f"{'q':>2} {'solved':>7} {'false':>5} {'analyses':>8} {'rounds':>6} {'r-opt':>6} "
          f"{'/serial':>7} {'(med)':>6} {'/slsqp':>7} {'(med)':>6}   SLSQP batched: "
          f"{'solved':>7} {'false':>5} {'analyses':>8} {'r-opt':>6}")
    for q, s in summary.items():
        print(f"{q:>2} {s['solved']:>3}/{s['runs']:<3} {s['false_successes']:>5} "
              f"{s['analyses']:>8} {s['rounds']:>6} {sb.text(s['median_rounds_to_optimum'], 4):>6} "
              f"{sb.text(s['to_serial_median_ratio'], 3):>7} "
              f"{sb.text(s['to_serial_ratio_of_medians'], 3):>6} "
              f"{sb.text(s['to_slsqp_median_ratio'], 3):>7} "
              f"{sb.text(s['to_slsqp_ratio_of_medians'], 3):>6}   {'':14} "
              f"{s['slsqp_solved']:>3}/{s['runs']:<3} {s['slsqp_false_successes']:>5} "
              f"{s['slsqp_analyses']:>8} {sb.text(s['slsqp_median_rounds_to_optimum'], 4):>6}")
    print("r-opt: median over solved runs of the round of the first solved design (serial: the "
          "analysis); /serial: median over runs both solved of r-opt / the serial solve's "
          "analyses to the optimum, (med) the ratio of the medians over the same runs; /slsqp: "
          "the same against SLSQP batched at that q")


def print_runs(records, sizes):
    """One line per problem and start: rounds to the optimum ("-": the run
    is not solved) of saopt and SLSQP batched at each q."""
    by = {(r["problem"], r["start"], r["solver"], r["parallel"]): r for r in records}

    def cell(r):
        return sb.text(r["first_solved_round"]) if r["solved"] else "-"

    print(f"{'problem':16} {'start':9} " + " ".join(f"{'q=' + str(q):>11}" for q in sizes)
          + "   (saopt/SLSQP batched)")
    for key in dict.fromkeys((r["problem"], r["start"]) for r in records):
        cells = [f"{cell(by[key + (SAOPT, q)]) + '/' + cell(by[key + (SLSQP, q)]):>11}"
                 for q in sizes]
        print(f"{key[0]:16} {key[1]:9} " + " ".join(cells))
    print()


def round_mismatches(records):
    """saopt runs whose host counted other rounds than the solver's own
    count (SAOPT_SOLVER_INFO_ROUNDS)."""
    return [f"saopt at q={r['parallel']} took {r['rounds']} rounds of its host but counted "
            f"{r['solver_rounds']}: {r['problem']} {r['start']}" for r in records
            if r["solver"] == SAOPT and "solver_rounds" in r and r["rounds"] != r["solver_rounds"]]


def slsqp_mismatches(records):
    """Runs of SLSQP batched whose designs are not plain SLSQP's: the host
    would be changing the method, not counting it."""
    reference = {(r["problem"], r["start"]): r["designs"] for r in records
                 if r["solver"] == SLSQP_REFERENCE}
    return [f"SLSQP batched at q={r['parallel']} analysed other designs than SLSQP with "
            f"jac='2-point': {r['problem']} {r['start']}" for r in records
            if r["solver"] == SLSQP and r["designs"] != reference.get((r["problem"], r["start"]))]


# ---------------------------------------------------------------- concurrency


CONCURRENCY_PROBLEM = "rosen_suzuki"


def concurrency_problem():
    return next(p for p in problem_table.PROBLEMS if p.name == CONCURRENCY_PROBLEM)


def slow_analysis(x):
    """An analysis of fixed duration (module level: the workers unpickle it)."""
    time.sleep(ANALYSIS_SECONDS)
    f, cons = concurrency_problem().analyse([float(v) for v in x])
    return f, list(cons)


# saopt-run's analysis program: the row of the tests' table, after a sleep.
ANALYSIS_SCRIPT = f'''\
import json, sys, time
sys.path.insert(0, {os.path.join(ROOT, "tests", "support")!r})
import test_problems
time.sleep({ANALYSIS_SECONDS!r})
x = json.load(open(sys.argv[1]))["variables"]
row = test_problems.problem({CONCURRENCY_PROBLEM!r})
f, cons = row.objective_and_constraints([x[f"x{{i + 1}}"] for i in range(row.ndv)])
results = {{"f": f}}
results.update((f"g{{i + 1}}", c) for i, c in enumerate(cons))
json.dump(results, open(sys.argv[2], "w"))
'''


def problem_file(budget):
    p = concurrency_problem()
    variables = "".join(f'[[variable]]\nname = "x{i + 1}"\ninitial = {v!r}\nlower = {lo!r}\n'
                        f'upper = {hi!r}\n\n' for i, (v, lo, hi) in
                        enumerate(zip(p.x0, p.lower, p.upper)))
    responses = '[[response]]\nname = "f"\nkind = "objective"\n\n' + "".join(
        f'[[response]]\nname = "g{i + 1}"\nkind = "{"upper" if kind == "le" else "lower"}"\n'
        f'bound = {b!r}\n\n' for i, (kind, b) in enumerate(p.cons))
    library = problem_table.test_problems.library_path()
    return (f"[run]\nmaxdes = 60\nmax_analyses = {budget}\n\n{variables}{responses}"
            f'[analysis]\ncommand = ["{sys.executable}", "{{dir}}/analysis.py", "{{params}}", '
            f'"{{results}}"]\nparameters_format = "json"\nresults_format = "json"\n'
            f'environment = {{ SAOPT_TEST_PROBLEMS_LIBRARY = "{os.path.abspath(library)}" }}\n')


def concurrency_saopt_run(program, q, budget):
    """saopt-run --jobs q: (analyses, the journal's analysis seconds, wall seconds)."""
    work = tempfile.mkdtemp(prefix="parallel_bench.")
    try:
        with open(os.path.join(work, "analysis.py"), "w") as f:
            f.write(ANALYSIS_SCRIPT)
        with open(os.path.join(work, "problem.toml"), "w") as f:
            f.write(problem_file(budget))
        began = time.perf_counter()
        done = subprocess.run([program, "--quiet", "--jobs", str(q), "problem.toml"], cwd=work,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        wall = time.perf_counter() - began
        if done.returncode not in (0, 1):  # 1: no acceptable design, still a measurement
            raise RuntimeError(f"saopt-run --jobs {q} exited with {done.returncode}: "
                               f"{done.stderr.strip()}")
        seconds = []
        with open(os.path.join(work, "problem.journal.jsonl")) as journal:
            for line in journal:
                record = json.loads(line)
                if record.get("type") == "result" and not record.get("restart"):
                    if not record["ok"]:  # this analysis never fails: the set-up is wrong
                        raise RuntimeError(f"saopt-run's analysis failed: {record['reason']}")
                    seconds.append(record["seconds"])
        return len(seconds), sum(seconds), wall
    finally:
        shutil.rmtree(work, ignore_errors=True)


def concurrency_python(library, q, budget):
    """saopt.minimize(workers=q): (analyses, analyses x the sleep, wall seconds)."""
    os.environ.setdefault("SAOPT_SOLVER_LIBRARY", library)
    sys.path.insert(0, os.path.join(ROOT, "python"))
    import saopt
    from scipy.optimize import NonlinearConstraint
    began = time.perf_counter()
    p = concurrency_problem()
    lb = [b if kind == "ge" else -math.inf for kind, b in p.cons]
    ub = [b if kind == "le" else math.inf for kind, b in p.cons]
    res = saopt.minimize(slow_analysis, p.x0, bounds=list(zip(p.lower, p.upper)),
                         constraints=NonlinearConstraint(None, lb, ub),
                         options={"max_analyses": budget}, workers=q)
    wall = time.perf_counter() - began
    return res.nfev, res.nfev * ANALYSIS_SECONDS, wall


def concurrency_solver(library, q, budget):
    """The solver's C interface with option parallel = q and a pool of q
    threads, without a host of its own in between: what the rounds allow.
    (analyses, analyses x the sleep, wall seconds)."""
    from concurrent.futures import ThreadPoolExecutor
    lib = sb.library(library)
    p = concurrency_problem()
    n, m = p.n, len(p.cons)
    h = lib.saopt_solver_new(n, m, 0)
    if not h:
        raise RuntimeError("saopt_solver_new refused Rosen-Suzuki")
    told = 0
    began = time.perf_counter()
    try:
        sb.check(lib, h, lib.saopt_solver_set_variables(h, sb.doubles(p.x0), sb.doubles(p.lower),
                                                        sb.doubles(p.upper)), "variables")
        for i, (kind, b) in enumerate(p.cons):
            sb.check(lib, h, lib.saopt_solver_set_constraint(
                h, i, sb.UPPER if kind == "le" else sb.LOWER, b, 0.0), "constraint")
        for name, value in (("max_analyses", budget), ("capture", 1), ("parallel", q)):
            sb.check(lib, h, lib.saopt_solver_set_option(h, name.encode(), float(value)), name)
        with ThreadPoolExecutor(q) as pool:
            while True:
                batch = []
                while len(batch) < q:
                    x, ident = (ctypes.c_double * n)(), ctypes.c_int()
                    rc = lib.saopt_solver_ask(h, x, ctypes.byref(ident))
                    sb.check(lib, h, rc, "ask")
                    if rc != sb.ANALYSE:
                        break
                    batch.append((ident.value, list(x)))
                if not batch:
                    break
                for (i, _), (f, cons) in zip(batch, pool.map(slow_analysis,
                                                             [x for _, x in batch])):
                    resp = (ctypes.c_double * (m + 1))(*(cons + [f]))
                    sb.check(lib, h, lib.saopt_solver_tell(h, i, resp), "tell")
                    told += 1
    finally:
        lib.saopt_solver_free(h)
    wall = time.perf_counter() - began
    return told, told * ANALYSIS_SECONDS, wall


def measure_concurrency(args):
    rows = []
    for host, measure in (("saopt-run --jobs", lambda q: concurrency_saopt_run(
            os.path.abspath(args.saopt_run), q, args.concurrency_budget)),
                          ("minimize(workers)", lambda q: concurrency_python(
                              os.path.abspath(args.library), q, args.concurrency_budget)),
                          ("solver, q threads", lambda q: concurrency_solver(
                              os.path.abspath(args.library), q, args.concurrency_budget))):
        for q in CONCURRENCY_SIZES:
            analyses, seconds, wall = measure(q)
            rows.append({"host": host, "q": q, "analyses": analyses, "analysis_seconds": seconds,
                         "nominal_seconds": analyses * ANALYSIS_SECONDS, "wall_seconds": wall,
                         "concurrency": seconds / wall,
                         "nominal_concurrency": analyses * ANALYSIS_SECONDS / wall})
    print()
    print(f"{'host':18} {'q':>2} {'analyses':>8} {'analysis-s':>10} {'wall-s':>7} "
          f"{'concurrency':>11} {'nominal':>8}")
    for r in rows:
        print(f"{r['host']:18} {r['q']:>2} {r['analyses']:>8} {r['analysis_seconds']:>10.1f} "
              f"{r['wall_seconds']:>7.1f} {r['concurrency']:>11.2f} "
              f"{r['nominal_concurrency']:>8.2f}")
    print(f"{CONCURRENCY_PROBLEM}, analyses of {ANALYSIS_SECONDS} s (a sleep), budget "
          f"{args.concurrency_budget}; concurrency: analysis-seconds (saopt-run: the journal's "
          f"seconds of each analysis; the others: analyses x {ANALYSIS_SECONDS} s) / wall-seconds; "
          f"nominal: analyses x {ANALYSIS_SECONDS} s / wall-seconds")
    q, limit = CONCURRENCY_GOAL
    checks = [(r["nominal_concurrency"] >= limit,
               f"q={q}: concurrency >= {limit:g} through {r['host']}: "
               f"{r['nominal_concurrency']:.2f} (nominal)") for r in rows
              if r["q"] == q and r["host"] in GOAL_HOSTS]
    return rows, checks


# ---------------------------------------------------------------- main


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--library", default="build/native/src/solver/libsaopt_solver.so")
    ap.add_argument("--json", help="write every run, the summary and the goals to this file")
    ap.add_argument("--budget", type=int, default=sb.BUDGET, help="analyses per run")
    ap.add_argument("--starts", type=int, default=sb.RANDOM_STARTS + 1, help="starts per problem")
    ap.add_argument("--sizes", default=",".join(map(str, ROUND_SIZES)),
                    help="round sizes q (1, the serial solve, is the reference)")
    ap.add_argument("--problems", help="comma-separated names (default: all)")
    ap.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    ap.add_argument("--runs", action="store_true",
                    help="print the rounds to the optimum of every problem and start")
    ap.add_argument("--concurrency", action="store_true",
                    help="also measure concurrency on analyses that sleep (about a minute)")
    ap.add_argument("--concurrency-budget", type=int, default=CONCURRENCY_BUDGET)
    ap.add_argument("--saopt-run", default="build/native/tools/saopt-run/saopt-run")
    args = ap.parse_args()
    sizes = sorted({int(q) for q in args.sizes.split(",")} | {1})

    bad = sb.self_check()
    if bad:
        print("problem table self-check failed:\n  " + "\n  ".join(bad), file=sys.stderr)
        return 1
    library = os.path.abspath(args.library)
    sb.load_library(library)  # fail here, not in every worker
    base = {"library": library, "budget": args.budget, "maxviol": sb.FEASIBILITY, "iprint": 0}
    wanted = set(args.problems.split(",")) if args.problems else None
    tasks = []
    for index, p in enumerate(problem_table.PROBLEMS):
        if wanted is not None and p.name not in wanted:
            continue
        for start_name, x0 in sb.starts(p, args.starts):
            tasks.append((index, start_name, x0, SLSQP_REFERENCE, dict(base, parallel=1)))
            for q in sizes:
                for solver in (SAOPT, SLSQP):
                    tasks.append((index, start_name, x0, solver, dict(base, parallel=q)))
    began = time.perf_counter()
    with multiprocessing.Pool(args.jobs) as pool:
        records = pool.map(run_one, tasks, chunksize=1)
    wall = time.perf_counter() - began

    if args.runs:
        print_runs(records, sizes)
    summary = summarise(records, sizes)
    print_summary(summary)
    print(f"{len(records)} runs in {wall:.1f} s")
    faults = (sb.cache_faults([r for r in records if r["solver"] == SAOPT])
              + round_mismatches(records) + slsqp_mismatches(records))
    for line in faults:
        print(line)
    checks = goals(summary)
    concurrency = None
    if args.concurrency:
        concurrency, more = measure_concurrency(args)
        checks += more
    print()
    for passed, line in checks:
        print(f"{'pass' if passed else 'FAIL'}  {line}")
    if args.json:
        for r in records:
            r.pop("designs", None)
        with open(args.json, "w") as out:
            json.dump(sb.finite_or_null({
                "library": library, "budget": args.budget, "seed": sb.SEED, "sizes": sizes,
                "summary": {str(q): s for q, s in summary.items()},
                "goals": [{"passed": p, "goal": t} for p, t in checks],
                "concurrency": concurrency, "runs": records}), out, indent=1)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
