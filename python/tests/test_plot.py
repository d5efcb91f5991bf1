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
            "settings": {"maxviol": maxviol, "sense": sense, "responses": responses}}


def design(n, x):
    return {"type": "design", "eval": n, "x": x}


def result(n, values=None):
    if values is None:
        return {"type": "result", "eval": n, "ok": False, "reason": "exit status 1"}
    return {"type": "result", "eval": n, "ok": True, "responses": values, "seconds": 0.1}


CONSTRAINED = [
    header([{"name": "f", "kind": "objective"}, {"name": "g", "kind": "upper", "bound": 2.0},
            {"name": "h", "kind": "lower", "bound": 1.0}]),
    design(1, [0.5]), result(1, [10.0, 2.5, 1.5]),            # g violated by 25 %
    # Designs 2, 3 and 7 analysed ahead; the engine then proposed another design 3.
    design(2, [0.6]), design(3, [0.7]), design(7, [0.9]),
    result(2, [9.0, 2.01, 1.0]),                                # within 1 %
    result(3), result(7, [1.0, 1.0, 1.5]),                      # dropped below
    {"type": "discard", "from": 3, "reason": "ahead"},
    design(3, [0.65]), result(3, [8.0, 1.0, 0.5]),              # h violated by 50 %
    design(4, [0.66]), result(4, [float("nan"), 1.0, 1.5]),     # no number: failed
    design(5, [0.62]), result(5, [8.5, 1.5, 1.2]),
    design(6, [0.63]),                                          # never finished
]
CONSTRAINED_EXPECTED = [  # (eval, fun, failed, feasible, maxcv, best_fun)
    (1, 10.0, False, False, 0.5, math.nan), (2, 9.0, False, True, 0.01, 9.0),
    (3, 8.0, False, False, 0.5, 9.0), (4, math.nan, True, False, math.nan, 9.0),
    (5, 8.5, False, True, 0.0, 8.5),
]

MAXIMISED_TARGETS = [
    header([{"name": "y1", "kind": "target", "target": 2.0},
            {"name": "y2", "kind": "target", "target": 0.0}], sense="maximize"),
    design(1, [1.0]), result(1, [3.0, 0.5]), design(2, [1.1]), result(2, [2.0, 1.0]),
    design(3, [1.2]), result(3, [2.2, 0.1]),
]
MAXIMISED_EXPECTED = [
    (1, 0.25 + 0.25, False, True, 0.0, 0.5), (2, 1.0, False, True, 0.0, 1.0),
    (3, (0.2 / 2.0) ** 2 + 0.01, False, True, 0.0, 1.0),
]


def write_journal(path, records, torn=""):
    with open(path, "w") as f:
        for r in records:
            f.write(json.dumps(r) + "\n")
        f.write(torn)
    return path


@pytest.mark.parametrize("records, expected", [
    (CONSTRAINED, CONSTRAINED_EXPECTED),
    (MAXIMISED_TARGETS, MAXIMISED_EXPECTED),
], ids=["constrained", "identification, maximised"])
def test_journal_reading(tmp_path, records, expected):
    # A record cut off by a crash at the end of the journal is dropped.
    path = write_journal(tmp_path / "run.jsonl", records, torn='{"type": "result", "ev')
    history = read_journal(path)["history"]
    got = [(h["eval"], h["fun"], h["failed"], h["feasible"], h["maxcv"], h["best_fun"])
           for h in history]
    assert len(got) == len(expected)
    for g, e in zip(got, expected):
        assert g[0] == e[0] and g[2:4] == e[2:4]
        for a, b in zip(g[1:2] + g[4:], e[1:2] + e[4:]):
            assert (math.isnan(a) and math.isnan(b)) or a == pytest.approx(b)
    assert [h["nfev"] for h in history] == list(range(1, len(expected) + 1))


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
    ax = fig.axes[0]
    return [t.get_text() for t in ax.get_legend().get_texts()], fig._suptitle.get_text()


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
    assert labels == ["objective", "best acceptable objective", "failed analysis",
                      "largest scaled violation", f"acceptable up to maxviol = {res.maxviol:g}"]
    assert title.startswith("truss_failing_once: converged\n")
    assert title.endswith(f"{res.nfev} analyses, best acceptable objective {res.fun:.7g}")
    # The threshold is drawn at maxviol on the violation axis.
    threshold = [line for line in fig.axes[1].get_lines()
                 if line.get_label().startswith("acceptable")][0]
    assert list(threshold.get_ydata()) == [res.maxviol] * 2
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
    assert title == f"never_feasible: {res.outcome}, no acceptable design\n{res.nfev} analyses"
    assert_picture(saopt.plot_history(res, str(tmp_path / "infeasible.png")))


def test_plot_of_a_journal_names_problem_and_outcome(tmp_path):
    records = [dict(CONSTRAINED[0], problem="/somewhere/truss.toml")] + CONSTRAINED[1:] + [
        {"type": "end", "status": 1, "status_text": "the objective has converged"}]
    labels, title = legend_and_title(history_figure(write_journal(tmp_path / "j.jsonl",
                                                                  records)))
    assert title == ("truss.toml: the objective has converged\n"
                     "5 analyses, best acceptable objective 8.5")
    assert "acceptable up to maxviol = 0.01" in labels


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
