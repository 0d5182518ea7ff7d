#!/usr/bin/python3
"""The commands that act on controls by ref, on the X11 desktop; every
effect is read through AT-SPI (pyatspi), never through the helper:

- focus kept: `act` by ref on the GTK 3 fixture, ACTS times in turn on
  its Remember check box and its Apply button (so that each changes the
  fixture's status), while another app's window is in front: each counted
  as landed when the status shows it, and kept when the window in front
  and the pointer are as they were;
- landing: `act` against `click` at the centre `capture` gives, in turn on
  the fixture's check box and Apply button, at scale 1 and at GDK_SCALE=2,
  each landed when the status shows its effect;
- `setText` against `type` for 1,000 ASCII characters into the fixture's
  field (a `type` after the field is emptied and clicked), each read back:
  the wall time and whether the text arrived exactly;
- landing over toolkits: `act` against `click` at the `x`/`y` of the
  record `observe` gives, on the controls of the GTK 3 fixture,
  gtk3-widget-factory (toggle buttons, check buttons, a switch, radio
  buttons, the font button whose dialog opens), the GTK 4 window and the Qt
  window on Qt 5 and Qt 6, unscaled and scaled by two (GDK_SCALE=2,
  QT_SCALE_FACTOR=2), LANDING_ROUNDS rounds over each app's controls: landed
  when the control's own state flips, a radio button is chosen, a button's
  effect shows in its app's status or a dialog opens; an `act` the helper
  refuses (GTK 4.8's check boxes have no action) is counted apart, and
  every trial that did not land is printed;
- settle against fixed sleeps: `act` on a button of bench/changing-controls.py
  whose field changes 50 to 400 ms later (drawn at random), then `settle`
  until the window is quiet for 300 ms (the app silent meanwhile, and
  again with a spinner turning), `settle` until the field holds its new
  value, or a sleep of 100 ms, 300 ms or 1 s, SETTLE_TRIALS trials of each
  in turn: how often the field had not changed yet when the wait ended (the
  next action would have come too early), the waits' wall time, and how
  long after the change they ended (by the app's own clock of the change);
- stale refs: a row of buttons of bench/changing-controls.py observed, then
  changed by the app (made anew with the same name, further along, with
  another name, twice over; removed; renamed; one of two alike made anew or
  removed), then `act` by the ref observed, STALE_TRIALS times a case:
  whether it pressed the control the ref named (`same`), the one made
  anew in its place (`rebound`), nothing (refused), or another control
  (wrong), against what each case should give: a ref is never taken over
  by a control that the observation listed under a ref of its own;
- setText under keyboard layouts: the texts of tests/e2e/test_controls_by_ref.py
  (accents, ß, CJK, emoji sequences, right-to-left, combining marks) and
  1,000 code points made of them, written by `setText` and by `type` into
  the GTK 3 fixture's field with the X keyboard layout set to us, de and fr
  in turn (setxkbmap, each set once the helper has given back the keys it
  bound for typing), each read back: exact or not, and the time of the
  1,000 code points, LAYOUT_ROUNDS rounds; then the layout changed at once
  after a `type` that bound a spare key, LAYOUT_ROUNDS trials a case:
  whether the next `type` and the one after it are exact. The desktop's
  own keyboard map is loaded again at the end.

Each section ends with its wall time and the machine's load; the last line
says how much the helper wrote on stderr (nothing, as it should).

    bash scripts/headless-desktop.sh -- /usr/bin/python3 bench/control_commands_bench.py [ACTS]
        [--landing-rounds LANDING_ROUNDS] [--settle-trials SETTLE_TRIALS] [--stale-trials STALE_TRIALS]
        [--layout-rounds LAYOUT_ROUNDS] [--only SECTION ...]

ACTS 100, LANDING_ROUNDS 3, SETTLE_TRIALS 15, STALE_TRIALS 5 and
LAYOUT_ROUNDS 2 unless given (about two minutes on two cores); SECTION is
one of focus, landing, ascii, toolkits, settle, stale, layouts.
"""

import argparse
import collections
import json
import os
import random
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "tests", "e2e")
sys.path.insert(0, E2E)

import pyatspi  # noqa: E402

from desktop import (DEADLINE, QT_BINDINGS, Fixture, Helper, accessible_app, active_window, next_line,  # noqa: E402
                     client_window_of, find, tree, wait_for, x_output)

PYTHON = "/usr/bin/python3"

def pointer():
    return x_output("xdotool", "getmouselocation").split(" screen")[0]


def record(observed, role, name):
    return next(r for r in observed["elements"] if r["role"] == role and r["name"] == name)


def status(fixture):
    label = fixture.control(pyatspi.ROLE_LABEL, description="Status")
    label.clear_cache()
    return label.name


