"""Faults of the accessibility side of the desktop around a running helper:
the accessibility bus killed under it after it has read an app (and the bus
coming back), and an app stopped while `menu` chooses an item. The helper
answers every request promptly, finds the bus again once there is one, and
never writes on stderr.

The bus is killed on a whole desktop of the test's own, so no other test or
desktop on the machine loses its bus.
"""

import json
import os
import select
import signal
import subprocess
import time
import unittest
from unittest import mock

from gi.repository import Gio, GLib
import pyatspi

from desktop import DEADLINE, ROOT, DesktopTest, Fixture, Helper, active_window, wait_for

NEEDS_PERMISSION = "Tavrin needs the Accessibility permission to use menus."
# Loose bounds for the real desktop: a request against a missing bus costs
# the bus look-up's own timeouts (0.5 s, 1 s to connect) at most; `menu`
# against a stopped app two messaging timeouts of 1 s (bringing it to the
# front, then the menu bar) and up to 0.7 s waiting for it to come forward.
PROMPT = 2.0
STOPPED_APP = 3.5
FIRST_LAYOUT_ONLY = "run with one monitor only"

# Run inside the test's own desktop: reports its environment, then waits for
# its input to end, which ends the desktop.
REPORT_ENVIRONMENT = "import json, os, sys; print(json.dumps(dict(os.environ)), flush=True); sys.stdin.read()"


def skip_unless_first_layout(test):
    """The faults do not depend on the monitors: one layout is enough."""
    if os.environ.get("TAVRIN_E2E_MONITORS", "1") != "1":
        test.skipTest(FIRST_LAYOUT_ONLY)


def gone(pid):
    """Whether the process has ended; a zombie nobody reaped yet counts as ended."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def children(pid):
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                if int(stat.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except (FileNotFoundError, ProcessLookupError):
            continue
    return found


class PrivateDesktop:
    """scripts/headless-desktop.sh run again from inside this desktop: its own
    X server, window manager, session bus and accessibility bus."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["bash", os.path.join(ROOT, "scripts", "headless-desktop.sh"), "--",
             "/usr/bin/python3", "-c", REPORT_ENVIRONMENT],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = b""
        end = time.monotonic() + 3 * DEADLINE
        while not line.endswith(b"\n"):
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                self.close()
                raise AssertionError("the private desktop did not start in time")
            chunk = os.read(self.process.stdout.fileno(), 1 << 16)
            if not chunk:
                errors = self.close()
                raise AssertionError(f"the private desktop could not start: {errors!r}")
            line += chunk
        self.environment = json.loads(line)

    def close(self):
        """Ends the desktop; returns what its script wrote on stderr."""
        self.process.stdin.close()
        try:
            self.process.wait(3 * DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        errors = self.process.stderr.read()
        self.process.stderr.close()
        return errors


class Bus:
    """A D-Bus connection of the test's own, for asking who owns a name."""

    def __init__(self, address):
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def call(self, destination, path, interface, method, arguments=None, reply=None):
        return self.connection.call_sync(destination, path, interface, method, arguments,
                                         GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NO_AUTO_START,
                                         1000, None).unpack()

    def ask_bus(self, method, name, reply):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                         GLib.Variant("(s)", (name,)), reply)[0]

    def owner_pid(self, name):
        return self.ask_bus("GetConnectionUnixProcessID", name, "(u)")

    def has_owner(self, name):
        return self.ask_bus("NameHasOwner", name, "(b)")

    def take(self, name):
        """Owns `name` without answering anything asked of it."""
        taken = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", (name, 4)), "(u)")[0]
        assert taken == 1, f"could not own {name} (answer {taken})"

    def close(self):
        if not self.connection.is_closed():
            self.connection.close_sync(None)


