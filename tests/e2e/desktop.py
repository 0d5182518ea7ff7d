"""Shared pieces of the end-to-end tests on the private headless desktop.

`Helper` runs the built tavrin-screen over pipes; `Fixture` runs the GTK
fixture app; the rest reads the desktop independently of the helper: through
AT-SPI (pyatspi) and the X server's own tools (xprop, xdotool).

Run inside scripts/headless-desktop.sh; the program is taken from
TAVRIN_PROGRAM, else build/src/tavrin-screen.
"""

import contextlib
import json
import os
import select
import signal
import subprocess
import tempfile
import time
import unittest

import gi

gi.require_version("Gdk", "3.0")
import pyatspi  # noqa: E402
from Xlib import display as xdisplay  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PROGRAM = os.environ.get("TAVRIN_PROGRAM", os.path.join(ROOT, "build", "src", "tavrin-screen"))
DEADLINE = 10.0


def wait_for(what, check, seconds=DEADLINE):
    """Polls check() every 20 ms until it returns a true value, which is
    returned; raises AssertionError naming `what` after the deadline."""
    end = time.monotonic() + seconds
    last_error = None
    while True:
        try:
            value = check()
            if value:
                return value
        except Exception as error:  # the desktop may still be settling
            last_error = error
        if time.monotonic() > end:
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise AssertionError(f"{what}: not so within {seconds} s{detail}")
        time.sleep(0.02)


def next_line(stream, buffer, seconds, writer):
    """The next line `writer` writes to `stream`, with the bytes read before
    (`buffer`) taken first: the line, and what was read past it."""
    end = time.monotonic() + seconds
    while b"\n" not in buffer:
        left = end - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise AssertionError(f"no line from {writer} within {seconds} s")
        chunk = os.read(stream.fileno(), 1 << 16)
        if not chunk:
            raise AssertionError(f"{writer} closed its output")
        buffer += chunk
    line, rest = buffer.split(b"\n", 1)
    return line, rest


class Helper:
    """The helper process, spoken to one JSON line at a time."""

    def __init__(self, env=None, launcher=(), program=None):
        """`env`: variables to set for the helper on top of this process's own;
        `launcher`: a command that runs the helper (its last argument) as its
        child, and is then the process spoken to; `program`: another build to
        run than the one under test."""
        self.process = subprocess.Popen([*launcher, program or PROGRAM], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=dict(os.environ, **(env or {})))
        self.buffer = b""
        self.next_id = 1
        self.events = []
        ready = self.read_line(DEADLINE)
        assert ready == {"event": "ready"}, f"first line was {ready!r}"

    def read_line(self, seconds):
        line, self.buffer = next_line(self.process.stdout, self.buffer, seconds, "the helper")
        return json.loads(line)

    def send(self, command, **arguments):
        """Sends a request and returns its id without waiting."""
        request_id = self.next_id
        self.next_id += 1
        self.process.stdin.write(json.dumps({"id": request_id, "cmd": command, **arguments}).encode() + b"\n")
        self.process.stdin.flush()
        return request_id

    def reply(self, request_id, seconds=DEADLINE):
        """The reply to request_id; events read on the way are kept in `events`."""
        while True:
            line = self.read_line(seconds)
            if "event" in line:
                self.events.append(line)
            elif line.get("id") == request_id:
                return line
            else:
                raise AssertionError(f"reply out of order: {line!r} while waiting for id {request_id}")

    def request(self, command, seconds=DEADLINE, **arguments):
        return self.reply(self.send(command, **arguments), seconds)

    def result(self, command, seconds=DEADLINE, **arguments):
        """The keys of the reply to a request that must succeed, without id and ok."""
        answer = self.request(command, seconds, **arguments)
        assert answer.get("ok") is True, f"{command} {arguments} failed: {answer!r}"
        return {key: value for key, value in answer.items() if key not in ("id", "ok")}

    def events_after(self, seconds):
        """The event lines written from now until `seconds` have passed."""
        time.sleep(seconds)
        self.result("hello")
        lines, self.events = self.events, []
        return lines

    def next_event(self, seconds=DEADLINE):
        """The next event line, waited for."""
        def written():
            self.result("hello")
            return self.events.pop(0) if self.events else None
        return wait_for("an event line", written, seconds)

    def close(self):
        """Ends the helper by closing its input; returns what it wrote on stderr."""
        self.process.stdin.close()
        try:
            self.process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the helper did not exit at the end of its input")
        errors = self.process.stderr.read()
        self.process.stdout.close()
        self.process.stderr.close()
        return errors