def landed(fixture, before, seconds=2.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if status(fixture) != before:
            return True
        time.sleep(0.01)
    return False


def focus_kept(helper, acts):
    fixture = Fixture()
    front = Fixture("--title", "In front", "--at", "300,200")
    try:
        helper.result("focus", pid=front.pid)
        in_front = wait_for("the other window in front", lambda: active_window() == front.window and front.window)
        helper.result("move", pid=front.pid, x=5, y=5)
        where = pointer()
        observed = helper.result("observe", pid=fixture.pid, maxEdge=400)
        refs = [record(observed, "checkbox", "Remember me")["ref"], record(observed, "button", "Apply")["ref"]]
        landings = kept = 0
        for turn in range(acts):
            before = status(fixture)
            helper.result("act", pid=fixture.pid, ref=refs[turn % 2])
            landings += landed(fixture, before)
            kept += active_window() == in_front and pointer() == where
        print(f"act behind another window: {landings} of {acts} landed, {kept} of {acts} kept the window in front"
              " and the pointer")
    finally:
        front.stop()
        fixture.stop()


def landing(helper, trials):
    print("landing on the check box and the button in turn:")
    for scale in ("1", "2"):
        fixture = Fixture(env={"GDK_SCALE": scale})
        try:
            observed = helper.result("observe", pid=fixture.pid, maxEdge=400)
            targets = [record(observed, "checkbox", "Remember me"), record(observed, "button", "Apply")]
            counts = {}
            for way in ("act", "click"):
                counts[way] = 0
                for turn in range(trials):
                    target = targets[turn % 2]
                    before = status(fixture)
                    if way == "act":
                        helper.result("act", pid=fixture.pid, ref=target["ref"])
                    else:
                        helper.result("click", pid=fixture.pid, x=target["x"], y=target["y"])
                    counts[way] += landed(fixture, before)
            print(f"  GDK_SCALE={scale}: act {counts['act']} of {trials}, click at the centre {counts['click']} of"
                  f" {trials}")
        finally:
            fixture.stop()


def field_text(field):
    text = field.queryText()
    return text.getText(0, text.characterCount)


def text_writing(helper, rounds):
    rng = random.Random(3)
    words = ["the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog,", "(42)", "a+b=c", "50%", "path/to"]
    text = ""
    while len(text) < 1000:
        text += rng.choice(words) + " "
    text = text[:1000]
    fixture = Fixture()
    try:
        observed = helper.result("observe", pid=fixture.pid, maxEdge=400)
        target = next(r for r in observed["elements"] if r["role"] == "text field")
        field = wait_for("the field", lambda: next((n for n in tree(fixture.accessible()) if n.name == target["name"]
                                                     and "EditableText" in n.get_interfaces()), None))
        times = {"setText": [], "type": []}
        exact = {"setText": 0, "type": 0}
        for _ in range(rounds):
            start = time.perf_counter()
            helper.result("setText", pid=fixture.pid, ref=target["ref"], text=text)
            times["setText"].append(time.perf_counter() - start)
            exact["setText"] += field_text(field) == text
            helper.result("setText", pid=fixture.pid, ref=target["ref"], text="")
            helper.result("click", pid=fixture.pid, x=target["x"], y=target["y"])
            start = time.perf_counter()
            helper.result("type", pid=fixture.pid, text=text)
            wait_for("the typed text", lambda: len(field_text(field)) >= len(text), 60)
            times["type"].append(time.perf_counter() - start)
            exact["type"] += field_text(field) == text
            helper.result("setText", pid=fixture.pid, ref=target["ref"], text="")
        set_median, type_median = statistics.median(times["setText"]), statistics.median(times["type"])
        print(f"1,000 ASCII characters into the fixture's field, {rounds} rounds: setText median"
              f" {set_median * 1000:.1f} ms ({exact['setText']} of {rounds} exact), type median {type_median:.2f} s"
              f" ({exact['type']} of {rounds} exact): {type_median / set_median:.0f}x")
    finally:
        fixture.stop()


def median_ms(seconds):
    return f"{statistics.median(seconds) * 1000:.0f} ms" if seconds else "-"


def until(check, seconds):
    """Polls check() every 10 ms for up to `seconds`: whether it came true."""
    end = time.monotonic() + seconds
    while True:
        try:
            if check():
                return True
        except Exception:  # an object the app is just replacing
            pass
        if time.monotonic() > end:
            return False
        time.sleep(0.01)


class Running:
    """A window's process for one section: started with `env` on top of this
    process's environment, awaited until its window is managed and its app
    on the accessibility bus. `announces`: it prints "ready <pid>" first;
    `commands`: its standard input is kept for `tell`."""

    def __init__(self, command, env=None, announces=True, commands=False):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE if commands else subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        env=dict(os.environ, **(env or {})))
        self.pid = self.process.pid
        self.buffer = b""
        try:
            if announces:
                line = self.line()
                assert line == f"ready {self.pid}", f"{command} printed {line!r}"
            wait_for(f"a window of {command}", lambda: client_window_of(self.pid))
            self.app = wait_for(f"{command} on AT-SPI", lambda: accessible_app(self.pid))
        except BaseException:
            self.stop()
            raise

    def line(self, seconds=DEADLINE):
        line, self.buffer = next_line(self.process.stdout, self.buffer, seconds, f"pid {self.pid}")
        return line.decode().strip()

    def tell(self, order):
        self.process.stdin.write(json.dumps(order).encode() + b"\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for stream in (self.process.stdin, self.process.stdout):
            if stream:
                stream.close()
        # So that the next section's window is neither under nor over it.
        wait_for(f"pid {self.pid}'s window gone", lambda: client_window_of(self.pid) is None)


def path_of(ref):
    """The object's path in a ref: on Linux a ref is the app's bus name and
    the object's path."""
    return ref[ref.index("/"):]


def node_of(app, ref):
    """The accessible a ref names."""
    return next((node for node in tree(app) if node.path == path_of(ref)), None)


def checked(node):
    node.clear_cache()  # read afresh, not from an event seen earlier
    return node.getState().contains(pyatspi.STATE_CHECKED)


def label_text(label):
    label.clear_cache()
    return label.name


class Target:
    """One control to land on: `kind` for the report, its record from
    `observe`, `before()` making its effect observable and reading its
    state, `landed(state)` whether the effect has come since, and
    `cleanup()` undoing what would stand in the way of the next trial."""

    def __init__(self, kind, record, before, landed, cleanup=lambda: None):
        self.kind, self.record, self.before, self.landed, self.cleanup = kind, record, before, landed, cleanup

    def describe(self):
        r = self.record
        return f"{self.kind} {r['name']!r} at ({r['x']:g}, {r['y']:g})"


def toggled(kind, record, node):
    return Target(kind, record, lambda: checked(node), lambda was: checked(node) != was)


def chosen(record, node, group):
    """A radio button, landed once it is the chosen one; another of its group
    is chosen first, through AT-SPI, when it already is."""
    def before():
        if checked(node):
            other = next(n for n in group if n.path != node.path)
            other.queryAction().doAction(0)
            wait_for("another radio button chosen", lambda: not checked(node))
        return False
    return Target("radio button", record, before, lambda _was: checked(node))


def shows(kind, record, label, shown, reset):
    """A button whose effect is a status text; `reset()` changes the text
    first, through AT-SPI and another control, when it already shows."""
    def before():
        if label_text(label) == shown:
            reset()
            wait_for("the status reset", lambda: label_text(label) != shown)
        return label_text(label)
    return Target(kind, record, before, lambda _was: label_text(label) == shown)


def dialogs_of(app):
    app.clear_cache()
    return [child for child in app if child is not None and child.getRole() == pyatspi.ROLE_DIALOG]


def opens_dialog(record, app, closer):
    def cleanup():
        for dialog in dialogs_of(app):
            button = find(dialog, pyatspi.ROLE_PUSH_BUTTON, closer)
            button.queryAction().doAction(0)
        wait_for("the dialog closed", lambda: not dialogs_of(app))
    return Target("dialog button", record, lambda: len(dialogs_of(app)),
                  lambda count: len(dialogs_of(app)) > count, cleanup)


def named(records, role, name):
    found = [r for r in records if r["role"] == role and r["name"] == name]
    assert len(found) == 1, f"{role} {name!r} in {records!r}"
    return found[0]


def fixture_targets(window, records):
    app = window.app
    label = wait_for("the status label", lambda: find(app, pyatspi.ROLE_LABEL, description="Status"))
    slider = find(app, pyatspi.ROLE_SLIDER, "Level").queryValue()

    def reset():
        slider.currentValue = 20 if slider.currentValue != 20 else 30
    box = named(records, "checkbox", "Remember me")
    apply = named(records, "button", "Apply")
    return [toggled("check box", box, node_of(app, box["ref"])),
            shows("button", apply, label, "clicked: Apply", reset)]


FACTORY_TOGGLES = {"togglebutton": "toggle button", "checkbutton": "check button", "": "switch"}


def factory_targets(window, records):
    """The controls of gtk3-widget-factory's first page that an action
    changes and back: those turned on, but not the check button shown mixed
    (a press leaves it mixed) nor the header bar's menu button."""
    app = window.app
    nodes = {node.path: node for node in tree(app)}
    targets, radios = [], []
    for r in records:
        if r.get("disabled"):
            continue
        kind = FACTORY_TOGGLES.get(r["name"])
        if r["role"] == "checkbox" and r.get("value") in ("0", "1") and kind:
            targets.append(toggled(kind, r, nodes[path_of(r["ref"])]))
        elif r["role"] == "radio button" and r["name"] == "radiobutton":
            radios.append(r)
        elif r["role"] == "button" and r["name"] == "Sans Regular":
            targets.append(opens_dialog(r, app, "Cancel"))
    group = [nodes[path_of(r["ref"])] for r in radios]
    targets += [chosen(r, node, group) for r, node in zip(radios, group)]
    return targets


def gtk4_targets(window, records):
    app = window.app
    label = wait_for("the status label", lambda: find(app, pyatspi.ROLE_LABEL, description="Status"))
    search = next(n for n in tree(app) if n.name == "Search" and "EditableText" in n.get_interfaces())
    resets = iter(range(1, 1 << 30))

    def reset():
        search.queryEditableText().setTextContents(f"reset {next(resets)}")
    box = named(records, "checkbox", "Remember me")
    apply = named(records, "button", "Apply")
    return [toggled("check box", box, node_of(app, box["ref"])),
            shows("button", apply, label, "clicked: Apply", reset)]


def qt_targets(window, records):
    app = window.app
    label = wait_for("the status label", lambda: find(app, pyatspi.ROLE_LABEL, description="Status"))
    box = named(records, "checkbox", "Remember me")
    box_node = node_of(app, box["ref"])
    apply = named(records, "button", "Apply")
    return [toggled("check box", box, box_node),
            shows("button", apply, label, "clicked: Apply", lambda: box_node.queryAction().doAction(0))]


def script(name):
    return [PYTHON, os.path.join(E2E, name)]


# Name, command, its environment, the variable that scales it by two,
# whether it prints "ready", and the targets among its records.
TOOLKIT_APPS = [
    ("GTK 3 fixture", script("fixture-app.py"), {}, "GDK_SCALE", True, fixture_targets),
    ("gtk3-widget-factory", ["gtk3-widget-factory"], {}, "GDK_SCALE", False, factory_targets),
    ("GTK 4 window", script("gtk4-window.py"), {}, "GDK_SCALE", True, gtk4_targets),
] + [(f"{qt} window", script("qt-window.py"), binding, "QT_SCALE_FACTOR", True, qt_targets)
      for qt, binding in QT_BINDINGS]


def land_once(helper, window, target, way):
    """One trial: "landed", "refused: ERROR" or a finding that says what did not happen."""
    was = target.before()
    record = target.record
    try:
        if way == "act":
            reply = helper.request("act", pid=window.pid, ref=record["ref"])
            if not reply.get("ok"):
                if until(lambda: target.landed(was), 0.3):
                    return f"refused ({reply.get('error')}), and yet it changed"
                return f"refused: {reply.get('error')}"
        else:
            reply = helper.request("click", pid=window.pid, x=record["x"], y=record["y"])
            if not reply.get("ok"):
                return f"click failed: {reply.get('error')}"
        if until(lambda: target.landed(was), 1.5):
            return "landed"
        return f"replied {json.dumps({k: v for k, v in reply.items() if k != 'id'})}, but no change within 1.5 s"
    finally:
        target.cleanup()


def landing_over_toolkits(helper, rounds):
    print("landing over toolkits: act by ref against click at the record's x/y, each effect read through AT-SPI"
          f" ({rounds} rounds over each app's controls, each way):")
    # Qt 6 joins the accessibility bus only when the switch is on as it starts.
    helper.result("requestPermissions", accessibility=True)
    totals = {"act": [0, 0, 0], "click": [0, 0, 0]}
    findings = []
    for name, command, env, variable, announces, choose in TOOLKIT_APPS:
        for scale in ("1", "2"):
            condition = "unscaled" if scale == "1" else f"{variable}=2"
            window = Running(command, dict(env, **({variable: scale} if scale != "1" else {})), announces)
            try:
                if choose is factory_targets:
                    # Its window is mapped before all of its pages are exported.
                    wait_for("the widget factory's controls", lambda: sum(1 for _ in tree(window.app)) > 200)
                records = helper.result("observe", pid=window.pid, maxEdge=400)["elements"]
                targets = choose(window, records)
                counts = {way: {} for way in ("act", "click")}
                for _ in range(rounds):
                    for target in targets:
                        for way in ("act", "click"):
                            outcome = land_once(helper, window, target, way)
                            kind = counts[way].setdefault(target.kind, [0, 0, 0])  # landed, refused, trials
                            kind[2] += 1
                            if outcome == "landed":
                                kind[0] += 1
                            elif outcome.startswith("refused: "):
                                kind[1] += 1
                            if outcome != "landed":
                                findings.append(f"{name}, {condition}, {way} on the {target.describe()}: {outcome}")
                parts = []
                for way in ("act", "click"):
                    landed = sum(k[0] for k in counts[way].values())
                    refused = sum(k[1] for k in counts[way].values())
                    trials = sum(k[2] for k in counts[way].values())
                    for i, value in enumerate((landed, refused, trials)):
                        totals[way][i] += value
                    kinds = ", ".join(f"{kind} {k[0]}/{k[2]}" for kind, k in counts[way].items())
                    refusals = f", {refused} refused" if refused else ""
                    parts.append(f"{way} {landed} of {trials} landed{refusals} ({kinds})")
                toolkit = f"{window.app.toolkitName} {window.app.toolkitVersion}"
                print(f"  {name} ({toolkit}), {condition}: " + "; ".join(parts))
            finally:
                window.stop()
    act, click = totals["act"], totals["click"]
    print(f"  all: act {act[0]} of {act[2]} landed, {act[1]} refused, {act[2] - act[0] - act[1]} neither landed nor"
          f" refused; click at the centre {click[0]} of {click[2]} landed")
    for finding, times in collections.Counter(findings).items():
        print(f"  not landed: {finding}" + (f" ({times} times)" if times > 1 else ""))


def changing_controls(seed=1):
    return Running([PYTHON, os.path.join(HERE, "changing-controls.py"), "--seed", str(seed)], commands=True)


class Changes:
    """The "changed N DELAY MONOTONIC" lines of bench/changing-controls.py."""

    def __init__(self, window):
        self.window = window
        self.seen = {}

    def of(self, press):
        while press not in self.seen:
            line = self.window.line()
            if line.startswith("changed "):
                _, number, delay, at = line.split()
                self.seen[int(number)] = (int(delay) / 1000, float(at))
        return self.seen[press]


def settle_against_sleeps(helper, trials):
    window = changing_controls()
    try:
        app = window.app
        observed = helper.result("observe", pid=window.pid, maxEdge=400)
        start, spinning = named(observed["elements"], "button", "Start"), named(observed["elements"], "button",
                                                                                  "Start with spinner")
        result = named(observed["elements"], "text field", "Result")
        field = node_of(app, result["ref"])
        changes = Changes(window)

        def settle(**arguments):
            reply = helper.result("settle", pid=window.pid, seconds=DEADLINE + 5, **arguments)
            return reply["reason"]

        methods = [
            ("settle, quiet 300 ms", start, lambda n: settle(quietMs=300, timeoutMs=3000)),
            ("settle, quiet 300 ms, a spinner turning", spinning, lambda n: settle(quietMs=300, timeoutMs=3000)),
            ("settle until the field's value", start,
             lambda n: settle(quietMs=300, timeoutMs=3000, until={"ref": result["ref"], "value": f"done {n}"})),
            ("sleep 100 ms", start, lambda n: time.sleep(0.1)),
            ("sleep 300 ms", start, lambda n: time.sleep(0.3)),
            ("sleep 1 s", start, lambda n: time.sleep(1.0)),
        ]
        stats = {name: {"early": 0, "waits": [], "late": [], "reasons": {}, "disagree": 0} for name, _, _ in methods}
        delays = []
        press = 0
        for _ in range(trials):
            for name, button, wait in methods:
                press += 1
                helper.result("act", pid=window.pid, ref=button["ref"])
                acted = time.monotonic()
                reason = wait(press)
                ended = time.monotonic()
                ready = field_text(field) == f"done {press}"
                delay, changed_at = changes.of(press)
                delays.append(delay)
                entry = stats[name]
                entry["waits"].append(ended - acted)
                if reason:
                    entry["reasons"][reason] = entry["reasons"].get(reason, 0) + 1
                if not ready:
                    entry["early"] += 1
                else:
                    entry["late"].append(ended - changed_at)
                # The field read as the wait ended against the app's own clock
                # of the change, 20 ms either side for the reading itself.
                if ready != (changed_at <= ended) and abs(changed_at - ended) > 0.02:
                    entry["disagree"] += 1
                wait_for("the field changed", lambda: field_text(field) == f"done {press}")
        print(f"settle against fixed sleeps: act on a button whose field changes 50-400 ms later (drawn at random;"
              f" median {median_ms(delays)}), {trials} trials a way, the field read through AT-SPI as the wait ends:")
        print(f"  {'way':42} {'too early':>12} {'wait median':>12} {'wait max':>9} {'ended after the change by':>26}")
        for name, _, _ in methods:
            entry = stats[name]
            reasons = ", ".join(f"{k} {v}" for k, v in sorted(entry["reasons"].items()))
            late = f"median {median_ms(entry['late'])}" if entry["late"] else "-"
            line = (f"  {name:42} {entry['early']:>4} of {trials:<5} {median_ms(entry['waits']):>12}"
                    f" {max(entry['waits']) * 1000:>6.0f} ms {late:>26}")
            if reasons:
                line += f"   ({reasons})"
            if entry["disagree"]:
                line += f"   ({entry['disagree']} read otherwise than the app's clock says)"
            print(line)
    finally:
        window.stop()


# Each case: what befalls the button, the row when observed, the index of
# the button acted on, what the app does to the row afterwards, and what
# should come of it: "same" (the button observed is pressed), "rebound"
# (the one made in its place), "refused" (nothing).
STALE_CASES = [
    ("left as it was", ["Send"], 0, [], "same"),
    ("made anew, the same name", ["Send"], 0, [{"make": ["Send"]}], "rebound"),
    ("made anew further along", ["Send"], 0, [{"make": ["Draft", "Send"]}], "rebound"),
    ("made anew, another name", ["Send"], 0, [{"make": ["Send now"]}], "refused"),
    ("made anew twice over", ["Send"], 0, [{"make": ["Send", "Send"]}], "refused"),
    ("removed", ["Send"], 0, [{"make": []}], "refused"),
    ("renamed in place", ["Send"], 0, [{"rename": [0, "Sent"]}], "refused"),
    ("renamed, a new one given its name", ["Send"], 0, [{"rename": [0, "Sent"]}, {"add": "Send"}], "rebound"),
    ("the second of two alike, left as it was", ["Send", "Send"], 1, [], "same"),
    # The first, which the observation listed under a ref of its own, is
    # not the control the second's ref named; the one made anew is.
    ("the second of two alike, made anew", ["Send", "Send"], 1, [{"remove": 1}, {"add": "Send"}], "rebound"),
    ("the second of two alike, removed", ["Send", "Send"], 1, [{"remove": 1}], "refused"),
]


def row_of(answer):
    """The serials and names of a "buttons 7:Send 8:Send now" answer."""
    assert answer.startswith("buttons"), answer
    return [(int(serial), name) for serial, name in
            (item.split(":", 1) for item in re.findall(r"(\d+:.*?)(?= \d+:|$)", answer[len("buttons "):]))]


def stale_refs(helper, trials):
    window = changing_controls()
    try:
        app = window.app
        label = wait_for("the status label", lambda: find(app, pyatspi.ROLE_LABEL, description="Status"))

        def pressed():
            found = re.match(r"pressed (\d+) \((\d+)\)", label_text(label))
            return (int(found[1]), int(found[2])) if found else (None, 0)

        def serial_of(ref):
            node = node_of(app, ref)
            found = re.fullmatch(r"serial (\d+)", node.description) if node is not None else None
            return int(found[1]) if found else None

        print(f"stale refs: a button of bench/changing-controls.py observed, changed by its app, then act by the ref"
              f" observed ({trials} trials a case; the press read through AT-SPI):")
        totals = {"same": 0, "rebound": 0, "refused": 0, "wrong": 0, "none": 0}
        unexpected = []
        for case, row, index, changes, wanted in STALE_CASES:
            counts = dict.fromkeys(totals, 0)
            follow_ups = 0
            for _ in range(trials):
                window.tell({"make": row})
                observed_row = row_of(window.line())
                records = helper.result("observe", pid=window.pid, maxEdge=400)["elements"]
                refs = {serial_of(r["ref"]): r["ref"] for r in records if r["role"] == "button" and r["name"] in row}
                original = observed_row[index][0]
                ref = refs[original]
                final_row = observed_row
                for change in changes:
                    window.tell(change)
                    final_row = row_of(window.line())
                made = [s for s, name in final_row if name == row[index] and s not in dict(observed_row)]
                intended = {"same": original, "rebound": made[0] if len(made) == 1 else None}.get(wanted)
                _, count = pressed()
                reply = helper.request("act", pid=window.pid, ref=ref)
                if reply.get("ok"):
                    until(lambda: pressed()[1] > count, 1.5)
                else:
                    time.sleep(0.2)  # long enough for a press that should not be there to show
                serial, after = pressed()
                serial = serial if after > count else None
                if serial is None:
                    outcome = "refused" if not reply.get("ok") else "none"
                elif serial == original and reply.get("binding") == "same":
                    outcome = "same"
                elif serial in made and reply.get("binding") == "rebound" and serial_of(reply["ref"]) == serial:
                    outcome = "rebound"
                else:
                    outcome = "wrong"
                counts[outcome] += 1
                if outcome != wanted or (intended is not None and serial != intended):
                    what = reply.get("error") or f"binding {reply.get('binding')}, ref of serial" \
                                                  f" {serial_of(reply['ref'])}"
                    unexpected.append(f"{case}: {what}; pressed {serial if serial else 'nothing'}"
                                      f" (observed {observed_row}, then {final_row}; wanted {wanted})")
                if outcome == "rebound":
                    # The ref the reply gave names the new button from then on.
                    again = helper.request("act", pid=window.pid, ref=reply["ref"])
                    if again.get("binding") == "same" and until(lambda: pressed() == (serial, after + 1), 1.5):
                        follow_ups += 1
            for key, value in counts.items():
                totals[key] += value
            shown = ", ".join(f"{value} {key}" for key, value in counts.items() if value)
            note = ""
            if counts["rebound"]:
                note = f"; then act by the ref it gave: {follow_ups} of {counts['rebound']} same, pressed again"
            print(f"  {case:42} wanted {wanted:8} got {shown}{note}")
        print(f"  all {trials * len(STALE_CASES)} trials: {totals['same']} same, {totals['rebound']} rebound,"
              f" {totals['refused']} refused, {totals['wrong']} wrong, {totals['none']} replied ok and pressed nothing;"
              f" {len(unexpected)} not as wanted")
        for line in unexpected:
            print(f"  not as wanted: {line}")
    finally:
        window.stop()


# The texts tests/e2e/test_controls_by_ref.py writes.
UNICODE_TEXTS = ["Grüße aus Köln: Maß", "naïve café", "世界、こんにちは、안녕", "👋🏽 👨‍👩‍👧", "שלום עולם مرحبا",
                 "e\u0301 a\u0308 n\u0303", ""]
LAYOUTS = ["us", "de", "fr"]
# Past the helper's giving back of the keys it bound for typing (at most
# about 1.3 s once the app has read them).
KEYS_GIVEN_BACK = 2.0
# Off the us layout, so typed on a spare key.
SPARE_KEY_TEXT = "é"
# The layout set right after typing it, and what is typed next: letters and
# a symbol that lie elsewhere on the layout, or (the same layout loaded
# again) the character whose spare key the new map no longer has.
SOON_AFTER_CASES = [("fr", "amq:"), ("de", "yz:"), ("us", SPARE_KEY_TEXT)]


def mixed_thousand():
    """1,000 code points of the texts in turn, never cutting one."""
    pieces, length = [], 0
    while True:
        for text in filter(None, UNICODE_TEXTS):
            if length + len(text) + 1 > 1000:
                return " ".join(pieces) + "." * (1000 - length + 1)
            pieces.append(text)
            length += len(text) + 1


def difference(wanted, held):
    """Where a long text read back parts from the one written."""
    if held == wanted:
        return "exact"
    at = next((i for i, (a, b) in enumerate(zip(wanted, held)) if a != b), min(len(wanted), len(held)))
    return (f"{len(held)} of {len(wanted)} code points read back, the first {at} as written, then"
            f" {held[at:at + 12]!r} for {wanted[at:at + 12]!r}")


def setxkbmap(layout):
    subprocess.run(["setxkbmap", "-layout", layout, "-option", ""], check=True, timeout=10)


def layouts(helper, rounds):
    long_text = mixed_thousand()
    assert len(long_text) == 1000, len(long_text)
    fixture = Fixture()
    saved = tempfile.NamedTemporaryFile(suffix=".xkb", delete=False)
    saved.close()
    subprocess.run(["xkbcomp", "-xkb", os.environ["DISPLAY"], saved.name], check=True, timeout=10, capture_output=True)
    try:
        observed = helper.result("observe", pid=fixture.pid, maxEdge=400)
        target = next(r for r in observed["elements"] if r["role"] == "text field")
        field = wait_for("the field", lambda: next((n for n in tree(fixture.accessible()) if n.name == target["name"]
                                                     and "EditableText" in n.get_interfaces()), None))

        def empty_and_click():
            helper.result("setText", pid=fixture.pid, ref=target["ref"], text="")
            helper.result("click", pid=fixture.pid, x=target["x"], y=target["y"])

        def typed(text, seconds):
            """Types text, and waits up to `seconds` for it to arrive: the
            time to the text read back whole, whether it was, and the error."""
            start = time.perf_counter()
            reply = helper.request("type", seconds=seconds + 10, pid=fixture.pid, text=text)
            replied = time.perf_counter() - start
            arrived = until(lambda: field_text(field) == text, seconds) if reply.get("ok") else False
            return time.perf_counter() - start, arrived, reply.get("error") or f"replied ok after {replied:.2f} s"

        print(f"setText under keyboard layouts, into the GTK 3 fixture's field: the {len(UNICODE_TEXTS)} texts of"
              f" test_controls_by_ref.py and 1,000 code points of them ({len(set(long_text))} distinct), each"
              f" read back through AT-SPI, against type of the same ({rounds} round{'s' * (rounds != 1)} of"
              " the 1,000):")
        wrong = []
        for layout in LAYOUTS:
            # Each layout's figures its own: set once the helper has given back
            # the keys it bound for the text before; sooner is measured below.
            time.sleep(KEYS_GIVEN_BACK)
            setxkbmap(layout)
            exact = {"setText": 0, "type": 0}
            for text in UNICODE_TEXTS:
                reply = helper.result("setText", pid=fixture.pid, ref=target["ref"], text=text)
                held = field_text(field)
                exact["setText"] += held == text and reply["verified"] is True
                if held != text or reply["verified"] is not True:
                    wrong.append(f"{layout}, setText {text!r}: read back {held!r}, verified {reply['verified']}")
                empty_and_click()
                _, arrived, error = typed(text, 3)
                exact["type"] += arrived
                if not arrived:
                    wrong.append(f"{layout}, type {text!r}: read back {field_text(field)!r}; {error}")
            times = {"setText": [], "type": []}
            long_exact = {"setText": 0, "type": 0}
            for _ in range(rounds):
                start = time.perf_counter()
                reply = helper.result("setText", pid=fixture.pid, ref=target["ref"], text=long_text)
                times["setText"].append(time.perf_counter() - start)
                ok = field_text(field) == long_text and reply["verified"] is True
                long_exact["setText"] += ok
                if not ok:
                    wrong.append(f"{layout}, setText of the 1,000: {difference(long_text, field_text(field))}")
                empty_and_click()
                seconds, arrived, error = typed(long_text, 60)
                times["type"].append(seconds)
                long_exact["type"] += arrived
                if not arrived:
                    wrong.append(f"{layout}, type of the 1,000: {difference(long_text, field_text(field))}; {error}")
            n = len(UNICODE_TEXTS)
            set_median, type_median = statistics.median(times["setText"]), statistics.median(times["type"])
            print(f"  {layout}: the texts: setText {exact['setText']} of {n} exact, type {exact['type']} of {n} exact;"
                  f" the 1,000: setText {set_median * 1000:.1f} ms ({long_exact['setText']} of {rounds} exact),"
                  f" type {type_median:.2f} s ({long_exact['type']} of {rounds} exact):"
                  f" {type_median / set_median:.0f}x")
        for line in wrong:
            print(f"  not exact: {line}")

        print(f"  the layout changed at once after a type that bound a spare key ({rounds} trials a case;"
              f" us, `type` {SPARE_KEY_TEXT!r} read back, setxkbmap, `type` again):")
        for layout, text in SOON_AFTER_CASES:
            exact = again = 0
            seen = []
            for _ in range(rounds):
                setxkbmap("us")
                time.sleep(KEYS_GIVEN_BACK)
                empty_and_click()
                _, arrived, _ = typed(SPARE_KEY_TEXT, 3)
                assert arrived, f"{SPARE_KEY_TEXT!r} under us: read back {field_text(field)!r}"
                setxkbmap(layout)
                empty_and_click()
                _, arrived, error = typed(text, 2)
                exact += arrived
                if not arrived:
                    seen.append(f"{field_text(field)!r} ({error})")
                empty_and_click()
                again += typed(text, 2)[1]
            trials = rounds
            got = f", read back {', '.join(seen)}" if seen else ""
            print(f"    setxkbmap {layout}, type {text!r}: {exact} of {trials} exact{got}; the type after it:"
                  f" {again} of {trials} exact")
    finally:
        setxkbmap("us")
        subprocess.run(["xkbcomp", saved.name, os.environ["DISPLAY"]], check=True, timeout=10, capture_output=True)
        os.unlink(saved.name)
        fixture.stop()


SECTIONS = ["focus", "landing", "ascii", "toolkits", "settle", "stale", "layouts"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("acts", nargs="?", type=int, default=100, help="acts behind another window (100)")
    parser.add_argument("--landing-rounds", type=int, default=3,
                        help="rounds over each app's controls, each way and scale, over toolkits (3)")
    parser.add_argument("--settle-trials", type=int, default=15, help="trials of each way of waiting (15)")
    parser.add_argument("--stale-trials", type=int, default=5, help="trials of each stale ref case (5)")
    parser.add_argument("--layout-rounds", type=int, default=2,
                        help="rounds of the 1,000 code points a layout, trials of a layout changed at once (2)")
    parser.add_argument("--only", nargs="+", choices=SECTIONS, default=SECTIONS, help="the sections to run")
    options = parser.parse_args()
    helper = Helper()
    try:
        runs = [("focus", lambda: focus_kept(helper, options.acts)),
                ("landing", lambda: landing(helper, 20)),
                ("ascii", lambda: text_writing(helper, 3)),
                ("toolkits", lambda: landing_over_toolkits(helper, options.landing_rounds)),
                ("settle", lambda: settle_against_sleeps(helper, options.settle_trials)),
                ("stale", lambda: stale_refs(helper, options.stale_trials)),
                ("layouts", lambda: layouts(helper, options.layout_rounds))]
        for section, run in runs:
            if section in options.only:
                started = time.monotonic()
                run()
                print(f"  ({time.monotonic() - started:.0f} s, load {os.getloadavg()[0]:.2f})")
    finally:
        errors = helper.close()
    print(f"load {os.getloadavg()[0]:.2f}; the helper wrote {len(errors)} bytes on stderr")


if __name__ == "__main__":
    main()
