"""Which of this process's solves hold the engine's two instances, and on
which thread, as far as the binding knows them.

The library lets a solve wait for a busy instance, which is right when
another thread holds it: that solve ends some day. When every instance a new
solve may take is held by solves of the calling thread itself (two open
Engines, or an Engine open around a minimize), nothing can free one while
the thread waits, so the wait is refused at once, naming the holders.
"""

import threading
import weakref

INSTANCE_NAMES = ("primary", "secondary")

_lock = threading.Lock()
_holders = {}  # instance -> (thread ident, weak reference to the solver, its owner's text)


def claimed(instance, solver, owner):
    """Records that solver, made by owner, holds instance on this thread."""
    if instance in (0, 1):
        with _lock:
            _holders[instance] = (threading.get_ident(), weakref.ref(solver), owner)


def released(solver):
    with _lock:
        for instance in [i for i, (_, ref, _) in _holders.items() if ref() is solver]:
            del _holders[instance]


def _held_here(instance):
    """The owner's text when a live solve of this thread holds instance, else None."""
    with _lock:
        holder = _holders.get(instance)
    if holder is None or holder[0] != threading.get_ident():
        return None
    solver = holder[1]()
    return holder[2] if solver is not None and solver.holds_instance() else None


def never_free(wanted):
    """The message refusing a wait for instance wanted (-1: either) that only
    this thread could end; None when another thread may free one."""
    usable = (0, 1) if wanted < 0 else (wanted,)
    owners = [_held_here(i) for i in usable]
    if any(o is None for o in owners):
        return None
    held = ", ".join(f"the {INSTANCE_NAMES[i]} by {o}" for i, o in zip(usable, owners))
    what = ("both engine instances are" if len(usable) == 2
            else f"the {INSTANCE_NAMES[wanted]} engine instance is")
    return (f"{what} held by this thread ({held}), so waiting for one would never end; "
            f"finish or close() those solves first (a `with` block closes an Engine), or "
            f"run this solve on another thread")
