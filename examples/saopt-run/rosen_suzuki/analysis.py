#!/usr/bin/env python3
"""Rosen-Suzuki test problem as an analysis program that sometimes fails.

Reads the JSON parameters file, writes a JSON results file. Like a real
solver, it does not always succeed: for designs with x1 + x4 > 1.2 its
"mesh" is too distorted and it exits with an error, and for designs with
x3 > 2.6 it writes "fail" into its results file. Both are reported to the
optimizer as failed analyses, which steers later designs away from them.
The failures depend on the design only, so a resumed run repeats them.

Published optimum: f = -44 at x = (0, 1, 2, -1).

    analysis.py PARAMETERS RESULTS
"""
import json
import sys


def main(params_path, results_path):
    with open(params_path) as f:
        params = json.load(f)
    x1, x2, x3, x4 = (params["variables"][k] for k in ("x1", "x2", "x3", "x4"))

    if x1 + x4 > 1.2:
        print(f"evaluation {params['eval_id']}: mesh too distorted at x1 + x4 = {x1 + x4:.3f}",
              file=sys.stderr)
        return 1
    if x3 > 2.6:
        with open(results_path, "w") as f:
            f.write("fail: solver did not converge\n")
        return 0

    results = {
        "f": x1**2 + x2**2 + 2 * x3**2 + x4**2 - 5 * x1 - 5 * x2 - 21 * x3 + 7 * x4,
        "g1": x1**2 + x2**2 + x3**2 + x4**2 + x1 - x2 + x3 - x4,
        "g2": x1**2 + 2 * x2**2 + x3**2 + 2 * x4**2 - x1 - x4,
        "g3": 2 * x1**2 + x2**2 + x3**2 + 2 * x1 - x2 - x4,
    }
    with open(results_path + ".tmp", "w") as f:
        json.dump(results, f)
    # Appears whole or not at all.
    import os
    os.replace(results_path + ".tmp", results_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
