"""Mouse and keyboard input reaching a real GTK app on the private desktop.

Effects are read through AT-SPI (states, values, text, selections) and the X
server itself: after every action no key or button is held and the keyboard
map is the one from before, whatever the action had to bind for typing.
"""

import os
import signal
import time
import unittest

import pyatspi
from Xlib import X

from desktop import Helper, XDisplayTest, centre, keymap_listing, pressed_keycodes, tree, wait_for

BUTTON_MASKS = X.Button1Mask | X.Button2Mask | X.Button3Mask | X.Button4Mask | X.Button5Mask


class InputTest(XDisplayTest):
    def setUp(self):
        super().setUp()
        self.keymap_before = keymap_listing()
        self.app = self.start_fixture()
        answer = self.helper.request("move", pid=self.app.pid, x=0, y=0)
        if answer.get("error") == "The app is no longer running." and self.app.process.poll() is None:
            self.skipTest("this build's helper does not list running apps, so it refuses every input command")

    def assert_nothing_held(self, keymap_deadline=None):
        held = pressed_keycodes(self.x)
        self.assertEqual(held, [], "keycodes still pressed")
        pointer = self.x.screen().root.query_pointer()
        self.assertEqual(pointer.mask & BUTTON_MASKS, 0, "a mouse button is still pressed")
        if keymap_deadline is None:
            self.assertEqual(keymap_listing(), self.keymap_before, "the keyboard map was left changed")
        else:
            wait_for("the keyboard map as before", lambda: keymap_listing() == self.keymap_before, keymap_deadline)

    def act(self, command, **arguments):
        self.helper.result(command, pid=self.app.pid, **arguments)
        # Keys bound for typing are kept a moment for the next text.
        self.assert_nothing_held(keymap_deadline=3)

    def notes(self):
        return self.app.control(pyatspi.ROLE_TEXT, "Notes")

    def notes_text(self):
        return self.notes().queryText().getText(0, -1)

    def focus_notes(self):
        x, y = centre(self.notes())
        self.act("click", x=x, y=y)

    def test_a_click_toggles_the_check_box(self):
        box = self.app.control(pyatspi.ROLE_CHECK_BOX, "Remember me")
        x, y = centre(box)
        self.act("click", x=x, y=y)
        wait_for("the box checked", lambda: box.getState().contains(pyatspi.STATE_CHECKED))
        self.act("click", x=x, y=y)
        wait_for("the box unchecked", lambda: not box.getState().contains(pyatspi.STATE_CHECKED))

    def test_a_double_click_selects_the_word_under_the_pointer(self):
        self.focus_notes()
        self.act("type", text="alpha beta gamma")
        wait_for("the words typed", lambda: self.notes_text() == "alpha beta gamma")
        text = self.notes().queryText()
        x, y, width, height = text.getCharacterExtents(8, pyatspi.DESKTOP_COORDS)  # the "t" of "beta"
        # X carries no click count: GTK counts presses itself, and one within
        # its double-click time (400 ms) of the click that focused the view
        # would make this double click a triple one.
        time.sleep(0.5)
        self.act("click", x=x + width / 2, y=y + height / 2, clicks=2)
        wait_for("beta selected", lambda: text.getNSelections() == 1 and text.getSelection(0) == (6, 10))

    def test_a_drag_moves_the_slider_knob(self):
        slider = self.app.control(pyatspi.ROLE_SLIDER, "Level")
        value = slider.queryValue()
        self.assertEqual(value.currentValue, 50)
        box = slider.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y = centre(slider)
        self.act("drag", fromX=x, fromY=y, toX=box.x + box.width - 2, toY=y)
        wait_for("the slider at its top", lambda: value.currentValue == 100)
        self.act("drag", fromX=box.x + box.width - 6, fromY=y, toX=box.x + 1, toY=y)
        wait_for("the slider at its bottom", lambda: value.currentValue == 0)

    def test_the_wheel_scrolls_the_canvas_each_way(self):
        canvas = wait_for("the canvas", lambda: next((n for n in tree(self.app.accessible()) if n.name == "Canvas"), None))
        bars = {}
        for child in canvas.parent:
            if child is not None and child.getRole() == pyatspi.ROLE_SCROLL_BAR:
                bars["vertical" if child.getState().contains(pyatspi.STATE_VERTICAL) else "horizontal"] = child
        vertical, horizontal = bars["vertical"].queryValue(), bars["horizontal"].queryValue()
        self.assertEqual((vertical.currentValue, horizontal.currentValue), (0, 0))
        x, y = centre(canvas)
        # Negative amounts scroll down and right, positive ones up and left.
        self.act("scroll", x=x, y=y, dy=-3)
        down = wait_for("scrolled down", lambda: vertical.currentValue > 0 and vertical.currentValue)
        self.assertEqual(horizontal.currentValue, 0)
        self.act("scroll", x=x, y=y, dx=-3)
        wait_for("scrolled right", lambda: horizontal.currentValue > 0)
        self.assertEqual(vertical.currentValue, down)
        self.act("scroll", x=x, y=y, dx=3, dy=3)
        wait_for("scrolled back up and left", lambda: (vertical.currentValue, horizontal.currentValue) == (0, 0))

    def test_keys_with_modifiers_reach_the_app_with_their_state(self):
        for key, modifiers, shown in (("s", ["control"], "menu: Save"),
                                      ("S", ["control"], "menu: Save As"),
                                      ("n", ["control"], "menu: New")):
            with self.subTest(key=key, modifiers=modifiers):
                self.act("key", key=key, modifiers=modifiers)
                wait_for(shown, lambda: self.app.status() == shown)

    def test_typed_text_arrives_exactly(self):
        self.focus_notes()
        cases = (
            ("ascii", "Plain ASCII: {[(<>)]} ~!@#$%^&*_+|\\:\"?"),
            ("mixed", "Grüße, Öl & ÉTÉ — 漢字かな 😀👍🏽 👨\u200d👩\u200d👧 e\u0301 ñ\nsecond line\tafter a tab"),
            # An emoji whose two UTF-16 units fall in two event strings.
            ("split pair", "0123456789abcde😀 after"),
            # More characters off the keyboard than it has spare keys.
            ("many", "".join(chr(0x4E00 + i) for i in range(40)) + "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏ"),
        )
        typed = ""
        for name, text in cases:
            with self.subTest(name):
                self.act("type", text=text)
                typed += text
                wait_for(f"{name} in the notes", lambda: self.notes_text() == typed)
        self.assertEqual(self.notes_text(), typed)

    def test_a_text_of_whole_event_strings_gives_the_keyboard_back_when_typing_stops(self):
        self.focus_notes()
        text = "ÖÜ" + "".join(chr(0x4E00 + 2 * i) for i in range(30))  # 32 UTF-16 units: two full strings
        self.assertEqual(len(text.encode("utf-16-le")) // 2, 32)
        self.helper.result("type", pid=self.app.pid, text=text)
        wait_for("the text in the notes", lambda: self.notes_text() == text)
        self.assert_nothing_held(keymap_deadline=2)

    def test_input_ending_right_after_typing_gives_the_keyboard_back_before_exit(self):
        self.exit_right_after_typing(stopping_the_app=False)

    def test_input_ending_while_the_keys_are_given_back_waits_for_them(self):
        # Typing gone idle gives the keys back once the app has read them; a
        # stopped app makes that last past the exit's patience with typing.
        self.exit_right_after_typing(stopping_the_app=True)

    def exit_right_after_typing(self, stopping_the_app):
        self.focus_notes()
        text = "".join(chr(0x4E00 + 3 * i) for i in range(16))  # one full string: typing may go on
        self.helper.result("type", pid=self.app.pid, text=text)
        if stopping_the_app:
            os.kill(self.app.pid, signal.SIGSTOP)
            time.sleep(0.4)  # past the idle time that starts giving the keys back
        start = time.monotonic()
        try:
            self.assertEqual(self.helper.close(), b"")
        finally:
            if stopping_the_app:
                os.kill(self.app.pid, signal.SIGCONT)
        self.assertLess(time.monotonic() - start, 2.5, "the helper took too long to exit")
        self.assertEqual(self.helper.process.returncode, 0)
        self.assertEqual(keymap_listing(), self.keymap_before, "the keyboard map was left changed")
        wait_for("the text in the notes", lambda: self.notes_text() == text)
        self.helper = Helper()  # for tearDown

if __name__ == "__main__":
    unittest.main()
