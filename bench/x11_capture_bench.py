#!/usr/bin/python3
"""Capturing a window of the GTK fixture on the private desktop, side by side
in one run, every contestant taking its turn in every round:

- `capture` requests (without elements) of a 1280x800 window at maxEdge 1600
  and 800, timed from the request line written to the reply line read;
- the bare pipeline of build/bench/x11-grab-baseline (a shared-memory grab,
  TurboJPEG at the same quality, base64, buffers kept), timed the same way:
  a line written, its base64 line read;
- whole processes writing a JPEG of the same area: `scrot -a`, `maim`,
  ImageMagick's `import` (installed by `scripts/install-deps.sh --bench`; a
  missing one is skipped);
- with `--against PROGRAM`, another build of the helper at both sizes.

Each is given as its median over the rounds, with the middle half of the
rounds (25th to 75th percentile) as its spread; the ratios are taken round by
round and given the same way. The machine's load is printed before and after.

Then, for each helper: the writes to its X connections per capture (each
one a batch of requests whose answers it then waits for: its round trips),
counted with strace; and its memory while capturing a 3800x2100 window at
full size CAPTURES times (1,000 unless told): resident and peak after the
first 100 and after the last, from /proc. That needs a screen of at least
3840x2160:

    bash scripts/headless-desktop.sh --size 3840x2160 -- \\
        /usr/bin/python3 bench/x11_capture_bench.py [--rounds N] [--captures N] [--against PROGRAM]
"""

import argparse
import datetime
import os
import select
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
DEADLINE = 30


def load():
    one, five, fifteen = os.getloadavg()
    return f"load {one:.2f} {five:.2f} {fifteen:.2f} on {os.cpu_count()} cores"


def read_raw_line(stream, buffered):
    """The next line of `stream` (bytes, without its line feed) and what was read past it."""
    end = time.monotonic() + DEADLINE
    while b"\n" not in buffered:
        if not select.select([stream], [], [], max(0, end - time.monotonic()))[0]:
            raise AssertionError(f"no line within {DEADLINE} s")
        chunk = os.read(stream.fileno(), 1 << 20)
        if not chunk:
            raise AssertionError("the process closed its output")
        buffered += chunk
    line, _, rest = buffered.partition(b"\n")
    return line, rest


def timed_capture(helper, pid, max_edge):
    """Milliseconds from the request written to its reply line read."""
    start = time.perf_counter()
    request_id = helper.send("capture", pid=pid, maxEdge=max_edge, quality=QUALITY, elements=False)
    line, helper.buffer = read_raw_line(helper.process.stdout, helper.buffer)
    taken = (time.perf_counter() - start) * 1000
    assert b'"ok":true' in line and f'"id":{request_id}'.encode() in line, line[:200]
    return taken


