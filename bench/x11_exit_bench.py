#!/usr/bin/python3
"""How long the helper takes to end, from the moment it is told to until
the X server holds nothing of it: no key or button down and the keyboard map
as before (the process ends only once the server has taken the give-back).

Each run starts a helper and ends it (its input closed, or SIGTERM) either
right after it typed characters off the keyboard into the fixture's Notes
view, while the spare keys are still bound, or in the middle of a drag, with
button 1 down. (Typing then dragging in one run is left out: a change of the
keyboard map around a held button leaves that button's release without
effect on this server, for any client; see bench/README.md.)
Run inside the private desktop:

    bash scripts/headless-desktop.sh -- /usr/bin/python3 bench/x11_exit_bench.py [RUNS]
"""

import os
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import pyatspi  # noqa: E402
from Xlib import display as xdisplay  # noqa: E402

from desktop import Fixture, Helper, centre, wait_for  # noqa: E402

TEXT = "".join(chr(0x4E00 + 7 * i) for i in range(12))


def keymap_dump():
    return subprocess.run(["xkbcomp", "-xkb", os.environ["DISPLAY"], "-"], check=True, capture_output=True).stdout


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    x = xdisplay.Display()
    app = Fixture()
    before = keymap_dump()
    helper = Helper()
    helper.result("move", pid=app.pid, x=0, y=0)
    nx, ny = centre(app.control(pyatspi.ROLE_TEXT, "Notes"))
    helper.close()

    def typed(helper):
        helper.result("type", pid=app.pid, text=TEXT)

    def dragging(helper):
        helper.send("drag", pid=app.pid, fromX=nx - 20, fromY=ny, toX=nx + 20, toY=ny)
        wait_for("button 1 down", lambda: x.screen().root.query_pointer().mask & 0x100, 3)

    # The drags first: see above.
    for what, act in (("mid-drag", dragging), ("after typing", typed)):
        for name, end in (("input closed", lambda h: h.process.stdin.close()),
                          ("SIGTERM", lambda h: h.process.send_signal(signal.SIGTERM))):
            times = []
            for _ in range(runs):
                helper = Helper()
                act(helper)
                started = time.monotonic()
                end(helper)
                helper.process.wait(10)
                times.append((time.monotonic() - started) * 1000)
                assert x.screen().root.query_pointer().mask & 0x1f00 == 0, "a button left down"
                assert not any(x.query_keymap()), "a key left down"
                assert keymap_dump() == before, "the keyboard map left changed"
                for stream in (helper.process.stdin, helper.process.stdout, helper.process.stderr):
                    stream.close()
            print(f"{name}, {what}: to exit with everything given back, ms: median {statistics.median(times):.0f}, "
                  f"max {max(times):.0f} over {runs} runs")
    app.stop()


if __name__ == "__main__":
    main()
