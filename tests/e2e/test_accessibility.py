"""The controls `capture` lists on the private desktop, checked against an
independent AT-SPI read (pyatspi) of the same app: roles, names, centres and
sizes, values and states; and how the helper copes with an app that does not
answer and with a desktop that has no accessibility bus.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import os
import re
import signal
import subprocess
import tempfile
import time
import unittest
from unittest import mock

import pyatspi

from desktop import DesktopTest, Helper, accessible_app, centre, client_window_of, find, tree, wait_for, x_output

ROLE_WORDS = {"button", "text field", "text area", "checkbox", "radio button", "pop-up menu", "combo box",
              "menu button", "link", "slider", "stepper", "disclosure", "menu", "color well", "cell", "tab",
              "segment", "search field"}
# AT-SPI roles whose word leaves no choice.
PLAIN_WORDS = {pyatspi.ROLE_PUSH_BUTTON: "button", pyatspi.ROLE_CHECK_BOX: "checkbox",
               pyatspi.ROLE_RADIO_BUTTON: "radio button", pyatspi.ROLE_SLIDER: "slider",
               pyatspi.ROLE_PAGE_TAB: "tab", pyatspi.ROLE_TABLE_CELL: "cell"}


def primary_origin():
    """The primary monitor's top-left corner in root coordinates: the origin of
    the helper's global space."""
    listed = x_output("xrandr", "--listmonitors")
    x, y = re.search(r"^\s*\d+: \+?\*\S* \d+/\d+x\d+/\d+\+(-?\d+)\+(-?\d+)", listed, re.M).groups()
    return int(x), int(y)


def box(node, origin):
    """An accessible's extents as (x, y, width, height) in the global space, or None."""
    try:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        return None
    return extents.x - origin[0], extents.y - origin[1], extents.width, extents.height


def names_of(node):
    """What may name a control: its name and description, and for one without
    either, its placeholder text and the label it is labelled by."""
    names = [node.name[:120], node.description[:120]]
    if not node.name and not node.description:
        names.append(dict(a.split(":", 1) for a in node.getAttributes() if ":" in a).get("placeholder-text", "")[:120])
        names += [relation.getTarget(0).name[:120] for relation in node.getRelationSet()
                  if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY]
    return names


def has(node, state):
    return node.getState().contains(state)


def geometry(record):
    return record["x"], record["y"], record["width"], record["height"]


def same_place(record, frame):
    x, y, width, height = frame
    return all(abs(a - b) <= 0.5 for a, b in zip(geometry(record), (x + width / 2, y + height / 2, width, height)))


def intersects(frame, rect):
    x, y, width, height = frame
    return x < rect["x"] + rect["width"] and rect["x"] < x + width and y < rect["y"] + rect["height"] and \
        rect["y"] < y + height


def records_named(records, role, name):
    return [r for r in records if r["role"] == role and r["name"] == name]


