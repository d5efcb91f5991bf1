"""saopt: design optimization by sequential response-surface approximation.

    import saopt
    res = saopt.minimize(fun, x0, bounds=[(0.1, 1.0), (0.1, 1.0)],
                         constraints=[{'type': 'ineq', 'fun': g}])

`minimize` follows scipy.optimize.minimize (and `scipy_method` makes saopt a
method of it); with resume='solve.journal.jsonl' it keeps a journal from which
a killed solve continues without analysing anything again. `Engine` gives ask/tell access to one solve for hosts that run
their own loop; `plot_history` draws a run's convergence and `report` writes
its report page (saopt-run's). The engine's report lines go to the logger
'saopt', and to sys.stdout with options={'disp': True}; the solve's progress
to the logger 'saopt.progress', and to sys.stderr with disp.
The solver library (libsaopt_solver.so, saopt_solver.dll on Windows) is
loaded from SAOPT_SOLVER_LIBRARY or SAOPT_LIBRARY, from beside the package,
from the library directory of the prefix it was installed into, or from the
system's library directories.
"""

from ._problem import AnalysisError, OptimizeWarning
from ._solver import InstanceBusy
from ._version import __version__
from ._workers import WorkerError
from .engine import Engine
from .minimize import STATUS_MESSAGES, OptimizeResult, minimize
from .scipy_method import scipy_method


def plot_history(result_or_journal, path):
    """Draws the objective and the best acceptable objective against the
    analysis number, with the largest constraint violation and the
    acceptability threshold on a second axis, into the image file path. Takes
    a result of minimize or a journal file of saopt-run."""
    from .plot import plot_history as plot

    return plot(result_or_journal, path)


def report(result_or_journal, path=None):
    """Writes the report page of a run (one self-contained HTML file: the
    problem, the outcome, the convergence, violations and variables, the best
    design and the engine's reports) and returns its path. Takes a result of
    minimize or a journal of saopt-run; the page is saopt-run's."""
    from ._report import report as write

    return write(result_or_journal, path)


__all__ = ["minimize", "report", "scipy_method", "Engine", "AnalysisError", "InstanceBusy",
           "OptimizeResult", "OptimizeWarning", "plot_history", "STATUS_MESSAGES", "WorkerError",
           "__version__"]
