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

Each round takes the two captures and one walk in turn, so that the
machine's load falls on both alike.

Trees: gtk3-widget-factory, and the GTK fixture with a list of 1,000 rows of
two columns. The widget factory is also captured right after each switch
between its first two pages, when little of what was asked of it the time
before is still there. Also counts the method calls of one `capture` of each
tree by kind, from an strace of what the helper sends (the helper
speaks to the app on the app's own socket, where no bus monitor sees it),
and with `--against PROGRAM` measures another build of the helper in the
same run, its rounds taken in turn with ours, and checks that both list the
same.

With `--toolkits` instead, the apps of the other toolkits, each in the
same way but against two walks, a full one and one that goes into the
children of showing elements only (of visible ones in GTK 4, which marks
only its windows showing): the GTK 4 window and the Qt window on Qt 5 and on
Qt 6 (tests/e2e/), LibreOffice Writer, and Firefox ESR on a fresh profile
showing a local page; the office and the browser are started once
accessibility has been asked for with `requestPermissions`. Prints medians
and spreads (fastest to slowest) and the machine's load.

    bash scripts/headless-desktop.sh -- /usr/bin/python3 bench/atspi_collect_bench.py [ROUNDS] [--against PROGRAM]
    bash scripts/headless-desktop.sh -- /usr/bin/python3 bench/atspi_collect_bench.py [ROUNDS] --toolkits [--only NAME] [--against PROGRAM]
"""

import argparse
import collections
import json
import os
import re
import select
import signal
import statistics
import subprocess
import sys
import tempfile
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


def walk(pid, showing_only):
    """Times one breadth-first walk of the app's windows; prints ms and counts
    as JSON. `showing_only`: into the children of showing elements only."""
    app = desktop.wait_for(f"the accessible app of pid {pid}", lambda: desktop.accessible_app(pid))
    start = time.perf_counter()
    queue = collections.deque((window, 0) for window in app)
    # GTK 4 marks only its windows showing; VISIBLE stands in for it there,
    # as it does in the helper (GTK 4 leaves hidden widgets out of the tree).
    gtk4 = app.toolkitName == "GTK" and int(app.toolkitVersion.split(".")[0]) >= 4
    shown = pyatspi.STATE_VISIBLE if gtk4 else pyatspi.STATE_SHOWING
    taken = 0
    while queue and taken < MAX_TAKEN:
        node, depth = queue.popleft()
        taken += 1
        try:
            record = read(node)
        except Exception:  # an element gone in the meantime reads as nothing
            continue
        if depth < MAX_DEPTH and (not showing_only or shown in record["states"]):
            queue.extend((child, depth + 1) for child in node if child is not None)
    print(json.dumps({"ms": (time.perf_counter() - start) * 1000, "taken": taken}))


def pyatspi_walk(pid, showing_only=False):
    """One walk in a fresh process: its time in ms and the elements it took."""
    out = subprocess.run(["/usr/bin/python3", "-W", "ignore", os.path.abspath(__file__), "--walk", str(pid)]
                         + (["--showing"] if showing_only else []),
                         check=True, capture_output=True, text=True, timeout=300).stdout
    figures = json.loads(out)
    return figures["ms"], figures["taken"]


def members_sent(strace_log):
    """The member names of the D-Bus method calls in an strace log of send
    calls (-xx), a batch of calls to a write: read from each message's
    header field 3 (member). The bytes written to each descriptor are taken
    as one stream, so a message cut across two writes is still read."""
    counts = collections.Counter()
    streams = collections.defaultdict(bytes)
    for line in strace_log.splitlines():
        sent = re.search(r"\b(sendto|sendmsg)\((\d+), ", line)
        if sent is None:
            continue
        quoted = re.findall(r'"((?:\\x[0-9a-f]{2})*)"', line[sent.end():])
        chunks = quoted if sent.group(1) == "sendmsg" else quoted[:1]
        fd = sent.group(2)
        streams[fd] += b"".join(bytes.fromhex(chunk.replace("\\x", "")) for chunk in chunks)
        data = streams[fd]
        while len(data) >= 16 and data[:1] == b"l":
            body, fields = int.from_bytes(data[4:8], "little"), int.from_bytes(data[12:16], "little")
            header_end = 16 + (fields + 7) // 8 * 8
            if len(data) < header_end + body:
                break
            at = data.find(b"\x03\x01s\x00", 16, header_end)
            if data[1] == 1 and at >= 0:  # a method call
                length = int.from_bytes(data[at + 4:at + 8], "little")
                counts[data[at + 8:at + 8 + length].decode()] += 1
            data = data[header_end + body:]
        streams[fd] = data if data[:1] == b"l" else b""
    return counts


def calls_of_one_capture(helper, pid):
    """The D-Bus method calls the helper sends during one capture, by member
    name, on the bus and on the app's own socket alike (strace of what it
    writes: no bus monitor sees the app's socket)."""
    with tempfile.NamedTemporaryFile("r") as log:
        tracer = subprocess.Popen(["strace", "-f", "-qq", "-e", "trace=sendto,sendmsg", "-xx", "-s", "4000000",
                                   "-o", log.name, "-p", str(helper.process.pid)], stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        helper.result("capture", seconds=30, pid=pid, maxEdge=200)
        time.sleep(0.3)
        tracer.terminate()
        tracer.wait(10)
        return members_sent(log.read())


def timed_capture(helper, pid, elements):
    """One capture: its time in ms, request line written to reply line read, and its reply."""
    start = time.perf_counter()
    reply = helper.result("capture", seconds=30, pid=pid, maxEdge=200, elements=elements)
    return (time.perf_counter() - start) * 1000, reply


def compare(tree, helpers, pid, rounds):
    # Each round takes every helper's two captures and one walk, so that a
    # change in the machine's load falls on all of them alike.
    without, with_elements, replies, walks = collections.defaultdict(list), collections.defaultdict(list), {}, []
    for round_ in range(rounds):
        # Whoever comes first after the walk may find the app still busy with
        # its leaving: each in turn.
        for name, helper in helpers[::-1] if round_ % 2 else helpers:
            without[name].append(timed_capture(helper, pid, False)[0])
            elapsed, replies[name] = timed_capture(helper, pid, True)
            with_elements[name].append(elapsed)
        elapsed, taken = pyatspi_walk(pid)
        walks.append(elapsed)
        time.sleep(0.2)  # the walk's process gone, and the app done with its leaving
    theirs = statistics.median(walks)
    reply = replies["ours"]
    print(f"{tree}: {len(reply['elements'])} records (truncated {reply['elementsTruncated']}), "
          f"{len(reply['menus'])} menus; pyatspi walk took {taken} elements")
    for name, helper in helpers:
        ours = statistics.median(with_elements[name]) - statistics.median(without[name])
        print(f"  {name}: capture without elements  median {statistics.median(without[name]):8.1f} ms   "
              f"min {min(without[name]):8.1f} ms")
        print(f"  {name}: capture with elements     median {statistics.median(with_elements[name]):8.1f} ms   "
              f"min {min(with_elements[name]):8.1f} ms")
        print(f"  {name}: the difference            median {ours:8.1f} ms")
        print(f"  {name}: pyatspi / {name}              {theirs / ours if ours > 0 else float('inf'):8.1f}x")
        counts = calls_of_one_capture(helper, pid)
        print(f"  {name}: {sum(counts.values())} calls in one capture: {dict(counts.most_common())}")
        if name != "ours":
            same = all(replies[name][key] == reply[key] for key in ("elements", "elementsTruncated", "menus"))
            print(f"  {name}: lists the same as ours: {same}")
    print(f"  pyatspi walk              median {theirs:8.1f} ms   min {min(walks):8.1f} ms   ({rounds} rounds)")


def after_page_switches(helpers, pid, rounds):
    """Captures of the widget factory each made just after its other page was
    brought up: what a helper asked of the app last time is mostly gone."""
    app = desktop.accessible_app(pid)
    pages = sorted((node for node in desktop.tree(app)
                    if node.getRole() == pyatspi.ROLE_RADIO_BUTTON and node.name in ("Page 1", "Page 2")),
                   key=lambda node: node.name)
    times, plain = collections.defaultdict(list), collections.defaultdict(list)
    for round_ in range(rounds):
        pages[round_ % 2].queryAction().doAction(0)
        time.sleep(0.3)  # laid out and exported
        # Whoever comes first after the switch finds the app busiest: each in turn.
        for name, helper in helpers[::-1] if round_ % 4 >= 2 else helpers:
            plain[name].append(timed_capture(helper, pid, False)[0])
            times[name].append(timed_capture(helper, pid, True)[0])
    print("gtk3-widget-factory, its page switched before each round:")
    for name, _helper in helpers:
        print(f"  {name}: the difference            median "
              f"{statistics.median(times[name]) - statistics.median(plain[name]):8.1f} ms")


def widget_factory():
    process = subprocess.Popen(["gtk3-widget-factory"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    desktop.wait_for("gtk3-widget-factory's window", lambda: desktop.client_window_of(process.pid))
    # The window is mapped before every page has been laid out and exported.
    app = desktop.wait_for("gtk3-widget-factory on AT-SPI", lambda: desktop.accessible_app(process.pid))
    desktop.wait_for("gtk3-widget-factory's controls", lambda: sum(1 for _ in desktop.tree(app)) > 200)
    return process


def spread(times):
    return f"median {statistics.median(times):8.1f} ms   spread {min(times):.1f}–{max(times):.1f} ms"


def load():
    return "load " + " ".join(f"{figure:.2f}" for figure in os.getloadavg())


def compare_with_walks(name, helper, pid, rounds, against=None):
    """Our captures against a full walk and a walk of the showing elements,
    each round all four in turn; with `against`, another build's two
    captures too, taken in turn with ours."""
    without, with_elements, full, showing = [], [], [], []
    other_without, other_with, other_reply = [], [], None
    print(f"{name} ({load()}):", flush=True)
    for round_ in range(rounds):
        if against is not None and round_ % 2 == 0:
            other_without.append(timed_capture(against, pid, False)[0])
            elapsed, other_reply = timed_capture(against, pid, True)
            other_with.append(elapsed)
        without.append(timed_capture(helper, pid, False)[0])
        elapsed, reply = timed_capture(helper, pid, True)
        with_elements.append(elapsed)
        if against is not None and round_ % 2 == 1:
            other_without.append(timed_capture(against, pid, False)[0])
            elapsed, other_reply = timed_capture(against, pid, True)
            other_with.append(elapsed)
        elapsed, full_taken = pyatspi_walk(pid)
        full.append(elapsed)
        time.sleep(0.2)  # the walk's process gone, and the app done with its leaving
        elapsed, showing_taken = pyatspi_walk(pid, showing_only=True)
        showing.append(elapsed)
        time.sleep(0.2)
    ours = statistics.median(with_elements) - statistics.median(without)
    counts = calls_of_one_capture(helper, pid)
    print(f"  {len(reply['elements'])} records (truncated {reply['elementsTruncated']}), {len(reply['menus'])} menus; "
          f"walks took {full_taken} and {showing_taken} elements")
    print(f"  {sum(counts.values())} calls in one capture: {dict(counts.most_common())}")
    print(f"  capture without elements  {spread(without)}")
    print(f"  capture with elements     {spread(with_elements)}")
    print(f"  the difference            median {ours:8.1f} ms")
    print(f"  pyatspi full walk         {spread(full)}")
    print(f"  pyatspi showing walk      {spread(showing)}")
    for walk_name, walks in (("full", full), ("showing", showing)):
        theirs = statistics.median(walks)
        print(f"  {walk_name} walk / ours: {theirs / ours if ours > 0 else float('inf'):.1f}x "
              f"(/ whole capture with elements: {theirs / statistics.median(with_elements):.1f}x)")
    if against is not None:
        theirs = statistics.median(other_with) - statistics.median(other_without)
        counts = calls_of_one_capture(against, pid)
        same = all(other_reply[key] == reply[key] for key in ("elements", "elementsTruncated", "menus"))
        print(f"  against: {sum(counts.values())} calls in one capture: {dict(counts.most_common())}")
        print(f"  against: the difference   median {theirs:8.1f} ms; full walk / against: "
              f"{statistics.median(full) / theirs if theirs > 0 else float('inf'):.1f}x, showing walk / against: "
              f"{statistics.median(showing) / theirs if theirs > 0 else float('inf'):.1f}x; lists the same as ours: {same}")
    print(f"  ({rounds} rounds, {load()})", flush=True)


def window_script(name, env=None):
    """One of the test windows, started and waited for until it says ready."""
    process = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tests", "e2e", name)],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=dict(os.environ, **(env or {})))
    ready, _, _ = select.select([process.stdout], [], [], 30)
    line = process.stdout.readline().decode().strip() if ready else ""
    if line != f"ready {process.pid}":
        process.kill()
        sys.exit(f"{name} printed {line!r}")
    desktop.wait_for(f"{name} on AT-SPI", lambda: desktop.accessible_app(process.pid), 30)
    return process


def apps_of_name(name):
    return [app for app in pyatspi.Registry.getDesktop(0) if app is not None and app.name.lower() == name]


def writer(profile):
    """LibreOffice Writer on a fresh profile; its pid once its menu titles are listed."""
    process = subprocess.Popen(
        ["soffice", "--writer", "--norestore", "--nologo", f"-env:UserInstallation=file://{profile}"],
        env=dict(os.environ, SAL_USE_VCLPLUGIN="gtk3"), start_new_session=True,
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pid = desktop.wait_for("the office's menu bar", lambda: next(
        (app.get_process_id() for app in apps_of_name("soffice")
         if desktop.find(app, pyatspi.ROLE_MENU_BAR)), None), 120)
    return process, pid


FIREFOX_PREFERENCES = """user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.tabs.warnOnClose", false);
"""

PAGE = """<!doctype html><meta charset="utf-8"><title>Bench page</title>
<h1>Bench page</h1>
<form><label>Name <input name="name"></label> <label><input type="checkbox"> Remember me</label>
<select><option>One<option>Two</select> <button type="button">Apply</button> <button disabled>Delete</button></form>
""" + "".join(f"<p><a href='#p{n}'>Link {n}</a> paragraph {n} of the page.</p>" for n in range(40))


def firefox(folder):
    """Firefox ESR on a fresh profile showing a local page; its pid once the
    page's document is on AT-SPI."""
    profile = os.path.join(folder, "profile")
    os.mkdir(profile)
    with open(os.path.join(profile, "user.js"), "w") as preferences:
        preferences.write(FIREFOX_PREFERENCES)
    page = os.path.join(folder, "page.html")
    with open(page, "w") as out:
        out.write(PAGE)
    process = subprocess.Popen(["firefox-esr", "--no-remote", "--new-instance", "--profile", profile,
                                f"file://{page}"], start_new_session=True,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pid = desktop.wait_for("the browser's page on AT-SPI", lambda: next(
        (app.get_process_id() for app in apps_of_name("firefox")
         if desktop.find(app, pyatspi.ROLE_DOCUMENT_WEB, "Bench page")), None), 120)
    return process, pid


def toolkits(rounds, against, only):
    helper = desktop.Helper()
    other = None
    if against:
        desktop.PROGRAM, ours = against, desktop.PROGRAM
        other = desktop.Helper()
        desktop.PROGRAM = ours
    started = []
    wanted = lambda name: only is None or only.lower() in name.lower()  # noqa: E731
    try:
        helper.result("requestPermissions", accessibility=True)
        print(f"start ({load()})", flush=True)
        for name, env in (("GTK 4 window", None), ("Qt window, Qt 5", {"QT_API": "pyqt5"}),
                          ("Qt window, Qt 6", {"QT_API": "pyqt6"})):
            if not wanted(name):
                continue
            process = window_script("gtk4-window.py" if env is None else "qt-window.py", env)
            started.append(process)
            # "ready" may come before the window manager has shown the window.
            desktop.wait_for(f"{name} on screen", lambda: helper.result("geometry", pid=process.pid)["visible"], 30)
            compare_with_walks(name, helper, process.pid, rounds, other)
            process.terminate()
            process.wait(10)
        if not wanted("LibreOffice Writer, Firefox ESR"):
            return
        with tempfile.TemporaryDirectory() as folder:
            process, pid = writer(folder)
            started.append(process)
            # It goes on starting up for a while, too busy to answer in time.
            desktop.wait_for("the office's menu titles", lambda: "Help" in helper.result(
                "capture", seconds=30, pid=pid, maxEdge=200)["menus"], 60)
            compare_with_walks("LibreOffice Writer", helper, pid, rounds, other)
            os.killpg(process.pid, signal.SIGKILL)  # it would ask to save the document
            process.wait(10)
        with tempfile.TemporaryDirectory() as folder:
            process, pid = firefox(folder)
            started.append(process)
            compare_with_walks("Firefox ESR, a local page", helper, pid, rounds, other)
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(10)
    finally:
        errors = [helper.close(), other.close() if other else b""]
        error = b"".join(errors)
        for process in started:
            if process.poll() is None:
                process.kill()
                process.wait(10)
    if error:
        sys.exit(f"the helper wrote on stderr: {error!r}")


def main():
    if sys.argv[1:2] == ["--walk"]:
        walk(int(sys.argv[2]), sys.argv[3:4] == ["--showing"])
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("rounds", nargs="?", type=int, default=10)
    parser.add_argument("--against", type=os.path.abspath, help="another build of the helper, timed in turn")
    parser.add_argument("--toolkits", action="store_true", help="the other toolkits' apps, against two walks")
    parser.add_argument("--only", help="with --toolkits, only the apps whose name holds this")
    options = parser.parse_args()
    rounds, against = options.rounds, options.against
    if options.toolkits:
        toolkits(rounds, against, options.only)
        return
    factory = widget_factory()
    rows = desktop.Fixture("--rows", "1000", "--size", "720x900", "--at", "40,40")
    helpers = [("ours", desktop.Helper())]
    if against:
        desktop.PROGRAM, ours = against, desktop.PROGRAM
        helpers.append(("against", desktop.Helper()))
        desktop.PROGRAM = ours
    try:
        compare("gtk3-widget-factory", helpers, factory.pid, rounds)
        after_page_switches(helpers, factory.pid, rounds)
        compare("fixture with 1,000 rows", helpers, rows.pid, rounds)
    finally:
        errors = [helper.close() for _name, helper in helpers]
        rows.stop()
        factory.terminate()
        factory.wait(5)
    if any(errors):
        sys.exit(f"a helper wrote on stderr: {errors!r}")


if __name__ == "__main__":
    main()
