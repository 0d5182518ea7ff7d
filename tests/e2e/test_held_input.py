"""Nothing left held when the helper ends in the middle of its input.

Each way of ending (its input closed, SIGTERM, SIGINT, SIGHUP, SIGKILL
followed by the next helper on the display) cuts `key`, `click`, `drag` and
`type` at a random moment. After each, read from the X server itself: no key
is down (XQueryKeymap), no button is down (the pointer's mask), and the
keyboard map is the same as before to the last line of a full `xkbcomp`
dump, spare keys bound for typing included.
"""

import os
import random
import signal
import subprocess
import time
import unittest

import pyatspi
from Xlib import X

from desktop import DEADLINE, Helper, XDisplayTest, centre, pressed_keycodes, wait_for

BUTTON_MASKS = X.Button1Mask | X.Button2Mask | X.Button3Mask | X.Button4Mask | X.Button5Mask
OFF_THE_KEYBOARD = "".join(chr(0x4E00 + 7 * i) for i in range(40)) + "жзийклмнопрстуф"


def keymap_dump():
    return subprocess.run(["xkbcomp", "-xkb", os.environ["DISPLAY"], "-"], check=True, capture_output=True,
                          timeout=5).stdout


def send_signal(number):
    return lambda helper: helper.process.send_signal(number)


def close_input(helper):
    helper.process.stdin.close()


# How each ending is brought about, and the exit status it must give.
ENDINGS = [
    ("input closed", close_input, 0),
    ("SIGTERM", send_signal(signal.SIGTERM), -signal.SIGTERM),
    ("SIGINT", send_signal(signal.SIGINT), -signal.SIGINT),
    ("SIGHUP", send_signal(signal.SIGHUP), -signal.SIGHUP),
    ("SIGKILL, then the next helper", send_signal(signal.SIGKILL), -signal.SIGKILL),
]


class HeldInputTest(XDisplayTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.random = random.Random(os.environ.get("TAVRIN_TEST_SEED"))

    def setUp(self):
        super().setUp()
        self.keymap_before = keymap_dump()
        self.app = self.start_fixture()
        self.helper.result("move", pid=self.app.pid, x=0, y=0)
        notes = self.app.control(pyatspi.ROLE_TEXT, "Notes")
        self.notes = centre(notes)
        self.helper.result("click", pid=self.app.pid, x=self.notes[0], y=self.notes[1])
        box = self.app.control(pyatspi.ROLE_CHECK_BOX, "Remember me")
        self.box = centre(box)

    def actions(self):
        """Each action as a request lasting a few hundred milliseconds, with
        the longest moment at which to cut it."""
        (nx, ny), (bx, by) = self.notes, self.box
        return [
            ("key", dict(key="a", modifiers=["shift"], repeat=8), 0.5),
            ("click", dict(x=bx, y=by, clicks=3), 0.35),
            ("drag", dict(fromX=nx - 20, fromY=ny, toX=nx + 20, toY=ny + 5), 0.4),
            # Chosen the keyboard's way: a menu opened, a Return pressed.
            ("menu", dict(path=["Edit", "Copy"]), 0.04),
            ("type", dict(text=OFF_THE_KEYBOARD * 3), 0.3),
        ]

    def held(self):
        down = pressed_keycodes(self.x)
        buttons = self.x.screen().root.query_pointer().mask & BUTTON_MASKS
        return down, buttons

    def end_in_the_middle(self, ending, command, arguments, latest):
        name, end, status = ending
        helper = Helper()
        try:
            helper.send(command, pid=self.app.pid, **arguments)
            time.sleep(self.random.uniform(0.0, latest))
            started = time.monotonic()
            end(helper)
            helper.process.wait(DEADLINE)
            took = time.monotonic() - started
            self.assertEqual(helper.process.returncode, status, f"{command}, {name}: exit status")
            if name.startswith("SIGKILL"):
                # The next helper gives back what the killed one left before
                # it serves its first request.
                following = Helper()
                following.result("hello")
                following.close()
            else:
                self.assertEqual(helper.process.stderr.read(), b"", f"{command}, {name}: stderr")
                self.assertLess(took, 2.0, f"{command}, {name}: the helper took too long to end")
        finally:
            if helper.process.poll() is None:
                helper.process.kill()
                helper.process.wait()
            for stream in (helper.process.stdin, helper.process.stdout, helper.process.stderr):
                stream.close()
        self.assertEqual(self.held(), ([], 0), f"{command}, {name}: keys or buttons left down")
        self.assertEqual(keymap_dump(), self.keymap_before, f"{command}, {name}: the keyboard map was left changed")

    def test_every_ending_in_the_middle_of_input_leaves_nothing_held(self):
        # NOTE: the `type` cases come last. On Xvfb, once spare keys were
        # given back right after typing, an XTest button release no longer
        # takes effect (for any client, until the server restarts), which
        # would fail every later click and drag for a cause of its own.
        for command, arguments, latest in self.actions():
            for ending in ENDINGS:
                with self.subTest(ending=ending[0], command=command):
                    self.end_in_the_middle(ending, command, arguments, latest)

    def test_two_helpers_on_one_display_leave_each_other_be(self):
        # The first helper is stopped while it holds button 1 down, then
        # while it holds keys bound for typing: a helper starting meanwhile must
        # take it for alive and touch neither; the first gives both back
        # once it goes on and ends.
        nx, ny = self.notes
        first = self.helper
        cases = [
            ("drag", dict(fromX=nx - 20, fromY=ny, toX=nx + 20, toY=ny), "button 1 down",
             lambda: self.held()[1] & X.Button1Mask),
            ("type", dict(text=OFF_THE_KEYBOARD * 20), "spare keys bound",
             lambda: keymap_dump() != self.keymap_before),
        ]
        for command, arguments, state, holds in cases:
            with self.subTest(command=command):
                request = first.send(command, pid=self.app.pid, **arguments)
                wait_for(state, holds, 3)
                first.process.send_signal(signal.SIGSTOP)
                try:
                    held, keymap = self.held(), keymap_dump()
                    self.assertEqual(Helper().close(), b"")
                    self.assertEqual((self.held(), keymap_dump()), (held, keymap),
                                     f"the second helper undid the first one's {state}")
                finally:
                    first.process.send_signal(signal.SIGCONT)
                first.reply(request, 30)
        self.helper = Helper()  # for tearDown
        self.assertEqual(first.close(), b"")
        self.assertEqual(self.held(), ([], 0))
        self.assertEqual(keymap_dump(), self.keymap_before)

if __name__ == "__main__":
    unittest.main()
