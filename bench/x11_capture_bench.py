#!/usr/bin/python3
"""`capture` of a 1280x800 GTK window (the fixture app) end to end, from the
request written to the reply read, at maxEdge 1600 (full size) and 800,
against ImageMagick's `import` and `scrot` writing a JPEG of the same area,
when they are installed. Medians and ranges over RUNS captures each, the
first (which redirects the windows) reported apart. Run inside the private
desktop:

    bash scripts/headless-desktop.sh -- /usr/bin/python3 bench/x11_capture_bench.py [RUNS]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from desktop import Fixture, Helper, x_output  # noqa: E402


def timed(action, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append((time.perf_counter() - start) * 1000)
    return times


def line(name, times):
    print(f"{name:<36} median {statistics.median(times):7.1f} ms   range {min(times):6.1f}-{max(times):6.1f} ms")


def client_area(window):
    info = x_output("xwininfo", "-id", str(window))
    value = {key.strip(): val.strip() for key, _, val in (row.partition(":") for row in info.splitlines())}
    return (int(value["Absolute upper-left X"]), int(value["Absolute upper-left Y"]), int(value["Width"]),
            int(value["Height"]))


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    fixture = Fixture("--size", "1280x800", "--at", "40,40")
    helper = Helper()
    try:
        x, y, width, height = client_area(fixture.window)
        print(f"window {width}x{height}, {runs} runs each")

        def capture(max_edge):
            return lambda: helper.result("capture", pid=fixture.pid, elements=False, maxEdge=max_edge)

        line("tavrin capture, first (redirect)", timed(capture(1600), 1))
        line("tavrin capture maxEdge 1600", timed(capture(1600), runs))
        line("tavrin capture maxEdge 800", timed(capture(800), runs))
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "shot.jpg")
            if shutil.which("import"):
                whole = ["import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "-quality", "72"]
                line("import (full size)", timed(lambda: subprocess.run(whole + [out], check=True), runs))
                line("import -resize 800x500", timed(
                    lambda: subprocess.run(whole + ["-resize", "800x500", out], check=True), runs))
            if shutil.which("scrot"):
                scrot = ["scrot", "-o", "-q", "72", "-a", f"{x},{y},{width},{height}", out]
                line("scrot (full size)", timed(lambda: subprocess.run(scrot, check=True), runs))
    finally:
        helper.close()
        fixture.stop()


if __name__ == "__main__":
    main()
