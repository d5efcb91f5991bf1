"""Finding and loading the solver library, and declaring its C interface.

The binding drives the solver layer (libsaopt_solver.so, saopt_solver.dll on
Windows), which links the engine library (libsaopt.so, saopt.dll). They are
looked for, in this order:

1. the paths in the environment variables SAOPT_SOLVER_LIBRARY (the solver)
   and SAOPT_LIBRARY (the engine; the solver is also looked for beside it);
2. beside this package (a wheel or a copy that ships the libraries);
3. in the library directory of the prefix the package was installed into
   with the libraries (`cmake --install`, the Debian packages), wherever
   that prefix is now;
4. installed on the system: the soname libsaopt_solver.so.0 as
   ctypes.util.find_library and the dynamic linker find it (LD_LIBRARY_PATH,
   the linker's cache, its default directories), then in the standard
   library directories.

The engine library, when found by path, is loaded first and globally, so that
the solver's dependency on it resolves to that file rather than to another
copy on the system.
"""

import ctypes
import ctypes.util
import os
import sys
import sysconfig
import threading

_INT_P = ctypes.POINTER(ctypes.c_int)
_DBL_P = ctypes.POINTER(ctypes.c_double)
_HANDLE = ctypes.c_void_p

_WINDOWS = sys.platform.startswith("win")
SOLVER_FILE = "saopt_solver.dll" if _WINDOWS else "libsaopt_solver.so"
ENGINE_FILE = "saopt.dll" if _WINDOWS else "libsaopt.so"
SOLVER_SONAME = "libsaopt_solver.so.0"

# name: (result type, argument types)
_PROTOTYPES = {
    "saopt_solver_new": (_HANDLE, [ctypes.c_int, ctypes.c_int, ctypes.c_int]),
    "saopt_solver_free": (None, [_HANDLE]),
    "saopt_solver_set_variables": (ctypes.c_int, [_HANDLE, _DBL_P, _DBL_P, _DBL_P]),
    "saopt_solver_set_constraint": (ctypes.c_int, [_HANDLE, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_double, ctypes.c_double]),
    "saopt_solver_set_targets": (ctypes.c_int, [_HANDLE, _DBL_P]),
    "saopt_solver_set_sense": (ctypes.c_int, [_HANDLE, ctypes.c_int]),
    "saopt_solver_set_option": (ctypes.c_int, [_HANDLE, ctypes.c_char_p, ctypes.c_double]),
    "saopt_solver_get_option": (ctypes.c_int, [_HANDLE, ctypes.c_char_p, _DBL_P]),
    "saopt_solver_set_report_file": (ctypes.c_int, [_HANDLE, ctypes.c_char_p]),
    "saopt_solver_add_analysis": (ctypes.c_int, [_HANDLE, _DBL_P, _DBL_P]),
    "saopt_solver_ask": (ctypes.c_int, [_HANDLE, _DBL_P, _INT_P]),
    "saopt_solver_tell": (ctypes.c_int, [_HANDLE, ctypes.c_int, _DBL_P]),
    "saopt_solver_tell_failure": (ctypes.c_int, [_HANDLE, ctypes.c_int]),
    "saopt_solver_stop": (ctypes.c_int, [_HANDLE]),
    "saopt_solver_outcome": (ctypes.c_int, [_HANDLE]),
    "saopt_solver_success": (ctypes.c_int, [_HANDLE]),
    "saopt_solver_message": (ctypes.c_char_p, [_HANDLE]),
    "saopt_solver_error": (ctypes.c_char_p, [_HANDLE]),
    "saopt_solver_failure_reason": (ctypes.c_char_p, [_HANDLE, ctypes.c_int]),
    "saopt_solver_best": (ctypes.c_int, [_HANDLE, _DBL_P, _DBL_P]),
    "saopt_solver_info": (ctypes.c_int, [_HANDLE, ctypes.c_int]),
    "saopt_solver_value": (ctypes.c_double, [_HANDLE, ctypes.c_int]),
    "saopt_solver_analysis": (ctypes.c_int, [_HANDLE, ctypes.c_int, _DBL_P, _DBL_P, _DBL_P,
                                             _DBL_P]),
    "saopt_solver_take_report": (ctypes.c_int, [_HANDLE, ctypes.c_char_p, ctypes.c_int]),
    "saopt_solver_verdict": (ctypes.c_int, [_HANDLE, ctypes.c_int, _DBL_P, _DBL_P, _DBL_P, _INT_P,
                                            _INT_P, _INT_P]),
}

