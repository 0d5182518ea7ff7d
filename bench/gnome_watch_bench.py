#!/usr/bin/python3
"""How often the watcher on GNOME tells the user's input from the helper's:
a random sequence of inputs, each alone in its own slot (the watcher's
reports come at most one every 0.4 s, and the half second after the helper's
own input is not looked at, by design), some of the user's (mutter's
remote-desktop devices standing in for the user's keyboard and mouse: key,
button, wheel, motion alone, motion with a click at once, 50 ms after it, and one held 0.1 s as a person holds it) and some of the helper's own (`key`, `click`,
`scroll`, `type`). After each, the `userInput` lines written are compared
with what was due: one line of the right kind for a user's key, button or
wheel; none for motion alone and none for the helper's input.

Usage: scripts/headless-desktop.sh --gnome --allow /usr/bin/python3 -- \\
           /usr/bin/python3 bench/gnome_watch_bench.py TRIALS
"""

import collections
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import desktop  # noqa: E402
from test_gnome import InputWindow, UserDevices  # noqa: E402

# Longer than the half second after the helper's input that is not looked
# at, and than the 0.4 s between reports.
SLOT = 0.7


def main():
    trials = int(sys.argv[1])
    random.seed(7)
    window = InputWindow("3", "Watched")
    helper = desktop.Helper()
    user = UserDevices()
    counts = collections.Counter()
    try:
        helper.result("focus", pid=window.pid)
        desktop.wait_for("in front", lambda: helper.result("geometry", pid=window.pid)["frontmost"])
        bounds = helper.result("geometry", pid=window.pid)["bounds"]
        x, y = bounds["x"] + 150, bounds["y"] + bounds["height"] - 250
        inputs = {
            "user key": (user.key, "key"),
            "user button": (user.click, "mouse"),
            "user wheel": (user.scroll, "mouse"),
            "user motion": (user.move, None),
            "user move, click at once": (lambda: (user.move(), user.click()), "mouse"),
            "user move, click 50 ms on": (lambda: (user.move(), time.sleep(0.05), user.click()), "mouse"),
            "user move, held click": (lambda: (user.move(), user.click(hold=0.1)), "mouse"),
            "our key": (lambda: helper.result("key", pid=window.pid, key="a"), None),
            "our click": (lambda: helper.result("click", pid=window.pid, x=x, y=y), None),
            "our scroll": (lambda: helper.result("scroll", pid=window.pid, x=x, y=y, dy=-1), None),
            "our text": (lambda: helper.result("type", pid=window.pid, text="é"), None),
        }
        helper.result("watch", enabled=True)
        time.sleep(SLOT)
        for _ in range(trials):
            name = random.choice(list(inputs))
            act, due = inputs[name]
            act()
            time.sleep(SLOT)
            helper.result("hello")
            kinds = [line["kind"] for line in helper.events if line.get("event") == "userInput"]
            helper.events = []
            counts[name, "total"] += 1
            if kinds == ([due] if due else []):
                counts[name, "right"] += 1
    finally:
        user.close()
        helper.close()
        window.stop()
    wrong = 0
    for name in inputs:
        total, right = counts[name, "total"], counts[name, "right"]
        wrong += total - right
        print(f"{name:<26} {right:4d} of {total:4d} right")
    print(f"{'all':<26} {trials - wrong:4d} of {trials:4d} right, error rate {wrong / trials:.1%}")


if __name__ == "__main__":
    main()
