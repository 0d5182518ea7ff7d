"""A scrolled view: GTK marks the view itself not shown (and gives it no
place) while the buttons it shows are shown, one of them only in part; the
buttons scrolled out above the view are not shown. `capture` lists exactly
the buttons AT-SPI says are shown, each at its place. Checked against pyatspi.

Run inside scripts/headless-desktop.sh."""

import unittest

import pyatspi

from desktop import DesktopTest, accessible_app, find, tree, wait_for
from test_accessibility import primary_origin


class ScrolledOutControlsTest(DesktopTest):
    def test_only_the_buttons_the_view_shows_are_listed(self):
        pid = self.start_window_script("scrolled-buttons.py")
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
