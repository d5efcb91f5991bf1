"""Test set-up: the package from this tree; the libraries from SAOPT_SOLVER_LIBRARY
and SAOPT_LIBRARY, or else from the newest build tree."""

import glob
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))


def _newest(pattern_tail):
    root = os.path.dirname(os.path.dirname(HERE))
    found = (glob.glob(os.path.join(root, "build*", *pattern_tail))
             + glob.glob(os.path.join(root, "build", "*", *pattern_tail)))
    return max(found, key=os.path.getmtime) if found else None


if not os.environ.get("SAOPT_SOLVER_LIBRARY"):
    solver = _newest(("src", "solver", "libsaopt_solver.so"))
    if solver:
        os.environ["SAOPT_SOLVER_LIBRARY"] = solver
        engine = os.path.join(os.path.dirname(os.path.dirname(solver)), "api", "libsaopt.so")
        if os.path.isfile(engine):
            os.environ["SAOPT_LIBRARY"] = engine