_lock = threading.Lock()
_library = None


def _package_dir():
    return os.path.dirname(os.path.abspath(__file__))


def _install_libdir():
    """The library directory of the package's install prefix; None in a
    source tree or a wheel, which hold no record of one."""
    try:
        from ._installed import LIBDIR
    except ImportError:
        return None
    return os.path.normpath(os.path.join(_package_dir(), LIBDIR))


def _system_candidates():
    """The installed solver library: the linker cache's answer, the soname as
    the dynamic linker finds it (LD_LIBRARY_PATH, its cache, its default
    directories), then the standard directories."""
    found = [] if _WINDOWS else [ctypes.util.find_library("saopt_solver"), SOLVER_SONAME]
    dirs = [sysconfig.get_config_var("LIBDIR")]
    arch = sysconfig.get_config_var("MULTIARCH")
    for prefix in ("/usr/local/lib", "/usr/lib"):
        dirs += [os.path.join(prefix, arch)] if arch else []
        dirs.append(prefix)
    for d in dict.fromkeys(d for d in dirs if d):  # in order, each once
        found += [os.path.join(d, name) for name in (SOLVER_SONAME, SOLVER_FILE)]
    return found


def candidates():
    """(solver, engine) path pairs in the order they are tried; engine is None
    where the solver's own dependency is to find it."""
    out = []
    solver_env = os.environ.get("SAOPT_SOLVER_LIBRARY")
    engine_env = os.environ.get("SAOPT_LIBRARY") or None
    # Paths, never sonames for the linker to look up elsewhere.
    solver_env = os.path.abspath(solver_env) if solver_env else None
    engine_env = os.path.abspath(engine_env) if engine_env else None
    if solver_env:
        if not os.path.isfile(solver_env):
            raise OSError(f"saopt: SAOPT_SOLVER_LIBRARY names {solver_env!r}, which does not "
                          f"exist")
        out.append((solver_env, engine_env))
    if engine_env:
        out.append((os.path.join(os.path.dirname(engine_env), SOLVER_FILE), engine_env))
    here = _package_dir()
    beside = os.path.join(here, ENGINE_FILE)
    out.append((os.path.join(here, SOLVER_FILE), beside if os.path.isfile(beside) else None))
    if not _WINDOWS:
        out.append((os.path.join(here, SOLVER_SONAME), None))
    prefix_libdir = _install_libdir()
    if prefix_libdir:  # the solver finds the engine beside itself
        out.append((os.path.join(prefix_libdir, SOLVER_SONAME), None))
    out += [(path, None) for path in _system_candidates() if path]
    return out


def _bare(path):
    """A soname for the dynamic linker to look for, not a path."""
    return os.sep not in path and not os.path.isfile(path)


def _declare(lib):
    for name, (restype, argtypes) in _PROTOTYPES.items():
        fn = getattr(lib, name)
        fn.restype = restype
        fn.argtypes = argtypes
    return lib


def _open(solver, engine):
    if engine:
        if not os.path.isfile(engine):
            raise OSError(f"saopt: SAOPT_LIBRARY names {engine!r}, which does not exist")
        ctypes.CDLL(engine, mode=ctypes.RTLD_GLOBAL)
    return _declare(ctypes.CDLL(solver))  # the interface is cdecl on every platform


def load():
    """Opens the solver library once per process and returns it with typed
    functions; OSError when it is nowhere to be found."""
    global _library
    with _lock:
        if _library is None:
            tried = []
            for solver, engine in dict.fromkeys(candidates()):
                if _bare(solver):
                    try:
                        _library = _open(solver, engine)
                        break
                    except OSError:  # not installed where the linker looks
                        pass
                elif os.path.isfile(solver):
                    _library = _open(solver, engine)
                    break
                tried.append(solver)
            else:
                raise OSError(
                    "saopt: the solver library was not found (tried "
                    + ", ".join(tried) + "); build the targets saopt and saopt_solver and "
                    "name the files in SAOPT_SOLVER_LIBRARY and SAOPT_LIBRARY, put them beside "
                    "the package, or install them")
        return _library
