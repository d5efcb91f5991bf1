"""Where the user's code called saopt: the first frame outside this package
(and outside scipy.optimize, when saopt runs as one of its methods), for
warnings that point at the user's line and messages that name it."""

import os
import sys

_PACKAGE = os.path.dirname(os.path.abspath(__file__)) + os.sep


def _ours(filename):
    if os.path.abspath(filename).startswith(_PACKAGE):
        return True
    scipy_optimize = sys.modules.get("scipy.optimize")
    where = getattr(scipy_optimize, "__file__", None)
    return bool(where) and os.path.abspath(filename).startswith(
        os.path.dirname(os.path.abspath(where)) + os.sep)


def _user_frame():
    """(frame, its level above the caller of this module's function)."""
    frame, level = sys._getframe(2), 1
    while frame is not None and _ours(frame.f_code.co_filename):
        frame, level = frame.f_back, level + 1
    return frame, level


def stacklevel():
    """warnings.warn's stacklevel, for the function calling it, that names
    the user's line."""
    return _user_frame()[1]


def site():
    """'file:line' of the user's call."""
    frame, _ = _user_frame()
    if frame is None:
        return "an unknown place"
    return f"{frame.f_code.co_filename}:{frame.f_lineno}"
