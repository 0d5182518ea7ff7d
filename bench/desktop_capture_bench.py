#!/usr/bin/python3
"""Whole-process timings of `capture` on whichever private desktop it runs in
(X11 or GNOME on Wayland), from the request line written to the reply line
read: a 1280x800 window of tests/e2e/solid-window.py at maxEdge 1600 and 800
without elements, and the GTK 3 fixture app (tests/e2e/fixture-app.py) with
its elements. On GNOME, side by side in the same rounds, the shell's own
ways to a window's picture, of the same solid window brought to the front
(they take the focused window only): `gnome-screenshot -w` as a whole
process, and the shell's Screenshot service asked over the bus by a caller
that owns a name it answers, each writing a PNG.

Usage: scripts/headless-desktop.sh [--gnome] -- /usr/bin/python3 bench/desktop_capture_bench.py ROUNDS OUT.json
Prints one line per contestant and writes the medians to OUT.json, which
bench/compare_desktops.py sets side by side.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import desktop  # noqa: E402
from test_gnome import ReadyApp  # noqa: E402


def timed(action):
    start = time.perf_counter()
    action()
    return (time.perf_counter() - start) * 1000


class ShellScreenshot:
    """The shell's Screenshot service, which answers callers owning one of a
    few names; this process takes one of them on the private bus (a portal's,
    none of which runs there: gnome-screenshot needs its own)."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           GLib.Variant("(su)", ("org.freedesktop.impl.portal.desktop.gtk", 4)), None, Gio.DBusCallFlags.NONE, 5000,
                           None)

    def window(self, path):
        answer = self.bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                    "org.gnome.Shell.Screenshot", "ScreenshotWindow",
                                    GLib.Variant("(bbbs)", (True, False, False, path)), None,
                                    Gio.DBusCallFlags.NONE, 10000, None).unpack()
        assert answer[0], f"the shell's screenshot failed: {answer!r}"


def main():
    rounds, out = int(sys.argv[1]), sys.argv[2]
    kind = "gnome" if os.environ.get("TAVRIN_DESKTOP") == "gnome" else "x11"
    solid = ReadyApp("solid-window.py", "--colour", "3070b0", "--size", "1280x800", "--resizable")
    fixture = ReadyApp("fixture-app.py")
    helper = desktop.Helper()
    scratch = tempfile.mkdtemp()
    picture = os.path.join(scratch, "shot.png")
    contestants = {
        "capture 1600": lambda: helper.result("capture", pid=solid.pid, elements=False),
        "capture 800": lambda: helper.result("capture", pid=solid.pid, maxEdge=800, elements=False),
        "with elements": lambda: helper.result("capture", pid=fixture.pid),
    }
    if kind == "gnome":
        shell = ShellScreenshot()
        contestants["shell service"] = lambda: shell.window(picture)
        if shutil.which("gnome-screenshot"):
            contestants["gnome-screenshot"] = lambda: subprocess.run(
                ["gnome-screenshot", "-w", "-f", picture], check=True, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
    times = {name: [] for name in contestants}
    try:
        for app in (solid, fixture):
            desktop.wait_for("listed", lambda: any(a["pid"] == app.pid for a in helper.result("apps")["apps"]))
        desktop.wait_for("the fixture's controls", lambda: helper.result("capture", pid=fixture.pid)["elements"])
        helper.result("focus", pid=solid.pid)
        desktop.wait_for("in front", lambda: helper.result("geometry", pid=solid.pid)["frontmost"])
        for name, action in contestants.items():
            action()  # a first turn each, not counted: caches and buffers warm
        for _ in range(rounds):
            for name, action in contestants.items():
                times[name].append(timed(action))
    finally:
        helper.close()
        for app in (solid, fixture):
            app.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    medians = {name: statistics.median(values) for name, values in times.items()}
    for name, values in times.items():
        values = sorted(values)
        quarter = len(values) // 4
        print(f"{kind:<6} {name:<17} median {medians[name]:7.2f} ms   middle half {values[quarter]:7.2f}-"
              f"{values[-1 - quarter]:7.2f} ms   ({len(values)} rounds)")
    with open(out, "w") as file:
        json.dump({"desktop": kind, "medians": medians}, file)


if __name__ == "__main__":
    main()
