#!/usr/bin/python3
"""Collecting an app's controls over AT-SPI on the private desktop, in one
run, side by side:

- ours: `capture` with elements against `capture` without them, on the same
  window, from the request line written to the reply line read; the
  difference of the medians is the element collection and the menu titles;
- pyatspi: a breadth-first walk over the same app's windows reading what the
  collection reads of every element (role, name, description, states,
  extents, and the text or value of text and value controls), with the same
  caps (depth 30, 4001 elements). Each walk runs in a fresh process, so
  libatspi's cache starts empty as ours does; only the walk is timed.

Trees: gtk3-widget-factory, and the GTK fixture with a list of 1,000 rows of
two columns.

    bash scripts/headless-desktop.sh -- /usr/bin/python3 bench/atspi_collect_bench.py [ROUNDS]
"""

import collections
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import desktop  # noqa: E402
import pyatspi  # noqa: E402

MAX_DEPTH = 30
MAX_TAKEN = 4001
TEXT_ROLES = {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT}
VALUE_ROLES = {pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_SCROLL_BAR, pyatspi.ROLE_PROGRESS_BAR}


def read(node):
    """What the collection reads of one element; every failed read is absent."""
    record = {"role": node.getRole(), "name": node.name, "description": node.description,
              "states": node.getState().getStates()}
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        record["extents"] = (box.x, box.y, box.width, box.height)
    except NotImplementedError:
        pass
    if record["role"] in TEXT_ROLES:
        record["text"] = node.queryText().getText(0, -1)
    elif record["role"] in VALUE_ROLES:
        record["value"] = node.queryValue().currentValue
    return record


def walk(pid):
    """Times one breadth-first walk of the app's windows; prints ms and counts as JSON."""
    app = desktop.wait_for(f"the accessible app of pid {pid}", lambda: desktop.accessible_app(pid))
    start = time.perf_counter()
    queue = collections.deque((window, 0) for window in app)
    taken = 0
    while queue and taken < MAX_TAKEN:
        node, depth = queue.popleft()
        taken += 1
        try:
            read(node)
        except Exception:  # an element gone in the meantime reads as nothing
            continue
        if depth < MAX_DEPTH:
            queue.extend((child, depth + 1) for child in node if child is not None)
    print(json.dumps({"ms": (time.perf_counter() - start) * 1000, "taken": taken}))


def pyatspi_walks(pid, rounds):
    times, taken = [], 0
    for _ in range(rounds):
        out = subprocess.run(["/usr/bin/python3", "-W", "ignore", os.path.abspath(__file__), "--walk", str(pid)],
                             check=True, capture_output=True, text=True, timeout=120).stdout
        figures = json.loads(out)
        times.append(figures["ms"])
        taken = figures["taken"]
    return times, taken


def captures(helper, pid, rounds, elements):
    times, reply = [], None
    for _ in range(rounds):
        start = time.perf_counter()
        reply = helper.result("capture", seconds=30, pid=pid, maxEdge=200, elements=elements)
        times.append((time.perf_counter() - start) * 1000)
    return times, reply


def compare(name, helper, pid, rounds):
    without, _ = captures(helper, pid, rounds, False)
    with_elements, reply = captures(helper, pid, rounds, True)
    walks, taken = pyatspi_walks(pid, rounds)
    ours = statistics.median(with_elements) - statistics.median(without)
    theirs = statistics.median(walks)
    print(f"{name}: {len(reply['elements'])} records (truncated {reply['elementsTruncated']}), "
          f"{len(reply['menus'])} menus; pyatspi walk took {taken} elements")
    print(f"  capture without elements  median {statistics.median(without):8.1f} ms   min {min(without):8.1f} ms")
    print(f"  capture with elements     median {statistics.median(with_elements):8.1f} ms   "
          f"min {min(with_elements):8.1f} ms")
    print(f"  ours (the difference)     median {ours:8.1f} ms")
    print(f"  pyatspi walk              median {theirs:8.1f} ms   min {min(walks):8.1f} ms")
    print(f"  pyatspi / ours            {theirs / ours if ours > 0 else float('inf'):8.1f}x   ({rounds} rounds)")


def widget_factory():
    process = subprocess.Popen(["gtk3-widget-factory"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    desktop.wait_for("gtk3-widget-factory's window", lambda: desktop.client_window_of(process.pid))
    # The window is mapped before every page has been laid out and exported.
    app = desktop.wait_for("gtk3-widget-factory on AT-SPI", lambda: desktop.accessible_app(process.pid))
    desktop.wait_for("gtk3-widget-factory's controls", lambda: sum(1 for _ in desktop.tree(app)) > 200)
    return process


def main():
    if sys.argv[1:2] == ["--walk"]:
        walk(int(sys.argv[2]))
        return
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    factory = widget_factory()
    rows = desktop.Fixture("--rows", "1000", "--size", "720x900", "--at", "40,40")
    helper = desktop.Helper()
    try:
        compare("gtk3-widget-factory", helper, factory.pid, rounds)
        compare("fixture with 1,000 rows", helper, rows.pid, rounds)
    finally:
        errors = helper.close()
        rows.stop()
        factory.terminate()
        factory.wait(5)
    if errors:
        sys.exit(f"the helper wrote on stderr: {errors!r}")


if __name__ == "__main__":
    main()
