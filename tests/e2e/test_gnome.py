"""The helper on a GNOME desktop on Wayland: apps, geometry, activation and
input, checked against what GTK 3 and GTK 4 windows running as native
Wayland clients report of themselves (their size, their focus, the input
they receive).

Run inside scripts/headless-desktop.sh --gnome.
"""

import json
import os
import random
import select
import signal
import subprocess
import time
import unittest

import pyatspi
from gi.repository import Gio

from desktop import DEADLINE, HERE, Helper, accessible_app, find, text_editor, tree, wait_for
from test_capture import BLUE, RED, decoded, near

TOOLKITS = ("3", "4")

# Typed into a text field and read back; the shell's input method commits
# each text whole, so none of it depends on the keymap.
TEXTS = {
    "ascii with shifted symbols": "Hello, World! #42 (a+b)*c",
    "German": "Grüße aus Köln: Maß und Öl",
    "French accents": "naïve café, déjà vu",
    "CJK": "世界、こんにちは、안녕",
    "emoji with a skin tone and a family": "👋🏽 👨‍👩‍👧",
    "right to left": "שלום עולם مرحبا",
    "combining marks": "e\u0301 a\u0308 n\u0303",
}


def shell_windows():
    """The extension's own window list, asked directly: the test desktop
    lets this Python call it (--allow); None where it does not."""
    try:
        reply = Gio.bus_get_sync(Gio.BusType.SESSION).call_sync(
            "org.tavrin.Shell", "/org/tavrin/Shell", "org.tavrin.Shell", "Windows", None, None,
            Gio.DBusCallFlags.NONE, 5000, None)
    except Exception:
        return None
    return json.loads(reply.unpack()[0])


class InputWindow:
    """tests/e2e/input-window.py: a GTK window that reports its input."""

    def __init__(self, toolkit, title=None):
        self.title = title or f"Input GTK {toolkit}"
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "input-window.py"), toolkit, self.title],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.pid = self.process.pid
        self.buffer = b""
        self.reports = []
        wait_for(f"{self.title} shown", lambda: self.seen("ready"))

    def read_reports(self, seconds=0.0):
        while select.select([self.process.stdout], [], [], seconds)[0]:
            chunk = os.read(self.process.stdout.fileno(), 1 << 16)
            if not chunk:
                break
            self.buffer += chunk
            seconds = 0
        *lines, self.buffer = self.buffer.split(b"\n")
        self.reports += [json.loads(line) for line in lines]
        return self.reports

    def seen(self, key):
        return [report for report in self.read_reports() if key in report]

    def text(self):
        texts = self.seen("text")
        return texts[-1]["text"] if texts else ""

    def wait_for_reports(self, key, count):
        """The first `count` reports of `key`; fails showing every report."""
        try:
            return wait_for(f"{count} {key} reports", lambda: len(self.seen(key)) >= count and self.seen(key))
        except AssertionError:
            raise AssertionError(f"fewer than {count} {key} reports in {self.reports!r}") from None

    def wait_for_text(self, text, seconds=DEADLINE):
        """Waits until the field holds `text`; fails showing what it holds."""
        try:
            wait_for(f"{text!r} in the field", lambda: self.text() == text, seconds)
        except AssertionError:
            raise AssertionError(f"the field holds {self.text()!r}, not {text!r}; reports: {self.reports!r}") from None

    def forget(self):
        self.read_reports()
        self.reports = []

    def minimize(self):
        self.process.send_signal(signal.SIGUSR1)

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class GnomeTest(unittest.TestCase):
    def setUp(self):
        if os.environ.get("TAVRIN_DESKTOP") != "gnome":
            self.skipTest("needs the GNOME desktop: scripts/headless-desktop.sh --gnome")
        self.helper = Helper()
        self.windows = []

    def tearDown(self):
        for window in self.windows:
            window.stop()
        self.assertEqual(self.helper.close(), b"")

    def window(self, toolkit, title=None):
        window = InputWindow(toolkit, title)
        self.windows.append(window)
        return window

    def app(self, pid):
        apps = self.helper.result("apps")["apps"]
        found = [app for app in apps if app["pid"] == pid]
        return found[0] if found else None

    def front(self, window):
        self.helper.result("focus", pid=window.pid)
        wait_for(f"{window.title} active", lambda: window.seen("active") and window.seen("active")[-1]["active"])

    def window_in_front(self, toolkit):
        """A new window brought to the front, its reports so far forgotten,
        and a point of its area."""
        window = self.window(toolkit)
        self.front(window)
        window.forget()
        return window, self.area_point(window)

    # The area below the text field, in global points: the window's bounds
    # less the field above it, well inside.
    def area_point(self, window, dx=0, dy=0):
        bounds = self.helper.result("geometry", pid=window.pid)["bounds"]
        return bounds["x"] + 150 + dx, bounds["y"] + bounds["height"] - 250 + dy


