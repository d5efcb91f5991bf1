"""Convergence plots of a run, from a result of minimize or a saopt-run journal.

Both carry the solver's verdict on every analysis (objective, largest scaled
violation, acceptable, the best design so far, engine run and round); the
plot draws them as they are and never judges a design itself.
"""

import json
import math
import os

from ._solver import OUTCOME_NAMES, default_option

__all__ = ["plot_history", "history_figure", "read_journal"]

# How each kind of analysis is drawn: marker, face, edge, label. The shapes
# differ as well as the colours, so that the kinds stay apart in grey.
STYLES = {
    "acceptable": ("o", "#0072B2", "#0072B2", "acceptable"),
    "violated": ("^", "white", "#E69F00", "violated"),
    "failed": ("x", "#D55E00", "#D55E00", "failed analysis"),
    "interrupted": ("s", "white", "#777777", "interrupted, no result"),
    "unjudged": ("D", "white", "#777777", "no verdict in the journal"),
}
_TITLE_WIDTH = 80  # characters of one title line


def plot_history(result_or_journal, path):
    """Writes the plot to path (the format follows its extension) and returns path."""
    history_figure(result_or_journal).savefig(path)
    return path


def _status(h):
    if "status" in h:
        return h["status"]
    if h["failed"]:
        return "failed"
    return "acceptable" if h["feasible"] else "violated"


