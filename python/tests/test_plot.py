import json
import math
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest
from matplotlib.image import imread
from scipy.optimize import NonlinearConstraint

import saopt
from saopt.plot import history_figure, read_journal
from problems import TRUSS_BOUNDS, TRUSS_X0, truss_all

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def header(responses, sense="minimize", maxviol=0.01):
    return {"type": "header", "tool": "saopt-run", "version": "0.1.0",
            "settings": {"maxviol": maxviol, "sense": sense, "responses": responses,
                         "variables": [{"name": "a", "initial": 0.5, "lower": 0.0,
                                        "upper": 1.0}]}}


def design(n, x):
    return {"type": "design", "eval": n, "x": x}


def verdict(f, g, acceptable, best, run=1, round_=1):
    """The solver's verdict as saopt-run journals it."""
    return {"objective": f, "violation": g, "scaled": [], "acceptable": acceptable,
            "best": best, "run": run, "round": round_}


def result(n, values=None, judged=None):
    if values is None:
        rec = {"type": "result", "eval": n, "ok": False, "reason": "exit status 1"}
    else:
        rec = {"type": "result", "eval": n, "ok": True, "responses": values, "seconds": 0.1}
    if judged is not None:
        rec["verdict"] = judged
    return rec


CONSTRAINED = [
    header([{"name": "f", "kind": "objective"}, {"name": "g", "kind": "upper", "bound": 2.0},
            {"name": "h", "kind": "lower", "bound": 1.0}]),
    design(1, [0.5]), result(1, [10.0, 2.5, 1.5], verdict(10.0, 0.25, False, 1)),
    # Designs 2, 3 and 7 analysed ahead; the engine then proposed another design 3.
    design(2, [0.6]), design(3, [0.7]), design(7, [0.9]),
    result(2, [9.0, 2.01, 1.0], verdict(9.0, 0.005, True, 2)),
    result(3, None, verdict(None, None, False, 2)), result(7, [1.0, 1.0, 1.5]),
    {"type": "discard", "from": 3, "reason": "ahead"},
    design(3, [0.65]), result(3, [8.0, 1.0, 0.5], verdict(8.0, 0.5, False, 2, 2, 1)),
    design(4, [0.66]), result(4, None, verdict(None, None, False, 2, 2, 2)),
    design(5, [0.62]), result(5, [8.5, 1.5, 1.2], verdict(8.5, -0.25, True, 5, 2, 3)),
    design(6, [0.63]),                                          # never finished
    design(8, [0.64]), {"type": "result", "eval": 8, "ok": False, "interrupted": True,
                        "reason": "stopped with saopt-run", "seconds": 0.0},
]
CONSTRAINED_EXPECTED = [  # (eval, status, fun, feasible, run, best_fun)
    (1, "violated", 10.0, False, 1, math.nan),
    (2, "acceptable", 9.0, True, 1, 9.0),
    (3, "violated", 8.0, False, 2, 9.0),
    (4, "failed", math.nan, False, 2, 9.0),
    (5, "acceptable", 8.5, True, 2, 8.5),
    (6, "interrupted", math.nan, False, 0, 8.5),
    (8, "interrupted", math.nan, False, 0, 8.5),
]

# The same journal as written before verdicts were kept: nothing is judged
# again; the objective response is shown as it is.
BEFORE_VERDICTS = [{k: v for k, v in r.items() if k != "verdict"} for r in CONSTRAINED]
BEFORE_VERDICTS_EXPECTED = [
    (1, "unjudged", 10.0, None, 0, math.nan), (2, "unjudged", 9.0, None, 0, math.nan),
    (3, "unjudged", 8.0, None, 0, math.nan), (4, "failed", math.nan, False, 0, math.nan),
    (5, "unjudged", 8.5, None, 0, math.nan), (6, "interrupted", math.nan, False, 0, math.nan),
    (8, "interrupted", math.nan, False, 0, math.nan),
]

