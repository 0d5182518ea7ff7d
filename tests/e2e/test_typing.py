"""Typed text that arrives whole: long texts that outlast any single wait on
the server, text for an app that is stopped or busy for a while (the keys
bound for its characters must stay bound until it has read them), and a Qt 5
editor next to the GTK 3 fixture. Read back through AT-SPI; afterwards no key
is held and the keyboard map is the one from before.

Run inside scripts/headless-desktop.sh.
"""

import contextlib
import os
import signal
import threading
import time
import unittest

import pyatspi

from desktop import (XDisplayTest, accessible_app, centre, client_windows, find, keymap_listing, pressed_keycodes,
                     wait_for)

# Characters with no key in the layout, and more distinct ones than there are
# spare keys, so keys are bound again while the text goes on.
MIXED = "abc жзи 你好 é😀 xyz\n" + "".join(chr(0x4E00 + 7 * i) for i in range(40)) + " end"


class TypingTest(XDisplayTest):
    def setUp(self):
        super().setUp()
        self.keymap_before = keymap_listing()

    def assert_keyboard_as_before(self):
        held = pressed_keycodes(self.x)
        self.assertEqual(held, [], "keycodes still pressed")
        wait_for("the keyboard map as before", lambda: keymap_listing() == self.keymap_before, 5)

    def type_and_read_back(self, pid, text, read, seconds=60, meanwhile=None):
        """Types `text` into `pid`, runs `meanwhile` while the request is under
        way, and checks that the reply is ok and `read()` becomes the text."""
        typing = self.helper.send("type", pid=pid, text=text)
        if meanwhile:
            meanwhile()
        answer = self.helper.reply(typing, seconds)
        self.assertEqual(answer, {"id": typing, "ok": True})
        try:
            wait_for("the whole text", lambda: read() == text, 15)
        except AssertionError:
            got = read()
            self.assertEqual(len(got), len(text), f"got {got[:80]!r}…")
            self.assertEqual(got, text)
        self.assert_keyboard_as_before()


class GtkTypingTest(TypingTest):
    def setUp(self):
        super().setUp()
        self.app = self.start_fixture()
        self.notes = self.app.control(pyatspi.ROLE_TEXT, "Notes")
        x, y = centre(self.notes)
        self.helper.result("click", pid=self.app.pid, x=x, y=y)

    def tearDown(self):
        super().tearDown()
        # Each change of the map costs the window manager about 0.1 s of CPU,
        # and 3,000 distinct characters on 19 spare keys make about 190: the
        # next test needs it to have caught up.
        wait_for("the window manager to see the fixture gone", lambda: self.app.window not in client_windows(), 90)

    def notes_text(self):
        return self.notes.queryText().getText(0, -1)

    def clear_notes(self):
        self.notes.queryEditableText().setTextContents("")
        wait_for("an empty view", lambda: self.notes.queryText().characterCount == 0)

    def test_long_texts_outlast_any_single_wait(self):
        for name, text in (
            ("20,000 ASCII characters", "".join(f"line {i:05d} of plain text.\n" for i in range(740))[:20000]),
            ("3,000 CJK characters", "".join(chr(0x4E00 + (i * 37) % 20000) for i in range(3000))),
        ):
            with self.subTest(name):
                self.clear_notes()
                self.type_and_read_back(self.app.pid, text, self.notes_text, seconds=180)

    def test_an_app_stopped_or_busy_for_a_while_gets_the_whole_text(self):
        pid = self.app.pid

        def stopped_for(seconds):
            def stop():
                os.kill(pid, signal.SIGSTOP)
                time.sleep(seconds)
                os.kill(pid, signal.SIGCONT)
            return stop

        def main_loop_blocked():
            os.kill(pid, signal.SIGUSR1)  # the fixture sleeps 2 s in its main loop

        for name, meanwhile in (("stopped 0.5 s", stopped_for(0.5)), ("stopped 3 s", stopped_for(3)),
                                ("main loop blocked", main_loop_blocked)):
            with self.subTest(name):
                self.clear_notes()
                try:
                    self.type_and_read_back(pid, MIXED, self.notes_text, meanwhile=meanwhile)
                finally:
                    os.kill(pid, signal.SIGCONT)


    def test_keys_typed_after_a_click_the_window_manager_holds_up_come_after_it(self):
        # The window manager grabs clicks on client windows to focus them, and
        # the server holds every pointer event back until it has handled the
        # press; keys are not held. Its pid is found among the processes the
        # desktop started, as this test is.
        manager = window_manager_pid()
        search = self.app.control(pyatspi.ROLE_TEXT, "Search")
        for name, held in (("the manager quick", 0), ("the manager stopped for 1 s", 1.0)):
            with self.subTest(name):
                search.queryEditableText().setTextContents("0123456789")
                # Past the text's end, so the caret goes to its end.
                self.helper.result("click", pid=self.app.pid, x=centre(search)[0], y=centre(search)[1])
                wait_for("the caret at the end", lambda: search.queryText().caretOffset == 10)
                first = search.queryText().getCharacterExtents(0, pyatspi.DESKTOP_COORDS)
                os.kill(manager, signal.SIGSTOP)
                resumed = threading.Timer(held, os.kill, (manager, signal.SIGCONT))
                try:
                    resumed.start()
                    # Before the first digit: the text is typed there.
                    self.helper.result("click", pid=self.app.pid, x=first[0] + 1, y=first[1] + first[3] / 2)
                    self.helper.result("type", pid=self.app.pid, text="ab")
                    read = lambda: search.queryText().getText(0, -1)  # noqa: E731
                    with contextlib.suppress(AssertionError):
                        wait_for("the text typed where the click put the caret", lambda: read() == "ab0123456789", 5)
                    self.assertEqual(read(), "ab0123456789")
                finally:
                    resumed.join()
                    os.kill(manager, signal.SIGCONT)


def window_manager_pid():
    """The window manager the desktop running this test started, a child of
    one of this process's ancestors."""
    pid = os.getpid()
    while pid > 1:
        with open(f"/proc/{pid}/stat") as stat:
            pid = int(stat.read().rsplit(")", 1)[1].split()[1])
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as children:
                for child in children.read().split():
                    with open(f"/proc/{child}/comm") as comm:
                        if comm.read().strip() == "openbox":
                            return int(child)
    raise AssertionError("no window manager among the desktop's processes")


class QtTypingTest(TypingTest):
    def test_a_qt_editor_gets_the_whole_text_without_waits_running_out(self):
        pid = self.start_window_script("qt-window.py", "--editor")
        app = wait_for("the Qt app on AT-SPI", lambda: accessible_app(pid))
        editor = wait_for("its editor", lambda: find(app, pyatspi.ROLE_TEXT, "Notes"))
        x, y = centre(editor)
        self.helper.result("click", pid=pid, x=x, y=y)

        def editor_text():
            text = editor.queryText()
            return text.getText(0, text.characterCount)

        started = time.monotonic()
        self.type_and_read_back(pid, MIXED, editor_text)
        # Three rounds of spare keys, each waiting for the editor to have read
        # the last: waits that run out would take a second each.
        self.assertLess(time.monotonic() - started, 2.5, "the waits for the editor ran out")


if __name__ == "__main__":
    unittest.main()
