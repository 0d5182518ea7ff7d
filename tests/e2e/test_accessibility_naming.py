"""Controls GTK leaves without a name of their own, named in `capture` by
what names them on screen: the label that a labelled-by relation points at,
or the placeholder text. A spin button is a text field holding its number.
Checked against pyatspi's view of the same app.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import unittest

import pyatspi

from desktop import DesktopTest, accessible_app, find, tree, wait_for
from test_accessibility import box, primary_origin, same_place


class NamingTest(DesktopTest):
    def test_labels_and_placeholders_name_unnamed_controls(self):
        pid = self.start_window_script("unnamed-fields.py")
        app = wait_for("the app on AT-SPI", lambda: accessible_app(pid))
        wait_for("the button", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Send"))
        # What names each control, as pyatspi reads it; none has a name of its own.
        origin = primary_origin()
        expected = []
        for node in tree(app):
            if node.getRole() not in (pyatspi.ROLE_TEXT, pyatspi.ROLE_SPIN_BUTTON):
                continue
            self.assertEqual((node.name, node.description), ("", ""))
            labels = [relation.getTarget(0).name for relation in node.getRelationSet()
                      if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY]
            placeholder = dict(a.split(":", 1) for a in node.getAttributes()).get("placeholder-text")
            # A spin button one types into is a text field; its value is the number shown.
            shown = node.queryText().getText(0, -1)
            expected.append(((labels or [placeholder or ""])[0], shown, box(node, origin)))
        self.assertEqual(sorted(name for name, _shown, _box in expected), ["", "Amount", "City", "Postcode"])
        self.assertIn(("Amount", "2.50"), [(name, shown) for name, shown, _box in expected])

        records = self.helper.result("capture", pid=pid, maxEdge=400)["elements"]
        for name, shown, frame in expected:
            with self.subTest(name=name):
                found = [r for r in records if r["role"] == "text field" and same_place(r, frame)]
                self.assertEqual([(r["name"], r.get("value")) for r in found], [(name, shown or None)])
        # The labels themselves are no controls; the button keeps its own text.
        self.assertEqual(sorted(r["name"] for r in records),
                         sorted(["", "Amount", "City", "Postcode", "Send"]))


if __name__ == "__main__":
    unittest.main()
