#!/usr/bin/python3
"""Whole-process timings of requests on the private headless desktop, from
the request line written to the reply line read:

- `apps` and `geometry` with 50 more top-level windows open (one extra GTK
  process holds them), so the window list has over 50 entries to read;
- `click` on the fixture app's Apply button and `move`, the app already in
  front;
- `geometry` of a process connected to the display without any window, whose
  pid the X server is asked for among its clients'.

Usage: scripts/headless-desktop.sh -- /usr/bin/python3 bench/desktop-requests.py [ROUNDS]
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import desktop  # noqa: E402
import pyatspi  # noqa: E402

MANY_WINDOWS = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
for n in range(50):
    w = Gtk.Window(title=f"Window {n}")
    w.set_default_size(200 + n, 150)
    w.move(40 + 12 * n, 60 + 8 * n)
    w.show_all()
print("ready", flush=True)
Gtk.main()
"""

WINDOWLESS_CLIENT = """
import sys
from Xlib import display
connection = display.Display()
print("ready", flush=True)
sys.stdin.read()
"""


def timed(helper, rounds, command, **arguments):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        helper.result(command, **arguments)
        times.append((time.perf_counter() - start) * 1000)
    return times


def report(name, times):
    times = sorted(times)
    p90 = times[int(len(times) * 0.9) - 1] if len(times) >= 10 else times[-1]
    print(f"{name:<34} median {statistics.median(times):7.2f} ms   p90 {p90:7.2f} ms   "
          f"min {times[0]:7.2f} ms   ({len(times)} rounds)")


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    fixture = desktop.Fixture()
    windows = subprocess.Popen(["/usr/bin/python3", "-c", MANY_WINDOWS], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    windowless = subprocess.Popen(["/usr/bin/python3", "-c", WINDOWLESS_CLIENT], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
    helper = desktop.Helper()
    try:
        assert windows.stdout.readline().strip() == b"ready"
        assert windowless.stdout.readline().strip() == b"ready"
        desktop.wait_for("50 more client windows", lambda: len(desktop.client_windows()) >= 51)
        listed = helper.result("apps")["apps"]
        print(f"{len(desktop.client_windows())} client windows; apps lists {len(listed)} apps")
        report("apps", timed(helper, rounds, "apps"))
        report("geometry", timed(helper, rounds, "geometry", pid=fixture.pid))

        helper.result("focus", pid=fixture.pid)
        x, y = desktop.centre(fixture.control(pyatspi.ROLE_PUSH_BUTTON, "Apply"))
        report("click (one click, app in front)", timed(helper, rounds, "click", pid=fixture.pid, x=x, y=y))
        report("move (app in front)", timed(helper, rounds, "move", pid=fixture.pid, x=x, y=y))
        report("geometry (client without windows)", timed(helper, rounds, "geometry", pid=windowless.pid))
    finally:
        helper.close()
        windowless.kill()
        windowless.wait()
        windows.terminate()
        windows.wait()
        fixture.stop()


if __name__ == "__main__":
    main()
