"""saopt as a method of scipy.optimize.minimize:

    from scipy.optimize import minimize
    res = minimize(fun, x0, method=saopt.scipy_method, bounds=..., constraints=...,
                   options={'maxfev': 200})

scipy hands a custom method its arguments as the caller gave them (bounds and
constraints not converted) and tol among the options; the options may also
hold saopt.minimize's sense, workers, batch and resume. The result is scipy's
OptimizeResult, with the same fields as saopt.minimize's.
"""

from .minimize import minimize

__all__ = ["scipy_method"]


def scipy_method(fun, x0, args=(), jac=None, hess=None, hessp=None, bounds=None,
                 constraints=(), callback=None, **options):
    tol = options.pop("tol", None)
    sense = options.pop("sense", "min")
    workers = options.pop("workers", 1)
    batch = options.pop("batch", None)
    resume = options.pop("resume", None)
    return minimize(fun, x0, args, jac=jac, hess=hess, hessp=hessp, bounds=bounds,
                    constraints=constraints, tol=tol, callback=callback, options=options,
                    sense=sense, workers=workers, batch=batch, resume=resume)
