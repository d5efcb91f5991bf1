"""Loading the engine library and declaring its six entry points.

The library is looked for, in this order, at the path in the environment
variable SAOPT_LIBRARY and next to this package. Every argument of every entry
point is a pointer; integers are 32-bit, reals 64-bit.
"""

import ctypes
import os
import sys
import threading

_INT_P = ctypes.POINTER(ctypes.c_int)
_DBL_P = ctypes.POINTER(ctypes.c_double)

# Argument kinds of the three operations, in order ('i' integer, 'd' real).
_SIGNATURES = {
    "SV_ask_num_bytes_to_alloc": "ddddiiiii",
    "SV_init_routine": "iiiddddiddd" "iiii",
    "SV_do_optimization": "iiiddddidiiidiii",
}

_lock = threading.Lock()
_library = None


def library_file_name():
    """The file name of the library on this platform."""
    return "saopt.dll" if sys.platform.startswith("win") else "libsaopt.so"


def library_path():
    """The library file that `load` opens."""
    env = os.environ.get("SAOPT_LIBRARY")
    if env:
        return env
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), library_file_name())


def load():
    """Opens the library once per process and returns it with typed entry points."""
    global _library
    with _lock:
        if _library is None:
            path = library_path()
            if not os.path.isfile(path):
                raise OSError(
                    f"saopt: the engine library {path!r} was not found; build it and put it "
                    f"next to the package or name it in SAOPT_LIBRARY"
                )
            lib = ctypes.CDLL(path)  # the entry points are cdecl on every platform
            for base, kinds in _SIGNATURES.items():
                for name in (base, base + "_sub"):
                    fn = getattr(lib, name)
                    fn.restype = ctypes.c_int
                    fn.argtypes = [_INT_P if k == "i" else _DBL_P for k in kinds]
            _library = lib
        return _library
