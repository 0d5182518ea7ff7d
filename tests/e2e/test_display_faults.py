"""A display that does not answer: a server that accepts the connection and
never says a word, an Xvfb stopped (SIGSTOP) before the helper starts, and one
stopped under a running, watching helper. The helper says `ready` at once,
refuses requests that need the display with the documented error in bounded
time, answers the rest, ends within a second of its input closing and never
writes on stderr.
"""

import os
import signal
import socket
import subprocess
import time
import unittest

from desktop import DEADLINE, Helper, wait_for
from test_faults import NOT_ANSWERING, PrivateXServer, skip_unless_first_layout

# `ready` comes before anything waits on the display.
READY_WITHIN = 1.0
# The first request waits for the display its 8 s; those behind it a moment.
REFUSED_WITHIN = 10.0
# End of input ends the helper promptly, whatever the display does.
ENDED_WITHIN = 1.0


class SilentDisplay:
    """A display number no one uses, whose socket accepts connections and
    never answers them. Xlib tries the abstract socket of a display first,
    so one of those serves, with no file to leave behind."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        for number in range(400, 1000):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            try:
                self.listener.bind(f"\0/tmp/.X11-unix/X{number}")
            except OSError:
                continue
            self.display = f":{number}"
            break
        else:
            self.listener.close()
            raise AssertionError("no free display number for the silent display")
        self.listener.listen(16)
        self.accepted = []

    def accept_pending(self):
        """Takes the connections made so far (and keeps them open, unanswered);
        their number."""
        self.listener.setblocking(False)
        try:
            while True:
                self.accepted.append(self.listener.accept()[0])
        except BlockingIOError:
            pass
        return len(self.accepted)

    def close(self):
        for connection in self.accepted:
            connection.close()
        self.listener.close()


def started_helper(test, env):
    """A helper on `env`, which must say `ready` promptly; ended by cleanup."""
    start = time.monotonic()
    helper = Helper(env)
    test.assertLess(time.monotonic() - start, READY_WITHIN, "ready came late")
    test.addCleanup(lambda: helper.process.poll() is None and (helper.process.kill(), helper.process.wait()))
    return helper


class DisplayFaultChecks:
    """What every display that does not answer must leave true."""

    def assert_refused_in_time(self, helper):
        """Requests that need the display, sent at once, are refused in order
        within one wait's bound; those that need nothing of it succeed."""
        sent = time.monotonic()
        asked = [("apps", {}), ("capture", {"pid": os.getpid()}), ("click", {"pid": os.getpid(), "x": 5, "y": 5}),
                 ("hello", {})]
        ids = [helper.send(command, **arguments) for command, arguments in asked]
        answers = {command: helper.reply(request_id, seconds=REFUSED_WITHIN + 5)
                   for (command, _), request_id in zip(asked, ids)}
        self.assertLess(time.monotonic() - sent, REFUSED_WITHIN, "the requests were answered too late")
        for command in ("apps", "capture", "click"):
            with self.subTest(command):
                self.assertEqual(answers[command], {"id": answers[command]["id"], "ok": False, "error": NOT_ANSWERING})
        self.assertIs(answers["hello"]["ok"], True, answers["hello"])

    def assert_ends_with_its_input(self, helper):
        start = time.monotonic()
        helper.process.stdin.close()
        try:
            helper.process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            raise AssertionError("the helper did not end at the end of its input") from None
        self.assertLess(time.monotonic() - start, ENDED_WITHIN, "the helper took too long to end")
        self.assertEqual(helper.process.returncode, 0)
        self.assertEqual(helper.process.stderr.read(), b"")


class SilentDisplayTest(DisplayFaultChecks, unittest.TestCase):
    def setUp(self):
        skip_unless_first_layout(self)
        self.server = SilentDisplay()
        self.addCleanup(self.server.close)

    def test_a_display_that_never_answers_is_refused_in_time(self):
        helper = started_helper(self, {"DISPLAY": self.server.display})
        # The helper opens its display once it has something to do.
        watching = helper.send("watch", enabled=True)
        wait_for("the helper to connect to the silent display", self.server.accept_pending)
        self.assertEqual(helper.reply(watching), {"id": watching, "ok": True})
        self.assert_refused_in_time(helper)
        self.assert_ends_with_its_input(helper)

    def test_input_closed_while_the_display_is_being_opened_ends_the_helper(self):
        helper = started_helper(self, {"DISPLAY": self.server.display})
        helper.send("apps")
        self.assert_ends_with_its_input(helper)


class StoppedServerTest(DisplayFaultChecks, unittest.TestCase):
    def setUp(self):
        skip_unless_first_layout(self)
        self.server = PrivateXServer()
        self.addCleanup(self.server.kill)
        self.addCleanup(self.resume)
        self.env = {"DISPLAY": self.server.display}

    def resume(self):
        if self.server.process.poll() is None:
            os.kill(self.server.process.pid, signal.SIGCONT)

    def stop(self):
        os.kill(self.server.process.pid, signal.SIGSTOP)

    def test_a_server_stopped_before_start_is_refused_in_time(self):
        self.stop()
        helper = started_helper(self, self.env)
        self.assert_refused_in_time(helper)
        self.assert_ends_with_its_input(helper)

    def test_a_server_stopped_under_a_watching_helper_lets_it_end_at_once(self):
        # Ending at once, and ending after the first request ran out of time
        # (the connection is known to be stalled by then): both are prompt.
        for requests_first in (False, True):
            with self.subTest(requests_first=requests_first):
                helper = started_helper(self, self.env)
                self.assertEqual(helper.result("apps"), {"apps": []})
                self.assertEqual(helper.result("watch", enabled=True), {})
                self.stop()
                try:
                    if requests_first:
                        self.assert_refused_in_time(helper)
                    self.assert_ends_with_its_input(helper)
                finally:
                    self.resume()


if __name__ == "__main__":
    unittest.main()
