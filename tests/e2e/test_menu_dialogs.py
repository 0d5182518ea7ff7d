"""Menu items whose action runs a modal dialog in a main loop of its own, in
our GTK 3 window and our Qt window on Qt 5 and Qt 6 (LibreOffice's in test_office.py): the reply is
ok, the dialog shows and its controls are in the next capture, the app keeps
answering, Escape (sent with `key`) closes the dialog, and the app goes on
working afterwards.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import contextlib
import unittest

import pyatspi

from desktop import QT_BINDINGS, DesktopTest, accessible_app, find, wait_for


class ModalDialogMenuTests:
    """The shared checks, run on each of a subclass's `apps`: (name, context
    manager) pairs, each of which runs its app for the block and answers its
    pid; its status label tells what the app did."""

    def use(self, pid):
        self.pid = pid
        self.app = wait_for("the app on AT-SPI", lambda: accessible_app(pid))
        self.status_label = wait_for("its status label",
                                     lambda: find(self.app, pyatspi.ROLE_LABEL, description="Status"))

    def status(self):
        return self.status_label.name

    def dialog_active(self):
        """Whether the app's dialog is its active window: a key sent before
        then goes to the window the dialog blocks."""
        return any(window.getRole() == pyatspi.ROLE_DIALOG and window.getState().contains(pyatspi.STATE_ACTIVE)
                   for window in accessible_app(self.pid))

    def menu(self, *path):
        return self.helper.request("menu", pid=self.pid, path=list(path))

    def test_a_dialog_opened_from_a_menu_leaves_the_app_answering(self):
        for name, app in self.apps():
            with self.subTest(app=name), app as pid:
                self.use(pid)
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
        for name, app in self.apps():
            with self.subTest(app=name), app as pid:
                self.use(pid)
                for round_ in range(2):
                    with self.subTest(round=round_):
                        self.assertTrue(self.menu("Edit", "Preferences")["ok"])
                        wait_for("the dialog to open", lambda: self.status() == "dialog: open")
                        wait_for("the dialog active", self.dialog_active)
                        self.helper.result("key", pid=self.pid, key="escape")
                        wait_for("Escape to close the dialog", lambda: self.status() == "dialog: cancelled")


class GtkModalDialogMenuTest(ModalDialogMenuTests, DesktopTest):
    def apps(self):
        return [("GTK 3", contextlib.nullcontext(self.start_fixture().pid))]


class QtModalDialogMenuTest(ModalDialogMenuTests, DesktopTest):
    def apps(self):
        return [(qt, self.qt_window(binding)) for qt, binding in QT_BINDINGS]

if __name__ == "__main__":
    unittest.main()