class AppsAndActivation(GnomeTest):
    def test_apps_and_geometry_describe_each_window_as_its_toolkit_sees_it(self):
        for toolkit in TOOLKITS:
            with self.subTest(toolkit=toolkit):
                window = self.window(toolkit)
                app = wait_for(f"{window.title} listed", lambda: self.app(window.pid))
                self.assertEqual(app["title"], window.title)
                self.assertEqual(app["id"], "input-window.py")
                geometry = self.helper.result("geometry", pid=window.pid)
                self.assertEqual(geometry["bounds"], app["bounds"])
                self.assertTrue(geometry["visible"])
                # The area alone asks for 600x400; the frame has no shadow.
                self.assertGreaterEqual(geometry["bounds"]["width"], 600)
                self.assertLess(geometry["bounds"]["width"], 700)
                self.assertGreater(geometry["bounds"]["height"], 400)
        self.assertIsNone(self.app(self.helper.process.pid), "the helper listed itself")

    def test_geometry_is_the_shells_frame_of_the_window(self):
        if shell_windows() is None:
            self.skipTest("the extension does not answer this Python (headless-desktop.sh --allow)")
        windows = [self.window(toolkit) for toolkit in TOOLKITS]
        for window in windows:
            with self.subTest(title=window.title):
                wait_for("listed", lambda: self.app(window.pid))
                frame = next(w["frame"] for w in shell_windows()["windows"] if w["pid"] == window.pid)
                bounds = self.helper.result("geometry", pid=window.pid)["bounds"]
                self.assertEqual(bounds, {key: float(value) for key, value in frame.items()})

    def test_focus_brings_a_covered_app_and_a_minimized_one_to_the_front(self):
        first = self.window("3", "First")
        second = self.window("4", "Second")
        wait_for("the second window active", lambda: any(r["active"] for r in second.seen("active")))
        self.front(first)
        self.assertTrue(self.helper.result("geometry", pid=first.pid)["frontmost"])
        self.assertFalse(self.helper.result("geometry", pid=second.pid)["frontmost"])
        second.minimize()
        wait_for("the second app hidden", lambda: self.helper.result("geometry", pid=second.pid).get("hidden")
                 or not self.helper.result("geometry", pid=second.pid)["visible"])
        second.forget()
        self.front(second)
        geometry = self.helper.result("geometry", pid=second.pid)
        self.assertTrue(geometry["visible"])
        self.assertTrue(geometry["frontmost"])

    def test_without_the_extension_requests_say_what_the_user_must_do(self):
        # A session bus where nothing answers for the extension, as on a
        # desktop where it was never installed; Wayland has no X display.
        helper = Helper(env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})
        try:
            answer = helper.request("apps")
            self.assertEqual(answer["ok"], False)
            self.assertIn("extension of tavrin-screen did not answer", answer["error"])
            self.assertIn("logged out and in", answer["error"])
            self.assertEqual(helper.result("hello")["captureSupported"], False)
        finally:
            self.assertEqual(helper.close(), b"")

    def test_an_app_that_ended_is_refused(self):
        window = self.window("3")
        pid = window.pid
        window.stop()
        self.windows.remove(window)
        wait_for("the app gone from the list", lambda: self.app(pid) is None)
        answer = self.helper.request("focus", pid=pid)
        self.assertEqual(answer["ok"], False)


