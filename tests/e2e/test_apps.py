"""The running-apps commands on the private desktop: `apps`, `geometry`,
`focus` and how a target pid is refused, checked against what the X server,
the window manager and /proc say, never against the helper's own answers.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import os
import re
import subprocess
import unittest

from desktop import (DEADLINE, HERE, PROGRAM, DesktopTest, Helper, active_window, client_window_of, wait_for,
                     window_pid, x_output)

WIDGET_FACTORY_ENTRY = "/usr/share/applications/gtk3-widget-factory.desktop"

# A client of the display that makes no window, until its input ends.
WINDOWLESS_CLIENT = ("import sys; from Xlib import display; connection = display.Display(); "
                     "print('connected', flush=True); sys.stdin.read()")


def property_text(window, name):
    """What xprop shows after '=' for a property, or None when it is not set."""
    text = x_output("xprop", "-id", str(window), "-notype", name)
    return text.split("=", 1)[1].strip() if "=" in text else None


def numbers(window, name):
    text = property_text(window, name)
    return [int(n) for n in text.split(",")] if text else None


def quoted(window, name):
    """The quoted strings of a text property, in order."""
    return re.findall(r'"((?:[^"\\]|\\.)*)"', property_text(window, name) or "")


def states(window):
    return property_text(window, "_NET_WM_STATE") or ""


def monitor_origins():
    """The top-left corners of the monitors in root coordinates, the primary first."""
    listed = x_output("xrandr", "--listmonitors")
    found = [(int(x), int(y), "*" in flags)
             for flags, x, y in re.findall(r"^\s*\d+: \+?(\*?)\S* \d+/\d+x\d+/\d+\+(-?\d+)\+(-?\d+)", listed, re.M)]
    return [(x, y) for x, y, _ in sorted(found, key=lambda m: not m[2])]


def to_global(x, y):
    origin_x, origin_y = monitor_origins()[0]
    return x - origin_x, y - origin_y


def placed_bounds(window, at, size):
    """Where a fixture asked with --at (frame corner) and --size (inner size)
    lands: its frame corner plus the frame's left and top extents."""
    left, _right, top, _bottom = numbers(window, "_NET_FRAME_EXTENTS")
    x, y = to_global(at[0] + left, at[1] + top)
    return {"x": x, "y": y, "width": size[0], "height": size[1]}


def measured_bounds(window):
    """The client window's area as xwininfo gives it, less the shadow that
    client-side decorations draw around it (_GTK_FRAME_EXTENTS)."""
    info = x_output("xwininfo", "-id", str(window))
    value = {key: int(re.search(pattern + r":\s+(-?\d+)", info).group(1))
             for key, pattern in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                                  ("width", "Width"), ("height", "Height"))}
    left, right, top, bottom = numbers(window, "_GTK_FRAME_EXTENTS") or (0, 0, 0, 0)
    x, y = to_global(value["x"] + left, value["y"] + top)
    return {"x": x, "y": y, "width": value["width"] - left - right, "height": value["height"] - top - bottom}


def desktop_entry_name(path):
    with open(path, encoding="utf-8") as entry:
        return re.search(r"^Name=(.*)$", entry.read(), re.M).group(1)


def process_state(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
        return stat.read().rsplit(") ", 1)[1][0]


def is_viewable(window):
    return "IsViewable" in x_output("xwininfo", "-id", str(window))


class HelperUnderWindowedParent(Helper):
    """The helper started by tests/e2e/windowed-parent.py, a parent process
    that shows a window of its own."""

    # Not super().__init__(), which would start the helper as our own child.
    def __init__(self):
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "windowed-parent.py"), PROGRAM],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.buffer = b""
        self.next_id = 1
        self.events = []
        ready = self.read_line(DEADLINE)
        assert ready == {"event": "ready"}, f"first line was {ready!r}"


