"""`capture` on the private desktop: the reply, the JPEG's size and what its
pixels show, checked by decoding the picture and by asking the X server.

Windows of known colours (solid-window.py) let the pixels tell which window a
picture shows. The helper redirects windows on its first capture, after the
windows here were mapped, so each first capture reads windows whose covered
parts had to be painted again off screen.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import base64
import os
import re
import select
import signal
import subprocess
import time
import unittest

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402
from Xlib import X  # noqa: E402
from Xlib.display import Display  # noqa: E402

import pyatspi  # noqa: E402
from desktop import (DEADLINE, HERE, DesktopTest, active_window, centre, client_window_of, wait_for,  # noqa: E402
                     x_output)

RED, BLUE, GREEN = (255, 0, 0), (0, 0, 255), (0, 160, 0)
REPLY_KEYS = {"imageBase64", "mimeType", "width", "height", "rect", "main", "title"}


class SolidWindow:
    """A window of one colour in a process of its own."""

    def __init__(self, colour, at, size, env=None, resizable=False):
        """`env`: variables to set for the window's process on top of this process's own."""
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "solid-window.py"), "--colour", "%02x%02x%02x" % colour,
             "--at", "%d,%d" % at, "--size", "%dx%d" % size, *(["--resizable"] if resizable else [])],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=dict(os.environ, **(env or {})))
        self.pid = self.process.pid
        ready = select.select([self.process.stdout], [], [], DEADLINE)[0]
        line = self.process.stdout.readline().decode().strip() if ready else ""
        if line != f"ready {self.pid}":
            self.stop()
            raise AssertionError(f"solid window printed {line!r}")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)
        self.process.stdout.close()


def decoded(reply):
    """The reply's JPEG as (width, height, rows of (r, g, b))."""
    loader = GdkPixbuf.PixbufLoader.new_with_type("jpeg")
    loader.write(base64.b64decode(reply["imageBase64"]))
    loader.close()
    picture = loader.get_pixbuf()
    data, stride, channels = picture.get_pixels(), picture.get_rowstride(), picture.get_n_channels()
    rows = [[tuple(data[y * stride + x * channels:y * stride + x * channels + 3]) for x in range(picture.get_width())]
            for y in range(picture.get_height())]
    return picture.get_width(), picture.get_height(), rows


