"""saopt: design optimization by sequential response-surface approximation.

    import saopt
    res = saopt.minimize(fun, x0, bounds=[(0.1, 1.0), (0.1, 1.0)],
                         constraints=[{'type': 'ineq', 'fun': g}])

`minimize` is shaped like scipy.optimize.minimize; `Engine` gives ask/tell
access to one engine instance for hosts that run their own loop;
`plot_history` draws a run's convergence. The engine library (libsaopt.so,
saopt.dll on Windows) is loaded from SAOPT_LIBRARY or from beside the package.
"""

from .engine import STATUS_MESSAGES, AnalysisError, Engine, bytes_needed
from .minimize import OptimizeResult, minimize


def plot_history(result_or_journal, path):
    """Draws the objective and the best acceptable objective against the
    analysis number, with the largest constraint violation on a second axis,
    into the image file path. Takes a result of minimize or a journal file of
    saopt-run."""
    from .plot import plot_history as plot

    return plot(result_or_journal, path)


__all__ = ["minimize", "Engine", "AnalysisError", "OptimizeResult", "plot_history",
           "STATUS_MESSAGES", "bytes_needed"]
