"""A first look at the accessibility backend on the private desktop: the
fixture's controls in a capture, its menu titles, and a menu item chosen,
each checked against what AT-SPI itself tells (pyatspi)."""

import unittest

import pyatspi

from desktop import DesktopTest, centre, wait_for, x_output


def accessibility_switch(value=None):
    """org.a11y.Status IsEnabled on the session bus: read, or set first."""
    bus = ["gdbus", "call", "--session", "-d", "org.a11y.Bus", "-o", "/org/a11y/bus", "-m"]
    if value is not None:
        x_output(*bus, "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                 "<true>" if value else "<false>")
    return "true" in x_output(*bus, "org.freedesktop.DBus.Properties.Get", "org.a11y.Status", "IsEnabled")


class AccessibilitySmokeTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.app = self.start_fixture()

    def test_permission_is_held_with_the_bus_running(self):
        self.assertEqual(self.helper.result("permissions")["accessibility"], True)

    def test_asking_turns_the_desktop_switch_on(self):
        self.addCleanup(accessibility_switch, accessibility_switch())
        accessibility_switch(False)
        self.assertEqual(self.helper.result("requestPermissions", accessibility=True), {"accessibility": True})
        self.assertTrue(accessibility_switch())

    def test_capture_lists_the_apply_button_at_its_centre(self):
        elements = self.helper.result("capture", pid=self.app.pid)["elements"]
        buttons = [e for e in elements if e["role"] == "button" and e["name"] == "Apply"]
        self.assertEqual(len(buttons), 1, elements)
        x, y = centre(self.app.control(pyatspi.ROLE_PUSH_BUTTON, "Apply"))
        self.assertAlmostEqual(buttons[0]["x"], x, delta=1)
        self.assertAlmostEqual(buttons[0]["y"], y, delta=1)
        deleted = [e for e in elements if e["name"] == "Delete"]
        self.assertEqual([e.get("disabled") for e in deleted], [True])

    def test_menus_and_choosing_a_nested_item(self):
        self.assertEqual(self.helper.result("capture", pid=self.app.pid)["menus"], ["File", "Edit"])
        self.helper.result("menu", pid=self.app.pid, path=["File", "Recent", "report.pdf"])
        wait_for("the item's effect", lambda: self.app.status() == "menu: report.pdf")


if __name__ == "__main__":
    unittest.main()