class AppsTest(DesktopTest):
    def far_corner(self, dx, dy):
        """A point on the last monitor (the right one with two monitors)."""
        x, y = monitor_origins()[-1]
        return x + dx, y + dy

    def start_widget_factory(self):
        process = subprocess.Popen(["gtk3-widget-factory"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)

        def stop():
            process.terminate()
            process.wait(5)

        self.addCleanup(stop)
        window = wait_for("the widget factory's window", lambda: client_window_of(process.pid))
        return process.pid, window

    def test_apps_lists_each_app_with_its_main_window(self):
        first = self.start_fixture("--title", "Apps first", "--at", "40,50", "--size", "520x380")
        second_at = self.far_corner(120, 140)
        second = self.start_fixture("--title", "Apps second", "--at", "%d,%d" % second_at, "--size", "600x420")
        factory_pid, factory_window = self.start_widget_factory()
        # Started last, it takes the focus once mapped.
        wait_for("the factory to be active", lambda: active_window() == factory_window)

        listed = {entry["pid"]: entry for entry in self.helper.result("apps")["apps"]}
        frontmost_pid = window_pid(active_window())
        expected = {
            first.pid: {"id": quoted(first.window, "WM_CLASS")[0], "name": quoted(first.window, "WM_CLASS")[1],
                        "title": "Apps first", "bounds": placed_bounds(first.window, (40, 50), (520, 380))},
            second.pid: {"id": quoted(second.window, "WM_CLASS")[0], "name": quoted(second.window, "WM_CLASS")[1],
                         "title": "Apps second", "bounds": placed_bounds(second.window, second_at, (600, 420))},
            factory_pid: {"id": quoted(factory_window, "_GTK_APPLICATION_ID")[0],
                          "name": desktop_entry_name(WIDGET_FACTORY_ENTRY),
                          "title": quoted(factory_window, "_NET_WM_NAME")[0],
                          "bounds": measured_bounds(factory_window)},
        }
        for pid, want in expected.items():
            with self.subTest(want["title"]):
                self.assertIn(pid, listed)
                self.assertEqual(listed[pid], {"pid": pid, "frontmost": pid == frontmost_pid, **want})
        self.assertEqual(sum(entry["frontmost"] for entry in listed.values()), 1)
        self.assertNotIn(self.helper.process.pid, listed)
        self.assertNotIn(os.getpid(), listed)

    def test_the_helpers_parent_is_never_listed_though_it_has_a_window(self):
        fixture = self.start_fixture("--title", "Beside the parent")
        helper = HelperUnderWindowedParent()
        self.addCleanup(lambda: self.assertEqual(helper.close(), b"", "the helper or its parent wrote on stderr"))
        parent = helper.process.pid
        wait_for("the parent's window", lambda: client_window_of(parent))

        listed = [entry["pid"] for entry in helper.result("apps")["apps"]]
        self.assertIn(fixture.pid, listed)
        self.assertNotIn(parent, listed)
        # The parent's window is one the helper sees: only being the parent keeps it out.
        self.assertTrue(helper.result("geometry", pid=parent)["visible"])

    def test_geometry_describes_the_main_window_without_raising_it(self):
        at = self.far_corner(90, 70)
        target = self.start_fixture("--title", "Geometry target", "--at", "%d,%d" % at, "--size", "500x360")
        other = self.start_fixture("--title", "Geometry other", "--at", "300,400")
        wait_for("the last fixture to be active", lambda: active_window() == other.window)

        self.assertEqual(self.helper.result("geometry", pid=target.pid),
                         {"visible": True, "bounds": placed_bounds(target.window, at, (500, 360)),
                          "title": "Geometry target", "frontmost": False, "hidden": False})
        self.assertEqual(active_window(), other.window)
        self.assertTrue(self.helper.result("geometry", pid=other.pid)["frontmost"])

        subprocess.run(["xdotool", "windowminimize", str(target.window)], check=True, timeout=5)
        wait_for("the target to be iconified", lambda: "_NET_WM_STATE_HIDDEN" in states(target.window))
        self.assertEqual(self.helper.result("geometry", pid=target.pid), {"visible": False})
        self.assertNotIn(target.pid, [entry["pid"] for entry in self.helper.result("apps")["apps"]])

    def test_focus_brings_an_app_to_the_front_also_when_iconified(self):
        target = self.start_fixture("--title", "Focus target", "--at", "60,60", "--size", "500x360")
        other = self.start_fixture("--title", "Focus other", "--at", "%d,%d" % self.far_corner(200, 120))
        wait_for("the last fixture to be active", lambda: active_window() == other.window)

        self.assertEqual(self.helper.result("focus", pid=target.pid), {})
        # focus waits for the switch, so it has happened by the reply.
        self.assertEqual(active_window(), target.window)

        subprocess.run(["xdotool", "windowminimize", str(target.window)], check=True, timeout=5)
        wait_for("the target to be iconified", lambda: "_NET_WM_STATE_HIDDEN" in states(target.window))
        wait_for("the target to lose the focus", lambda: active_window() != target.window)

        self.assertEqual(self.helper.result("focus", pid=target.pid), {})
        self.assertEqual(active_window(), target.window)
        self.assertNotIn("_NET_WM_STATE_HIDDEN", states(target.window))
        wait_for("the target to be viewable", lambda: is_viewable(target.window))
        self.assertTrue(self.helper.result("geometry", pid=target.pid)["frontmost"])

    def test_a_target_pid_must_be_a_live_process(self):
        ended = subprocess.Popen(["true"])
        ended.wait()
        zombie = subprocess.Popen(["true"])
        wait_for("the child to end unreaped", lambda: process_state(zombie.pid) == "Z")
        self.addCleanup(zombie.wait)
        helper_pid = self.helper.process.pid
        self.helper.result("hello")  # its threads start with its first request
        thread = next(int(t) for t in os.listdir(f"/proc/{helper_pid}/task") if int(t) != helper_pid)

        cases = [
            ("a process that ended", ended.pid, "The app is no longer running."),
            ("a process that ended but is not reaped", zombie.pid, "The app is no longer running."),
            ("a thread, not a process", thread, "The app is no longer running."),
            ("no pid at all", 0, "pid is required."),
        ]
        for name, pid, message in cases:
            for command in ("geometry", "focus"):
                with self.subTest(name, command=command):
                    self.assertEqual(self.helper.request(command, pid=pid),
                                     {"id": self.helper.next_id - 1, "ok": False, "error": message})

    def test_a_process_without_windows_is_running_only_while_connected_to_the_display(self):
        fixture = self.start_fixture("--title", "Stays in front")
        wait_for("the fixture to be active", lambda: active_window() == fixture.window)
        unconnected = subprocess.Popen(["sleep", "60"])
        self.addCleanup(lambda: (unconnected.kill(), unconnected.wait()))
        connected = subprocess.Popen(["/usr/bin/python3", "-c", WINDOWLESS_CLIENT], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)
        self.addCleanup(lambda: (connected.kill(), connected.wait(), connected.stdin.close(), connected.stdout.close()))
        self.assertEqual(connected.stdout.readline(), b"connected\n")

        self.assertEqual(self.helper.result("geometry", pid=connected.pid), {"visible": False})
        self.assertEqual(self.helper.result("focus", pid=connected.pid), {})
        for command in ("geometry", "focus"):
            with self.subTest(command):
                answer = self.helper.request(command, pid=unconnected.pid)
                self.assertEqual(answer, {"id": answer["id"], "ok": False, "error": "The app is no longer running."})
        self.assertEqual(active_window(), fixture.window)
        listed = [entry["pid"] for entry in self.helper.result("apps")["apps"]]
        self.assertNotIn(connected.pid, listed)
        self.assertNotIn(unconnected.pid, listed)


if __name__ == "__main__":
    unittest.main()