# An identification run: its objective is the solver's, whatever the responses.
MAXIMISED_TARGETS = [
    header([{"name": "y1", "kind": "target", "target": 2.0},
            {"name": "y2", "kind": "target", "target": 0.0}], sense="maximize"),
    design(1, [1.0]), result(1, [3.0, 0.5], verdict(0.5, 0.0, True, 1)),
    design(2, [1.1]), result(2, [2.0, 1.0], verdict(1.0, 0.0, True, 2, 1, 2)),
    design(3, [1.2]), result(3, [2.2, 0.1], verdict(0.02, 0.0, True, 2, 1, 3)),
]
MAXIMISED_EXPECTED = [
    (1, "acceptable", 0.5, True, 1, 0.5), (2, "acceptable", 1.0, True, 1, 1.0),
    (3, "acceptable", 0.02, True, 1, 1.0),
]


def write_journal(path, records, torn=""):
    with open(path, "w") as f:
        for r in records:
            f.write(json.dumps(r) + "\n")
        f.write(torn)
    return path


@pytest.mark.parametrize("records, expected", [
    (CONSTRAINED, CONSTRAINED_EXPECTED),
    (BEFORE_VERDICTS, BEFORE_VERDICTS_EXPECTED),
    (MAXIMISED_TARGETS, MAXIMISED_EXPECTED),
], ids=["constrained", "before verdicts", "identification, maximised"])
def test_journal_reading(tmp_path, records, expected):
    # A record cut off by a crash at the end of the journal is dropped.
    path = write_journal(tmp_path / "run.jsonl", records, torn='{"type": "result", "ev')
    history = read_journal(path)["history"]
    got = [(h["eval"], h["status"], h["fun"], h["feasible"], h["run"], h["best_fun"])
           for h in history]
    assert len(got) == len(expected)
    for g, e in zip(got, expected):
        assert g[0:2] == e[0:2] and g[3:5] == e[3:5], (g, e)
        for a, b in ((g[2], e[2]), (g[5], e[5])):
            assert (math.isnan(a) and math.isnan(b)) or a == pytest.approx(b), (g, e)
    assert [h["nfev"] for h in history] == list(range(1, len(expected) + 1))
    assert [h["failed"] for h in history] == [e[1] == "failed" for e in expected]


def test_journal_of_saopt_run_from_before_verdicts():
    """saopt-run's fixture of a journal written before verdicts were kept."""
    fixture = os.path.join(os.path.dirname(PACKAGE_DIR), "tests", "tools", "fixtures",
                           "before_verdicts.journal.jsonl")
    run = read_journal(fixture)
    assert [h["status"] for h in run["history"]] == ["unjudged"] * 3 + ["failed", "unjudged",
                                                                        "interrupted"]
    assert [h["fun"] for h in run["history"][:3]] == [191.4213562373095, 222.53405460951763,
                                                      202.4213562373095]
    assert all(math.isnan(h["best_fun"]) for h in run["history"])
    assert run["title"] == "problem.toml: unfinished\n5 analyses, 1 failed, 1 interrupted"


def test_stopped_journal(tmp_path):
    """A run whose first design failed: the stopped record names it; a resumed
    run's new result for the same evaluation replaces it."""
    records = [CONSTRAINED[0], design(1, [0.5]), result(1), {"type": "stopped", "eval": 1}]
    run = read_journal(write_journal(tmp_path / "s.jsonl", records))
    assert [(h["status"], h["stopped"]) for h in run["history"]] == [("failed", True)]
    assert run["title"].startswith("s.jsonl: stopped: the analysis of the first design failed\n")
    again = records + [{"type": "resume"}, design(1, [0.5]),
                       result(1, [10.0, 2.5, 1.5], verdict(10.0, 0.25, False, 1))]
    run = read_journal(write_journal(tmp_path / "r.jsonl", again))
    assert [(h["status"], h["stopped"]) for h in run["history"]] == [("violated", False)]