class AccessibilityBusDeathTest(unittest.TestCase):
    def setUp(self):
        skip_unless_first_layout(self)
        self.desktop = PrivateDesktop()
        self.addCleanup(self.end_desktop)
        self.enterContext(mock.patch.dict(os.environ, self.desktop.environment))
        self.session = Bus(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        self.fixtures = []
        self.addCleanup(self.stop_fixtures)
        self.helper = Helper()
        self.addCleanup(self.end_helper)

    def end_desktop(self):
        # The bus pieces that came back were started by the session bus, not
        # by the desktop's script: ended here, after the desktop.
        pieces = self.bus_pieces()
        self.session.close()
        self.desktop.close()
        for pid in pieces:
            if not gone(pid):
                os.kill(pid, signal.SIGTERM)
        for pid in pieces:
            wait_for(f"bus piece {pid} to end", lambda: gone(pid))

    def end_helper(self):
        if not self.helper.process.stdin.closed:
            self.assertEqual(self.helper.close(), b"", "the helper wrote on stderr")

    def stop_fixtures(self):
        for fixture in self.fixtures:
            fixture.stop()

    def start_fixture(self, *options):
        fixture = Fixture(*options)
        self.fixtures.append(fixture)
        return fixture

    def bus_pieces(self):
        """The processes of this desktop's accessibility bus: the launcher
        that owns org.a11y.Bus on its session bus, the bus daemon it runs
        and the registry on that bus."""
        if not self.session.has_owner("org.a11y.Bus"):
            return []
        launcher = self.session.owner_pid("org.a11y.Bus")
        address = self.session.call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, "(s)")[0]
        accessibility = Bus(address)
        try:
            registry = [accessibility.owner_pid("org.a11y.atspi.Registry")] if accessibility.has_owner(
                "org.a11y.atspi.Registry") else []
        finally:
            accessibility.close()
        return [launcher, *children(launcher), *registry]

    def timed(self, command, **arguments):
        start = time.monotonic()
        answer = self.helper.request(command, **arguments)
        self.assertLess(time.monotonic() - start, PROMPT, f"{command} took too long")
        return answer

    def names_in_capture(self, pid):
        return [record["name"] for record in self.helper.result("capture", pid=pid, maxEdge=400)["elements"]]

    def test_a_killed_bus_gives_the_picture_alone_and_is_found_again_once_back(self):
        app = self.start_fixture()
        wait_for("the fixture's controls", lambda: "Remember me" in self.names_in_capture(app.pid))
        pieces = self.bus_pieces()
        self.assertEqual(len(pieces), 3, f"launcher, bus daemon and registry: {pieces}")
        for pid in pieces:
            os.kill(pid, signal.SIGKILL)
        for pid in pieces:
            wait_for(f"bus piece {pid} gone", lambda: gone(pid))
        wait_for("org.a11y.Bus without an owner", lambda: not self.session.has_owner("org.a11y.Bus"))
        # NOTE: the session bus would start a new launcher the first time
        # anyone asked for the bus; a name taken by nobody who answers keeps
        # the bus missing until the test lets it come back.
        squatter = Bus(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        self.addCleanup(squatter.close)
        squatter.take("org.a11y.Bus")

        capture = self.timed("capture", pid=app.pid, maxEdge=400)
        self.assertTrue(capture["ok"], capture)
        self.assertTrue(capture["imageBase64"])
        self.assertEqual((capture["elements"], capture["elementsTruncated"], capture["menus"]), ([], False, []))
        self.assertEqual(self.timed("permissions"), {"id": self.helper.next_id - 1, "ok": True, "screen": True,
                                                      "accessibility": False})
        self.assertEqual(self.timed("requestPermissions", accessibility=True)["accessibility"], False)
        self.assertEqual(self.timed("menu", pid=app.pid, path=["File", "Save"])["error"], NEEDS_PERMISSION)
        self.assertEqual(self.timed("hello")["platform"], "linux")

        squatter.close()
        wait_for("the helper on a new accessibility bus", lambda: self.helper.result("permissions")["accessibility"])
        again = self.start_fixture("--title", "Again", "--at", "300,200")
        wait_for("the new app's controls", lambda: "Remember me" in self.names_in_capture(again.pid))
        self.assertEqual(self.helper.result("menu", pid=again.pid, path=["File", "Save"]), {})


class StoppedAppMenuTest(DesktopTest):
    def setUp(self):
        skip_unless_first_layout(self)
        super().setUp()
        self.app = self.start_fixture("--at", "100,80")
        self.app.control(pyatspi.ROLE_MENU_ITEM, "Save")

    def mark_status(self):
        """Sets the status to a text no menu item gives."""
        before = self.app.status()
        self.app.control(pyatspi.ROLE_CHECK_BOX, "Remember me").queryAction().doAction(0)
        wait_for("a new status", lambda: self.app.status() != before)

    def test_an_app_stopped_while_a_menu_item_is_chosen_costs_a_bounded_wait(self):
        # Another app in front, so the helper first brings this one forward:
        # stopped before the request, or while it is being brought forward.
        for name, delay in [("stopped before", None), ("stopped while brought forward", 0.05)]:
            with self.subTest(name):
                cover = self.start_fixture("--title", "Cover", "--at", "200,150")
                wait_for("the cover to be active", lambda: active_window() == cover.window)
                start = time.monotonic()
                if delay is None:
                    os.kill(self.app.pid, signal.SIGSTOP)
                    choosing = self.helper.send("menu", pid=self.app.pid, path=["File", "Save"])
                else:
                    choosing = self.helper.send("menu", pid=self.app.pid, path=["File", "Save"])
                    time.sleep(delay)
                    os.kill(self.app.pid, signal.SIGSTOP)
                try:
                    answer = self.helper.reply(choosing, seconds=STOPPED_APP + 2)
                    elapsed = time.monotonic() - start
                    hello = self.helper.result("hello")
                finally:
                    os.kill(self.app.pid, signal.SIGCONT)
                self.assertLess(elapsed, STOPPED_APP, answer)
                # Stopped after its menu bar was read, the app leaves the menu's
                # items unread: the path cannot be followed past the title.
                # Stopped after the items were read too (asked early, as the
                # last request read them), the press is what goes unanswered.
                self.assertIn(answer, ({"id": choosing, "ok": True},
                                       {"id": choosing, "ok": False, "error": "This app has no menu bar Tavrin can read."},
                                       {"id": choosing, "ok": False, "error": 'No menu item named "Save". Items here: '},
                                       {"id": choosing, "ok": False, "error": "The menu item could not be chosen (-25204)."}))
                self.assertEqual(hello["platform"], "linux")
                # Running again, the app is served as before.
                self.mark_status()
                self.assertEqual(self.helper.result("menu", pid=self.app.pid, path=["Edit", "Paste"]), {})
                wait_for("the status 'menu: Paste'", lambda: self.app.status() == "menu: Paste")

if __name__ == "__main__":
    unittest.main()
