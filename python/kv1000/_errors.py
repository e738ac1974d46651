"""The errors of kv1000: one class per error kind of the client library
(the kinds of kvhost's JSON), under one base class, :class:`Error`."""
from __future__ import annotations

from typing import Any, Dict, Optional, Type


class Error(Exception):
    """A failed call: what kind of failure, and what happened.

    Attributes:
        kind: the error kind, as kvhost's JSON names it ("timed-out",
            "controller-error" ...).
        message: one line saying what happened, for the request that failed.
        status: the driver's status byte (0 when the request did not get
            that far).
        written: for a write, force or restore, the elements the controller
            took before the failure (the driver writes eight values per
            command, and stops at the first command that fails). A command
            whose reply was lost may have been carried out as well; it is not
            counted.
        failed_line: for a restore, the memory-file line of the request that
            failed; else 0.
        values: for read_tags, the tags that were read before or beside the
            failure, by name.
    """

    kind = "unknown-failure"

    def __init__(self, message: str, *, status: int = 0, written: int = 0, failed_line: int = 0,
                 values: Optional[Dict[str, Any]] = None) -> None:
        super().__init__(message)
        self.message = message
        self.status = status
        self.written = written
        self.failed_line = failed_line
        self.values: Dict[str, Any] = values if values is not None else {}

    def __str__(self) -> str:
        return "%s: %s" % (self.kind, self.message)


class Refused(Error):
    """The driver refused the request: it never went on the line."""
    kind = "refused"


class TimedOut(Error):
    """No complete reply from the controller within the time-out."""
    kind = "timed-out"


class ControllerError(Error):
    """The controller answered an error reply (E0 to E5)."""
    kind = "controller-error"


class BadReply(Error):
    """The controller's reply was malformed."""
    kind = "bad-reply"


class PortError(Error):
    """The port did not open, or a call on it failed."""
    kind = "port-failure"


class UnknownFailure(Error):
    """The driver answered in a way the library does not know."""
    kind = "unknown-failure"


class UsageError(Error, ValueError):
    """A bad address, count, value or option: nothing was sent."""
    kind = "usage"


class SetupError(Error):
    """The driver module or host library is missing, or lacks a function."""
    kind = "setup"


class Stopped(Error):
    """The session was stopped (Session.stop, or Ctrl-C during a call): no
    values, and every later call of the session fails the same way."""
    kind = "stopped"


# kv_result numbers of vexon/kv_client.h.
ERROR_CLASSES: Dict[int, Type[Error]] = {
    1: Refused,
    2: TimedOut,
    3: ControllerError,
    4: BadReply,
    5: PortError,
    6: UnknownFailure,
    7: UsageError,
    8: SetupError,
    9: Stopped,
}
