"""Faults of the desktop around a running helper: the target app killed
between requests and in the middle of typing, the X server killed or stopped
under it, its input closed in the middle of a capture. The helper goes on
answering with clear errors, ends only when its input ends, leaves the
keyboard map as it found it and never writes on stderr.
"""

import os
import select
import signal
import subprocess
import time
import unittest

import pyatspi

import test_capture
from desktop import DEADLINE, HERE, DesktopTest, Helper, centre, client_windows, keymap_listing, wait_for, x_output

LOST_DISPLAY = "The X display is no longer reachable."
NOT_ANSWERING = "The X display did not answer in time."


def skip_unless_first_layout(test):
    """The faults do not depend on the monitors: one layout is enough."""
    if os.environ.get("TAVRIN_E2E_MONITORS", "1") != "1":
        test.skipTest("run with one monitor only")


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class PrivateXServer:
    """An Xvfb of the test's own, so that killing it harms no other test."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "640x480x24",
             "+extension", "Composite"],
            pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        end = time.monotonic() + DEADLINE
        try:
            while not number.endswith(b"\n"):
                left = end - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise AssertionError("Xvfb reported no display number in time")
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise AssertionError("Xvfb exited before reporting its display number")
                number += chunk
        except AssertionError:
            self.kill()
            raise
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


class AppDeathTest(DesktopTest):
    def setUp(self):
        skip_unless_first_layout(self)
        super().setUp()
        self.app = self.start_fixture()
        answer = self.helper.request("geometry", pid=self.app.pid)
        if not answer.get("visible"):
            self.skipTest("this build's helper does not see the fixture's window")

    def kill_app(self):
        self.app.process.kill()
        self.app.process.wait()
        wait_for("the fixture's window gone", lambda: self.app.window not in client_windows())

    def test_an_app_killed_between_requests_is_no_longer_running(self):
        self.kill_app()
        for command, arguments in (("geometry", {}), ("click", {"x": 10, "y": 10}), ("type", {"text": "x"}),
                                   ("capture", {}), ("menu", {"path": ["File"]})):
            with self.subTest(command):
                answer = self.helper.request(command, pid=self.app.pid, **arguments)
                if command == "geometry":
                    self.assertIn(answer, ({"id": answer["id"], "ok": True, "visible": False},
                                           {"id": answer["id"], "ok": False, "error": "The app is no longer running."}))
                else:
                    self.assertEqual(answer, {"id": answer["id"], "ok": False, "error": "The app is no longer running."})
        self.assertEqual(self.helper.result("hello")["platform"], "linux")

    def test_an_app_killed_while_typing_leaves_the_keyboard_map_as_it_was(self):
        keymap_before = keymap_listing()
        notes = wait_for("the notes field", lambda: self.app.control(pyatspi.ROLE_TEXT, "Notes"))
        x, y = centre(notes)
        self.helper.result("click", pid=self.app.pid, x=x, y=y)
        # Characters off the keyboard, so typing binds spare keys while it goes on.
        text = "".join(chr(0x4E00 + i) for i in range(600))
        typing = self.helper.send("type", pid=self.app.pid, text=text)
        time.sleep(0.3)
        self.kill_app()
        answer = self.helper.reply(typing, seconds=60)
        self.assertIn("ok", answer)
        self.assertEqual(self.helper.request("geometry", pid=self.app.pid).get("visible", False), False)
        wait_for("the keyboard map as before", lambda: keymap_listing() == keymap_before, 3)
        self.assertEqual(self.helper.result("hello")["platform"], "linux")


class XServerDeathTest(unittest.TestCase):
    def setUp(self):
        skip_unless_first_layout(self)
        self.server = PrivateXServer()
        self.helper = Helper({"DISPLAY": self.server.display})

    def tearDown(self):
        self.server.kill()
        if self.helper.process.poll() is None:
            self.helper.close()

    def test_the_helper_outlives_its_x_server_and_says_so(self):
        self.assertEqual(self.helper.result("apps"), {"apps": []})
        self.assertEqual(self.helper.result("watch", enabled=True), {})
        self.server.kill()
        answers = {command: self.helper.request(command, **arguments) for command, arguments in (
            ("apps", {}), ("geometry", {"pid": os.getpid()}), ("click", {"pid": os.getpid(), "x": 1, "y": 1}),
            ("capture", {"pid": os.getpid()}), ("hello", {}), ("permissions", {}), ("watch", {"enabled": False}))}
        for command in ("apps", "geometry", "click", "capture"):
            with self.subTest(command):
                self.assertEqual(answers[command], {"id": answers[command]["id"], "ok": False, "error": LOST_DISPLAY})
        for command in ("hello", "permissions", "watch"):
            with self.subTest(command):
                self.assertIs(answers[command]["ok"], True, answers[command])
        # The connections that hung up are no longer watched: the helper idles.
        before = cpu_seconds(self.helper.process.pid)
        time.sleep(1)
        self.assertLess(cpu_seconds(self.helper.process.pid) - before, 0.2, "the helper spins after the loss")
        self.assertIsNone(self.helper.process.poll(), "the helper ended before its input did")
        self.assertEqual(self.helper.close(), b"")
        self.assertEqual(self.helper.process.returncode, 0)


class XServerStoppedTest(unittest.TestCase):
    """The X server stops answering (SIGSTOP) and later goes on."""

    def setUp(self):
        skip_unless_first_layout(self)
        self.server = PrivateXServer()
        self.addCleanup(self.server.kill)
        self.addCleanup(self.resume)
        env = {"DISPLAY": self.server.display}
        manager = subprocess.Popen(["openbox", "--config-file", os.path.join(HERE, "openbox-rc.xml")], env=dict(
            os.environ, **env), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (manager.kill(), manager.wait()))
        wait_for("openbox to manage the private display", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in x_output(
            "xprop", "-display", self.server.display, "-root", "_NET_SUPPORTING_WM_CHECK"))
        self.window = test_capture.SolidWindow(test_capture.RED, (60, 40), (200, 150), env)
        self.addCleanup(self.window.stop)
        self.helper = Helper(env)
        self.addCleanup(self.close_helper)

    def resume(self):
        if self.server.process.poll() is None:
            os.kill(self.server.process.pid, signal.SIGCONT)

    def close_helper(self):
        if self.helper.process.poll() is None:
            self.assertEqual(self.helper.close(), b"")

    def capture(self):
        reply = self.helper.result("capture", pid=self.window.pid, elements=False)
        self.assertEqual((reply["width"], reply["height"]), (200, 150))
        width, height, rows = test_capture.decoded(reply)
        strangers = [(x, y) for y in range(0, height, 5) for x in range(0, width, 5)
                     if not test_capture.near(rows[y][x], test_capture.RED)]
        self.assertEqual(strangers[:5], [], "pixels of another colour than the window's")

    def test_requests_behind_a_stopped_server_are_answered_in_time_and_work_once_it_goes_on(self):
        self.capture()
        os.kill(self.server.process.pid, signal.SIGSTOP)
        sent = time.monotonic()
        asked = [("capture", {"pid": self.window.pid, "elements": False}), ("apps", {}),
                 ("click", {"pid": self.window.pid, "x": 100, "y": 100}), ("hello", {})]
        ids = [self.helper.send(command, **arguments) for command, arguments in asked]
        answers = {}
        for (command, _), request_id in zip(asked, ids):
            answers[command] = self.helper.reply(request_id, seconds=15)  # in order, each with its id
            # One request's budget of 8 s, not one each: a second budget would pass 16 s.
            with self.subTest(command):
                self.assertLess(time.monotonic() - sent, 10, f"{command} was answered too late")
        for command in ("capture", "apps", "click"):
            with self.subTest(command):
                self.assertEqual(answers[command], {"id": answers[command]["id"], "ok": False, "error": NOT_ANSWERING})
        self.assertIs(answers["hello"]["ok"], True, answers["hello"])

        os.kill(self.server.process.pid, signal.SIGCONT)
        self.capture()
        self.assertEqual(len(self.helper.result("apps")["apps"]), 1)


class InputClosedTest(DesktopTest):
    def setUp(self):
        skip_unless_first_layout(self)
        super().setUp()

    def test_input_closed_in_the_middle_of_a_capture_ends_the_helper_at_once(self):
        app = self.start_fixture()
        self.helper.send("capture", pid=app.pid)
        time.sleep(0.01)
        start = time.monotonic()
        self.assertEqual(self.helper.close(), b"")
        self.assertLess(time.monotonic() - start, 2, "the helper took too long to exit")
        self.assertEqual(self.helper.process.returncode, 0)
        self.helper = Helper()  # for tearDown


if __name__ == "__main__":
    unittest.main()