@pytest.mark.parametrize("text, message", [
    ('{"type": "design", "eval": 1, "x": [1]}\n', "not a saopt-run journal"),
    (json.dumps(CONSTRAINED[0]) + '\n{"type": "res\n' + json.dumps(design(1, [1.0])) + "\n",
     "run.jsonl:2: damaged record"),
    ("", "not a saopt-run journal"),
])
def test_journal_errors(tmp_path, text, message):
    path = tmp_path / "run.jsonl"
    path.write_text(text)
    with pytest.raises(ValueError, match=message):
        read_journal(path)


def assert_picture(path):
    with open(path, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    pixels = imread(path)
    assert pixels.shape[0] > 100 and pixels.shape[1] > 100
    assert np.ptp(pixels[..., :3]) > 0.5  # something is drawn on the background


def plot_command(journal, png):
    """python3 -m saopt plot JOURNAL -o PNG, run as a user runs it."""
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR)
    return subprocess.run([sys.executable, "-m", "saopt", "plot", str(journal), "-o", str(png)],
                          env=env, capture_output=True, text=True, timeout=120)


def legend_and_title(fig):
    """The labels of every panel's legend, and the title."""
    labels = [t.get_text() for ax in fig.axes if ax.get_legend() is not None
              for t in ax.get_legend().get_texts()]
    return labels, fig._suptitle.get_text()


def marker_styles(ax):
    """(marker, face colour, edge colour) of every line of marks on the axes."""
    return {line.get_label(): (line.get_marker(), line.get_markerfacecolor(),
                               line.get_markeredgecolor())
            for line in ax.get_lines() if line.get_linestyle() == "None"}


def test_plot_of_a_result(tmp_path):
    calls = []

    def truss_failing_once(x):
        calls.append(1)
        if len(calls) == 5:
            raise saopt.AnalysisError
        return truss_all(x)

    res = saopt.minimize(truss_failing_once, TRUSS_X0, bounds=TRUSS_BOUNDS,
                         constraints=NonlinearConstraint(None, -np.inf, 2.0))
    out = saopt.plot_history(res, str(tmp_path / "run.png"))
    assert_picture(out)
    fig = history_figure(res)
    labels, title = legend_and_title(fig)
    assert labels == ["acceptable", "violated", "failed analysis", "best acceptable objective",
                      "a continuation begins",
                      "acceptable", "violated", f"acceptable up to maxviol = {res.maxviol:g}",
                      "x[0]", "x[1]"]
    # Two lines: the problem and its outcome, then what was analysed.
    assert title == (f"truss_failing_once: converged\n{res.nfev} analyses, 1 failed, "
                     f"best acceptable objective {res.fun:.7g}")
    # Acceptable, violated and failed analyses differ in shape, not only colour.
    styles = marker_styles(fig.axes[0])
    shapes = {styles[k][0] for k in ("acceptable", "violated", "failed analysis")}
    assert len(shapes) == 3
    assert sum(len(line.get_xdata()) for line in fig.axes[0].get_lines()
               if line.get_label() in ("acceptable", "violated", "failed analysis")) == res.nfev
    # The threshold is drawn at maxviol on the violation panel.
    threshold = [line for line in fig.axes[1].get_lines()
                 if line.get_label().startswith("acceptable up to")][0]
    assert list(threshold.get_ydata()) == [res.maxviol] * 2
    # The variables panel: each variable within its bounds, from 0 to 1.
    traces = [line for line in fig.axes[2].get_lines() if line.get_label() in ("x[0]", "x[1]")]
    assert len(traces) == 2
    for line in traces:
        assert 0.0 <= min(line.get_ydata()) and max(line.get_ydata()) <= 1.0
    assert traces[0].get_ydata()[0] == pytest.approx((TRUSS_X0[0] - 0.1) / 0.9)
    with pytest.raises(ValueError, match="history"):
        saopt.plot_history({"x": res.x}, str(tmp_path / "none.png"))


