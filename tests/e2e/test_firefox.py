"""Firefox ESR on a fresh profile, showing a page of our own: its hidden menu
bar's titles listed and an item chosen by path (its menus keep no items until
they open), also inside a submenu, the error that lists a menu's items
(a submenu's too) leaving no menu open, the page's button and check box
clicked at the centres `capture` gives, its text field's value, focus and
Unicode typing, and the address bar focused with control+l and typed into;
the page's button and check box acted on by the refs `observe` gives behind
another app's window, its field keeping its own text when one is written,
and the refs of the page before a reload rebound to its new controls, or
refused once those are observed; `settle` waiting for the text typed into
the field, emoji and all; all of it again with GTK scaling Firefox by two.
Effects are read through AT-SPI.

Firefox reads the desktop's accessibility switch when it starts, so the
switch is turned on first, and it is started once for the class.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

import pyatspi

from desktop import HERE, WRITTEN_TEXTS, DesktopTest, Helper, accessible_app, find, record_named, tree, wait_for

PAGE = "file://" + os.path.join(HERE, "firefox-page.html")
# No first-run pages, prompts or updates: the page is all it shows.
PREFERENCES = """\
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("startup.homepage_welcome_url", "");
user_pref("browser.tabs.warnOnClose", false);
user_pref("app.update.disabledForTesting", true);
"""


def states(accessible):
    accessible.clear_cache()  # as Firefox has them now
    return accessible.getState().getStates()


class FirefoxTest(DesktopTest):
    env = {}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        switch = Helper()
        try:
            assert switch.result("requestPermissions", accessibility=True) == {"accessibility": True}
        finally:
            switch.close()
        profile = tempfile.mkdtemp()
        cls.addClassCleanup(shutil.rmtree, profile, ignore_errors=True)
        with open(os.path.join(profile, "user.js"), "w") as prefs:
            prefs.write(PREFERENCES)
        firefox = subprocess.Popen(["firefox-esr", "--no-remote", "--profile", profile, PAGE],
                                   start_new_session=True, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, **cls.env))
        cls.addClassCleanup(firefox.wait, 10)
        cls.addClassCleanup(os.killpg, firefox.pid, signal.SIGKILL)
        cls.pid = firefox.pid
        cls.app = wait_for("Firefox on AT-SPI", lambda: accessible_app(firefox.pid), 60)
        wait_for("the page's button", lambda: find(cls.app, pyatspi.ROLE_PUSH_BUTTON, "Press me"), 60)

    def menu_title(self, name):
        return find(find(self.app, pyatspi.ROLE_MENU_BAR), pyatspi.ROLE_MENU, name)

    def submenu(self, title, name):
        return find(self.menu_title(title), pyatspi.ROLE_MENU, name)

    def expanded(self, *menus):
        return [menu.name for menu in menus if pyatspi.STATE_EXPANDED in states(menu)]

    def tabs(self):
        return [n for n in tree(find(self.app, pyatspi.ROLE_PAGE_TAB_LIST)) if n.getRole() == pyatspi.ROLE_PAGE_TAB]

    def address_bar(self):
        def found():
            self.app.clear_cache()  # tabs opened and closed since remade the tool bar's objects
            return next((n for n in tree(self.app) if n.name == "Search or enter address"), None)
        return wait_for("the address bar", found)

    def record(self, role, name):
        elements = self.helper.result("capture", pid=self.pid, maxEdge=300)["elements"]
        return next((e for e in elements if e["role"] == role and e["name"] == name), None)

    def items_listed(self, answer, missing):
        """The items a refused menu path's error lists."""
        self.assertFalse(answer["ok"])
        prefix = f'No menu item named "{missing}". Items here: '
        self.assertTrue(answer["error"].startswith(prefix), answer["error"])
        items = answer["error"][len(prefix):].split(", ")
        self.assertNotIn("", items, "separators are left out")
        return items

    def wait_until_the_menu_bar_is_left(self):
        """The bar hidden again with the keyboard off its titles: the user's
        next keys go to the page, not to the menu bar."""
        bar = find(self.app, pyatspi.ROLE_MENU_BAR)
        wait_for("the menu bar hidden and left", lambda: pyatspi.STATE_SHOWING not in states(bar) and not any(
            pyatspi.STATE_FOCUSED in states(title) for title in bar))

    def test_its_hidden_menu_bar_lists_its_titles_and_chooses_an_item_by_path(self):
        self.assertNotIn(pyatspi.STATE_SHOWING, states(find(self.app, pyatspi.ROLE_MENU_BAR)))
        capture = self.helper.result("capture", pid=self.pid, maxEdge=300)
        self.assertEqual(capture["menus"], ["File", "Edit", "View", "History", "Bookmarks", "Tools", "Help"])
        before = len(self.tabs())
        self.assertEqual(self.helper.request("menu", pid=self.pid, path=["File", "New Tab"]),
                         {"id": self.helper.next_id - 1, "ok": True})
        wait_for("a new tab", lambda: len(self.tabs()) == before + 1)
        self.assertNotIn(pyatspi.STATE_EXPANDED, states(self.menu_title("File")))
        self.wait_until_the_menu_bar_is_left()
        # Shortcuts on Linux use control.
        self.helper.result("key", pid=self.pid, key="w", modifiers=["control"])
        wait_for("the new tab closed", lambda: len(self.tabs()) == before)

    def test_a_missing_item_is_named_with_the_menus_items_and_the_menu_is_closed(self):
        items = self.items_listed(self.helper.request("menu", pid=self.pid, path=["File", "Open Fiel"]), "Open Fiel")
        self.assertIn("open file", items)
        self.assertIn("new tab", items)
        wait_for("the File menu closed", lambda: pyatspi.STATE_EXPANDED not in states(self.menu_title("File")))
        self.wait_until_the_menu_bar_is_left()

    def button_width(self):
        """The page's button's width; -1 until the page is laid out."""
        button = find(self.app, pyatspi.ROLE_PUSH_BUTTON, "Press me")
        button.clear_cache()
        return button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width

    def test_an_item_of_a_submenu_is_chosen_by_path(self):
        width = wait_for("the page's button laid out", lambda: max(self.button_width(), 0), 30)
        # Twice into the same submenu: one that was open once keeps its items,
        # stale, while closed.
        for path, grown in ((["View", "zoom", "Zoom In"], True), (["View", "Zoom", "Actual Size"], False)):
            with self.subTest(path=path):
                self.helper.result("menu", pid=self.pid, path=path)
                wait_for("the page zoomed", lambda: (self.button_width() > width) == grown)
                self.assertEqual(self.expanded(self.menu_title("View"), self.submenu("View", "Zoom")), [])
                self.wait_until_the_menu_bar_is_left()
        self.assertEqual(self.button_width(), width)

    def test_a_missing_item_in_a_submenu_is_named_with_its_items_and_every_menu_is_closed(self):
        answer = self.helper.request("menu", pid=self.pid, path=["Tools", "Browser Tools", "Page Sauce"])
        items = self.items_listed(answer, "Page Sauce")
        self.assertIn("page source", items)
        self.assertIn("task manager", items)
        self.assertNotIn("downloads", items, "the items of the menu above are not the submenu's")
        wait_for("Tools and Browser Tools closed",
                 lambda: not self.expanded(self.menu_title("Tools"), self.submenu("Tools", "Browser Tools")))
        self.wait_until_the_menu_bar_is_left()

    def test_the_pages_controls_are_clicked_at_their_centres(self):
        # A capture right after the page loads can lack its controls.
        button = wait_for("the button in a capture", lambda: self.record("button", "Press me"), 30)
        self.helper.result("click", pid=self.pid, x=button["x"], y=button["y"])
        status = find(self.app, pyatspi.ROLE_PARAGRAPH)
        wait_for("the button's effect", lambda: status.queryText().getText(0, -1) == "Pressed 1")

        box = find(self.app, pyatspi.ROLE_CHECK_BOX, "Agree")
        record = wait_for("the check box in a capture", lambda: self.record("checkbox", "Agree"))
        self.assertEqual(record["value"], "0")
        self.helper.result("click", pid=self.pid, x=record["x"], y=record["y"])
        wait_for("the check box checked", lambda: pyatspi.STATE_CHECKED in states(box))
        wait_for("checked in a capture", lambda: self.record("checkbox", "Agree")["value"] == "1")

    def test_a_fields_value_focus_and_unicode_typing(self):
        field = wait_for("the field in a capture", lambda: self.record("text field", "Name"), 30)
        self.assertEqual(field["value"], "start")
        self.helper.result("click", pid=self.pid, x=field["x"], y=field["y"])
        wait_for("the field focused", lambda: self.record("text field", "Name").get("focused"))
        self.helper.result("key", pid=self.pid, key="a", modifiers=["control"])
        self.helper.result("type", pid=self.pid, text="Zoë ✓")
        entry = find(self.app, pyatspi.ROLE_ENTRY, "Name")
        wait_for("the typed text in the field", lambda: entry.queryText().getText(0, -1) == "Zoë ✓")
        self.assertEqual(self.record("text field", "Name")["value"], "Zoë ✓")

    def status(self):
        """The page's status line, read afresh: a reload makes it anew."""
        self.app.clear_cache()
        return find(self.app, pyatspi.ROLE_PARAGRAPH).queryText().getText(0, -1)

    def page_refs(self):
        """The refs of the page's controls in an observation, by name, once
        it lists them all (right after a load it can lack some)."""
        def listed():
            records = self.helper.result("observe", pid=self.pid, maxEdge=300)["elements"]
            named = [("button", "Press me"), ("checkbox", "Agree"), ("text field", "Name")]
            if all(any((r["role"], r["name"]) == each for r in records) for each in named):
                return {name: record_named(records, role, name)["ref"] for role, name in named}
            return None
        return wait_for("the page's controls in an observation", listed, 30)

    def page_button(self):
        """The page's button as AT-SPI has it now."""
        self.app.clear_cache()
        return find(self.app, pyatspi.ROLE_PUSH_BUTTON, "Press me")

    def reload(self):
        """Loads the page anew through the tool bar's Reload button, acted on
        by ref, and waits until its controls are made again, without
        observing them; its fields keep nothing from before (autocomplete
        is off)."""
        before = self.page_button().path
        records = self.helper.result("observe", pid=self.pid, maxEdge=300)["elements"]
        self.helper.result("act", pid=self.pid, ref=record_named(records, "button", "Reload")["ref"])
        wait_for("the page made anew", lambda: self.page_button().path != before, 30)
        wait_for("its status", lambda: self.status() == "Idle")

    def test_the_pages_controls_are_acted_on_by_ref_and_rebound_after_a_reload(self):
        self.reload()
        try:
            ref = self.page_refs()
            with self.behind_another_window():
                self.assertEqual(self.helper.result("act", pid=self.pid, ref=ref["Press me"]),
                                 {"binding": "same", "ref": ref["Press me"]})
                wait_for("the button pressed", lambda: self.status() == "Pressed 1")
                box = find(self.app, pyatspi.ROLE_CHECK_BOX, "Agree")
                self.helper.result("act", pid=self.pid, ref=ref["Agree"], action="toggle")
                wait_for("the box checked", lambda: pyatspi.STATE_CHECKED in states(box))
            # Firefox answers that its fields took the text, and keeps their
            # own: the text is typed instead, Firefox brought to the front.
            for text in WRITTEN_TEXTS:
                with self.subTest(text=text):
                    self.assertEqual(self.set_text(self.pid, ref["Name"], text),
                                     {"binding": "same", "method": "typed", "verified": True, "value": text})
                    # Firefox's own text has a U+FEFF after each character
                    # beyond the Basic Multilingual Plane.
                    held = find(self.app, pyatspi.ROLE_ENTRY, "Name").queryText().getText(0, -1)
                    self.assertEqual(held.replace("\ufeff", ""), text)
            self.assertEqual(self.helper.result("settle", pid=self.pid, quietMs=200)["reason"], "quiet")

            # The old page's refs, while nothing observed the new page.
            self.reload()
            pressed = self.helper.result("act", pid=self.pid, ref=ref["Press me"])
            self.assertEqual(pressed["binding"], "rebound")
            self.assertTrue(pressed["ref"].endswith(self.page_button().path), pressed)
            wait_for("the new page's button pressed", lambda: self.status() == "Pressed 1")
            self.assertEqual(self.helper.result("setText", pid=self.pid, ref=ref["Name"], text="x")["binding"],
                             "rebound")
            # Once observed, the new check box has a ref of its own: the old
            # one's is not taken for it.
            self.page_refs()
            self.assertEqual(self.helper.request("act", pid=self.pid, ref=ref["Agree"])["error"],
                             "That control is gone, and no control like it is there now: observe the app again.")
        finally:
            self.reload()

    def test_settle_waits_until_the_field_holds_the_text_typed(self):
        self.reload()
        ref = self.page_refs()["Name"]
        try:
            field = wait_for("the field in a capture", lambda: self.record("text field", "Name"))
            self.helper.result("click", pid=self.pid, x=field["x"], y=field["y"])
            self.helper.result("key", pid=self.pid, key="a", modifiers=["control"])
            # Gecko's AT-SPI text puts U+FEFF after each character beyond the
            # Basic Multilingual Plane; the field holds none.
            typed = "Zoë 👋🏽 👨‍👩‍👧"
            self.helper.result("type", pid=self.pid, text=typed)
            waited = self.helper.result("settle", pid=self.pid, timeoutMs=5000, until={"ref": ref, "value": typed})
            self.assertEqual(waited["reason"], "condition")
            self.assertEqual(self.record("text field", "Name")["value"], typed)
        finally:
            self.reload()

    def test_control_l_focuses_the_address_bar_which_takes_unicode(self):
        self.helper.result("key", pid=self.pid, key="l", modifiers=["control"])
        bar = self.address_bar()
        wait_for("the address bar focused", lambda: pyatspi.STATE_FOCUSED in states(bar))
        typed = "héllo wörld ✓ 日本"
        self.helper.result("type", pid=self.pid, text=typed)
        wait_for("the typed text in the address bar", lambda: bar.queryText().getText(0, -1) == typed)
        record = wait_for("the focused address bar in a capture",
                          lambda: next((e for e in self.helper.result("capture", pid=self.pid, maxEdge=300)["elements"]
                                        if e.get("value") == typed), None))
        self.assertTrue(record.get("focused"), record)
        self.helper.result("key", pid=self.pid, key="escape")


class ScaledFirefoxTest(FirefoxTest):
    """The same with GTK scaling it by two."""

    env = {"GDK_SCALE": "2"}


if __name__ == "__main__":
    unittest.main()
