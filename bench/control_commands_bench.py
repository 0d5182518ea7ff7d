#!/usr/bin/python3
"""The commands that act on controls by ref, on the X11 desktop:

- focus kept: `act` by ref on the GTK 3 fixture, ACTS times in turn on
  its Remember check box and its Apply button (so that each changes the
  fixture's status), while another app's window is in front: each counted
  as landed when the status shows it, and kept when the window in front
  and the pointer are as they were;
- landing: `act` against `click` at the centre `capture` gives, in turn on
  the fixture's check box and Apply button, at scale 1 and at GDK_SCALE=2,
  each landed when the status shows its effect;
- `setText` against `type` for 1,000 ASCII characters into the fixture's
  field (a `type` after a click in the field and control+A), each read back
  through AT-SPI: the wall time and whether the text arrived exactly.

    bash scripts/headless-desktop.sh -- /usr/bin/python3 bench/control_commands_bench.py [ACTS]
"""

import os
import random
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import pyatspi  # noqa: E402

from desktop import Fixture, Helper, active_window, client_window_of, find, tree, wait_for, x_output  # noqa: E402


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


def main():
    acts = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    helper = Helper()
    try:
        focus_kept(helper, acts)
        landing(helper, 20)
        text_writing(helper, 3)
    finally:
        helper.close()
    print(f"load {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
