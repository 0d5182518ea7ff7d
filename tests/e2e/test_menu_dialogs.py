"""Menu items whose action runs a modal dialog in a main loop of its own, in
each toolkit (our GTK 3 and Qt 5 windows, and a packaged office suite): the
reply is ok, the dialog shows and its controls are in the next capture, the
app keeps answering, Escape (sent with `key`) closes the dialog, and the app
goes on working afterwards.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import os
import signal
import subprocess
import tempfile
import unittest

import pyatspi

from desktop import DesktopTest, accessible_app, find, wait_for


class ModalDialogMenuTests:
    """The shared checks; a subclass starts its app in `start_app`, which
    returns its pid, and reads the app's status label through `status`."""

    def setUp(self):
        super().setUp()
        self.pid = self.start_app()
        self.app = wait_for("the app on AT-SPI", lambda: accessible_app(self.pid))
        self.status_label = wait_for("its status label",
                                     lambda: find(self.app, pyatspi.ROLE_LABEL, description="Status"))

    def status(self):
        return self.status_label.name

    def menu(self, *path):
        return self.helper.request("menu", pid=self.pid, path=list(path))

    def test_a_dialog_opened_from_a_menu_leaves_the_app_answering(self):
        self.assertEqual(self.menu("Edit", "Preferences"), {"id": self.helper.next_id - 1, "ok": True})
        wait_for("the dialog to open", lambda: self.status() == "dialog: open")

        def dialog_listed():
            capture = self.helper.result("capture", pid=self.pid, maxEdge=300)
            return capture["menus"] == ["File", "Edit"] and any(
                element["name"] == "Your name" for element in capture["elements"])
        wait_for("the dialog's field and the menus in a capture", dialog_listed)

        self.helper.result("key", pid=self.pid, key="escape")
        wait_for("Escape to close the dialog", lambda: self.status() == "dialog: cancelled")

        self.assertEqual(self.menu("Edit", "Copy"), {"id": self.helper.next_id - 1, "ok": True})
        wait_for("the next item to act", lambda: self.status() == "menu: Copy")

    def test_the_same_dialog_twice_in_a_row(self):
        for round_ in range(2):
            with self.subTest(round=round_):
                self.assertTrue(self.menu("Edit", "Preferences")["ok"])
                wait_for("the dialog to open", lambda: self.status() == "dialog: open")
                self.helper.result("key", pid=self.pid, key="escape")
                wait_for("Escape to close the dialog", lambda: self.status() == "dialog: cancelled")


class GtkModalDialogMenuTest(ModalDialogMenuTests, DesktopTest):
    def start_app(self):
        return self.start_fixture().pid


class QtModalDialogMenuTest(ModalDialogMenuTests, DesktopTest):
    def start_app(self):
        return self.start_window_script("qt-window.py")


class OfficeModalDialogMenuTest(DesktopTest):
    """LibreOffice Writer on its GTK 3 front end, on a profile of its own."""

    def setUp(self):
        super().setUp()
        profile = tempfile.TemporaryDirectory()
        self.addCleanup(profile.cleanup)
        office = subprocess.Popen(
            ["soffice", "--writer", "--norestore", "--nologo", f"-env:UserInstallation=file://{profile.name}"],
            env=dict(os.environ, SAL_USE_VCLPLUGIN="gtk3"), start_new_session=True,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(office.wait, 10)
        self.addCleanup(os.killpg, office.pid, signal.SIGKILL)  # it would ask to save the document
        self.pid = wait_for("the office's menu bar", self.office_with_menu_bar, 90)
        # It goes on starting up for a while, too busy to answer in time.
        wait_for("the office's menu titles in a capture", lambda: "Help" in self.helper.result(
            "capture", pid=self.pid, maxEdge=200)["menus"], 60)

    @staticmethod
    def office_with_menu_bar():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "soffice" and find(app, pyatspi.ROLE_MENU_BAR):
                return app.get_process_id()
        return None

    def controls(self):
        return [element["name"] for element in self.helper.result("capture", pid=self.pid, maxEdge=300)["elements"]
                if element["role"] == "button"]

    def test_its_menu_titles_are_listed_once(self):
        # It keeps a second menu bar of no height beside the one it draws.
        capture = self.helper.result("capture", pid=self.pid, maxEdge=300)
        titles = [element["name"] for element in capture["elements"] if element["role"] == "menu"]
        self.assertEqual(titles, capture["menus"])
        self.assertIn("Help", titles)

    def test_its_about_dialog_leaves_it_answering(self):
        self.assertEqual(self.helper.request("menu", pid=self.pid, path=["Help", "About LibreOffice"]),
                         {"id": self.helper.next_id - 1, "ok": True})
        wait_for("the dialog's buttons in a capture", lambda: "Credits" in self.controls())
        self.helper.result("key", pid=self.pid, key="escape")
        wait_for("Escape to close the dialog", lambda: "Credits" not in self.controls())
        self.assertEqual(self.helper.request("menu", pid=self.pid, path=["Edit", "Select All"]),
                         {"id": self.helper.next_id - 1, "ok": True})
        self.assertIsNotNone(accessible_app(self.pid), "the office is gone")


if __name__ == "__main__":
    unittest.main()