class Fixture:
    """The GTK fixture app (tests/e2e/fixture-app.py) with its options."""

    def __init__(self, *options, env=None):
        """`env`: variables to set for the app on top of this process's own."""
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fixture-app.py"), *options],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=dict(os.environ, **(env or {})))
        self.pid = self.process.pid
        ready, _, _ = select.select([self.process.stdout], [], [], DEADLINE)
        line = self.process.stdout.readline().decode().strip() if ready else ""
        if line != f"ready {self.pid}":
            self.stop()
            raise AssertionError(f"fixture app printed {line!r}, wanted 'ready {self.pid}'")
        self.window = wait_for(f"a client window of pid {self.pid}", lambda: client_window_of(self.pid))

    def accessible(self):
        return wait_for(f"the accessible application of pid {self.pid}", lambda: accessible_app(self.pid))

    def control(self, role, name=None, description=None):
        return wait_for(f"a {role} named {name!r}", lambda: find(self.accessible(), role, name, description))

    def status(self):
        """The text of the status label, where each action shows."""
        return self.control(pyatspi.ROLE_LABEL, description="Status").name

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


def accessible_app(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def tree(node):
    yield node
    for child in node:
        if child is not None:
            yield from tree(child)


def find(node, role, name=None, description=None):
    for n in tree(node):
        if n.getRole() == role and name in (None, n.name) and description in (None, n.description):
            return n
    return None


def centre(accessible):
    """The centre of an accessible's extents in screen coordinates."""
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width / 2, box.y + box.height / 2


def record_named(records, role, name):
    """The one record of a capture's elements with that role word and name."""
    found = [r for r in records if r["role"] == role and r["name"] == name]
    assert len(found) == 1, f"{role} {name!r} in {records!r}"
    return found[0]


def x_output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True, timeout=5).stdout


def keymap_listing():
    """The keyboard map as xmodmap lists it, to compare with a later one."""
    return x_output("xmodmap", "-pke")


