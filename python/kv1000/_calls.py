"""Running a session's C calls so that Ctrl-C can end them.

A call into C holds the thread until it returns, and Python runs its signal
handlers (KeyboardInterrupt) only between bytecodes of the main thread: a
read that waits for a silent controller would keep Ctrl-C waiting for its
whole time-out and retries. So on the main thread each call runs on the
session's worker thread while the main thread waits in a way a signal
interrupts. When the wait is interrupted, the session is stopped
(kv_request_stop, safe from any thread), the call ends at its next poll of
the line and fails as stopped, never with values, and the interrupt goes on
up the stack. On other threads the call runs where it is: no signal
reaches them.
"""
from __future__ import annotations

import queue
import sys
import threading
from typing import Any, Callable, Optional

# Windows does not interrupt a lock's wait for Ctrl-C: poll instead.
_WAIT_SLICE = 0.05 if sys.platform == "win32" else None


class _Job:
    __slots__ = ("function", "arguments", "result", "error", "done")

    def __init__(self, function: Callable[..., Any], arguments: tuple) -> None:
        self.function = function
        self.arguments = arguments
        self.result: Any = None
        self.error: Optional[BaseException] = None
        self.done = threading.Lock()
        self.done.acquire()

    def run(self) -> None:
        try:
            self.result = self.function(*self.arguments)
        except BaseException as error:  # handed to the waiting thread
            self.error = error
        finally:
            self.done.release()

    def wait(self) -> bool:
        """True once the job is done; raises what interrupts the wait."""
        if _WAIT_SLICE is None:
            return self.done.acquire()
        return self.done.acquire(timeout=_WAIT_SLICE)


class Caller:
    """Runs the calls of one session, one at a time."""

    def __init__(self, stop: Callable[[], None]) -> None:
        self._stop = stop
        self._jobs: "queue.SimpleQueue[Optional[_Job]]" = queue.SimpleQueue()
        self._worker: Optional[threading.Thread] = None

    def call(self, function: Callable[..., Any], *arguments: Any) -> Any:
        if threading.current_thread() is not threading.main_thread():
            return function(*arguments)
        if self._worker is None:
            self._worker = threading.Thread(target=self._serve, name="kv1000 session", daemon=True)
            self._worker.start()
        job = _Job(function, arguments)
        self._jobs.put(job)
        try:
            while not job.wait():
                pass
        except BaseException:
            # Ctrl-C (or any exception a signal handler raised): stop the
            # session so that the call ends now, let it end, and pass the
            # interrupt on. A second Ctrl-C while it ends is the same one.
            self._stop()
            while True:
                try:
                    if job.done.acquire(timeout=0.05):
                        break
                except BaseException:
                    continue
            raise
        if job.error is not None:
            raise job.error
        return job.result

    def _serve(self) -> None:
        while True:
            job = self._jobs.get()
            if job is None:
                return
            job.run()

    def close(self) -> None:
        """Ends the worker thread, if one was started."""
        if self._worker is not None:
            self._jobs.put(None)
            self._worker.join(timeout=10)
            self._worker = None
