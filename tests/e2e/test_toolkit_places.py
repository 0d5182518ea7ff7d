"""Controls of toolkits whose accessible extents are not the desktop's
pixels, found at their places: GTK 4 (extents relative to the window, no
control marked showing, menus whose items exist only while open) and GTK 3,
GTK 4 and Qt (5 and 6) scaled by two (extents in unscaled units). Each
control is clicked where `capture` says it is, and the effect read back
through AT-SPI.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import unittest

import pyatspi

from desktop import QT_BINDINGS, DesktopTest, accessible_app, find, record_named, tree, wait_for


class ToolkitTest(DesktopTest):
    def start_app(self, script, env=None):
        self.pid = self.start_window_script(script, env=env)
        self.app = wait_for("the app on AT-SPI", lambda: accessible_app(self.pid))
        self.status_label = wait_for("its status label",
                                     lambda: find(self.app, pyatspi.ROLE_LABEL, description="Status"))

    def status(self):
        self.status_label.clear_cache()  # read afresh, not from an event seen earlier
        return self.status_label.name

    def elements(self):
        return self.helper.result("capture", pid=self.pid, maxEdge=400)["elements"]

    def click_record(self, record):
        self.helper.result("click", pid=self.pid, x=record["x"], y=record["y"])


class Gtk4Test(ToolkitTest):
    def setUp(self):
        super().setUp()
        self.start_app("gtk4-window.py")

    def test_controls_are_listed_where_they_are(self):
        records = self.elements()
        self.assertEqual([(r["role"], r["name"]) for r in records],
                         [("menu", "File"), ("menu", "Edit"), ("button", "Apply"), ("checkbox", "Remember me"),
                          ("text field", "Search"), ("button", "Delete")])
        self.assertTrue(record_named(records, "text field", "Search").get("focused"))
        self.assertTrue(record_named(records, "button", "Delete").get("disabled"))
        self.assertEqual(record_named(records, "checkbox", "Remember me")["value"], "0")
        # A click at each place the capture gives acts on that control.
        self.click_record(record_named(records, "button", "Apply"))
        wait_for("Apply clicked", lambda: self.status() == "clicked: Apply")
        self.click_record(record_named(records, "checkbox", "Remember me"))
        wait_for("the box checked", lambda: self.status() == "toggled: on")
        self.assertEqual(record_named(self.elements(), "checkbox", "Remember me")["value"], "1")

    def test_typing_and_keys_reach_the_field(self):
        field = record_named(self.elements(), "text field", "Search")
        self.click_record(field)
        text = "Grüße 漢字 😀"
        self.helper.result("type", pid=self.pid, text=text)
        wait_for("the text typed", lambda: record_named(self.elements(), "text field", "Search").get("value") == text)
        for key, modifiers, shown in (("s", ["control"], "menu: Save"), ("N", ["control"], "menu: New")):
            with self.subTest(key=key):
                self.helper.result("key", pid=self.pid, key=key, modifiers=modifiers)
                wait_for(shown, lambda: self.status() == shown)


    def menu_shown(self):
        """Whether a menu of the menu bar is open: GTK 4 makes its popover then."""
        self.app.clear_cache()  # the popovers made and gone since the last look
        return any(node.getRole() == pyatspi.ROLE_MENU for node in tree(self.app))

    def test_menus_are_listed_and_chosen_by_path(self):
        self.assertEqual(self.helper.result("capture", pid=self.pid, maxEdge=200)["menus"], ["File", "Edit"])
        for path, outcome in [
            (["File", "Save"], "menu: Save"),
            (["edit", "past"], "menu: Paste"),
            (["File", "Print"], '"Print" is turned off in this app right now.'),
            (["File", "Open"], 'No menu item named "Open". Items here: new, save, recent, print'),
            (["File", "Recent", "report.pdf"], "menu: report.pdf"),
            (["file", "rec", "old", "draft"], "menu: draft.txt"),
            (["File", "Recent", "old.txt"], 'No menu item named "old.txt". Items here: notes.txt, report.pdf, older'),
            (["File", "Recent", "Older", "notes.txt"], 'No menu item named "notes.txt". Items here: draft.txt'),
            # Save has no submenu: it is not pressed to look for one.
            (["File", "Save", "As PDF"], 'No menu item named "As PDF". Items here: '),
        ]:
            with self.subTest(path=path):
                before = self.status()
                reply = self.helper.request("menu", pid=self.pid, path=path)
                if outcome.startswith("menu: "):
                    self.assertTrue(reply["ok"], reply)
                    wait_for(f"the status {outcome!r}", lambda: self.status() == outcome)
                else:
                    self.assertEqual(reply["error"], outcome)
                    self.assertEqual(self.status(), before, "no item was chosen")
                # Every menu opened to read its items is closed again.
                wait_for("no menu open", lambda: not self.menu_shown())


class ScaledTest(ToolkitTest):
    """Toolkits scaled by two give their extents in unscaled units."""

    def test_gtk3_at_scale_two(self):
        fixture = self.start_fixture(env={"GDK_SCALE": "2"})
        self.pid = fixture.pid
        records = self.helper.result("capture", pid=self.pid, maxEdge=400)["elements"]
        self.click_record(record_named(records, "checkbox", "Remember me"))
        wait_for("the box toggled", lambda: fixture.status() == "toggled: on")
        self.click_record(record_named(records, "button", "Apply"))
        wait_for("Apply clicked", lambda: fixture.status() == "clicked: Apply")

    def test_gtk4_at_scale_two(self):
        self.start_app("gtk4-window.py", env={"GDK_SCALE": "2"})
        records = self.elements()
        self.click_record(record_named(records, "checkbox", "Remember me"))
        wait_for("the box toggled", lambda: self.status() == "toggled: on")
        self.click_record(record_named(records, "button", "Apply"))
        wait_for("Apply clicked", lambda: self.status() == "clicked: Apply")

    def test_qt_at_scale_two(self):
        for qt, binding in QT_BINDINGS:
            with self.subTest(qt=qt), self.qt_window(binding, env={"QT_SCALE_FACTOR": "2"}) as pid:
                self.pid = pid
                self.app = wait_for("the app on AT-SPI", lambda: accessible_app(pid))
                records = self.elements()
                self.click_record(record_named(records, "checkbox", "Remember me"))
                box = find(self.app, pyatspi.ROLE_CHECK_BOX, "Remember me")
                wait_for("the box checked", lambda: box.getState().contains(pyatspi.STATE_CHECKED))
                self.click_record(record_named(records, "button", "Apply"))
                status = find(self.app, pyatspi.ROLE_LABEL, description="Status")
                wait_for("Apply clicked", lambda: status.name == "clicked: Apply")


if __name__ == "__main__":
    unittest.main()