class Mouse(GnomeTest):
    def test_clicks_land_where_sent(self):
        for toolkit in TOOLKITS:
            with self.subTest(toolkit=toolkit):
                window, (x, y) = self.window_in_front(toolkit)
                self.helper.result("click", pid=window.pid, x=x, y=y)
                self.helper.result("click", pid=window.pid, x=x + 37, y=y + 23, button="right")
                self.helper.result("click", pid=window.pid, x=x + 5, y=y + 5, clicks=2)
                presses = window.wait_for_reports("press", 4)
                releases = window.wait_for_reports("release", 4)
                self.assertEqual([p["press"] for p in presses], [1, 3, 1, 1])
                self.assertEqual([r["release"] for r in releases], [1, 3, 1, 1])
                self.assertEqual([d["double"] for d in window.seen("double")], [1])
                first = presses[0]
                self.assertEqual((presses[1]["x"] - first["x"], presses[1]["y"] - first["y"]), (37, 23))
                self.assertEqual((presses[2]["x"] - first["x"], presses[2]["y"] - first["y"]), (5, 5))

    def test_drag_presses_at_the_start_and_releases_at_the_end(self):
        for toolkit in TOOLKITS:
            with self.subTest(toolkit=toolkit):
                window, (x, y) = self.window_in_front(toolkit)
                self.helper.result("drag", pid=window.pid, fromX=x, fromY=y, toX=x + 120, toY=y + 80)
                release = window.wait_for_reports("release", 1)[0]
                press = window.seen("press")[0]
                self.assertEqual((press["press"], release["release"]), (1, 1))
                self.assertEqual((release["x"] - press["x"], release["y"] - press["y"]), (120, 80))

    def test_scroll_goes_the_way_asked(self):
        for toolkit in TOOLKITS:
            with self.subTest(toolkit=toolkit):
                window, (x, y) = self.window_in_front(toolkit)
                self.helper.result("scroll", pid=window.pid, x=x, y=y, dy=2)
                self.helper.result("scroll", pid=window.pid, x=x, y=y, dy=-1)
                scrolls = window.wait_for_reports("scroll", 3)
                self.assertEqual([s["scroll"] for s in scrolls], ["up", "up", "down"])


class Keyboard(GnomeTest):
    def clear(self, window):
        self.helper.result("key", pid=window.pid, key="a", modifiers=["control"])
        self.helper.result("key", pid=window.pid, key="backspace")
        window.wait_for_text("")

    def test_unicode_text_arrives_exactly(self):
        for toolkit in TOOLKITS:
            window = self.window(toolkit)
            self.front(window)
            for name, text in TEXTS.items():
                with self.subTest(toolkit=toolkit, text=name):
                    self.helper.result("type", pid=window.pid, text="x")
                    wait_for("a first character", lambda: window.text() != "")
                    self.clear(window)
                    self.helper.result("type", pid=window.pid, text=text)
                    window.wait_for_text(text, seconds=5)

    def test_keys_with_modifiers_between_typed_text(self):
        for toolkit in TOOLKITS:
            with self.subTest(toolkit=toolkit):
                window = self.window(toolkit)
                self.front(window)
                # Keys and committed text one after the other, in order.
                self.helper.result("type", pid=window.pid, text="ab")
                self.helper.result("key", pid=window.pid, key="c", modifiers=["shift"])
                self.helper.result("type", pid=window.pid, text="dé")
                self.helper.result("key", pid=window.pid, key="f")
                self.helper.result("key", pid=window.pid, key="backspace", repeat=2)
                self.helper.result("type", pid=window.pid, text="ß")
                window.wait_for_text("abCdß")
                self.clear(window)


