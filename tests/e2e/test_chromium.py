"""Chromium on a page of our own (chromium-page.html), once with its renderer
accessibility switched on at start (--force-renderer-accessibility) and once
without: its controls found at their places and acted on, a field's value,
the focused control, typing and keys with modifiers, its lack of a menu bar,
its controls acted on by the refs `observe` gives behind another app's
window, the refs of the page before a reload rebound to its new controls or
gone, its field typed into by ref (it takes no text written), all of it at
its own scale factor of two too; and, without the switch, a capture that
says its controls went unread.

Each class starts one Chromium on a fresh profile in a temporary directory
and ends it afterwards. The desktop's accessibility switch is turned on
through the helper first: Chromium reads it only when it starts.

Run inside scripts/headless-desktop.sh."""

import os
import signal
import subprocess
import tempfile
import unittest

import pyatspi

from desktop import DEADLINE, HERE, WRITTEN_TEXTS, DesktopTest, Helper, accessible_app, centre, client_window_of, \
    client_windows, find, record_named, wait_for, window_pid, x_output

PAGE = "file://" + os.path.join(HERE, "chromium-page.html")
# Chromium takes several seconds to show its first window on a loaded machine.
START_DEADLINE = 40.0


class Chromium:
    """One Chromium showing the page, on a profile of its own."""

    def __init__(self, *flags):
        helper = Helper()
        switched = helper.result("requestPermissions", accessibility=True)
        assert helper.close() == b"" and switched == {"accessibility": True}, switched
        self.profile = tempfile.TemporaryDirectory()
        # NOTE: Chromium refuses to run as root without --no-sandbox.
        sandbox = ["--no-sandbox"] if os.geteuid() == 0 else []
        self.process = subprocess.Popen(
            ["chromium", f"--user-data-dir={self.profile.name}", "--no-first-run", "--no-default-browser-check",
             "--disable-gpu", *sandbox, *flags, PAGE],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.pid = self.process.pid
        try:
            self.window = wait_for("Chromium's window", lambda: client_window_of(self.pid), START_DEADLINE)
            wait_for("the page loaded", lambda: self.title() == "Page fixture", START_DEADLINE)
            self.app = wait_for("Chromium on AT-SPI", lambda: accessible_app(self.pid), START_DEADLINE)
        except BaseException:
            self.stop()
            raise

    def title(self):
        """The page's title, as the window list shows it."""
        text = x_output("xprop", "-id", str(self.window), "-notype", "_NET_WM_NAME")
        name = text.split("=", 1)[1].strip().strip('"') if "=" in text else ""
        return name.removesuffix(" - Chromium")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(DEADLINE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        # Its helper processes may outlive it for a moment, still writing
        # into the profile: none may be left when the profile goes.
        def group_gone():
            left = False
            for entry in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{entry}/stat") as stat:
                        state, _, group = stat.read().rsplit(")", 1)[1].split()[:3]
                    if int(group) == self.pid and state != "Z":
                        left = True
                        os.kill(int(entry), signal.SIGKILL)
                except (OSError, ValueError):
                    continue  # gone meanwhile
            return not left
        wait_for("Chromium's processes gone", group_gone)
        self.profile.cleanup()


class ChromiumTest(DesktopTest):
    flags = ()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.chromium = Chromium(*cls.flags)
        cls.addClassCleanup(cls.chromium.stop)

    def capture(self):
        return self.helper.result("capture", pid=self.chromium.pid, maxEdge=400)

    def elements(self):
        return self.capture()["elements"]

    def click_record(self, record):
        self.helper.result("click", pid=self.chromium.pid, x=record["x"], y=record["y"])

    def windows(self):
        return [w for w in client_windows() if window_pid(w) == self.chromium.pid]


class WebContentTest(ChromiumTest):
    flags = ("--force-renderer-accessibility",)

    def page_control(self, role, name):
        return wait_for(f"the page's {role} {name!r}", lambda: find(self.chromium.app, role, name))

    def test_controls_are_listed_where_they_are_and_act_there(self):
        records = self.elements()
        for role, name, accessible_role in (("button", "Press me", pyatspi.ROLE_PUSH_BUTTON),
                                            ("text field", "Name", pyatspi.ROLE_ENTRY),
                                            ("checkbox", "Agree", pyatspi.ROLE_CHECK_BOX)):
            with self.subTest(name=name):
                record = record_named(records, role, name)
                x, y = centre(self.page_control(accessible_role, name))
                self.assertAlmostEqual(record["x"], x, delta=1)
                self.assertAlmostEqual(record["y"], y, delta=1)
        # The browser's own controls are there too.
        self.assertIn(("text field", "Address and search bar"), [(r["role"], r["name"]) for r in records])

        self.click_record(record_named(records, "button", "Press me"))
        wait_for("the button pressed", lambda: self.chromium.title().startswith("pressed "))
        box = self.page_control(pyatspi.ROLE_CHECK_BOX, "Agree")
        checked = box.getState().contains(pyatspi.STATE_CHECKED)
        self.click_record(record_named(records, "checkbox", "Agree"))
        wait_for("the box toggled", lambda: box.getState().contains(pyatspi.STATE_CHECKED) != checked)
        self.assertEqual(record_named(self.elements(), "checkbox", "Agree")["value"], "0" if checked else "1")

    def test_a_field_is_focused_typed_into_and_given_keys(self):
        self.click_record(record_named(self.elements(), "text field", "Name"))
        field = self.page_control(pyatspi.ROLE_ENTRY, "Name")
        wait_for("the field focused", lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
        records = self.elements()
        self.assertTrue(record_named(records, "text field", "Name").get("focused"))
        self.assertEqual([r["name"] for r in records if r.get("focused")], ["Name"])

        # control+A selects the field's text, which the typed text replaces.
        self.helper.result("key", pid=self.chromium.pid, key="a", modifiers=["control"])
        text = "Grüße 漢字 😀"
        self.helper.result("type", pid=self.chromium.pid, text=text)
        wait_for("the text typed", lambda: field.queryText().getText(0, -1) == text)
        self.assertEqual(record_named(self.elements(), "text field", "Name").get("value"), text)
        for key, modifiers, shown in (("s", ["control"], "key: control+s"),
                                      ("k", ["control", "shift"], "key: control+shift+k")):
            with self.subTest(shown=shown):
                self.helper.result("key", pid=self.chromium.pid, key=key, modifiers=modifiers)
                wait_for(shown, lambda: self.chromium.title() == shown)

    def page_refs(self):
        """The refs of the page's controls in an observation, by name."""
        records = self.helper.result("observe", pid=self.chromium.pid, maxEdge=400)["elements"]
        return {name: record_named(records, role, name)["ref"]
                for role, name in (("button", "Press me"), ("checkbox", "Agree"), ("text field", "Name"))}

    def test_controls_are_acted_on_by_ref_and_rebound_after_a_reload(self):
        pid = self.chromium.pid
        ref = self.page_refs()
        with self.behind_another_window():
            presses = self.chromium.title()
            self.assertEqual(self.helper.result("act", pid=pid, ref=ref["Press me"]),
                             {"binding": "same", "ref": ref["Press me"]})
            wait_for("the button pressed",
                     lambda: self.chromium.title() != presses and self.chromium.title().startswith("pressed "))
            box = self.page_control(pyatspi.ROLE_CHECK_BOX, "Agree")
            checked = box.getState().contains(pyatspi.STATE_CHECKED)
            self.helper.result("act", pid=pid, ref=ref["Agree"], action="toggle")
            wait_for("the box toggled", lambda: self.chromium.title() == ("not agreed" if checked else "agreed"))
            self.assertNotEqual(box.getState().contains(pyatspi.STATE_CHECKED), checked)

        # The old page's refs, while nothing observed the new page.
        self.helper.result("key", pid=pid, key="f5")
        wait_for("the page loaded anew", lambda: self.chromium.title() == "Page fixture", 30)
        pressed = self.helper.result("act", pid=pid, ref=ref["Press me"])
        self.assertEqual(pressed["binding"], "rebound")
        wait_for("the new page's button pressed", lambda: self.chromium.title() == "pressed 1")
        self.assertEqual(self.helper.result("settle", pid=pid, timeoutMs=3000,
                                            until={"ref": ref["Agree"], "gone": True})["reason"], "condition")
        # Once observed, the new check box has a ref of its own: the old
        # one's is not taken for it.
        self.assertEqual(pressed["ref"], self.page_refs()["Press me"])
        self.assertEqual(self.helper.request("act", pid=pid, ref=ref["Agree"])["error"],
                         "That control is gone, and no control like it is there now: observe the app again.")

    def test_a_fields_text_is_typed_by_ref(self):
        # Chromium gives its fields no EditableText: setText types instead. On
        # a page just loaded, which no client walked, its cache lacks the
        # page's objects, and so the field's place.
        before = self.page_refs()
        self.helper.result("key", pid=self.chromium.pid, key="f5")
        ref = wait_for("the page made anew", lambda: (refs := self.page_refs())["Press me"] != before["Press me"]
                       and refs["Name"])
        for text in WRITTEN_TEXTS:
            with self.subTest(text=text):
                self.assertEqual(self.set_text(self.chromium.pid, ref, text),
                                 {"binding": "same", "method": "typed", "verified": True, "value": text})
                self.assertEqual(self.page_control(pyatspi.ROLE_ENTRY, "Name").queryText().getText(0, -1), text)

    def test_it_has_no_menu_bar(self):
        # Chromium's menu is a button of its tool bar, not a menu bar: it is
        # listed among the controls, and `menu` has nothing to walk.
        windows = self.windows()
        reply = self.capture()
        self.assertEqual(reply["menus"], [])
        self.assertIn(("button", "Chromium"), [(r["role"], r["name"]) for r in reply["elements"]])
        answer = self.helper.request("menu", pid=self.chromium.pid, path=["Chromium", "New window"])
        self.assertEqual(answer["error"], "This app has no menu bar Tavrin can read.")
        self.assertEqual(self.windows(), windows, "a window was opened")


class ScaledWebContentTest(WebContentTest):
    """The same at Chromium's own factor of two, where it gives its pages'
    controls in the desktop's pixels and its own in its unscaled units."""

    flags = ("--force-renderer-accessibility", "--force-device-scale-factor=2")


class RendererAccessibilityOffTest(ChromiumTest):
    """Chromium started without the switch registers its windows but gives
    none of their contents: their controls are not known."""

    def test_its_controls_are_not_claimed_complete(self):
        frame = self.chromium.app[0]
        self.assertGreater(frame.childCount, 0)
        self.assertIsNone(frame[0], "Chromium gave its window's contents")
        reply = self.capture()
        self.assertEqual((reply["elements"], reply["elementsTruncated"], reply["menus"]), ([], True, []))


if __name__ == "__main__":
    unittest.main()