def near(pixel, colour, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def screen_area(x, y, width, height):
    """Rows of the colours (r, g, b) the screen shows there, read from the root window."""
    display = Display()
    try:
        data = display.screen().root.get_image(x, y, width, height, X.ZPixmap, 0xffffffff).data
    finally:
        display.close()
    return [[(data[i + 2], data[i + 1], data[i]) for i in range(row * width * 4, (row + 1) * width * 4, 4)]
            for row in range(height)]


def screen_pixel(x, y):
    return screen_area(x, y, 1, 1)[0][0]


def monitor_count():
    return len(re.findall(r"^\s*\d+:", x_output("xrandr", "--listmonitors"), re.M))


class CaptureTest(DesktopTest):
    def solid(self, colour, at, size, resizable=False):
        window = SolidWindow(colour, at, size, resizable=resizable)
        self.addCleanup(window.stop)
        return window

    def capture(self, pid, **arguments):
        return self.helper.result("capture", pid=pid, **arguments)

    def assert_only(self, reply, colour):
        """Every pixel of the picture is `colour` (JPEG noise aside)."""
        width, height, rows = decoded(reply)
        strangers = [(x, y, rows[y][x]) for y in range(0, height, 4) for x in range(0, width, 4)
                     if not near(rows[y][x], colour)]
        self.assertEqual(strangers[:5], [], f"pixels of another colour than {colour}")

    def test_reply_keys_with_and_without_elements(self):
        fixture = self.start_fixture()
        self.assertEqual(set(self.capture(fixture.pid, elements=False)), REPLY_KEYS)
        self.assertEqual(set(self.capture(fixture.pid)), REPLY_KEYS | {"elements", "elementsTruncated", "menus"})

    def test_picture_size_follows_max_edge_and_rect_holds_main(self):
        target = self.solid(RED, (100, 80), (1280, 800))
        for max_edge, size in [(None, (1280, 800)), (1600, (1280, 800)), (800, (800, 500)), ("800", (800, 500)),
                               (0, (1, 1))]:
            with self.subTest(maxEdge=max_edge):
                arguments = {"elements": False} if max_edge is None else {"elements": False, "maxEdge": max_edge}
                reply = self.capture(target.pid, **arguments)
                self.assertEqual((reply["width"], reply["height"]), size)
                self.assertEqual(decoded(reply)[:2], size)
                self.assert_only(reply, RED)
                rect, main = reply["rect"], reply["main"]
                self.assertLessEqual((rect["x"], rect["y"]), (main["x"], main["y"]))
                self.assertGreaterEqual(rect["x"] + rect["width"], main["x"] + main["width"])
                self.assertGreaterEqual(rect["y"] + rect["height"], main["y"] + main["height"])
                self.assertEqual((main["width"], main["height"]), (1280, 800))

    def test_quality_changes_the_size_of_the_jpeg(self):
        fixture = self.start_fixture()
        low = self.capture(fixture.pid, elements=False, quality=0.2)["imageBase64"]
        high = self.capture(fixture.pid, elements=False, quality=0.95)["imageBase64"]
        self.assertLess(len(low) * 1.5, len(high))

    def test_windows_of_other_apps_above_the_target_do_not_show(self):
        target = self.solid(RED, (100, 80), (600, 400))
        cover = self.solid(BLUE, (300, 200), (600, 400))
        self.solid(GREEN, (50, 300), (300, 300))
        self.assert_only(self.capture(target.pid, elements=False), RED)
        # And the cover, captured in turn, shows none of the target.
        self.assert_only(self.capture(cover.pid, elements=False), BLUE)

    def covered_fixture(self):
        """The fixture app with a blue window over part of it, both painted on the screen."""
        fixture = self.start_fixture("--at", "100,80")
        self.solid(BLUE, (300, 200), (500, 400))
        wait_for("the cover on the screen", lambda: near(screen_pixel(400, 300), BLUE, 8))
        return fixture

    def test_first_capture_shows_the_covered_part_as_painted_later(self):
        # The first capture redirects the windows: the fixture's pixmap then
        # holds the cover until the app has painted it again.
        fixture = self.covered_fixture()
        first = decoded(self.capture(fixture.pid, elements=False, quality=0.95))
        width, height = first[:2]
        few = width * height / 4 / 200

        def cover_pixels(picture):
            return sum(1 for y in range(0, height, 2) for x in range(0, width, 2) if near(picture[2][y][x], BLUE))

        # The app repaints in its own time: a later picture is taken as the
        # truth once it shows none of the cover.
        later = None

        def repainted():
            nonlocal later
            later = decoded(self.capture(fixture.pid, elements=False, quality=0.95))
            return cover_pixels(later) < few

        wait_for("a capture without the cover", repainted, seconds=20)
        self.assertEqual(first[:2], later[:2])
        differing = sum(1 for y in range(0, height, 2) for x in range(0, width, 2)
                        if not near(first[2][y][x], later[2][y][x], 24))
        self.assertLess(differing, few, "the first picture differs from a later one")
        self.assertLess(cover_pixels(first), few, "the first picture shows the cover")

    def test_first_capture_of_an_app_that_does_not_paint_waits_a_bounded_time(self):
        fixture = self.covered_fixture()
        os.kill(fixture.pid, signal.SIGSTOP)
        try:
            # Its wait for the app is short; one that waited for a stopped
            # app would run into the capture's 8 s limit and fail instead.
            start = time.monotonic()
            reply = self.capture(fixture.pid, elements=False)
            self.assertLess(time.monotonic() - start, 6)
        finally:
            os.kill(fixture.pid, signal.SIGCONT)
        self.assertEqual((reply["width"], reply["height"]), (reply["main"]["width"], reply["main"]["height"]))

    def test_open_popup_menu_is_inside_rect_and_in_the_picture(self):
        fixture = self.start_fixture("--at", "100,80")
        x, y = centre(fixture.control(pyatspi.ROLE_MENU, "File"))
        subprocess.run(["xdotool", "mousemove", str(int(x)), str(int(y)), "click", "1"], check=True, timeout=10)
        item = fixture.control(pyatspi.ROLE_MENU_ITEM, "Save As…")
        wait_for("the File menu open", lambda: item.getState().contains(pyatspi.STATE_SHOWING))
        box = item.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        reply = self.capture(fixture.pid, elements=False, quality=0.95)
        rect = {key: int(value) for key, value in reply["rect"].items()}
        self.assertLessEqual((rect["x"], rect["y"]), (box.x, box.y))
        self.assertGreaterEqual((rect["x"] + rect["width"], rect["y"] + rect["height"]),
                                (box.x + box.width, box.y + box.height))
        width, height, rows = decoded(reply)
        self.assertEqual((width, height), (rect["width"], rect["height"]))
        # The item as the screen shows it, its text included; the same place
        # once the menu is closed shows something else.
        screen = screen_area(box.x, box.y, box.width, box.height)
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)
        wait_for("the File menu closed", lambda: not item.getState().contains(pyatspi.STATE_SHOWING))
        _, _, closed = decoded(self.capture(fixture.pid, elements=False, quality=0.95))
        points = [(px, py) for py in range(1, box.height - 1) for px in range(1, box.width - 1)]
        def picture(pixels, px, py):
            return pixels[box.y - rect["y"] + py][box.x - rect["x"] + px]
        unlike_screen = sum(1 for px, py in points if not near(picture(rows, px, py), screen[py][px], 48))
        unlike_closed = sum(1 for px, py in points if not near(picture(closed, px, py), screen[py][px], 48))
        self.assertLess(unlike_screen, len(points) / 50)
        self.assertGreater(unlike_closed, len(points) / 20)

    def test_capture_leaves_the_frontmost_window_alone(self):
        target = self.solid(RED, (100, 80), (400, 300))
        self.solid(BLUE, (600, 80), (400, 300))
        front = active_window()
        self.capture(target.pid, elements=False, maxEdge=200)
        self.assertEqual(active_window(), front)

    def test_window_moved_between_captures_is_read_where_it_went(self):
        # Each capture reads the window list anew: one read before the move
        # would put the picture at the old place, partly grey or cut.
        target = self.solid(RED, (100, 80), (400, 300))
        self.solid(BLUE, (700, 80), (400, 300))
        first = self.capture(target.pid, elements=False)
        self.assert_only(first, RED)
        client = client_window_of(target.pid)
        subprocess.run(["xdotool", "windowmove", "--sync", str(client), "500", "200"], check=True, timeout=10)
        wait_for("the window moved", lambda: self.helper.result("geometry", pid=target.pid)["bounds"]["x"] != first[
            "main"]["x"])
        moved = self.capture(target.pid, elements=False)
        self.assertNotEqual((moved["main"]["x"], moved["main"]["y"]), (first["main"]["x"], first["main"]["y"]))
        self.assertEqual((moved["width"], moved["height"]), (first["width"], first["height"]))
        self.assert_only(moved, RED)

    def test_window_resized_between_captures_is_read_at_its_new_size(self):
        # A capture of the window it took last time asks for the window's
        # place and its pixels at once: a window resized since must not be
        # read at its old size, the picture cut or padded.
        target = self.solid(RED, (100, 80), (400, 300), resizable=True)
        self.solid(BLUE, (700, 80), (400, 300))
        first = self.capture(target.pid, elements=False)
        self.assert_only(first, RED)
        client = client_window_of(target.pid)
        for width, height in ((300, 200), (500, 360)):
            subprocess.run(["xdotool", "windowsize", "--sync", str(client), str(width), str(height)], check=True,
                           timeout=10)
            wait_for("the window resized", lambda: self.helper.result("geometry", pid=target.pid)["bounds"][
                "width"] != first["main"]["width"])
            resized = self.capture(target.pid, elements=False)
            self.assertEqual((resized["width"], resized["height"]), (resized["rect"]["width"], resized["rect"]["height"]))
            self.assertNotEqual((resized["width"], resized["height"]), (first["width"], first["height"]))
            self.assert_only(resized, RED)
            first = resized

    def test_window_on_the_second_monitor(self):
        if monitor_count() < 2:
            self.skipTest("one monitor")
        target = self.solid(RED, (1700, 80), (500, 400))
        self.solid(BLUE, (1900, 200), (500, 400))
        reply = self.capture(target.pid, elements=False)
        self.assertGreaterEqual(reply["rect"]["x"], 1600)
        self.assertEqual((reply["width"], reply["height"]), (500, 400))
        self.assert_only(reply, RED)


if __name__ == "__main__":
    unittest.main()
