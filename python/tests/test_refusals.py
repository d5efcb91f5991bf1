"""Everything that cannot be honoured is refused before anything is analysed."""

import os
import subprocess
import sys

import numpy as np
import pytest
from scipy.optimize import Bounds, NonlinearConstraint

import saopt

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def two_args(xk, state):
    pass


MANY = 500  # variables: the default design limit needs more work memory than the engine has

# (name, keyword changes, exception, message)
CASES = [
    ("unbounded constraint", {"constraints": NonlinearConstraint(lambda x: x[0], -np.inf,
                                                                 np.inf)},
     ValueError, "neither bound"),
    ("unknown type", {"constraints": {"type": "le", "fun": lambda x: x[0]}}, ValueError,
     "'type' must be 'ineq'"),
    ("constraint fun not callable", {"constraints": {"type": "ineq", "fun": 3.0}}, TypeError,
     "'fun' must be callable"),
    ("NaN bound", {"bounds": [(0.0, 1.0), (np.nan, 1.0)]}, ValueError,
     "bounds of variable 1 must be numbers"),
    ("crossed bounds", {"bounds": [(0.0, 1.0), (1.0, 0.5)]}, ValueError,
     "variable 1 must not exceed its upper bound"),
    ("Bounds of the wrong length", {"bounds": Bounds([0.0] * 3, [1.0] * 3)}, ValueError,
     "Bounds.lb holds 3 values and x0 2 variables"),
    ("pairs of the wrong length", {"bounds": [(0.0, 1.0)] * 3}, ValueError,
     "3 \\(low, high\\) pairs and x0 2 variables"),
    ("callback not callable", {"callback": "print"}, TypeError, "callback must be callable"),
    ("trust-constr callback", {"callback": two_args}, ValueError,
     "two_args takes 2 arguments.*intermediate_result.*trust-constr"),
    ("option not a number", {"options": {"maxfev": "many"}}, ValueError, "must be a number"),
    ("option out of range", {"options": {"maxviol": -0.1}}, ValueError, "maxviol"),
    ("design limit too low", {"options": {"maxdes": 3}}, ValueError, "maxdes"),
    ("other method", {"method": "COBYLA"}, ValueError, "scipy.optimize.minimize"),
    ("workers zero", {"workers": 0}, ValueError, "workers"),
    ("workers not a map", {"workers": "pool"}, TypeError, "workers"),
    ("instance unknown", {"options": {"instance": "third"}}, ValueError, "instance"),
    ("too many variables", {"x0": np.full(MANY, 0.5), "bounds": [(0.0, 1.0)] * MANY},
     ValueError, "work memory"),
    ("too many variables, constraint sizes from x0",
     {"x0": np.full(MANY, 0.5), "bounds": [(0.0, 1.0)] * MANY,
      "constraints": {"type": "ineq", "fun": lambda x: x[:3]}}, ValueError, "work memory"),
]


@pytest.mark.parametrize("name, change, error, message", CASES, ids=[c[0] for c in CASES])
def test_refused_before_any_analysis(name, change, error, message):
    calls = []
    kwargs = {"x0": [0.5, 0.5], "bounds": [(0.0, 1.0)] * 2, **change}
    x0 = kwargs.pop("x0")
    with pytest.raises(error, match=message):
        saopt.minimize(lambda x: calls.append(1) or float(x[0]), x0, **kwargs)
    assert calls == []


def test_missing_library_is_refused_before_any_analysis(tmp_path):
    code = ("import saopt\n"
            "calls = []\n"
            "try:\n"
            "    saopt.minimize(lambda x: calls.append(1) or x[0], [0.5], bounds=[(0, 1)])\n"
            "except OSError as e:\n"
            "    print('OSError', len(calls), e)\n")
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR,
               SAOPT_SOLVER_LIBRARY=str(tmp_path / "libsaopt_solver.so"))
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                         text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("OSError 0 saopt: SAOPT_SOLVER_LIBRARY names ")
    assert "libsaopt_solver.so" in out.stdout and "does not exist" in out.stdout
