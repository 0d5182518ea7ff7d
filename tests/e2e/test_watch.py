"""Watching the user's input: presses of other processes are reported as
`userInput` lines, the helper's own never.

xdotool stands in for the user: its input reaches the X server through the
same XTest devices as the helper's own, so only the helper's own marking can
tell them apart. Reports are at most one every 0.4 s, so inputs meant to be
reported one by one are spaced further apart.
"""

import subprocess
import time
import unittest

import pyatspi

from desktop import DesktopTest, active_window, centre, tree, wait_for

SPACING = 0.5


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, timeout=10)


class WatchTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.fixture = self.start_fixture()
        xdotool("windowactivate", "--sync", str(self.fixture.window))
        wait_for("the fixture active", lambda: active_window() == self.fixture.window)
        self.status_label = self.fixture.control(pyatspi.ROLE_LABEL, description="Status")
        self.search = self.fixture.control(pyatspi.ROLE_TEXT, name="Search")

    def watch(self, enabled):
        self.helper.result("watch", enabled=enabled)

    def user_input(self, kind):
        return {"event": "userInput", "kind": kind, "frontmostPid": self.fixture.pid}

    def point_at_status(self):
        x, y = centre(self.status_label)
        xdotool("mousemove", str(int(x)), str(int(y)))

    def test_presses_of_another_process_are_reported_one_line_each(self):
        self.point_at_status()
        self.watch(True)
        rows = [
            ("key", ["key", "shift"]),
            ("left button", ["click", "1"]),
            ("right button", ["click", "3"]),
            ("middle button", ["click", "2"]),
            ("wheel down", ["click", "5"]),
            ("wheel right", ["click", "7"]),
        ]
        for name, arguments in rows:
            with self.subTest(name):
                xdotool(*arguments)
                self.assertEqual(self.helper.next_event(), self.user_input("key" if name == "key" else "mouse"))
                self.assertEqual(self.helper.events_after(SPACING), [], "one press, one line")

    def test_nothing_is_reported_while_watching_is_off(self):
        self.point_at_status()
        self.watch(True)
        self.watch(False)
        xdotool("key", "shift")
        xdotool("click", "1")
        self.assertEqual(self.helper.events_after(1.0), [])
        self.watch(True)
        xdotool("key", "shift")
        self.assertEqual(self.helper.next_event(), self.user_input("key"), "watching again on the same watcher")

    def test_the_helpers_own_input_is_never_reported(self):
        self.watch(True)
        pid = self.fixture.pid
        apply = self.fixture.control(pyatspi.ROLE_PUSH_BUTTON, name="Apply")
        x, y = centre(apply)
        self.helper.result("click", pid=pid, x=x, y=y)
        wait_for("the click shown", lambda: self.fixture.status() == "clicked: Apply")

        x, y = centre(self.search)
        self.helper.result("click", pid=pid, x=x, y=y)
        self.helper.result("type", pid=pid, text="hello")
        self.helper.result("key", pid=pid, key="enter")
        wait_for("the typing shown", lambda: self.fixture.status() == "search: hello")

        x, y = centre(self.status_label)
        self.helper.result("click", pid=pid, x=x, y=y, button="right")
        canvas = next(node for node in tree(self.fixture.accessible()) if node.name == "Canvas")
        x, y = centre(canvas)
        self.helper.result("scroll", pid=pid, x=x, y=y, dy=-3)
        wait_for("the scroll shown", lambda: self.fixture.status().startswith("scrolled: "))

        self.assertEqual(self.helper.events_after(1.0), [])
        xdotool("key", "shift")
        self.assertEqual(self.helper.next_event(), self.user_input("key"), "the watcher was listening all along")

    def test_another_process_pressing_while_the_helper_types(self):
        self.watch(True)
        x, y = centre(self.search)
        self.helper.result("click", pid=self.fixture.pid, x=x, y=y)
        # About 2.5 s of our presses, one every 30 ms; theirs come three
        # times, 0.7 s apart, in the middle of it.
        typing = [self.helper.send("key", pid=self.fixture.pid, key="a", repeat=20) for _ in range(4)]
        time.sleep(0.2)
        xdotool("key", "shift", "sleep", "0.7", "key", "shift", "sleep", "0.7", "key", "shift")
        for request in typing:
            self.assertTrue(self.helper.reply(request)["ok"])
        lines = self.helper.events_after(SPACING)
        self.assertEqual(lines, [self.user_input("key")] * 3)
        typed = wait_for("our typing in the entry", lambda: len(self.search.queryText().getText(0, -1)) == 80 and
                         self.search.queryText().getText(0, -1))
        self.assertEqual(typed.lower(), "a" * 80)


if __name__ == "__main__":
    unittest.main()