def test_plot_without_an_acceptable_design(tmp_path):
    def never_feasible(x):
        return x[0] + x[1]

    res = saopt.minimize(never_feasible, [0.5, 0.5], bounds=[(0.0, 1.0)] * 2,
                         constraints={"type": "ineq", "fun": lambda x: x[0] + x[1] - 3.0},
                         options={"maxviol": 0.01})
    assert not res.success
    labels, title = legend_and_title(history_figure(res))
    assert "best acceptable objective" not in labels
    assert "acceptable up to maxviol = 0.01" in labels
    assert title == f"never_feasible: {res.outcome}\n{res.nfev} analyses, no acceptable design"
    assert_picture(saopt.plot_history(res, str(tmp_path / "infeasible.png")))


def test_plot_of_a_journal_names_problem_and_outcome(tmp_path):
    long_text = "continuations from the best design did not improve it, but one ended at its cap"
    records = [dict(CONSTRAINED[0], problem="/somewhere/truss.toml")] + CONSTRAINED[1:] + [
        {"type": "end", "status": 1, "status_text": long_text}]
    fig = history_figure(write_journal(tmp_path / "j.jsonl", records))
    labels, title = legend_and_title(fig)
    assert title == ("truss.toml: converged\n"
                     "5 analyses, 1 failed, 2 interrupted, best acceptable objective 8.5")
    assert "acceptable up to maxviol = 0.01" in labels
    styles = marker_styles(fig.axes[0])
    # Interrupted analyses are drawn as such, apart from failed ones.
    assert len(fig.axes[0].get_lines()) and styles["interrupted, no result"][0] == "s"
    assert styles["failed analysis"][0] == "x"
    # Unfinished, and from before verdicts: said so, never judged here.
    old = history_figure(write_journal(tmp_path / "old.jsonl", BEFORE_VERDICTS))
    labels, title = legend_and_title(old)
    assert title == "old.jsonl: unfinished\n5 analyses, 1 failed, 2 interrupted"
    assert "no verdict in the journal" in labels and "acceptable" not in labels
    # Titles stay within two lines, however long the outcome.
    many = history_figure(write_journal(tmp_path / ("p" * 120 + ".jsonl"), CONSTRAINED))
    first, second = many._suptitle.get_text().split("\n")
    assert len(first) <= 80


def test_plot_command(tmp_path):
    journal = write_journal(tmp_path / "run.jsonl", CONSTRAINED)
    png = tmp_path / "run.png"
    done = plot_command(journal, png)
    assert done.returncode == 0, done.stderr
    assert_picture(png)
    bad = plot_command(tmp_path / "missing.jsonl", tmp_path / "x.png")
    assert bad.returncode == 1 and "missing.jsonl" in bad.stderr
    assert not (tmp_path / "x.png").exists()


@pytest.mark.skipif(not os.path.isfile(os.environ.get("SAOPT_RUN", "")),
                    reason="saopt-run is not built in this tree")
def test_journal_of_saopt_run_matches_minimize(tmp_path):
    example = os.path.join(os.path.dirname(PACKAGE_DIR), "examples", "saopt-run", "three_bar")
    shutil.copytree(example, tmp_path / "three_bar")
    journal = tmp_path / "run.jsonl"
    done = subprocess.run([os.environ["SAOPT_RUN"], "--quiet", "--journal", str(journal),
                           str(tmp_path / "three_bar" / "problem.toml")],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    # The same problem, analysed by the same formulas in Python: the same run.
    res = saopt.minimize(truss_all, TRUSS_X0, bounds=TRUSS_BOUNDS,
                         constraints=NonlinearConstraint(None, -np.inf, 2.0),
                         options={"maxdes": 40, "maxviol": 0.001, "relconv": 1e-4,
                                  "absconv": 1e-4, "maxcv": np.inf})  # saopt-run's rule
    history = read_journal(journal)["history"]
    assert [h["x"] for h in history] == [h["x"].tolist() for h in res.history]
    assert [h["fun"] for h in history] == [h["fun"] for h in res.history]
    assert [h["feasible"] for h in history] == [h["feasible"] for h in res.history]
    assert history[-1]["best_fun"] == res.fun
    png = tmp_path / "run.png"
    plotted = plot_command(journal, png)
    assert plotted.returncode == 0, plotted.stderr
    assert_picture(png)
