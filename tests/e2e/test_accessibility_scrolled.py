"""A scrolled view: GTK marks the view itself not shown (and gives it no
place) while the buttons it shows are shown, one of them only in part; the
buttons scrolled out above the view are not shown. `capture` lists exactly
the buttons AT-SPI says are shown, each at its place. Checked against pyatspi.

Run inside scripts/headless-desktop.sh."""

import os
import select
import subprocess
import unittest

import pyatspi

from desktop import DEADLINE, DesktopTest, accessible_app, client_window_of, find, tree, wait_for
from test_accessibility import primary_origin

HERE = os.path.dirname(os.path.abspath(__file__))


class ScrolledOutControlsTest(DesktopTest):
    def start_scrolled_buttons(self):
        process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "scrolled-buttons.py")],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.wait, 5)
        self.addCleanup(process.terminate)
        ready, _, _ = select.select([process.stdout], [], [], DEADLINE)
        self.assertEqual(process.stdout.readline().decode().strip() if ready else "", f"ready {process.pid}")
        wait_for("the window", lambda: client_window_of(process.pid))
        return process.pid

    def test_only_the_buttons_the_view_shows_are_listed(self):
        pid = self.start_scrolled_buttons()
        app = wait_for("the app on AT-SPI", lambda: accessible_app(pid))
        first = wait_for("the first button", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Row 1"))
        last = wait_for("the last button", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Row 20"))
        wait_for("the view scrolled to its end", lambda: last.getState().contains(pyatspi.STATE_SHOWING) and
                 not first.getState().contains(pyatspi.STATE_SHOWING))
        origin = primary_origin()
        shown = []
        for node in tree(app):
            if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.getState().contains(pyatspi.STATE_SHOWING):
                box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                shown.append((node.name, box.x - origin[0] + box.width / 2, box.y - origin[1] + box.height / 2))
        # The case at hand: a view not shown, holding shown buttons and buttons scrolled out.
        viewport = find(app, pyatspi.ROLE_VIEWPORT)
        self.assertFalse(viewport.getState().contains(pyatspi.STATE_SHOWING))

        records = self.helper.result("capture", pid=pid, maxEdge=400)["elements"]
        self.assertEqual([(r["name"], r["x"], r["y"]) for r in records if r["role"] == "button"], shown)


if __name__ == "__main__":
    unittest.main()