class Menus(GnomeTest):
    """GTK 4's menu bar on Wayland: each menu is clicked open to read its
    items, so the click must land on its title."""

    def test_menu_items_are_chosen_by_path(self):
        app = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "gtk4-window.py")],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(app.stdout.readline().decode().strip(), f"ready {app.pid}")
            wait_for("the menu bar on the accessibility bus", lambda: pyatspi.findDescendant(
                accessible_app(app.pid), lambda a: a.getRole() == pyatspi.ROLE_MENU_BAR))

            def status():
                found = pyatspi.findDescendant(accessible_app(app.pid), lambda a: a.description == "Status")
                return found.name if found else None

            for path, shown in ((["File", "Save"], "menu: Save"), (["Edit", "Paste"], "menu: Paste"),
                                (["File", "Recent", "notes.txt"], "menu: notes.txt")):
                with self.subTest(path=path):
                    self.helper.result("menu", pid=app.pid, path=path)
                    wait_for(f"{shown!r} shown", lambda: status() == shown)
        finally:
            app.kill()
            app.wait()
            app.stdout.close()


class ReadyApp:
    """A fixture of ours that prints "ready <pid>" once shown: a solid
    window, the GTK 3 fixture app or the GTK 4 window."""

    def __init__(self, script, *options):
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, script), *options],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.pid = self.process.pid
        ready = select.select([self.process.stdout], [], [], DEADLINE)[0]
        line = self.process.stdout.readline().decode().strip() if ready else ""
        if line != f"ready {self.pid}":
            self.stop()
            raise AssertionError(f"{script} printed {line!r}, wanted 'ready {self.pid}'")

    def status(self):
        """The status label's text, where the fixtures show each action."""
        found = pyatspi.findDescendant(accessible_app(self.pid), lambda a: a.description == "Status")
        return found.name if found else None

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


def overlap(a, b):
    return (min(a["x"] + a["width"], b["x"] + b["width"]) - max(a["x"], b["x"]),
            min(a["y"] + a["height"], b["y"] + b["height"]) - max(a["y"], b["y"]))


