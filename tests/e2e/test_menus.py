"""The menu bar of a GTK app on the private desktop: the titles `capture`
gives, items chosen with `menu` (their effect read through AT-SPI from the
fixture's status label), the refusals, and the app raised to the front first;
and the same of a real text editor whose menus GTK builds from a menu model.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import subprocess
import unittest

import pyatspi

from desktop import DesktopTest, active_window, find, wait_for, x_output

FILE_ITEMS = "new, open, save, save as, print, recent, quit"
CONVERT_ITEMS = ("to lowercase, to uppercase, to title case, to opposite case, tabs to spaces, "
                 "leading spaces to tabs, strip trailing spaces, transpose")


def topmost_client():
    listed = x_output("xprop", "-root", "-notype", "_NET_CLIENT_LIST_STACKING")
    return int(listed.split("#", 1)[1].split(",")[-1], 16)


class MenuTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.app = self.start_fixture("--at", "100,80")
        self.check_box = self.app.control(pyatspi.ROLE_CHECK_BOX, "Remember me")

    def mark_status(self):
        """Sets the status to a text no menu item gives, and returns it."""
        before = self.app.status()
        self.check_box.queryAction().doAction(0)
        return wait_for("a new status", lambda: self.app.status() != before and self.app.status())

    def menu(self, *path):
        return self.helper.request("menu", pid=self.app.pid, path=list(path))

    def test_capture_lists_the_menu_titles(self):
        self.assertEqual(self.helper.result("capture", pid=self.app.pid, maxEdge=200)["menus"], ["File", "Edit"])

    def test_an_item_chosen_by_its_path_acts(self):
        for name, path, status in [
            ("two levels", ["File", "Save"], "menu: Save"),
            ("ellipsis left out", ["File", "Save As"], "menu: Save As"),
            ("prefix takes the first in order", ["file", "sav"], "menu: Save"),
            ("case ignored", ["EDIT", "paste"], "menu: Paste"),
            ("three levels", ["File", "Recent", "report.pdf"], "menu: report.pdf"),
        ]:
            with self.subTest(name, path=path):
                self.mark_status()
                self.assertEqual(self.menu(*path), {"id": self.helper.next_id - 1, "ok": True})
                wait_for(f"the status {status!r}", lambda: self.app.status() == status)

    def test_refusals_name_what_is_there_and_press_nothing(self):
        for name, path, error in [
            ("unknown item", ["File", "Print preview"],
             f'No menu item named "Print preview". Items here: {FILE_ITEMS}'),
            ("unknown menu", ["View", "Zoom"], 'No menu item named "View". Items here: file, edit'),
            ("unknown in a submenu", ["File", "Recent", "old.txt"],
             'No menu item named "old.txt". Items here: notes.txt, report.pdf'),
            ("disabled final item", ["File", "Print"], '"Print" is turned off in this app right now.'),
        ]:
            with self.subTest(name, path=path):
                status = self.mark_status()
                self.assertEqual(self.menu(*path)["error"], error)
                # A press would show in the status; the refusal comes before any.
                self.assertEqual(self.helper.result("capture", pid=self.app.pid, maxEdge=200)["menus"],
                                 ["File", "Edit"])
                self.assertEqual(self.app.status(), status)

    def test_an_empty_path_presses_nothing(self):
        for path in ([], ["File", 3], "File"):
            with self.subTest(path=path):
                status = self.mark_status()
                self.assertEqual(self.helper.result("menu", pid=self.app.pid, path=path), {})
                self.helper.result("capture", pid=self.app.pid, maxEdge=200)
                self.assertEqual(self.app.status(), status)

    def test_a_menu_bar_title_alone_opens_its_menu(self):
        undo = self.app.control(pyatspi.ROLE_MENU_ITEM, "Undo")
        self.assertFalse(undo.getState().contains(pyatspi.STATE_SHOWING))
        self.assertEqual(self.helper.result("menu", pid=self.app.pid, path=["Edit"]), {})
        wait_for("the Edit menu to show", lambda: undo.getState().contains(pyatspi.STATE_SHOWING))

    def test_a_menu_another_app_holds_open_gets_no_key(self):
        cover = self.start_fixture("--title", "Cover", "--at", "200,150")
        wait_for("the cover to be active", lambda: active_window() == cover.window)
        cover_edit = next(item for item in find(cover.accessible(), pyatspi.ROLE_MENU_BAR) if item.name == "Edit")
        cover_edit.queryAction().doAction(0)
        undo = cover.control(pyatspi.ROLE_MENU_ITEM, "Undo")
        wait_for("the cover's menu to show", lambda: undo.getState().contains(pyatspi.STATE_SHOWING))
        cover_status = cover.status()
        status = self.mark_status()
        reply = self.menu("Edit", "Copy")
        if reply["ok"]:
            wait_for("the item to act", lambda: self.app.status() == "menu: Copy")
        else:
            self.assertEqual(reply["error"], "The menu item could not be chosen (-25204).")
            self.assertEqual(self.app.status(), status)
        self.helper.result("capture", pid=cover.pid, maxEdge=200)
        self.assertEqual(cover.status(), cover_status)
        # Once the user closes the other menu, the app's items are chosen again.
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)
        wait_for("the cover's menu to close", lambda: not undo.getState().contains(pyatspi.STATE_SHOWING))
        self.assertEqual(self.menu("Edit", "Paste"), {"id": self.helper.next_id - 1, "ok": True})
        wait_for("the item to act", lambda: self.app.status() == "menu: Paste")

    def test_the_app_is_raised_to_the_front_first_also_when_the_path_fails(self):
        for command, arguments, ok in [("menu", {"path": ["Edit", "Nothing"]}, False),
                                       ("menu", {"path": ["Edit", "Copy"]}, True),
                                       ("focus", {}, True)]:
            with self.subTest(command, **arguments):
                cover = self.start_fixture("--title", "Cover", "--at", "200,150")
                wait_for("the cover to be active", lambda: active_window() == cover.window)
                self.assertEqual(self.helper.request(command, pid=self.app.pid, **arguments)["ok"], ok)
                self.assertEqual(active_window(), self.app.window)
                self.assertEqual(topmost_client(), self.app.window)


class TextEditorMenuTest(DesktopTest):
    """mousepad's items are named with room for their shortcuts after them
    ("Undo      "), and its check and radio items are plain menu items."""

    def setUp(self):
        super().setUp()
        self.editor, app = self.start_text_editor()
        self.app = app
        self.menu_bar = find(app, pyatspi.ROLE_MENU_BAR)
        self.document = find(app, pyatspi.ROLE_TEXT)
        self.document.queryEditableText().setTextContents("hello there")
        wait_for("the document's text", lambda: self.text() == "hello there")

    def text(self):
        return self.document.queryText().getText(0, -1)

    def menu(self, *path):
        return self.helper.request("menu", pid=self.editor.pid, path=list(path))

    def test_capture_lists_the_menu_bar_s_titles(self):
        titles = [menu.name.strip() for menu in self.menu_bar]
        self.assertEqual(titles[:2], ["File", "Edit"])
        self.assertEqual(self.helper.result("capture", pid=self.editor.pid, maxEdge=200)["menus"], titles)

    def test_items_chosen_by_their_path_act_on_the_document(self):
        for name, path, done in [
            ("two levels, in any case", ["EDIT", "select all"],
             lambda: self.document.queryText().getSelection(0) == (0, 11)),
            ("three levels", ["Edit", "Convert", "To Uppercase"], lambda: self.text() == "HELLO THERE"),
        ]:
            with self.subTest(name, path=path):
                self.assertEqual(self.menu(*path), {"id": self.helper.next_id - 1, "ok": True})
                wait_for(f"the effect of {path}", done)

    def test_a_dialog_it_runs_from_a_menu_leaves_it_answering(self):
        # Its "Go to" dialog runs in a main loop of its own.
        self.assertEqual(self.menu("Search", "Go to"), {"id": self.helper.next_id - 1, "ok": True})
        dialog = wait_for("the dialog", lambda: find(self.app, pyatspi.ROLE_DIALOG))
        wait_for("the dialog's controls in a capture", lambda: any(
            element["role"] == "button" and element["name"] == "Jump to"
            for element in self.helper.result("capture", pid=self.editor.pid, maxEdge=200)["elements"]))
        self.helper.result("key", pid=self.editor.pid, key="escape")
        wait_for("Escape to close the dialog", lambda: not dialog.getState().contains(pyatspi.STATE_SHOWING))
        self.assertEqual(self.menu("Edit", "Select All"), {"id": self.helper.next_id - 1, "ok": True})
        wait_for("the next item to act", lambda: self.document.queryText().getSelection(0) == (0, 11))

    def test_refusals_name_what_is_there_and_change_nothing(self):
        for name, path, error in [
            ("unknown item", ["Edit", "Convert", "To Kebab Case"],
             f'No menu item named "To Kebab Case". Items here: {CONVERT_ITEMS}'),
            ("disabled final item", ["Edit", "Redo"], '"Redo" is turned off in this app right now.'),
        ]:
            with self.subTest(name, path=path):
                self.assertEqual(self.menu(*path)["error"], error)
                self.helper.result("capture", pid=self.editor.pid, maxEdge=200)
                self.assertEqual(self.text(), "hello there")


if __name__ == "__main__":
    unittest.main()
