"""Convergence plots of a run, from a result of minimize or a saopt-run journal."""

import json
import math
import os
import textwrap

from ._solver import default_option

__all__ = ["plot_history", "history_figure", "read_journal"]


def plot_history(result_or_journal, path):
    """Writes the plot to path (the format follows its extension) and returns path."""
    history_figure(result_or_journal).savefig(path)
    return path


def history_figure(result_or_journal):
    """The plot as a matplotlib Figure: the objective and the best acceptable
    objective per analysis; on a second axis the largest scaled constraint
    violation with the acceptability threshold maxviol; a title naming the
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

    n = [h["nfev"] for h in history]
    fun = [math.nan if h["failed"] else h["fun"] for h in history]
    best = [h.get("best_fun", math.nan) for h in history]
    viol = [math.nan if h["failed"] else max(h["violation"], 0.0) for h in history]
    failed = [h["nfev"] for h in history if h["failed"]]
    constrained = run["constrained"]

    fig = Figure(figsize=(8, 4.5), dpi=100)
    ax = fig.add_subplot(1, 1, 1)
    ax.plot(n, fun, "o-", color="tab:blue", lw=1, ms=4, label="objective")
    if any(math.isfinite(b) for b in best):
        ax.step(n, best, where="post", color="tab:green", lw=2, label="best acceptable objective")
    if failed:
        ax.plot(failed, [0.0] * len(failed), "x", color="tab:red", ms=8,
                transform=ax.get_xaxis_transform(), clip_on=False, label="failed analysis")
    ax.xaxis.set_major_locator(MaxNLocator(integer=True))
    ax.set_xlabel("analysis")
    ax.set_ylabel("objective")
    ax.grid(True, alpha=0.3)
    handles, labels = ax.get_legend_handles_labels()
    if constrained:
        maxviol = run["maxviol"]
        ax2 = ax.twinx()
        ax2.plot(n, viol, "s--", color="tab:orange", lw=1, ms=3,
                 label="largest scaled violation")
        ax2.axhline(maxviol, color="tab:orange", lw=1, ls=":",
                    label=f"acceptable up to maxviol = {maxviol:g}")
        # Linear up to the threshold, logarithmic above: both the threshold
        # and violations many times larger stay readable.
        ax2.set_yscale("symlog", linthresh=maxviol)
        ax2.set_ylim(bottom=0.0, top=max([10.0 * maxviol] + [v for v in viol
                                                             if math.isfinite(v)]) * 1.5)
        ax2.set_ylabel("largest scaled constraint violation")
        more = ax2.get_legend_handles_labels()
        handles, labels = handles + more[0], labels + more[1]
    # Above the axes, so that it never hides a curve.
    ax.legend(handles, labels, loc="lower left", bbox_to_anchor=(0.0, 1.01), ncol=3,
              fontsize="small", frameon=False)
    fig.suptitle(run["title"], fontsize="medium")
    fig.tight_layout()
    return fig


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
    problem = _get(result, "problem") or "saopt"
    outcome = _get(result, "outcome") or ""
    finite = [h["best_fun"] for h in history if math.isfinite(h.get("best_fun", math.nan))]
    if outcome and not finite:
        outcome += ", no acceptable design"
    return {"history": history, "maxviol": _get(result, "maxviol") or default_option("maxviol"),
            "constrained": any(h.get("constr") for h in history),
            "title": _title(problem, outcome, len(history), finite[-1] if finite else None)}


def _title(problem, outcome, analyses, best):
    first = textwrap.fill(f"{problem}: {outcome}" if outcome else problem, 90)
    second = f"{analyses} analyses" + ("" if best is None else
                                        f", best acceptable objective {best:.7g}")
    return first + "\n" + second


# -- journals -------------------------------------------------------------------


def read_journal(path):
    """The run in a saopt-run journal: its history records, maxviol, whether
    it has constraints, and a title.

    The journal is JSON lines: a header (type "header", tool "saopt-run", the
    problem file and the settings: maxviol, sense and the responses with
    their kinds, bounds and scales), then for every evaluation a "design"
    record (eval, x) and a "result" record (eval, ok, responses in the
    header's order), and at the end an "end" record (status_text). A
    "discard" record drops the evaluations from its "from" on (designs
    analysed ahead that were not used); a resumed run records evaluations
    again under the same numbers. A last line cut off by a crash is ignored.
    Each history record has nfev, eval, x, fun, maxcv, violation, feasible,
    failed and best_fun.
    """
    records = _records(path)
    header = records[0]
    settings = header.get("settings", {})
    maxviol = float(settings["maxviol"]) if "maxviol" in settings else default_option("maxviol")
    maximise = str(settings.get("sense", "minimize")).lower().startswith("max")
    table = [(r.get("kind", ""), float(r.get("bound", r.get("target", math.nan))),
              float(r.get("scale", 0.0) or 0.0)) for r in settings.get("responses", [])]

    entries, end = {}, None
    for rec in records[1:]:
        kind = rec.get("type")
        if kind == "design":
            entries[int(rec["eval"])] = {"x": rec.get("x"), "result": None}
        elif kind == "result":
            entry = entries.setdefault(int(rec["eval"]), {"x": None, "result": None})
            entry["result"] = rec
        elif kind == "discard":
            start = int(rec["from"])
            for k in [k for k in entries if k >= start]:
                del entries[k]
        elif kind == "end":
            end = rec

    history, best = [], None
    for eval_ in sorted(entries):
        rec = entries[eval_]["result"]
        if rec is None:
            continue  # analysis unfinished when the journal ends
        values = [float(v) for v in rec.get("responses", [])] if rec.get("ok") else None
        failed = values is None or len(values) != len(table) or not all(
            math.isfinite(v) for v in values)
        entry = {"nfev": len(history) + 1, "eval": eval_, "x": entries[eval_]["x"],
                 "failed": failed}
        if failed:
            entry.update(fun=math.nan, maxcv=math.nan, violation=math.nan, feasible=False)
        else:
            fun = _objective(values, table)
            maxcv, scaled = _violation(values, table)
            entry.update(fun=fun, maxcv=maxcv, violation=scaled, feasible=scaled <= maxviol)
            if entry["feasible"] and (best is None or (fun > best if maximise else fun < best)):
                best = fun
        entry["best_fun"] = math.nan if best is None else best
        history.append(entry)
    problem = os.path.basename(str(header.get("problem", ""))) or os.path.basename(
        os.fsdecode(path))
    outcome = str(end.get("status_text", "")) if end else "unfinished"
    return {"history": history, "maxviol": maxviol,
            "constrained": any(k in ("upper", "lower") for k, _, _ in table),
            "title": _title(problem, outcome, len(history), best)}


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


def _target_scale(t):
    """The magnitude an identification response's deviation from its target t
    is measured in."""
    if abs(t) > 1e-11:
        return t
    return abs(t) + 1e-10 if t != 0.0 else 1.0


def _objective(values, table):
    """The response of kind objective, or in an identification run the sum of
    squared relative deviations from the targets."""
    targets = [(v, t) for v, (kind, t, _) in zip(values, table) if kind == "target"]
    if targets:
        total = 0.0
        for y, t in targets:
            total += ((y - t) / _target_scale(t)) ** 2
        return total
    for v, (kind, _, _) in zip(values, table):
        if kind == "objective":
            return v
    return math.nan


def _violation(values, table):
    """(largest absolute violation, largest scaled constraint value). A
    constraint's scale is its own, or |bound| when that exceeds 1e-4, else 1,
    as the solver measures it."""
    worst, scaled, seen = 0.0, -math.inf, False
    for v, (kind, b, s) in zip(values, table):
        if kind == "upper":
            d = v - b
        elif kind == "lower":
            d = b - v
        else:
            continue
        seen = True
        worst = max(worst, d)
        scale = s if s > 0.0 else (abs(b) if abs(b) > 1e-4 else 1.0)
        scaled = max(scaled, d / scale)
    return worst, (scaled if seen else 0.0)
