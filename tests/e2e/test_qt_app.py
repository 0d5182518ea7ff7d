"""The Qt window (tests/e2e/qt-window.py), on Qt 5 and on Qt 6 in turn, read
and driven over AT-SPI: Qt's bridge keeps no cache, so it is read object by
object, and Qt 5's dies when asked for all of an object's properties at once.
`capture`'s controls and menu titles against pyatspi's view of it, clicks
at the centres it gives, text typed and keys with modifiers, `menu` choices
and refusals, controls acted on and written by the refs `observe` gives
(behind another app's window) and the refs of a closed dialog refused, and
the app still running after every request; and a window of a plain widget
holding a long table, of which exactly the cells it shows are listed.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import contextlib
import unittest

import pyatspi

from desktop import QT_BINDINGS, WRITTEN_TEXTS, DesktopTest, accessible_app, find, qt_major_version, record_named, \
    wait_for
from test_accessibility import box, primary_origin, same_place


class QtTest(DesktopTest):
    @contextlib.contextmanager
    def qt_app(self, binding_name, binding, *arguments):
        """The Qt window on one binding ("Qt 6" and its environment) for the
        block, checked to run on that Qt: sets `pid`, `app` and
        `status` (its status label, for the controls window); checks at the
        end that the app still runs."""
        with self.qt_window(binding, *arguments) as pid:
            self.pid = pid
            self.app = wait_for("the Qt app on AT-SPI", lambda: accessible_app(pid))
            self.assertEqual(f"Qt {qt_major_version(self.app)}", binding_name)
            if not arguments:
                self.status = wait_for("its status label",
                                       lambda: find(self.app, pyatspi.ROLE_LABEL, description="Status"))
            yield
            self.assertIsNotNone(accessible_app(pid), "the Qt app is gone")

    def elements(self):
        return self.helper.result("capture", pid=self.pid, maxEdge=400)["elements"]

    def click_record(self, record):
        self.helper.result("click", pid=self.pid, x=record["x"], y=record["y"])

    def refs(self):
        """The refs of an observation, by role word and name."""
        return {(r["role"], r["name"]): r["ref"] for r in self.helper.result("observe", pid=self.pid,
                                                                             maxEdge=400)["elements"]}


class QtAppTest(QtTest):
    def test_capture_lists_its_controls_and_menus(self):
        origin = primary_origin()
        # The text field, unnamed, is named by its placeholder; the tool
        # button by its tool tip, which Qt gives as its description with
        # its markup.
        expected = [("menu", "File", (pyatspi.ROLE_MENU_ITEM, "File"), {}),
                    ("menu", "Edit", (pyatspi.ROLE_MENU_ITEM, "Edit"), {}),
                    ("button", "Apply", (pyatspi.ROLE_PUSH_BUTTON, "Apply"), {"focused": True}),
                    ("button", "Delete", (pyatspi.ROLE_PUSH_BUTTON, "Delete"), {"disabled": True}),
                    ("checkbox", "Remember me", (pyatspi.ROLE_CHECK_BOX, "Remember me"), {"value": "0"}),
                    ("text field", "Search", (pyatspi.ROLE_TEXT, ""), {}),
                    ("slider", "Level", (pyatspi.ROLE_SLIDER, "Level"), {"value": "50"}),
                    ("button", "Count the words & lines",
                     (pyatspi.ROLE_PUSH_BUTTON, None, "<p style='white-space:pre'>Count the words &amp; lines</p>"),
                     {})]
        for qt, binding in QT_BINDINGS:
            with self.subTest(qt=qt), self.qt_app(qt, binding):
                for _ in range(2):  # read again, as an assistant does
                    reply = self.helper.result("capture", pid=self.pid, maxEdge=400)
                    records = reply["elements"]
                    self.assertEqual([(r["role"], r["name"]) for r in records],
                                     [(w, n) for w, n, _a, _e in expected])
                    for record, (_word, name, atspi, extra) in zip(records, expected):
                        with self.subTest(name=name):
                            self.assertTrue(same_place(record, box(find(self.app, *atspi), origin)))
                            self.assertEqual(
                                {k: v for k, v in record.items() if k in ("value", "disabled", "focused")}, extra)
                    self.assertEqual(reply["menus"], ["File", "Edit"])

    def test_clicks_at_the_centres_given_act_on_the_controls(self):
        for qt, binding in QT_BINDINGS:
            with self.subTest(qt=qt), self.qt_app(qt, binding):
                records = self.elements()
                self.click_record(record_named(records, "button", "Apply"))
                wait_for("Apply clicked", lambda: self.status.name == "clicked: Apply")
                self.click_record(record_named(records, "checkbox", "Remember me"))
                wait_for("the box checked", lambda: self.status.name == "toggled: on")
                self.assertEqual(record_named(self.elements(), "checkbox", "Remember me")["value"], "1")

    def test_typing_and_keys_with_modifiers(self):
        text = "Grüße 漢字 😀"
        for qt, binding in QT_BINDINGS:
            with self.subTest(qt=qt), self.qt_app(qt, binding):
                self.click_record(record_named(self.elements(), "text field", "Search"))
                self.helper.result("type", pid=self.pid, text=text)
                wait_for("the text typed",
                         lambda: record_named(self.elements(), "text field", "Search").get("value") == text)
                self.assertTrue(record_named(self.elements(), "text field", "Search").get("focused"))
                for key, modifiers, shown in (("s", ["control"], "menu: Save"),
                                              ("o", ["control", "shift"], "menu: notes.txt")):
                    with self.subTest(key=key, modifiers=modifiers):
                        self.helper.result("key", pid=self.pid, key=key, modifiers=modifiers)
                        wait_for(shown, lambda: self.status.name == shown)

    def test_controls_are_acted_on_and_written_by_ref_behind_another_window(self):
        for qt, binding in QT_BINDINGS:
            with self.subTest(qt=qt), self.qt_app(qt, binding), self.behind_another_window():
                ref = self.refs()
                self.assertEqual(self.helper.result("act", pid=self.pid, ref=ref["button", "Apply"]),
                                 {"binding": "same", "ref": ref["button", "Apply"]})
                wait_for("Apply pressed", lambda: self.status.name == "clicked: Apply")
                self.helper.result("act", pid=self.pid, ref=ref["checkbox", "Remember me"], action="toggle")
                self.assertEqual(self.helper.result("settle", pid=self.pid, timeoutMs=3000, until={
                    "ref": ref["checkbox", "Remember me"], "state": "checked"})["reason"], "condition")
                remember = find(self.app, pyatspi.ROLE_CHECK_BOX, "Remember me")
                self.assertTrue(remember.getState().contains(pyatspi.STATE_CHECKED))
                # A menu-bar title's role word comes from its parent, which its
                # ref alone does not tell: it is still there.
                self.assertEqual(self.helper.result("settle", pid=self.pid, timeoutMs=300,
                                                    until={"ref": ref["menu", "File"], "gone": True})["reason"],
                                 "timeout")

                field = find(self.app, pyatspi.ROLE_TEXT, "")
                for text in WRITTEN_TEXTS:
                    with self.subTest(text=text):
                        self.assertEqual(self.set_text(self.pid, ref["text field", "Search"], text),
                                         {"binding": "same", "method": "written", "verified": True, "value": text})
                        held = field.queryText()
                        self.assertEqual(held.getText(0, held.characterCount), text)
                self.assertEqual(self.set_text(self.pid, ref["slider", "Level"], 30),
                                 {"binding": "same", "method": "written", "verified": True, "value": "30"})
                self.assertEqual(find(self.app, pyatspi.ROLE_SLIDER, "Level").queryValue().currentValue, 30)

                # Qt gives a disabled button no action; a button takes no text.
                for command, arguments, error in (
                        ("act", {"ref": ref["button", "Delete"]}, "That control has no such action."),
                        ("setText", {"ref": ref["button", "Apply"], "text": "x"},
                         "That control takes no text this way.")):
                    with self.subTest(command=command):
                        self.assertEqual(self.helper.request(command, pid=self.pid, **arguments)["error"], error)

    def test_the_refs_of_a_closed_dialog_are_refused(self):
        for qt, binding in QT_BINDINGS:
            with self.subTest(qt=qt), self.qt_app(qt, binding):
                self.helper.result("menu", pid=self.pid, path=["Edit", "Preferences"])
                wait_for("the dialog open", lambda: self.status.name == "dialog: open")
                ref = self.refs()
                field = find(wait_for("the dialog", lambda: find(self.app, pyatspi.ROLE_DIALOG)), pyatspi.ROLE_TEXT)
                written = "Zoë 世界 👋🏽"
                self.assertEqual(self.set_text(self.pid, ref["text field", "Your name"], written),
                                 {"binding": "same", "method": "written", "verified": True, "value": written})
                held = field.queryText()
                self.assertEqual(held.getText(0, held.characterCount), written)
                self.helper.result("act", pid=self.pid, ref=ref["button", "Close"])
                wait_for("the dialog closed", lambda: self.status.name == "dialog: closed")

                self.assertEqual(self.helper.result("settle", pid=self.pid, timeoutMs=3000,
                                                    until={"ref": ref["button", "Close"], "gone": True})["reason"],
                                 "condition")
                for command, arguments in (("act", {"ref": ref["button", "Close"]}),
                                           ("setText", {"ref": ref["text field", "Your name"], "text": "x"})):
                    with self.subTest(command=command):
                        self.assertEqual(self.helper.request(command, pid=self.pid, **arguments)["error"],
                                         "That control is gone, and no control like it is there now: "
                                         "observe the app again.")

    def test_menu_chooses_items_and_refuses_by_name(self):
        for qt, binding in QT_BINDINGS:
            with self.subTest(qt=qt), self.qt_app(qt, binding):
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


class QtTableTest(QtTest):
    def test_the_cells_a_long_table_shows_are_listed(self):
        origin = primary_origin()
        for qt, binding in QT_BINDINGS:
            with self.subTest(qt=qt), self.qt_app(qt, binding, "--rows", "500"):
                # A window of a plain widget, which Qt gives the role filler.
                self.assertEqual([window.getRoleName() for window in self.app], ["filler"])
                table = wait_for("the table", lambda: find(self.app, pyatspi.ROLE_TABLE, "Rows"))
                _x, top, _width, height = box(table, origin)
                # The cells of the first rows whose top lies inside the table: those it shows.
                cells = [table.queryTable().getAccessibleAt(row, column) for row in range(40) for column in range(2)]
                shown = [(cell.name, box(cell, origin)) for cell in cells if box(cell, origin)[1] < top + height]
                self.assertGreater(len(shown), 10)
                self.assertLess(len(shown), 60)
                records = self.elements()
                listed = [r for r in records if r["role"] == "cell"]
                self.assertEqual([r["name"] for r in listed], [name for name, _frame in shown])
                for record, (name, frame) in zip(listed, shown):
                    with self.subTest(name=name):
                        self.assertTrue(same_place(record, frame), f"{record} against {frame}")
                self.assertIn("Apply", [r["name"] for r in records if r["role"] == "button"])

if __name__ == "__main__":
    unittest.main()
