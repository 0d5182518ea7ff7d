#!/usr/bin/python3
"""Capturing a 1280x800 window of the GTK fixture on the private desktop, in
one run, side by side:

- `capture` requests (without elements) at maxEdge 1600 and 800, from the
  request line written to the reply line read, and the helper's resident
  memory after every round (its growth over the rounds, and its peak);
- whole processes writing a JPEG of the same area at about the same quality:
  `maim`, `scrot -a`, ImageMagick's `import` (installed by
  `scripts/install-deps.sh --bench`; a missing one is skipped);
- the bare pipeline of build/bench/x11-grab-baseline: a shared-memory grab,
  TurboJPEG and base64, buffers kept;
- then the helper's memory over many captures (1,000 unless told), both sizes
  in turn: resident and peak after the first 100 and after the last, from
  /proc.

With `--against PROGRAM`, another build of the helper is timed in the same
run, its captures taken in turn with ours, and the pictures of the two
compared (the same bytes, unless the window changed between them).

    bash scripts/headless-desktop.sh -- /usr/bin/python3 bench/x11_capture_bench.py [ROUNDS [CAPTURES]] [--against PROGRAM]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import desktop  # noqa: E402

BASELINE = os.path.join(ROOT, "build", "bench", "x11-grab-baseline")
QUALITY = 0.72


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(("VmRSS:", "VmHWM:")):
                yield line.split()[0], int(line.split()[1])


def report(name, times, extra=""):
    print(f"{name:<40} median {statistics.median(times):8.2f} ms   min {min(times):8.2f} ms   "
          f"({len(times)} rounds){extra}")


def peers(x, y, width, height, rounds):
    quality = round(QUALITY * 100)
    out = os.path.join(tempfile.mkdtemp(), "shot.jpg")
    commands = {
        "maim": ["maim", "-g", f"{width}x{height}+{x}+{y}", "-f", "jpg", "-m", str(round(QUALITY * 10)), out],
        "scrot -a": ["scrot", "-o", "-a", f"{x},{y},{width},{height}", "-q", str(quality), out],
        "import": ["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "-quality", str(quality), out],
    }
    for name, command in commands.items():
        if shutil.which(command[0]) is None:
            print(f"{name:<40} skipped: not installed")
            continue
        times = []
        for _ in range(rounds):
            start = time.perf_counter()
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times.append((time.perf_counter() - start) * 1000)
        report(f"{name} (whole process)", times, f"   {os.path.getsize(out)} bytes")


def growth(helper, pid, captures):
    marks = {}
    for count in range(1, captures + 1):
        helper.result("capture", pid=pid, maxEdge=(1600, 800)[count % 2], quality=QUALITY, elements=False)
        if count in (100, captures):
            marks[count] = dict(resident_kb(helper.process.pid))
    first, last = marks[100], marks[captures]
    print(f"{'memory over ' + str(captures) + ' captures':<40} resident {first['VmRSS:']} kB at 100, "
          f"{last['VmRSS:']} kB at {captures} ({last['VmRSS:'] - first['VmRSS:']:+d} kB); "
          f"peak {first['VmHWM:']} kB at 100, {last['VmHWM:']} kB at {captures}")


def in_turn(helper, against, pid, rounds):
    """Captures at both sizes by `helper` and `against`, one after the other."""
    desktop.PROGRAM, ours = against, desktop.PROGRAM
    other = desktop.Helper()
    desktop.PROGRAM = ours
    try:
        for max_edge in (1600, 800):
            times = {"ours": [], "against": []}
            same = 0
            for _ in range(rounds):
                pictures = []
                for name, who in (("ours", helper), ("against", other)):
                    start = time.perf_counter()
                    reply = who.result("capture", pid=pid, maxEdge=max_edge, quality=QUALITY, elements=False)
                    times[name].append((time.perf_counter() - start) * 1000)
                    pictures.append(reply["imageBase64"])
                same += pictures[0] == pictures[1]
            for name, taken in times.items():
                report(f"in turn: {name} maxEdge {max_edge}", taken)
            print(f"{'in turn: the same picture':<40} {same} of {rounds}")
    finally:
        if other.close():
            sys.exit("the other helper wrote on stderr")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("rounds", nargs="?", type=int, default=30)
    parser.add_argument("captures", nargs="?", type=int, default=1000)
    parser.add_argument("--against", type=os.path.abspath, help="another build of the helper, captures in turn")
    options = parser.parse_args()
    rounds, captures, against = options.rounds, options.captures, options.against
    fixture = desktop.Fixture("--size", "1280x800", "--at", "60,40")
    helper = desktop.Helper()
    try:
        bounds = helper.result("geometry", pid=fixture.pid)["bounds"]
        x, y, width, height = (int(bounds[k]) for k in ("x", "y", "width", "height"))
        print(f"window {width}x{height} at {x},{y}")
        for max_edge in (1600, 800):
            times, sizes = [], []
            first_kb = None
            for _ in range(rounds):
                start = time.perf_counter()
                reply = helper.result("capture", pid=fixture.pid, maxEdge=max_edge, quality=QUALITY,
                                      elements=False)
                times.append((time.perf_counter() - start) * 1000)
                sizes.append(len(reply["imageBase64"]))
                memory = dict(resident_kb(helper.process.pid))
                first_kb = first_kb or memory["VmRSS:"]
            report(f"capture maxEdge {max_edge} ({reply['width']}x{reply['height']})", times,
                   f"   {statistics.median(sizes)} base64 bytes; resident {first_kb} -> {memory['VmRSS:']} kB,"
                   f" peak {memory['VmHWM:']} kB")
        if os.path.exists(BASELINE):
            line = subprocess.run([BASELINE, str(x), str(y), str(width), str(height), str(round(QUALITY * 99) + 1),
                                   str(rounds)], check=True, capture_output=True, text=True).stdout.split()
            print(f"{'bare grab + JPEG + base64 (in process)':<40} median {float(line[0]):8.2f} ms   "
                  f"min {float(line[1]):8.2f} ms   ({rounds} rounds)   {line[2]} base64 bytes")
        if against:
            in_turn(helper, against, fixture.pid, rounds)
        peers(x, y, width, height, max(5, rounds // 3))
        if captures >= 100:
            growth(helper, fixture.pid, captures)
    finally:
        helper.close()
        fixture.stop()


if __name__ == "__main__":
    main()