class CaptureAndControls(GnomeTest):
    """`capture` on Wayland: the shell paints the app's own windows, and the
    controls' window-relative extents become global points that a click
    hits."""

    def started(self, script, *options):
        app = ReadyApp(script, *options)
        self.addCleanup(app.stop)
        wait_for(f"{script} listed", lambda: self.app(app.pid))
        return app

    def test_capture_support_and_permissions_are_true(self):
        self.assertTrue(self.helper.result("hello")["captureSupported"])
        self.assertEqual(self.helper.result("permissions"), {"screen": True, "accessibility": True})
        self.assertEqual(self.helper.result("requestPermissions", screen=True, accessibility=True),
                         {"screen": True, "accessibility": True})

    def test_a_covered_window_is_captured_whole_and_only_its_own_pixels_show(self):
        # Both in the middle, so that the blue one covers the red one on a
        # monitor of any size.
        mutter = Gio.Settings.new("org.gnome.mutter")
        mutter.set_boolean("center-new-windows", True)
        self.addCleanup(mutter.reset, "center-new-windows")
        red = self.started("solid-window.py", "--colour", "ff0000", "--size", "1200x800", "--resizable")
        blue = self.started("solid-window.py", "--colour", "0000ff")
        self.front_app(blue)
        red_bounds = self.helper.result("geometry", pid=red.pid)["bounds"]
        blue_bounds = self.helper.result("geometry", pid=blue.pid)["bounds"]
        width, height = overlap(red_bounds, blue_bounds)
        self.assertGreater(min(width, height), 100, "the blue window covers part of the red one")
        # At its natural size, which on a monitor at twice the density is
        # larger than the default limit.
        reply = self.helper.result("capture", pid=red.pid, maxEdge=4000, elements=False)
        self.assertEqual((reply["width"], reply["height"]), (round(red_bounds["width"]), round(red_bounds["height"])))
        self.assertEqual(reply["rect"], red_bounds)
        _, _, rows = decoded(reply)
        pixels = [pixel for row in rows[60::7] for pixel in row[::7]]  # below the title bar
        self.assertEqual([p for p in pixels if near(p, BLUE)], [])
        self.assertGreater(sum(near(p, RED) for p in pixels), 0.97 * len(pixels))
        shrunk = self.helper.result("capture", pid=red.pid, maxEdge=600, elements=False)
        self.assertEqual(shrunk["width"], 600)
        self.assertEqual(shrunk["height"], int(red_bounds["height"] * 600 / red_bounds["width"] + 0.5))

    def front_app(self, app):
        self.helper.result("focus", pid=app.pid)
        wait_for("in front", lambda: self.helper.result("geometry", pid=app.pid)["frontmost"])

    def started_with_status(self, script):
        """A fixture of ours once its status is on the accessibility bus."""
        app = self.started(script)
        wait_for("the status on the accessibility bus", app.status)
        return app

    def test_controls_are_clicked_at_the_centres_capture_gives(self):
        for script in ("fixture-app.py", "gtk4-window.py"):
            with self.subTest(script=script):
                app = self.started_with_status(script)
                capture = self.helper.result("capture", pid=app.pid, maxEdge=400)
                main = capture["main"]
                apply = next(e for e in capture["elements"] if e["role"] == "button" and e["name"] == "Apply")
                self.assertTrue(main["x"] < apply["x"] < main["x"] + main["width"], (apply, main))
                self.assertTrue(main["y"] < apply["y"] < main["y"] + main["height"], (apply, main))
                self.assertIn("File", capture["menus"])
                self.helper.result("click", pid=app.pid, x=apply["x"], y=apply["y"])
                wait_for("the button's effect", lambda: "Apply" in (app.status() or ""))

    def test_controls_are_acted_on_by_the_refs_observe_gives_and_settle(self):
        for script in ("fixture-app.py", "gtk4-window.py"):
            with self.subTest(script=script):
                app = self.started_with_status(script)
                observed = self.helper.result("observe", pid=app.pid, maxEdge=400)
                apply = next(e["ref"] for e in observed["elements"] if e["role"] == "button" and e["name"] == "Apply")
                self.assertEqual(self.helper.result("act", pid=app.pid, ref=apply), {"binding": "same", "ref": apply})
                wait_for("the button's effect", lambda: "Apply" in (app.status() or ""))
                settled = self.helper.result("settle", pid=app.pid, quietMs=200, timeoutMs=5000)
                self.assertEqual(settled["reason"], "quiet", settled)

    def test_a_row_is_selected_by_ref_and_settle_hears_changes_nothing_draws(self):
        app = self.started("fixture-app.py", "--rows", "5")
        wait_for("the status on the accessibility bus", app.status)
        observed = self.helper.result("observe", pid=app.pid, maxEdge=400)
        cell = next(e["ref"] for e in observed["elements"] if e["role"] == "cell" and e["name"] == "Row 2")
        self.assertEqual(self.helper.result("act", pid=app.pid, ref=cell, action="select"),
                         {"binding": "same", "ref": cell})
        path = cell[cell.index("/"):]
        node = next(n for n in tree(accessible_app(app.pid)) if n.path == path)
        self.assertTrue(node.getState().contains(pyatspi.STATE_SELECTED))

        described = self.started("solid-window.py", "--colour", "30a050", "--described-for", "1.5")
        wait_for("the window on the accessibility bus", lambda: accessible_app(described.pid))
        quiet = self.helper.result("settle", pid=described.pid, quietMs=300, timeoutMs=5000)
        self.assertEqual(quiet["reason"], "quiet")
        self.assertTrue(1300 <= quiet["elapsedMs"] < 3000, quiet)

    def test_gtk3_menu_items_are_chosen_by_path(self):
        app = self.started_with_status("fixture-app.py")
        for path, shown in ((["File", "Save"], "menu: Save"), (["File", "Recent", "report.pdf"], "menu: report.pdf")):
            with self.subTest(path=path):
                self.helper.result("menu", pid=app.pid, path=path)
                wait_for(f"{shown!r} shown", lambda: app.status() == shown)


