"""Ctrl-C during a driver call.

A ctypes call runs without the GIL, but Python runs its SIGINT handler only
in the main thread and only between bytecodes: a driver call waiting out its
10-second readiness limit would hold KeyboardInterrupt back until it returns.
While the main thread is in a session's driver call, the interpreter's
wake-up file descriptor is a pipe that a watcher thread reads: the signal's
low-level handler writes the signal number to it at once. For a SIGINT that
will raise KeyboardInterrupt, the watcher ends the call by closing its
session under it (the driver's next 1 ms poll then finds the session gone
and returns), and the interpreter raises KeyboardInterrupt as the call
returns. A wake-up descriptor the program had set gets every byte forwarded.
Calls of other threads, which no signal handler interrupts, are left alone;
so is opening a session, which has nothing to close yet.
"""
from __future__ import annotations

import contextlib
import os
import signal
import sys
import threading
from typing import Callable, Optional


class _Watcher:
    def __init__(self):
        self.read_end, self.write_end = os.pipe()
        os.set_blocking(self.write_end, False)  # as the interpreter requires
        self.lock = threading.Lock()
        self.stop: Optional[Callable[[], None]] = None  # ends the main thread's call
        self.forward = -1  # the program's own wake-up descriptor
        threading.Thread(target=self._watch, name="morvek interrupt watcher", daemon=True).start()

    def _watch(self) -> None:
        while True:
            numbers = os.read(self.read_end, 512)
            with self.lock:
                if (signal.SIGINT in numbers and self.stop is not None
                        and signal.getsignal(signal.SIGINT) is signal.default_int_handler):
                    stop, self.stop = self.stop, None
                    stop()
                forward = self.forward
            if forward != -1:
                with contextlib.suppress(OSError):
                    os.write(forward, numbers)


_watcher: Optional[_Watcher] = None


def call(function: Callable[[], int], stop: Callable[[], None]) -> int:
    """``function()``, one driver call; ``stop()`` ends it from another thread if SIGINT
    arrives while the main thread is in it."""
    global _watcher
    if threading.current_thread() is not threading.main_thread() or sys.is_finalizing():
        return function()
    if _watcher is None:
        _watcher = _Watcher()
    watcher = _watcher
    previous = signal.set_wakeup_fd(watcher.write_end, warn_on_full_buffer=False)
    with watcher.lock:
        # Left set after the call: the watcher may read a byte of this call's time later.
        watcher.forward = previous
        watcher.stop = stop
    try:
        return function()
    finally:
        with watcher.lock:
            watcher.stop = None
        signal.set_wakeup_fd(previous)
