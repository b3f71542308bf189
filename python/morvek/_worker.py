"""Driver calls that Ctrl-C can interrupt.

A ctypes call runs without the GIL, but Python handles a signal only in the
main thread and only between bytecodes: a driver call waiting out its
10-second readiness limit would hold KeyboardInterrupt back until it returns.
The main thread's driver calls therefore run in a worker thread while the main
thread waits in short slices, in which the signal is handled. An interrupted
call is asked to stop (a session call: its session is closed under it) and
waited for briefly; one that goes on is abandoned to its worker, which hands
its result to a clean-up (closing the session it opened) and ends, and the
next call gets a new worker. Calls from other threads run in the caller's
thread: no signal reaches them; so do the calls made while the interpreter
exits, when no other thread runs.
"""
from __future__ import annotations

import contextlib
import queue
import sys
import threading
from typing import Callable, Optional

# How long the main thread waits at a time: the delay of a KeyboardInterrupt.
WAIT_SLICE_SECONDS = 0.05
# How long an interrupted call that was asked to stop is waited for. A driver
# call whose session is closed under it ends at its next 1 ms poll.
STOP_WAIT_SECONDS = 1.0


class _Call:
    def __init__(self, function: Callable[[], int]):
        self.function = function
        self.done = threading.Event()
        self.status: Optional[int] = None
        self.error: Optional[BaseException] = None
        self.lock = threading.Lock()
        self.cleanup: Optional[Callable[[int], None]] = None

    def run(self) -> bool:
        """Runs the call; True when it was abandoned meanwhile."""
        try:
            status = self.function()
        except BaseException as error:  # handed to the waiting thread, which raises it
            status, self.error = None, error
        with self.lock:
            self.status = status
            self.done.set()
            cleanup = self.cleanup
        if cleanup is not None and status is not None:
            cleanup(status)
        return cleanup is not None

    def abandon(self, cleanup: Callable[[int], None]) -> bool:
        """Leaves the call to its worker with ``cleanup`` for its status; False when the call
        had ended already (nothing is left to clean up)."""
        with self.lock:
            if self.done.is_set():
                return False
            self.cleanup = cleanup
            return True


class _Worker(threading.Thread):
    def __init__(self):
        # A daemon: an interrupted program exits without waiting for the driver.
        super().__init__(name="morvek driver call", daemon=True)
        self.calls: queue.SimpleQueue[_Call] = queue.SimpleQueue()
        self.start()

    def run(self) -> None:
        while not self.calls.get().run():
            pass


_worker: Optional[_Worker] = None
_worker_lock = threading.Lock()


def _nothing(status: int) -> None:
    pass


def call(function: Callable[[], int], cleanup: Callable[[int], None] = _nothing,
         stop: Optional[Callable[[], None]] = None) -> int:
    """``function()`` (one driver call), interruptible in the main thread.

    On an exception while waiting (KeyboardInterrupt), ``stop()`` is asked
    to end the call and the call is given STOP_WAIT_SECONDS to do so; a call
    still running then is left to finish in the background, ``cleanup``
    getting its status. The exception propagates.
    """
    global _worker
    # At exit (a session closed by its finaliser) no other thread runs any more.
    if threading.current_thread() is not threading.main_thread() or sys.is_finalizing():
        return function()
    with _worker_lock:
        if _worker is None:
            _worker = _Worker()
        worker = _worker
    pending = _Call(function)
    worker.calls.put(pending)
    try:
        while not pending.done.wait(WAIT_SLICE_SECONDS):
            pass
    except BaseException:
        if stop is not None:
            # A second interrupt while stopping gives up the wait, not the first interrupt.
            with contextlib.suppress(BaseException):
                stop()
                pending.done.wait(STOP_WAIT_SECONDS)
        if pending.abandon(cleanup):
            with _worker_lock:
                if _worker is worker:
                    _worker = None
        raise
    if pending.error is not None:
        raise pending.error
    assert pending.status is not None
    return pending.status