def history_figure(result_or_journal):
    """The plot as a matplotlib Figure: the objective of every analysis,
    marked acceptable, violated, failed or interrupted, with the best
    acceptable objective so far and the starts of continuations; the largest
    scaled constraint violation with the tolerance maxviol; the design
    variables within their bounds; a title of one or two lines naming the
    problem and the outcome."""
    if isinstance(result_or_journal, (str, bytes, os.PathLike)):
        run = read_journal(result_or_journal)
    else:
        run = _run_of(result_or_journal)
    history = run["history"]
    if not history:
        raise ValueError("the run has no analysed design to plot")

    from matplotlib.figure import Figure  # no pyplot: no display and no global figure state
    from matplotlib.ticker import MaxNLocator

    constrained = run["constrained"] and any(math.isfinite(h["violation"]) for h in history)
    panels = 3 if constrained else 2
    fig = Figure(figsize=(8, 2.3 * panels + 1.0), dpi=100)
    axes = fig.subplots(panels, 1, sharex=True, gridspec_kw={"hspace": 0.12})
    ax, axv = axes[0], axes[-1]
    n = [h["nfev"] for h in history]
    # Failed and interrupted analyses have no value: drawn on the bottom edge.
    edge = ax.get_xaxis_transform()
    for kind, (marker, face, edgec, label) in STYLES.items():
        pts = [h for h in history if _status(h) == kind]
        if not pts:
            continue
        if math.isfinite(pts[0]["fun"]) and kind not in ("failed", "interrupted"):
            ax.plot([h["nfev"] for h in pts], [h["fun"] for h in pts], marker, ms=5,
                    mfc=face, mec=edgec, ls="none", label=label)
        else:
            ax.plot([h["nfev"] for h in pts], [0.02] * len(pts), marker, ms=7, mfc=face,
                    mec=edgec, ls="none", transform=edge, clip_on=False, label=label)
    best = [h.get("best_fun", math.nan) for h in history]
    if any(math.isfinite(b) for b in best):
        ax.step(n, best, where="post", color="#009E73", lw=2, label="best acceptable objective")
    starts = _run_starts(history)
    for a in axes:
        for s in starts:
            a.axvline(s - 0.5, color="#666666", lw=0.8, ls="--")
        a.grid(True, alpha=0.3)
    if starts:
        ax.plot([], [], color="#666666", lw=0.8, ls="--", label="a continuation begins")
    ax.set_ylabel("objective")
    ax.legend(loc="lower left", bbox_to_anchor=(0.0, 1.01), ncol=3, fontsize="small",
              frameon=False)

    if constrained:
        maxviol = run["maxviol"]
        a2 = axes[1]
        for kind in ("acceptable", "violated"):
            marker, face, edgec, label = STYLES[kind]
            pts = [h for h in history if _status(h) == kind and math.isfinite(h["violation"])]
            a2.plot([h["nfev"] for h in pts], [h["violation"] for h in pts], marker, ms=4,
                    mfc=face, mec=edgec, ls="none", label=label)
        a2.axhline(maxviol, color="#CC79A7", lw=1.2, ls=":",
                   label=f"acceptable up to maxviol = {maxviol:g}")
        # Linear near zero, logarithmic beyond: both the threshold and
        # violations many times larger stay readable.
        a2.set_yscale("symlog", linthresh=maxviol if maxviol > 0 else 1e-6)
        a2.margins(y=0.12)
        a2.set_ylabel("largest scaled\nviolation")
        a2.legend(loc="best", fontsize="small", framealpha=0.85)

    names, lows, highs = run["variables"]
    for i in range(len(history[0]["x"])):
        lo, hi = (lows[i], highs[i]) if i < len(lows) else (math.nan, math.nan)
        xs = [float(h["x"][i]) for h in history]
        if math.isfinite(lo) and math.isfinite(hi) and hi > lo:
            xs = [(v - lo) / (hi - lo) for v in xs]
        axv.plot(n, xs, lw=1.3, ls=("-", "--", ":", "-.")[(i // 10) % 4],
                 label=names[i] if i < len(names) else f"x{i}")
    if lows:
        axv.set_ylim(-0.04, 1.04)
    axv.set_ylabel("variables\n(0 lower, 1 upper)" if lows else "variables")
    axv.xaxis.set_major_locator(MaxNLocator(integer=True))
    axv.set_xlabel("analysis")
    axv.legend(loc="best", ncol=min(6, len(history[0]["x"])), fontsize="x-small",
               framealpha=0.85)
    fig.suptitle(run["title"], fontsize="medium")
    fig.subplots_adjust(left=0.13, right=0.97, top=1.0 - 0.95 / fig.get_figheight(),
                        bottom=0.45 / fig.get_figheight() + 0.04)
    return fig


def _run_starts(history):
    """Analysis numbers where a new engine run begins."""
    starts, run = [], None
    for h in history:
        r = h.get("run") or 0
        if r > 0:
            if run is not None and r != run:
                starts.append(h["nfev"])
            run = r
    return starts


def _get(obj, key, default=None):
    if isinstance(obj, dict):
        return obj.get(key, default)
    return getattr(obj, key, default)


def _run_of(result):
    history = _get(result, "history")
    if history is None:
        raise ValueError("plot_history needs a result of saopt.minimize (with its history) "
                         "or the path of a journal")
    history = list(history)
    description = _get(result, "description") or {}
    variables = description.get("variables", [])
    return {"history": history, "maxviol": _get(result, "maxviol") or default_option("maxviol"),
            "constrained": any(h.get("constr") for h in history),
            "variables": ([v["name"] for v in variables], [v["lower"] for v in variables],
                          [v["upper"] for v in variables]),
            "title": _title(_get(result, "problem") or "saopt", _get(result, "outcome") or "",
                            history, _rounds(description, _get(result, "nround")))}


def _rounds(settings, rounds):
    """The rounds to name in the title: those of a solve in rounds of more
    than one design (the result's nround, a journal end's rounds)."""
    return rounds if settings.get("parallel", 1) > 1 and rounds is not None else None


def _title(problem, outcome, history, rounds=None):
    """Two lines: the problem and how the run ended; what it analysed and the
    best acceptable objective."""
    first = f"{problem}: {outcome}" if outcome else str(problem)
    if len(first) > _TITLE_WIDTH:
        first = first[: _TITLE_WIDTH - 1] + "…"
    failed = sum(1 for h in history if _status(h) == "failed")
    interrupted = sum(1 for h in history if _status(h) == "interrupted")
    analysed = len(history) - interrupted
    second = f"{analysed} analyses" + (f" in {rounds} rounds" if rounds is not None else "") + (
        f", {failed} failed" if failed else "") + (
        f", {interrupted} interrupted" if interrupted else "")
    best = [h["best_fun"] for h in history if math.isfinite(h.get("best_fun", math.nan))]
    if best:
        second += f", best acceptable objective {best[-1]:.7g}"
    elif any((h.get("run") or 0) > 0 for h in history):  # the solver judged them
        second += ", no acceptable design"
    return first + "\n" + second


# -- journals -------------------------------------------------------------------


def read_journal(path):
    """The run in a saopt-run journal: its history records, maxviol, whether
    it has constraints, the variables with their bounds, and a title.

    The journal is JSON lines: a header (type "header", tool "saopt-run",
    the problem file and the settings: maxviol, the variables with their
    bounds and the responses with their kinds), then for every evaluation a
    "design" record (eval, x) and a "result" record (eval, ok, responses or
    reason, "interrupted" when the analysis was stopped with the run, and
    "verdict": the solver's objective, violation, acceptable, best, run and
    round; or a "verdict" record of its own after the result), a "stopped" record when the failure of the first design stopped
    the run, and at the end an "end" record (status, status_text, rounds). A
    "discard" record drops the evaluations from its "from" on; a resumed run
    records evaluations again under the same numbers. A last line cut off by
    a crash is ignored.

    nround: the rounds the solve took, as its end record says (None without
    one). Each history record has nfev, eval, x, status ("acceptable", "violated",
    "failed", "interrupted", or "unjudged" for a result of a journal written
    before verdicts were kept), failed, feasible (None when unjudged), fun,
    violation, best_fun, run, round and stopped. Results without a verdict
    keep their objective response as fun when the problem has one.
    """
    records = _records(path)
    header = records[0]
    settings = header.get("settings", {})
    maxviol = float(settings["maxviol"]) if "maxviol" in settings else default_option("maxviol")
    kinds = [r.get("kind", "") for r in settings.get("responses", [])]
    objective_at = kinds.index("objective") if "objective" in kinds else None

    entries, end, stopped = {}, None, None
    for rec in records[1:]:
        kind = rec.get("type")
        if kind == "design":
            entries[int(rec["eval"])] = {"x": rec.get("x"), "result": None, "stopped": False}
        elif kind == "result":
            entry = entries.setdefault(int(rec["eval"]), {"x": None, "result": None})
            entry.update(result=rec, stopped=False)
        elif kind == "verdict":  # journaled after its result (the Python binding's journals)
            entry = entries.get(int(rec["eval"]))
            if entry is not None and entry["result"] is not None:
                entry["result"] = dict(entry["result"], verdict=rec.get("verdict"))
        elif kind == "discard":
            start = int(rec["from"])
            for k in [k for k in entries if k >= start]:
                del entries[k]
        elif kind == "stopped":
            stopped = rec
            entry = entries.get(int(rec.get("eval", 1)))
            if entry is not None:
                entry["stopped"] = True
        elif kind == "end":
            end = rec

    history = []
    for eval_ in sorted(entries):
        history.append(_entry(eval_, entries[eval_], len(history) + 1, objective_at))
    # The best acceptable objective so far: that of the design the solver
    # named best with each verdict; without a verdict, nothing changed.
    by_eval, best_fun = {h["eval"]: h for h in history}, math.nan
    for h in history:
        best_eval = h.pop("best_eval")
        if h.pop("judged"):
            best = by_eval.get(best_eval)
            best_fun = best["fun"] if best is not None and best["feasible"] else math.nan
        h["best_fun"] = best_fun
    problem = os.path.basename(str(header.get("problem", ""))) or os.path.basename(
        os.fsdecode(path))
    if end is not None:
        status = end.get("status")
        outcome = (OUTCOME_NAMES[status] if isinstance(status, int) and 0 <= status < len(
            OUTCOME_NAMES) else str(end.get("status_text", "ended")))
    elif stopped is not None:
        outcome = "stopped: the analysis of the first design failed"
    else:
        outcome = "unfinished"
    variables = settings.get("variables", [])
    return {"history": history, "maxviol": maxviol,
            "constrained": any(k in ("upper", "lower") for k in kinds),
            "variables": ([v.get("name", f"x{i}") for i, v in enumerate(variables)],
                          [float(v.get("lower", math.nan)) for v in variables],
                          [float(v.get("upper", math.nan)) for v in variables]),
            "nround": None if end is None else end.get("rounds"),
            "title": _title(problem, outcome, history,
                            _rounds(settings, None if end is None else end.get("rounds")))}


def _number(v):
    return math.nan if v is None else float(v)


def _entry(eval_, entry, nfev, objective_at):
    """The history record of one evaluation of a journal."""
    rec = entry["result"] or {}
    verdict = rec.get("verdict")
    h = {"nfev": nfev, "eval": eval_, "x": entry["x"], "stopped": entry.get("stopped", False),
         "fun": math.nan, "violation": math.nan, "feasible": False, "failed": False,
         "run": 0, "round": 0, "best_eval": None, "judged": verdict is not None}
    if not rec or rec.get("interrupted"):
        h["status"] = "interrupted"  # stopped with the run, or never finished
    elif not rec.get("ok"):
        h.update(status="failed", failed=True)
    elif verdict is None:
        h.update(status="unjudged", feasible=None)
        values = rec.get("responses", [])
        if objective_at is not None and objective_at < len(values):
            h["fun"] = _number(values[objective_at])
    else:
        h["status"] = "acceptable" if verdict.get("acceptable") else "violated"
        h["feasible"] = bool(verdict.get("acceptable"))
    if verdict is not None:
        h.update(fun=_number(verdict.get("objective")), violation=_number(verdict.get("violation")),
                 run=int(verdict.get("run") or 0), round=int(verdict.get("round") or 0),
                 best_eval=verdict.get("best"))
    return h


def _records(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    lines = text.split("\n")
    if lines and lines[-1] != "":
        lines = lines[:-1]  # no line end: cut off while it was written
    records = []
    for number, line in enumerate(lines, start=1):
        if not line.strip():
            continue
        try:
            rec = json.loads(line)
        except json.JSONDecodeError:
            raise ValueError(f"{path}:{number}: damaged record") from None
        if not isinstance(rec, dict):
            raise ValueError(f"{path}:{number}: a record must be a JSON object")
        records.append(rec)
    if not records or records[0].get("type") != "header" or records[0].get("tool") != "saopt-run":
        raise ValueError(f"{path} is not a saopt-run journal")
    return records