class ElementsTest(DesktopTest):
    def elements(self, pid):
        reply = self.helper.result("capture", pid=pid, maxEdge=400)
        return reply, reply["elements"]

    def assert_number_text(self, text, number):
        """A number's decimal text: whole numbers without a fraction part."""
        self.assertIsNotNone(text)
        if number == int(number):
            self.assertEqual(text, str(int(number)))
        else:
            self.assertAlmostEqual(float(text), number, delta=abs(number) * 1e-6)

    def assert_each_record_is_a_control_of(self, app, reply):
        """Every record stands for a control that AT-SPI shows at the same place,
        with the same name, and with the same states."""
        origin = primary_origin()
        nodes = [(node, box(node, origin)) for node in tree(app)]
        for record in reply["elements"]:
            with self.subTest(record=record):
                self.assertIn(record["role"], ROLE_WORDS)
                self.assertGreaterEqual(min(record["width"], record["height"]), 2)
                self.assertTrue(intersects((record["x"] - record["width"] / 2, record["y"] - record["height"] / 2,
                                            record["width"], record["height"]), reply["rect"]))
                twins = [node for node, frame in nodes if frame and same_place(record, frame)
                         and record["name"] in names_of(node)]
                self.assertTrue(twins, "no control of the app at that place with that name")
                self.assertTrue(any(record.get("focused", False) == has(node, pyatspi.STATE_FOCUSED) and
                                    record.get("disabled", False) == (not has(node, pyatspi.STATE_ENABLED) and
                                                                      not has(node, pyatspi.STATE_SENSITIVE))
                                    for node in twins), "focused or disabled not as AT-SPI says")

    def test_fixture_controls_in_breadth_first_order_with_places_values_and_states(self):
        fixture = self.start_fixture("--at", "100,80")
        app = fixture.accessible()
        origin = primary_origin()
        # Every reportable control of the fixture, in AT-SPI's breadth-first order; the
        # menus' items lie in closed menus, the far corner button outside the window,
        # and labels, panels and scroll bars are no controls.
        wanted = {(pyatspi.ROLE_MENU, "File"): ("menu", {}), (pyatspi.ROLE_MENU, "Edit"): ("menu", {}),
                  (pyatspi.ROLE_CHECK_BOX, "Remember me"): ("checkbox", {"value": "0", "focused": True}),
                  (pyatspi.ROLE_TEXT, "Search"): ("text field", {}),
                  (pyatspi.ROLE_SLIDER, "Level"): ("slider", {"value": "50"}),
                  (pyatspi.ROLE_PUSH_BUTTON, "Apply"): ("button", {}),
                  (pyatspi.ROLE_PUSH_BUTTON, "Delete"): ("button", {"disabled": True}),
                  (pyatspi.ROLE_TEXT, "Notes"): ("text area", {})}
        level = [app]
        expected = []
        while level:
            expected += [(node, wanted[(node.getRole(), node.name)]) for node in level
                         if (node.getRole(), node.name) in wanted]
            level = [child for node in level for child in node]
        wait_for("the check box to hold the focus", lambda: has(fixture.control(pyatspi.ROLE_CHECK_BOX, "Remember me"),
                                                                pyatspi.STATE_FOCUSED))
        reply, records = self.elements(fixture.pid)
        self.assertEqual([(r["role"], r["name"]) for r in records], [(w[0], n.name) for n, w in expected])
        for record, (node, (_word, extra)) in zip(records, expected):
            with self.subTest(name=node.name):
                self.assertTrue(same_place(record, box(node, origin)), f"{record} against {box(node, origin)}")
                self.assertEqual({k: v for k, v in record.items() if k in ("value", "disabled", "focused")}, extra)
        self.assertFalse(reply["elementsTruncated"])
        self.assertEqual(reply["menus"], ["File", "Edit"])
        self.assert_each_record_is_a_control_of(app, reply)

    def test_values_focus_and_a_long_text_follow_the_app(self):
        fixture = self.start_fixture()
        # Read once before the changes: a read kept from an earlier request would show the old values.
        _reply, before = self.elements(fixture.pid)
        self.assertEqual([r.get("value") for r in records_named(before, "checkbox", "Remember me")], ["0"])
        check_box = fixture.control(pyatspi.ROLE_CHECK_BOX, "Remember me")
        check_box.queryAction().doAction(0)
        wait_for("the check box to be checked", lambda: has(check_box, pyatspi.STATE_CHECKED))
        fixture.control(pyatspi.ROLE_TEXT, "Search").queryEditableText().setTextContents("hello")
        fixture.control(pyatspi.ROLE_SLIDER, "Level").queryValue().currentValue = 70
        wait_for("the slider at 70", lambda: fixture.status() == "slider: 70")
        # The 80th character is two code points: a cut by code points would split it.
        long_text = "x" * 79 + "e\u0301" + "y" * 30
        notes = fixture.control(pyatspi.ROLE_TEXT, "Notes")
        notes.queryEditableText().setTextContents(long_text)
        notes.queryComponent().grabFocus()
        wait_for("the notes to hold the focus", lambda: has(notes, pyatspi.STATE_FOCUSED))

        _reply, records = self.elements(fixture.pid)
        for role, name, value in [("checkbox", "Remember me", "1"), ("text field", "Search", "hello"),
                                  ("slider", "Level", "70"), ("text area", "Notes", "x" * 79 + "e\u0301")]:
            with self.subTest(name=name):
                found = records_named(records, role, name)
                self.assertEqual([r.get("value") for r in found], [value])
        self.assertEqual([r["name"] for r in records if r.get("focused")], ["Notes"])

    def test_widget_factory_controls_against_atspi(self):
        process = subprocess.Popen(["gtk3-widget-factory"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(process.wait, 5)
        self.addCleanup(process.terminate)
        wait_for("the widget factory's window", lambda: client_window_of(process.pid))
        app = wait_for("the widget factory on AT-SPI", lambda: accessible_app(process.pid))
        # Its window is mapped before all of its pages are exported.
        wait_for("the widget factory's controls", lambda: sum(1 for _ in tree(app)) > 200)
        reply, records = self.elements(process.pid)
        self.assertFalse(reply["elementsTruncated"])
        self.assert_each_record_is_a_control_of(app, reply)
        # Read again, the app's answers come to calls sent before they are
        # needed; each must still answer its own call.
        self.assertEqual(self.elements(process.pid)[1], records)

        origin = primary_origin()
        checked = 0
        for node in tree(app):
            word = PLAIN_WORDS.get(node.getRole())
            frame = box(node, origin)
            name = node.name or node.description
            if not word or not frame or min(frame[2:]) < 2 or not intersects(frame, reply["rect"]) or \
                    not has(node, pyatspi.STATE_SHOWING) or not (name or word == "slider"):
                continue
            checked += 1
            with self.subTest(role=word, name=name, at=frame):
                found = [r for r in records_named(records, word, name[:120]) if same_place(r, frame)]
                self.assertEqual(len(found), 1, "not listed once")
                record = found[0]
                if word == "checkbox":
                    mixed, on = has(node, pyatspi.STATE_INDETERMINATE), has(node, pyatspi.STATE_CHECKED)
                    self.assertEqual(record.get("value"), "2" if mixed else "1" if on else "0")
                elif word == "slider":
                    self.assert_number_text(record.get("value"), node.queryValue().currentValue)
                else:
                    self.assertNotIn("value", record)
                self.assertEqual(record.get("disabled", False), not has(node, pyatspi.STATE_SENSITIVE))
        # Buttons, check boxes, radio buttons, sliders, tabs and the list's cells.
        self.assertGreater(checked, 40)

    def test_text_editor_dialog_controls_against_atspi(self):
        editor, app = self.start_text_editor()
        self.assertEqual(self.helper.result("menu", pid=editor.pid, path=["Search", "Find and Replace"]), {})
        # Its fields are named only by the labels beside them.
        field = wait_for("the dialog's search field", lambda: find(app, pyatspi.ROLE_COMBO_BOX))
        wait_for("the search field's label", lambda: names_of(field)[2:] == ["", "Search for:"])
        wait_for("the dialog to take the focus", lambda: any(
            has(node, pyatspi.STATE_FOCUSED) and node.getRole() == pyatspi.ROLE_TEXT for node in tree(field)))
        reply, records = self.elements(editor.pid)
        self.assert_each_record_is_a_control_of(app, reply)
        listed = {(r["role"], r["name"], r.get("value"), r.get("disabled", False), r.get("focused", False))
                  for r in records}
        for wanted in [("combo box", "Search for:", None, False, False),
                       ("combo box", "Replace with:", None, False, False),
                       ("pop-up menu", "Down", "Down", False, False),
                       ("checkbox", "Match case", "0", False, False),
                       ("button", "Find", None, True, False),
                       ("text field", "", None, False, True),
                       ("text area", "", None, False, False)]:
            with self.subTest(wanted=wanted):
                self.assertIn(wanted, listed)

    def test_the_rows_of_a_long_list_inside_the_window_are_listed(self):
        fixture = self.start_fixture("--rows", "1000", "--size", "720x900", "--at", "40,40")
        table = fixture.control(pyatspi.ROLE_TABLE, "Rows")
        apply = fixture.control(pyatspi.ROLE_PUSH_BUTTON, "Apply")
        reply, records = self.elements(fixture.pid)
        origin = primary_origin()
        # The first rows, past the viewport's lower edge: the table's children are
        # its two column headers, then two cells a row. And a control beside the list.
        wanted = [("cell", table[index].name, box(table[index], origin)) for index in range(2, 2 + 2 * 60)]
        wanted = [(role, name, frame) for role, name, frame in wanted if intersects(frame, reply["rect"])]
        self.assertGreater(len(wanted), 10)
        wanted.append(("button", "Apply", box(apply, origin)))
        missing = [(role, name, frame) for role, name, frame in wanted
                   if not [r for r in records_named(records, role, name) if same_place(r, frame)]]
        self.assertEqual(missing, [], "controls inside the window not listed")
        self.assertEqual(reply["menus"], ["File", "Edit"])

        # Scrolled, the list shows other rows. The next capture asks its hit
        # tests and cells again early, as this one asked them; it must list the
        # rows shown now, not the ones scrolled away.
        x, y = centre(table)
        middle = table.queryComponent().getAccessibleAtPoint(int(x), int(y), pyatspi.DESKTOP_COORDS).name
        for _ in range(4):
            self.helper.result("scroll", pid=fixture.pid, x=x - origin[0], y=y - origin[1], dy=-10)
        shown = wait_for("the list scrolled", lambda: next(
            (cell for cell in [table.queryComponent().getAccessibleAtPoint(int(x), int(y), pyatspi.DESKTOP_COORDS)]
             if cell.name != middle), None))
        first = table[2]
        _reply, records = self.elements(fixture.pid)
        self.assertFalse(records_named(records, "cell", first.name))
        self.assertTrue([r for r in records_named(records, "cell", shown.name) if same_place(r, box(shown, origin))],
                        f"the cell {shown.name!r} shown now is not listed")

class UnresponsiveAppTest(DesktopTest):
    def test_a_stopped_app_costs_a_bounded_wait_and_nothing_after(self):
        stopped = self.start_fixture("--title", "Stopped", "--at", "60,60")
        other = self.start_fixture("--title", "Other", "--at", "700,300", "--size", "500x400")
        stopped.accessible()
        os.kill(stopped.pid, signal.SIGSTOP)
        try:
            start = time.monotonic()
            reply = self.helper.result("capture", pid=stopped.pid, maxEdge=400)
            self.assertLess(time.monotonic() - start, 2.5)
            self.assertTrue(reply["imageBase64"])
            # Its controls are not known, which the reply says.
            self.assertEqual((reply["elements"], reply["elementsTruncated"]), ([], True))

            start = time.monotonic()
            names = [r["name"] for r in self.helper.result("capture", pid=other.pid, maxEdge=400)["elements"]]
            self.assertLess(time.monotonic() - start, 1.5)
            self.assertIn("Remember me", names)
        finally:
            os.kill(stopped.pid, signal.SIGCONT)
        wait_for("the app's controls once it runs again",
                 lambda: "Remember me" in [r["name"] for r in
                                           self.helper.result("capture", pid=stopped.pid, maxEdge=400)["elements"]])


class NoAccessibilityBusTest(DesktopTest):
    """A helper on a desktop whose session bus and accessibility bus are both out of reach."""

    def setUp(self):
        super().setUp()
        # at-spi-bus-launcher also publishes the bus on the root window, where
        # a client may look for it; it is put back afterwards.
        published = x_output("xprop", "-root", "AT_SPI_BUS")
        if "=" in published:
            address = published.split("=", 1)[1].strip().strip('"')
            subprocess.run(["xprop", "-root", "-remove", "AT_SPI_BUS"], check=True, timeout=5)
            self.addCleanup(subprocess.run, ["xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", address],
                            check=True, timeout=5)
        empty = tempfile.mkdtemp()
        self.addCleanup(os.rmdir, empty)
        environment = {key: value for key, value in os.environ.items() if key != "AT_SPI_BUS_ADDRESS"}
        environment.update(DBUS_SESSION_BUS_ADDRESS=f"unix:path={empty}/bus", XDG_RUNTIME_DIR=empty)
        with mock.patch.dict(os.environ, environment, clear=True):
            self.lonely = Helper()

    def tearDown(self):
        self.assertEqual(self.lonely.close(), b"", "the helper without a bus wrote on stderr")
        super().tearDown()

    def test_permission_is_refused_and_capture_still_gives_the_picture(self):
        fixture = self.start_fixture()
        self.assertEqual(self.lonely.result("permissions"), {"screen": True, "accessibility": False})
        self.assertEqual(self.lonely.result("requestPermissions", accessibility=True), {"accessibility": False})
        start = time.monotonic()
        reply = self.lonely.result("capture", pid=fixture.pid, maxEdge=400)
        self.assertLess(time.monotonic() - start, 2)
        self.assertTrue(reply["imageBase64"])
        self.assertEqual((reply["elements"], reply["elementsTruncated"], reply["menus"]), ([], False, []))
        self.assertEqual(self.lonely.request("menu", pid=fixture.pid, path=["File", "Save"])["error"],
                         "Tavrin needs the Accessibility permission to use menus.")
        # The helper on the desktop's own buses reads the same app.
        self.assertTrue(self.helper.result("permissions")["accessibility"])


if __name__ == "__main__":
    unittest.main()
