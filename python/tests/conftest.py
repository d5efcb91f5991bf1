"""Test set-up: the package from this tree, the library from SAOPT_LIBRARY or a build tree."""

import glob
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

if not os.environ.get("SAOPT_LIBRARY"):
    root = os.path.dirname(os.path.dirname(HERE))
    candidates = (glob.glob(os.path.join(root, "build*", "src", "api", "libsaopt.so"))
                  + glob.glob(os.path.join(root, "build", "*", "src", "api", "libsaopt.so")))
    found = sorted(candidates, key=os.path.getmtime, reverse=True)
    if found:
        os.environ["SAOPT_LIBRARY"] = found[0]