def pressed_keycodes(x_display):
    """The keycodes the server holds down now."""
    keys = x_display.query_keymap()
    return [code for code in range(256) if keys[code // 8] & (1 << (code % 8))]


def pointer():
    """Where the pointer is, as xdotool reads it."""
    return x_output("xdotool", "getmouselocation").split(" screen")[0]


# Texts setText writes into each toolkit's fields, one of each script.
WRITTEN_TEXTS = ["plain ASCII", "Grüße, naïve café", "世界、こんにちは、안녕", "👋🏽 👨‍👩‍👧", ""]


def client_windows():
    listed = x_output("xprop", "-root", "-notype", "_NET_CLIENT_LIST")
    return [int(w, 16) for w in listed.split("#", 1)[1].replace(",", " ").split()] if "#" in listed else []


def window_pid(window):
    text = x_output("xprop", "-id", str(window), "-notype", "_NET_WM_PID")
    return int(text.split("=")[1]) if "=" in text else None


def client_window_of(pid):
    for window in client_windows():
        if window_pid(window) == pid:
            return window
    return None


def active_window():
    text = x_output("xprop", "-root", "-notype", "_NET_ACTIVE_WINDOW")
    return int(text.split("#")[1].split(",")[0], 16) if "#" in text else None


def text_editor(test):
    """Runs mousepad, a packaged GTK text editor, on settings of its own until
    `test` ends; answers its process."""
    settings = tempfile.TemporaryDirectory()
    test.addCleanup(settings.cleanup)
    homes = {name: os.path.join(settings.name, name) for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME")}
    process = subprocess.Popen(["mousepad", "--disable-server"], env=dict(os.environ, **homes),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    test.addCleanup(process.wait, 5)
    test.addCleanup(process.kill)  # ended without a word, or it would ask to save the document
    return process


class DesktopTest(unittest.TestCase):
    """A test with a helper and any fixtures it starts, all ended afterwards;
    the helper must not have written anything on stderr."""

    def setUp(self):
        self.fixtures = []
        self.helper = Helper()

    def tearDown(self):
        errors = self.helper.close()
        for fixture in self.fixtures:
            fixture.stop()
        self.assertEqual(errors, b"", "the helper wrote on stderr")

    def start_fixture(self, *options, env=None):
        fixture = Fixture(*options, env=env)
        self.fixtures.append(fixture)
        return fixture

    def start_text_editor(self):
        """Runs mousepad, a GTK text editor whose menu bar is built from a menu
        model, on settings of its own, until the test ends; answers its
        process and its accessible application once its document is there."""
        process = text_editor(self)
        wait_for("the editor's window", lambda: client_window_of(process.pid))
        app = wait_for("the editor on AT-SPI", lambda: accessible_app(process.pid))
        wait_for("the editor's document", lambda: find(app, pyatspi.ROLE_TEXT))
        return process, app

    def start_window_script(self, name, *arguments, env=None):
        """Runs one of the small windows next to this file, which prints
        "ready <pid>" once mapped, until the test ends, with `env` on top of
        this process's environment; answers its pid."""
        process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, name), *arguments],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   env=dict(os.environ, **(env or {})))
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.wait, 5)
        self.addCleanup(process.terminate)
        ready, _, _ = select.select([process.stdout], [], [], DEADLINE)
        self.assertEqual(process.stdout.readline().decode().strip() if ready else "", f"ready {process.pid}")
        wait_for("the window", lambda: client_window_of(process.pid))
        return process.pid

    @contextlib.contextmanager
    def window_script(self, name, *arguments, env=None):
        """start_window_script's window for the length of a block only, so
        that the next one (the same window on another toolkit) is not under
        or over it."""
        pid = self.start_window_script(name, *arguments, env=env)
        try:
            yield pid
        finally:
            os.kill(pid, signal.SIGTERM)
            wait_for(f"pid {pid}'s window gone", lambda: client_window_of(pid) is None)

    @contextlib.contextmanager
    def behind_another_window(self):
        """For the block, another app's window in front, holding the
        keyboard's focus, with the pointer moved away; checked afterwards to
        be still in front, and the pointer where it was, as acting on
        controls by ref leaves them."""
        front = self.start_window_script("solid-window.py", "--colour", "3070b0")
        self.helper.result("focus", pid=front)
        in_front = wait_for("the other window in front",
                            lambda: active_window() == client_window_of(front) and active_window())
        self.helper.result("move", pid=front, x=5, y=5)
        where = pointer()
        yield
        self.assertEqual(active_window(), in_front, "the window in front changed")
        self.assertEqual(pointer(), where, "the pointer moved")

    def set_text(self, pid, ref, text):
        """setText's reply for `text` written into the control `ref` names:
        its binding, method, whether it was verified and the value read back."""
        reply = self.helper.result("setText", pid=pid, ref=ref, text=text)
        return {key: reply[key] for key in ("binding", "method", "verified", "value")}

    def qt_window(self, binding, *arguments, env=None):
        """window_script's Qt window (qt-window.py) on one of QT_BINDINGS.
        Qt 6 joins the accessibility bus only when the desktop's switch is
        on as it starts, so the switch is turned on first, as a parent does
        with `requestPermissions`."""
        self.helper.result("requestPermissions", accessibility=True)
        return self.window_script("qt-window.py", *arguments, env=dict(binding, **(env or {})))


# The Qt window's bindings, each a test parameter: its name and the
# environment that picks it (see qt-window.py).
QT_BINDINGS = [("Qt 5", {"QT_API": "pyqt5"}), ("Qt 6", {"QT_API": "pyqt6"})]


def qt_major_version(app):
    """The Qt major version an accessible app runs on, from its toolkit version: "5"."""
    return app.toolkitVersion.split(".")[0]


class XDisplayTest(DesktopTest):
    """A desktop test with an Xlib connection of its own, `x`, to check the
    server's state independently of the helper."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.x = xdisplay.Display()

    @classmethod
    def tearDownClass(cls):
        cls.x.close()
        super().tearDownClass()
