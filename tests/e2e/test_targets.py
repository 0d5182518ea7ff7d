"""Input reaches only the app it names, and only places on the monitors.

A pid of no app on this display (init, a daemon, the helper itself, its
windowless parent) is refused by every targeted command with "The app is no
longer running.", and nothing reaches the app in front. A position off every
monitor lands on the nearest point of the monitors instead of wrapping around
into XTest's 16-bit coordinates. Effects are read through AT-SPI and the X
server, never through the helper's answers.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import os
import re
import subprocess
import unittest

import pyatspi

from desktop import Helper, XDisplayTest, active_window, centre, wait_for, x_output

# Runs the helper as its child: a parent with no connection to the display.
WINDOWLESS_PARENT = ("/usr/bin/python3", "-c", "import subprocess, sys; sys.exit(subprocess.call(sys.argv[1:]))")

NOT_RUNNING = "The app is no longer running."
NO_POSITION = "A position needs x and y."


def monitors():
    """(x, y, width, height, primary) of each monitor, in root coordinates."""
    listed = x_output("xrandr", "--listmonitors")
    return [(int(x), int(y), int(w), int(h), star == "*") for star, w, h, x, y in
            re.findall(r"^\s*\d+: \+?(\*?)\S+ (\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+)", listed, re.M)]


def nearest_on_monitors(x, y):
    """The root pixel where a move to the global point (x, y) must land: the
    point itself when a monitor holds it, else the nearest pixel of the
    nearest monitor."""
    layout = monitors()
    ox, oy = next((m[0], m[1]) for m in layout if m[4])
    x, y = x + ox, y + oy
    if any(mx <= x < mx + w and my <= y < my + h for mx, my, w, h, _ in layout):
        return round(x), round(y)
    candidates = [(min(max(x, mx), mx + w - 1), min(max(y, my), my + h - 1)) for mx, my, w, h, _ in layout]
    nearest = min(candidates, key=lambda p: (p[0] - x) ** 2 + (p[1] - y) ** 2)
    return round(nearest[0]), round(nearest[1])


def pointer(x_display):
    at = x_display.screen().root.query_pointer()
    return at.root_x, at.root_y


class TargetsTest(XDisplayTest):
    def setUp(self):
        self.fixtures = []
        self.helper = Helper(launcher=WINDOWLESS_PARENT)
        self.app = self.start_fixture()
        wait_for("the fixture in front", lambda: active_window() == self.app.window)
        self.box = self.app.control(pyatspi.ROLE_CHECK_BOX, "Remember me")

    def checked(self):
        return self.box.getState().contains(pyatspi.STATE_CHECKED)

    def notes_text(self):
        return self.app.control(pyatspi.ROLE_TEXT, "Notes").queryText().getText(0, -1)

    def test_a_pid_of_no_app_on_this_display_is_refused_and_nothing_reaches_the_app_in_front(self):
        notes_x, notes_y = centre(self.app.control(pyatspi.ROLE_TEXT, "Notes"))
        self.helper.result("click", pid=self.app.pid, x=notes_x, y=notes_y)
        windowless = subprocess.Popen(["sleep", "60"])
        self.addCleanup(lambda: (windowless.kill(), windowless.wait()))
        parent = self.helper.process.pid
        with open(f"/proc/{parent}/task/{parent}/children") as children:
            helper = int(children.read().split()[0])
        box_x, box_y = centre(self.box)
        commands = (("click", {"x": box_x, "y": box_y}), ("move", {"x": 5, "y": 5}),
                    ("drag", {"fromX": box_x, "fromY": box_y, "toX": 5, "toY": 5}),
                    ("scroll", {"x": notes_x, "y": notes_y, "dy": -3}), ("type", {"text": "lost"}),
                    ("key", {"key": "a"}), ("key", {"key": "s", "modifiers": ["control"]}),
                    ("menu", {"path": ["File", "New"]}), ("focus", {}), ("geometry", {}), ("capture", {}))
        status = self.app.status()
        pointer_before = pointer(self.x)
        for name, pid in (("init", 1), ("a windowless process", windowless.pid), ("the helper itself", helper),
                          ("the helper's windowless parent", parent)):
            for command, arguments in commands:
                with self.subTest(name, command=command, arguments=arguments):
                    answer = self.helper.request(command, pid=pid, **arguments)
                    self.assertEqual(answer, {"id": answer["id"], "ok": False, "error": NOT_RUNNING})
        self.assertEqual(pointer(self.x), pointer_before, "the pointer moved")
        # The app's own text arrives after anything sent before it, so it is
        # alone in the notes only when nothing else was sent.
        self.helper.result("type", pid=self.app.pid, text="arrived")
        wait_for("the app's own text", lambda: self.notes_text() == "arrived")
        self.assertFalse(self.checked(), "the box was clicked")
        self.assertEqual(self.app.status(), status)

    def test_positions_off_the_monitors_land_on_their_nearest_point(self):
        x, y = (round(v) for v in centre(self.box))
        for name, arguments in (("65536 right of and below the box", (x + 65536, y + 65536)),
                                ("65536 left of the box", (x - 65536, y)),
                                ("1e9 each way", (1e9, 1e9)), ("-1e9 and a row", (-1e9, y)),
                                ("1e9 as text", ("1e9", "-1e9")), ("on the desktop", (x + 0.25, y))):
            with self.subTest(name):
                self.helper.result("move", pid=self.app.pid, x=arguments[0], y=arguments[1])
                wanted = nearest_on_monitors(*(float(v) for v in arguments))
                wait_for(f"the pointer at {wanted}", lambda: pointer(self.x) == wanted)
        for name, arguments in (("not a number", ("nan", y)), ("infinite", (x, "inf")),
                                ("minus infinity", ("-infinity", "-inf"))):
            with self.subTest(name):
                answer = self.helper.request("move", pid=self.app.pid, x=arguments[0], y=arguments[1])
                self.assertEqual(answer, {"id": answer["id"], "ok": False, "error": NO_POSITION})
                self.assertEqual(pointer(self.x), (x, y), "the pointer moved")
        # Off by 65536 either way wraps onto the box itself in 16 bits. Each
        # such click is followed by one on the box, whose toggle the app sees
        # after it: the box ends toggled once only if the first missed it.
        for name, wrapped in (("right of and below", (x + 65536, y + 65536)), ("left of", (x - 65536, y))):
            with self.subTest(f"a click 65536 {name} the box"):
                toggled = not self.checked()
                self.helper.result("click", pid=self.app.pid, x=wrapped[0], y=wrapped[1])
                self.helper.result("click", pid=self.app.pid, x=x, y=y)
                wait_for("the box toggled by the one click on it", lambda: self.checked() == toggled)


class MonitorLayoutTest(XDisplayTest):
    """The two monitors laid out again: the second left of and above the
    primary, so that global coordinates are negative on it and the union of
    the monitors leaves gaps in its bounding box."""

    LAYOUT = (("--delmonitor", "left"), ("--delmonitor", "right"),
              ("--setmonitor", "*right", "1600/423x500/132+1600+500", "screen"),
              ("--setmonitor", "left", "1600/423x500/132+0+0", "none"))
    RESTORED = (("--delmonitor", "left"), ("--delmonitor", "right"),
                ("--setmonitor", "*left", "1600/423x1000/265+0+0", "screen"),
                ("--setmonitor", "right", "1600/423x1000/265+1600+0", "none"))

    @classmethod
    def setUpClass(cls):
        if os.environ.get("TAVRIN_E2E_MONITORS", "1") != "2":
            raise unittest.SkipTest("the layout is made of the desktop's two monitors")
        super().setUpClass()

    def relay(self, steps):
        for step in steps:
            x_output("xrandr", *step)

    def test_positions_land_on_the_nearest_point_of_either_monitor(self):
        self.addCleanup(self.relay, self.RESTORED)
        self.relay(self.LAYOUT)
        self.assertEqual(sorted(monitors()), [(0, 0, 1600, 500, False), (1600, 500, 1600, 500, True)])
        app = self.start_fixture()
        for name, x, y, wanted in (("on the second monitor", -1500, -400, (100, 100)),
                                   ("65536 left of the primary: the second's lower left", -65135, 340, (0, 499)),
                                   ("right of the second, above the primary", 100, -300, (1599, 200)),
                                   ("left of the primary, below the second", -10, 300, (1600, 800)),
                                   ("-1e9 left and 1e9 below", -1e9, 1e9, (0, 499)),
                                   ("far above and right", 1e9, -1e9, (3199, 500))):
            with self.subTest(name):
                self.assertEqual(nearest_on_monitors(x, y), wanted, "the test's own reckoning")
                self.helper.result("move", pid=app.pid, x=x, y=y)
                wait_for(f"the pointer at {wanted}", lambda: pointer(self.x) == wanted)


if __name__ == "__main__":
    unittest.main()
