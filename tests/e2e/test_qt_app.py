"""A Qt 5 app (tests/e2e/qt-window.py) read and driven over AT-SPI: its
bridge keeps no cache, so it is read object by object, and it dies when asked
for all of an object's properties at once. `capture`'s controls and menu
titles against pyatspi's view of it, `menu` choices and refusals, and the app
still running after every request; and a window of a plain widget holding a
long table, of which exactly the cells it shows are listed.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import unittest

import pyatspi

from desktop import DesktopTest, accessible_app, find, wait_for
from test_accessibility import box, primary_origin, same_place


class QtAppTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.pid = self.start_window_script("qt-window.py")
        self.app = wait_for("the Qt app on AT-SPI", lambda: accessible_app(self.pid))
        self.status = wait_for("its status label", lambda: find(self.app, pyatspi.ROLE_LABEL, description="Status"))

    def tearDown(self):
        try:
            self.assertIsNotNone(accessible_app(self.pid), "the Qt app is gone")
        finally:
            super().tearDown()

    def test_capture_lists_its_controls_and_menus(self):
        origin = primary_origin()
        # The text field, unnamed, is named by its placeholder; the tool
        # button by its tool tip, which Qt gives as its description with
        # its markup.
        expected = [("menu", "File", (pyatspi.ROLE_MENU_ITEM, "File"), {}),
                    ("menu", "Edit", (pyatspi.ROLE_MENU_ITEM, "Edit"), {}),
                    ("button", "Apply", (pyatspi.ROLE_PUSH_BUTTON, "Apply"), {"focused": True}),
                    ("checkbox", "Remember me", (pyatspi.ROLE_CHECK_BOX, "Remember me"), {"value": "0"}),
                    ("text field", "Search", (pyatspi.ROLE_TEXT, ""), {}),
                    ("slider", "Level", (pyatspi.ROLE_SLIDER, "Level"), {"value": "50"}),
                    ("button", "Count the words & lines",
                     (pyatspi.ROLE_PUSH_BUTTON, None, "<p style='white-space:pre'>Count the words &amp; lines</p>"),
                     {})]
        for _ in range(2):  # read again, as an assistant does
            reply = self.helper.result("capture", pid=self.pid, maxEdge=400)
            records = reply["elements"]
            self.assertEqual([(r["role"], r["name"]) for r in records], [(w, n) for w, n, _a, _e in expected])
            for record, (_word, name, atspi, extra) in zip(records, expected):
                with self.subTest(name=name):
                    self.assertTrue(same_place(record, box(find(self.app, *atspi), origin)))
                    self.assertEqual({k: v for k, v in record.items() if k in ("value", "disabled", "focused")},
                                     extra)
            self.assertEqual(reply["menus"], ["File", "Edit"])

    def test_menu_chooses_items_and_refuses_by_name(self):
        for path, outcome in [
            (["File", "Save"], "menu: Save"),
            (["file", "recent", "notes"], "menu: notes.txt"),
            (["File", "Print"], '"Print" is turned off in this app right now.'),
            (["File", "Open"], 'No menu item named "Open". Items here: save, recent, print'),
        ]:
            with self.subTest(path=path):
                reply = self.helper.request("menu", pid=self.pid, path=path)
                if outcome.startswith("menu: "):
                    self.assertTrue(reply["ok"], reply)
                    wait_for(f"the status {outcome!r}", lambda: self.status.name == outcome)
                else:
                    self.assertEqual(reply["error"], outcome)


class QtTableTest(DesktopTest):
    def test_the_cells_a_long_table_shows_are_listed(self):
        pid = self.start_window_script("qt-window.py", "--rows", "500")
        app = wait_for("the Qt app on AT-SPI", lambda: accessible_app(pid))
        # A window of a plain widget, which Qt gives the role filler.
        self.assertEqual([window.getRoleName() for window in app], ["filler"])
        table = wait_for("the table", lambda: find(app, pyatspi.ROLE_TABLE, "Rows"))
        origin = primary_origin()
        _x, top, _width, height = box(table, origin)
        # The cells of the first rows whose top lies inside the table: those it shows.
        cells = [table.queryTable().getAccessibleAt(row, column) for row in range(40) for column in range(2)]
        shown = [(cell.name, box(cell, origin)) for cell in cells if box(cell, origin)[1] < top + height]
        self.assertGreater(len(shown), 10)
        self.assertLess(len(shown), 60)
        records = self.helper.result("capture", pid=pid, maxEdge=400)["elements"]
        listed = [r for r in records if r["role"] == "cell"]
        self.assertEqual([r["name"] for r in listed], [name for name, _frame in shown])
        for record, (name, frame) in zip(listed, shown):
            with self.subTest(name=name):
                self.assertTrue(same_place(record, frame), f"{record} against {frame}")
        self.assertIn("Apply", [r["name"] for r in records if r["role"] == "button"])
        self.assertIsNotNone(accessible_app(pid), "the Qt app is gone")


if __name__ == "__main__":
    unittest.main()