class UserDevices:
    """Input from devices that are not the helper's: a remote-desktop
    session of mutter's own, standing in for the user's keyboard and mouse."""

    SESSION = "org.gnome.Mutter.RemoteDesktop.Session"

    def __init__(self):
        from gi.repository import Gio, GLib
        self.Gio, self.GLib = Gio, GLib
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.session, = self.call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                                  "CreateSession")
        self.call(self.session, self.SESSION, "Start")

    def call(self, path, interface, method, signature=None, *values):
        parameters = self.GLib.Variant(signature, values) if signature else None
        return self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, parameters, None,
                                  self.Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def key(self, keysym=0xffe1):  # shift
        for pressed in (True, False):
            self.call(self.session, self.SESSION, "NotifyKeyboardKeysym", "(ub)", keysym, pressed)

    def click(self, button=0x110, hold=0.0):  # BTN_LEFT
        self.call(self.session, self.SESSION, "NotifyPointerButton", "(ib)", button, True)
        time.sleep(hold)
        self.call(self.session, self.SESSION, "NotifyPointerButton", "(ib)", button, False)

    def scroll(self, steps=1):
        self.call(self.session, self.SESSION, "NotifyPointerAxisDiscrete", "(ui)", 0, steps)

    def move(self, dx=7.0, dy=5.0):
        self.call(self.session, self.SESSION, "NotifyPointerMotionRelative", "(dd)", dx, dy)

    def close(self):
        self.call(self.session, self.SESSION, "Stop")


class Watching(GnomeTest):
    """The user's own input reported, the helper's never. The shell tells
    only which device sent the latest input and how long all input has been
    idle, so the watcher polls; input within half a second of the helper's
    own is not reported, and reports come at most one every 0.4 s, so the
    inputs here are spaced further apart."""

    SPACING = 0.6

    def setUp(self):
        super().setUp()
        self.target = self.window("3")
        # NOTE: once a remote-desktop session has sent input, GTK 3 windows
        # made afterwards no longer hear that they are active, though the
        # shell focuses them: the shell's word is taken here.
        self.helper.result("focus", pid=self.target.pid)
        wait_for("in front", lambda: self.helper.result("geometry", pid=self.target.pid)["frontmost"])
        self.user = UserDevices()
        self.addCleanup(self.user.close)

    def user_input(self, kind):
        return {"event": "userInput", "kind": kind, "frontmostPid": self.target.pid}

    def test_the_users_presses_are_reported_and_motion_alone_is_not(self):
        self.helper.result("watch", enabled=True)
        for name, act, kind in (("key", self.user.key, "key"), ("left button", self.user.click, "mouse"),
                                ("right button", lambda: self.user.click(0x111), "mouse"),
                                ("wheel", self.user.scroll, "mouse")):
            with self.subTest(name):
                time.sleep(self.SPACING)
                act()
                self.assertEqual(self.helper.next_event(3), self.user_input(kind))
        time.sleep(self.SPACING)
        self.user.move()
        self.assertEqual(self.helper.events_after(self.SPACING), [], "pointer motion alone")

    def test_nothing_is_reported_while_watching_is_off(self):
        self.helper.result("watch", enabled=True)
        self.helper.result("watch", enabled=False)
        self.user.key()
        self.user.click()
        self.assertEqual(self.helper.events_after(1.0), [])
        self.helper.result("watch", enabled=True)
        time.sleep(self.SPACING)
        self.user.key()
        self.assertEqual(self.helper.next_event(3), self.user_input("key"), "watching again")

    def test_the_helpers_own_input_is_never_reported(self):
        self.helper.result("watch", enabled=True)
        x, y = self.area_point(self.target)
        self.helper.result("click", pid=self.target.pid, x=x, y=y)
        self.helper.result("click", pid=self.target.pid, x=x, y=y, button="right")
        self.helper.result("scroll", pid=self.target.pid, x=x, y=y, dy=-2)
        self.helper.result("key", pid=self.target.pid, key="a", modifiers=["shift"])
        self.helper.result("type", pid=self.target.pid, text="héllo")
        self.assertEqual(self.helper.events_after(1.0), [])
        self.user.key()
        self.assertEqual(self.helper.next_event(3), self.user_input("key"), "the watcher was polling all along")