class Baseline:
    def __init__(self, x, y, width, height):
        self.process = subprocess.Popen([BASELINE, str(x), str(y), str(width), str(height),
                                         str(round(QUALITY * 99) + 1)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.buffer = b""
        line, self.buffer = read_raw_line(self.process.stdout, self.buffer)
        assert line == b"ready", line

    def timed(self):
        start = time.perf_counter()
        self.process.stdin.write(b"go\n")
        self.process.stdin.flush()
        _, self.buffer = read_raw_line(self.process.stdout, self.buffer)
        return (time.perf_counter() - start) * 1000

    def close(self):
        self.process.stdin.close()
        self.process.wait(DEADLINE)


def timed_process(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000


def peer_commands(x, y, width, height):
    out = os.path.join(tempfile.mkdtemp(), "shot.jpg")
    quality = round(QUALITY * 100)
    commands = {
        "scrot -a": ["scrot", "-o", "-a", f"{x},{y},{width},{height}", "-q", str(quality), out],
        "maim": ["maim", "-g", f"{width}x{height}+{x}+{y}", "-f", "jpg", "-m", str(round(QUALITY * 10)), out],
        "import": ["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "-quality", str(quality), out],
    }
    for name, command in list(commands.items()):
        if shutil.which(command[0]) is None:
            print(f"{name}: skipped, not installed")
            del commands[name]
    return commands


def spread(values):
    quarters = statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3
    return f"median {quarters[1]:8.2f}   middle half {quarters[0]:8.2f} – {quarters[2]:8.2f}"


def in_rounds(contestants, rounds):
    """Every contestant once a round, in turn; their times by name."""
    times = {name: [] for name in contestants}
    for _ in range(rounds):
        for name, run in contestants.items():
            times[name].append(run())
    return times


def ratios(times, over, under):
    return [a / b for a, b in zip(times[over], times[under])]


def round_trips(helper, pid, captures=20):
    """X requests sent in batches per capture (XCB writes each batch with one
    writev to its Unix socket, and then waits for the answers: a round trip;
    D-Bus writes with sendmsg), counted with strace attached to the helper:
    on the request's thread (the one that writes the replies) and elsewhere
    (the capture task)."""
    if shutil.which("strace") is None:
        return "strace not installed"
    trace = os.path.join(tempfile.mkdtemp(), "trace")
    tracer = subprocess.Popen(["strace", "-f", "-qq", "-yy", "-e", "trace=writev", "-o", trace,
                               "-p", str(helper.process.pid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop.wait_for("strace attached", lambda: tracer_of(helper.process.pid) != 0)
    for _ in range(captures):
        timed_capture(helper, pid, 1600)
    tracer.terminate()
    tracer.wait(DEADLINE)
    writes, repliers = {}, set()
    with open(trace) as lines:
        for line in lines:
            thread, _, call = line.partition(" ")
            if "writev(1<pipe:" in call:
                repliers.add(thread)
            elif "<UNIX-STREAM:" in call:
                writes[thread] = writes.get(thread, 0) + 1
    on_request = sum(count for thread, count in writes.items() if thread in repliers)
    in_task = sum(count for thread, count in writes.items() if thread not in repliers)
    return (f"{(on_request + in_task) / captures:5.1f}: {on_request / captures:.1f} on the request's thread, "
            f"{in_task / captures:.1f} in the capture task")


def tracer_of(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("TracerPid:"):
                return int(line.split()[1])
    return 0


def memory_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        return {line.split()[0]: int(line.split()[1]) for line in status if line.startswith(("VmRSS:", "VmHWM:"))}


def memory_over(helpers, captures):
    """Each helper captures the 3800x2100 fixture at full size `captures` times, in turn."""
    fixture = desktop.Fixture("--size", "3800x2100", "--at", "0,0")
    try:
        marks = {name: {} for name in helpers}
        size = None
        for count in range(1, captures + 1):
            for name, helper in helpers.items():
                reply = helper.result("capture", pid=fixture.pid, maxEdge=4000, quality=QUALITY, elements=False)
                size = size or f"{reply['width']}x{reply['height']}"
                if count in (1, 100, captures):
                    marks[name][count] = memory_kb(helper.process.pid)
        for name, marked in marks.items():
            first, hundredth, last = marked[1], marked[min(100, captures)], marked[captures]
            print(f"{name + ': ' + size + ' at full size':<34} peak {first['VmHWM:'] / 1024:6.1f} MB after 1, "
                  f"{hundredth['VmHWM:'] / 1024:6.1f} MB after 100, {last['VmHWM:'] / 1024:6.1f} MB after {captures}; "
                  f"resident {hundredth['VmRSS:'] / 1024:6.1f} -> {last['VmRSS:'] / 1024:6.1f} MB")
    finally:
        fixture.stop()


def started(program):
    desktop.PROGRAM, ours = program, desktop.PROGRAM
    try:
        return desktop.Helper()
    finally:
        desktop.PROGRAM = ours


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--captures", type=int, default=1000)
    parser.add_argument("--against", type=os.path.abspath, help="another build of the helper, in turn with this one")
    options = parser.parse_args()
    print(f"{datetime.datetime.now():%Y-%m-%d %H:%M}, {load()}")

    helpers = {"helper": desktop.Helper()}
    if options.against:
        helpers["against"] = started(options.against)
    fixture = desktop.Fixture("--size", "1280x800", "--at", "60,40")
    baseline = None
    try:
        bounds = helpers["helper"].result("geometry", pid=fixture.pid)["bounds"]
        x, y, width, height = (int(bounds[k]) for k in ("x", "y", "width", "height"))
        print(f"window {width}x{height} at {x},{y}; {options.rounds} rounds")
        contestants = {}
        for name, helper in helpers.items():
            timed_capture(helper, fixture.pid, 1600)  # the first capture of a window differs: not timed
            for max_edge in (1600, 800):
                contestants[f"{name} maxEdge {max_edge}"] = (
                    lambda helper=helper, max_edge=max_edge: timed_capture(helper, fixture.pid, max_edge))
        if os.path.exists(BASELINE):
            baseline = Baseline(x, y, width, height)
            contestants["bare pipeline"] = baseline.timed
        for name, command in peer_commands(x, y, width, height).items():
            contestants[name] = lambda command=command: timed_process(command)

        times = in_rounds(contestants, options.rounds)
        print("\nmilliseconds a picture")
        for name, taken in times.items():
            print(f"  {name:<30} {spread(taken)}")
        print("\nround by round")
        for name in helpers:
            for max_edge in (1600, 800):
                ours = f"{name} maxEdge {max_edge}"
                if "bare pipeline" in times:
                    print(f"  {ours + ' / bare pipeline':<44} {spread(ratios(times, ours, 'bare pipeline'))}")
                if "scrot -a" in times:
                    print(f"  {'scrot -a / ' + ours:<44} {spread(ratios(times, 'scrot -a', ours))}")

        print("\nround trips to the X server a capture (at 1600)")
        for name, helper in helpers.items():
            print(f"  {name:<30} {round_trips(helper, fixture.pid)}")
    finally:
        if baseline:
            baseline.close()
        fixture.stop()
    try:
        print()
        memory_over(helpers, options.captures)
    finally:
        for helper in helpers.values():
            if helper.close():
                sys.exit("a helper wrote on stderr")
    print(f"\n{load()}")


if __name__ == "__main__":
    main()
