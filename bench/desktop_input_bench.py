#!/usr/bin/python3
"""Whole-process timings of `apps`, `focus`, `click` and `type` on whichever
private desktop it runs in (X11 or GNOME on Wayland), from the request line
written to the reply line read, against two GTK 3 windows of
tests/e2e/input-window.py; the text typed is read back from the window and
must arrive exactly. Texts follow one another in each window's field, with
no key between them.

Usage: scripts/headless-desktop.sh [--gnome] -- /usr/bin/python3 bench/desktop_input_bench.py ROUNDS OUT.json
Prints one line per request and writes the medians to OUT.json, which
bench/compare_desktops.py sets side by side.
"""

import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import desktop  # noqa: E402
from test_gnome import InputWindow  # noqa: E402

ASCII_TEXT = "The quick brown fox 42"
UNICODE_TEXT = "Grüße 世界 👋 naïve"


def timed(helper, command, **arguments):
    start = time.perf_counter()
    helper.result(command, **arguments)
    return (time.perf_counter() - start) * 1000


def main():
    rounds, out = int(sys.argv[1]), sys.argv[2]
    kind = "gnome" if os.environ.get("TAVRIN_DESKTOP") == "gnome" else "x11"
    windows = [InputWindow("3", "Bench A"), InputWindow("3", "Bench B")]
    helper = desktop.Helper()
    times = {name: [] for name in ("apps", "focus", "click", "type ascii", "type unicode")}
    typed_exactly = 0
    try:
        for window in windows:
            desktop.wait_for("listed", lambda: any(a["pid"] == window.pid for a in helper.result("apps")["apps"]))
        for n in range(rounds):
            times["apps"].append(timed(helper, "apps"))
            window = windows[n % 2]
            times["focus"].append(timed(helper, "focus", pid=window.pid))
            bounds = helper.result("geometry", pid=window.pid)["bounds"]
            times["click"].append(timed(helper, "click", pid=window.pid, x=bounds["x"] + 150,
                                        y=bounds["y"] + bounds["height"] - 250))
            # Each text goes after what the field holds, so that no key (which
            # a text right after waits for) comes between two texts.
            for name, text in (("type ascii", ASCII_TEXT), ("type unicode", UNICODE_TEXT)):
                expected = window.text() + text
                times[name].append(timed(helper, "type", pid=window.pid, text=text))
                try:
                    desktop.wait_for("typed", lambda: window.text() == expected, seconds=3)
                    typed_exactly += 1
                except AssertionError:
                    pass
    finally:
        helper.close()
        for window in windows:
            window.stop()
    medians = {name: statistics.median(values) for name, values in times.items()}
    for name, values in times.items():
        values = sorted(values)
        print(f"{kind:<6} {name:<14} median {medians[name]:7.2f} ms   min {values[0]:7.2f} ms   "
              f"max {values[-1]:7.2f} ms   ({len(values)} rounds)")
    print(f"{kind:<6} texts typed exactly: {typed_exactly} of {2 * rounds}")
    with open(out, "w") as file:
        json.dump({"desktop": kind, "medians": medians, "exact": typed_exactly, "texts": 2 * rounds}, file)


if __name__ == "__main__":
    main()