def end_helper(helper, how):
    """Ends the helper mid-request: SIGKILL, SIGTERM, or its input closed."""
    if how == "input closed":
        helper.process.stdin.close()
    else:
        helper.process.send_signal(signal.SIGKILL if how == "SIGKILL" else signal.SIGTERM)
    helper.process.wait(DEADLINE)


class NothingLeftHeld(GnomeTest):
    """A helper ended at any moment, however it ends, leaves no button or key
    held: it lets go as it ends, and the shell lets go of what our connection
    held when it closes."""

    def test_ended_mid_input(self):
        window = self.window("3")
        self.front(window)
        rounds = random.Random(24)
        for how in ("SIGKILL", "SIGTERM", "input closed") * 4:
            helper = Helper()
            x, y = self.area_point(window)
            for request in (("drag", dict(fromX=x, fromY=y, toX=x + 90, toY=y + 40)),
                            ("key", dict(key="a", modifiers=["shift", "control"], repeat=5)),
                            ("click", dict(x=x, y=y, clicks=2))):
                helper.send(request[0], pid=window.pid, **request[1])
            time.sleep(rounds.uniform(0, 0.15))
            end_helper(helper, how)
        presses = len(window.seen("press"))
        wait_for("every press released", lambda: len(window.seen("release")) == presses)
        # No modifier held either: plain letters come out plain.
        self.front(window)
        self.helper.result("key", pid=window.pid, key="a", modifiers=["control"])
        self.helper.result("key", pid=window.pid, key="backspace")
        self.helper.result("key", pid=window.pid, key="q")
        self.helper.result("key", pid=window.pid, key="w")
        window.wait_for_text("qw")


    def test_ended_while_typing_into_a_packaged_editor(self):
        editor = text_editor(self)
        wait_for("the editor listed", lambda: self.app(editor.pid))
        document = wait_for("the editor's document", lambda: find(accessible_app(editor.pid), pyatspi.ROLE_TEXT))
        self.helper.result("focus", pid=editor.pid)
        rounds = random.Random(25)
        for how in ("SIGKILL", "SIGTERM", "input closed") * 4:
            helper = Helper()
            helper.send("type", pid=editor.pid, text="Grüße 世界 " * 3)
            helper.send("key", pid=editor.pid, key="b", modifiers=["shift"], repeat=6)
            helper.send("key", pid=editor.pid, key="enter", repeat=3)
            time.sleep(rounds.uniform(0, 0.2))
            end_helper(helper, how)
        self.helper.result("key", pid=editor.pid, key="a", modifiers=["control"])
        self.helper.result("key", pid=editor.pid, key="backspace")
        self.helper.result("key", pid=editor.pid, key="q")
        self.helper.result("key", pid=editor.pid, key="w")
        text = lambda: document.queryText().getText(0, -1)  # noqa: E731
        try:
            wait_for("qw typed plainly", lambda: text() == "qw")
        except AssertionError:
            self.fail(f"the editor holds {text()!r}, not 'qw'")


if __name__ == "__main__":
    unittest.main()
