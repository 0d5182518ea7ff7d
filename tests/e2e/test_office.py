"""LibreOffice Writer, on its GTK 3 front end: its menu titles listed once
among its controls (it keeps a second menu bar of no height), its document
as a text area holding the document's text, and its About dialog, a modal
dialog opened with `menu`, captured and closed with Escape while the office
keeps answering; a tool bar button clicked at the centre `capture` gives,
also with GTK scaling it by two; and, behind another app's window, tool bar
buttons and the Find and Replace dialog's controls acted on and its search
box written by the refs `observe` gives, and their refs refused once the
dialog is closed.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import os
import signal
import subprocess
import tempfile
import unittest

import pyatspi

from desktop import WRITTEN_TEXTS, DesktopTest, accessible_app, find, record_named, tree, wait_for
from test_accessibility import box, primary_origin, same_place


class Office(DesktopTest):
    """LibreOffice Writer on its GTK 3 front end, on a profile of its own."""

    env = {}

    def setUp(self):
        super().setUp()
        profile = tempfile.TemporaryDirectory()
        self.addCleanup(profile.cleanup)
        office = subprocess.Popen(
            ["soffice", "--writer", "--norestore", "--nologo", f"-env:UserInstallation=file://{profile.name}"],
            env=dict(os.environ, SAL_USE_VCLPLUGIN="gtk3", **self.env), start_new_session=True,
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



class OfficeTest(Office):
    def test_a_tool_bar_button_is_clicked_at_its_centre(self):
        records = self.helper.result("capture", pid=self.pid, maxEdge=300)["elements"]
        button = next(r for r in records if r["name"] == "Find and Replace")
        self.helper.result("click", pid=self.pid, x=button["x"], y=button["y"])
        dialog = wait_for("its dialog open", lambda: find(accessible_app(self.pid), pyatspi.ROLE_DIALOG,
                                                          "Find and Replace"))
        self.helper.result("key", pid=self.pid, key="escape")
        wait_for("the dialog closed", lambda: not dialog.getState().contains(pyatspi.STATE_SHOWING))

    def test_its_document_is_a_text_area_holding_its_text(self):
        document = wait_for("the document", lambda: find(accessible_app(self.pid), pyatspi.ROLE_DOCUMENT_TEXT))
        wait_for("its first paragraph written", lambda: document[0].queryEditableText().setTextContents("Dear reader,"))

        def listed():
            records = self.helper.result("capture", pid=self.pid, maxEdge=300)["elements"]
            return [r for r in records if r["role"] == "text area" and r.get("value") == "Dear reader,"]
        record = wait_for("the document with its text", listed)[0]
        self.assertEqual(record["name"], document.name)

    def test_controls_are_acted_on_and_written_by_ref_and_refused_once_gone(self):
        app = accessible_app(self.pid)
        with self.behind_another_window():
            records = self.helper.result("observe", pid=self.pid, maxEdge=300)["elements"]
            bold = find(app, pyatspi.ROLE_TOGGLE_BUTTON, "Bold")
            self.helper.result("act", pid=self.pid, ref=record_named(records, "checkbox", "Bold")["ref"])
            wait_for("Bold on", lambda: bold.getState().contains(pyatspi.STATE_CHECKED))
            self.helper.result("act", pid=self.pid, ref=record_named(records, "checkbox", "Find and Replace")["ref"])
            dialog = wait_for("its dialog open", lambda: find(accessible_app(self.pid), pyatspi.ROLE_DIALOG,
                                                              "Find and Replace"))

            records = self.helper.result("observe", pid=self.pid, maxEdge=300)["elements"]
            # The search box, unnamed: the dialog's first text shown.
            search = next(n for n in tree(dialog) if n.getRole() == pyatspi.ROLE_TEXT
                          and n.getState().contains(pyatspi.STATE_SHOWING))
            field = next(r for r in records
                         if r["role"] == "text field" and same_place(r, box(search, primary_origin())))
            for text in WRITTEN_TEXTS:
                with self.subTest(text=text):
                    self.assertEqual(self.set_text(self.pid, field["ref"], text),
                                     {"binding": "same", "method": "written", "verified": True, "value": text})
                    held = search.queryText()
                    self.assertEqual(held.getText(0, held.characterCount), text)
            case = find(dialog, pyatspi.ROLE_CHECK_BOX, "Match case")
            match_case = record_named(records, "checkbox", "Match case")["ref"]
            self.helper.result("act", pid=self.pid, ref=match_case, action="toggle")
            wait_for("Match case on", lambda: case.getState().contains(pyatspi.STATE_CHECKED))
            self.helper.result("act", pid=self.pid, ref=record_named(records, "button", "Close")["ref"])
            wait_for("the dialog closed", lambda: dialog.getState().contains(pyatspi.STATE_DEFUNCT))

        self.assertEqual(self.helper.result("settle", pid=self.pid, timeoutMs=3000,
                                            until={"ref": match_case, "gone": True})["reason"], "condition")
        # The search box is as unnamed as the tool bar's boxes for styles and
        # fonts, which the observation listed under refs of their own.
        for command, arguments in (("act", {"ref": match_case}), ("setText", {"ref": field["ref"], "text": "x"})):
            with self.subTest(command=command):
                self.assertEqual(self.helper.request(command, pid=self.pid, **arguments)["error"],
                                 "That control is gone, and no control like it is there now: observe the app again.")

    def test_a_button_whose_dialog_would_hold_the_office_up_is_refused_and_the_office_goes_on(self):
        records = self.helper.result("observe", pid=self.pid, maxEdge=300)["elements"]
        self.helper.result("act", pid=self.pid, ref=record_named(records, "checkbox", "Find and Replace")["ref"])
        dialog = wait_for("its dialog open", lambda: find(accessible_app(self.pid), pyatspi.ROLE_DIALOG,
                                                          "Find and Replace"))
        records = wait_for("the dialog's buttons observed", lambda: (
            listed := self.helper.result("observe", pid=self.pid, maxEdge=300)["elements"]) and any(
            r["name"] == "Attributes..." for r in listed) and listed)
        # The office answers the press before it runs it, then runs the
        # dialog inside that call: it would answer nothing more, and hang at
        # the next key.
        answer = self.helper.request("act", pid=self.pid, ref=record_named(records, "button", "Attributes...")["ref"],
                                     seconds=20)
        self.assertEqual(answer["error"], "That control opens a window its app cannot show this way; it was closed "
                                          "again: click the control at its x and y instead.")
        self.assertTrue(self.helper.result("capture", pid=self.pid, maxEdge=300)["elements"], "the office answers")
        self.helper.result("key", pid=self.pid, key="escape")
        wait_for("Find and Replace closed by its key", lambda: dialog.getState().contains(pyatspi.STATE_DEFUNCT))
        self.assertTrue(self.helper.result("capture", pid=self.pid, maxEdge=300)["elements"], "the office answers")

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


class ScaledOfficeTest(Office):
    """The same click with GTK scaling it by two."""

    env = {"GDK_SCALE": "2"}
    test_a_tool_bar_button_is_clicked_at_its_centre = OfficeTest.test_a_tool_bar_button_is_clicked_at_its_centre


if __name__ == "__main__":
    unittest.main()
