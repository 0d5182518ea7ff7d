#!/usr/bin/python3
"""Typing into a real GTK 3 text view and a Qt 5 plain text editor:
tavrin-screen's `type` against `xdotool type` (its default 12 ms delay) on
the same text, in the same run, and tavrin-screen's time into Qt against its
time into GTK (the ratio of the medians).

For each text, each app and each typist: the wall time from the start of
typing until the whole text is in the app's Notes view (read through AT-SPI), whether
it arrived exactly (code points counted), and the CPU time the window manager
(openbox) and the app spent on it (from /proc), the window manager's counted
until it has gone idle again, and how long after the start that was. Run inside the private desktop:

    bash scripts/headless-desktop.sh -- /usr/bin/python3 bench/x11_typing_bench.py [RUNS]
"""

import os
import random
import select
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import pyatspi  # noqa: E402

from desktop import DEADLINE, Fixture, Helper, accessible_app, centre, find, wait_for, x_output  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def ascii_text(count):
    rng = random.Random(7)
    words = ["the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog,", "Pack", "my", "box", "with",
             "five", "dozen", "liquor", "jugs!", "(42)", "[x]", "a+b=c", "path/to/file", "user@host", "50%"]
    text = ""
    while len(text) < count:
        text += rng.choice(words) + ("\n" if rng.random() < 0.03 else " ")
    return text[:count - 1] + "."


def mixed_text(count):
    rng = random.Random(11)
    pieces = (list("àáâäãåæçèéêëìíîïñòóôöõøùúûüýÿßÖÄÜÉÈŒœ") +
              [chr(0x4E00 + rng.randrange(0, 2000)) for _ in range(40)] + list("かなカナ한글") +
              ["😀", "👍🏽", "🎉", "👨\u200d👩\u200d👧"])
    characters = []
    while len(characters) < count:
        characters.append(rng.choice(pieces))
        if len(characters) % 40 == 39:
            characters.append("\n" if len(characters) % 80 == 79 else " ")
    return "".join(characters[:count])


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def window_manager_pid():
    display = os.environ["DISPLAY"]
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if open(f"/proc/{entry}/comm").read().strip() != "openbox":
                continue
            environment = open(f"/proc/{entry}/environ", "rb").read().split(b"\0")
        except OSError:
            continue
        if f"DISPLAY={display}".encode() in environment:
            return int(entry)
    raise SystemExit("no openbox on this display")


def settle(pid):
    """Waits until `pid` has used no CPU for half a second (a window manager
    may work through keyboard map changes long after they were made); returns
    its CPU seconds then."""
    last, still_since = cpu_seconds(pid), time.monotonic()
    deadline = still_since + 600
    while time.monotonic() < deadline:
        time.sleep(0.1)
        now = cpu_seconds(pid)
        if now != last:
            last, still_since = now, time.monotonic()
        elif time.monotonic() - still_since >= 0.5:
            return now
    raise SystemExit(f"pid {pid} still busy after 600 s")


class QtEditor:
    """tests/e2e/qt-window.py --editor, a Qt 5 QPlainTextEdit named Notes."""

    def __init__(self):
        script = os.path.join(HERE, "..", "tests", "e2e", "qt-window.py")
        self.process = subprocess.Popen(["/usr/bin/python3", script, "--editor"], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.pid = self.process.pid
        ready, _, _ = select.select([self.process.stdout], [], [], DEADLINE)
        if not ready or self.process.stdout.readline().decode().strip() != f"ready {self.pid}":
            raise SystemExit("the Qt editor did not start")
        app = wait_for("the Qt editor on AT-SPI", lambda: accessible_app(self.pid))
        self.notes = wait_for("its Notes", lambda: find(app, pyatspi.ROLE_TEXT, "Notes"))

    def stop(self):
        self.process.terminate()
        self.process.wait(5)


def text_of(notes):
    reading = notes.queryText()
    return reading.getText(0, reading.characterCount)


def measure(app, notes, wm, type_text, text):
    editable = notes.queryEditableText()
    editable.setTextContents("")
    wait_for("an empty view", lambda: notes.queryText().characterCount == 0)
    keymap = x_output("xmodmap", "-pke")
    wm_cpu, app_cpu = settle(wm), cpu_seconds(app.pid)
    started = time.monotonic()
    type_text(text)
    # Until the text is there; when it never is, until the view stops changing.
    got, changed, deadline = None, started, started + 60
    while time.monotonic() < deadline:
        now = text_of(notes)
        if now != got:
            got, changed = now, time.monotonic()
        if got == text or time.monotonic() - changed > 1:
            break
        time.sleep(0.01)
    elapsed = changed - started
    wait_for("the keyboard map as before", lambda: x_output("xmodmap", "-pke") == keymap, 5)
    wm_settled = settle(wm)
    return {"seconds": elapsed, "exact": got == text, "got": len(got), "wm_busy": time.monotonic() - 0.5 - started,
            "wm_cpu": wm_settled - wm_cpu, "app_cpu": cpu_seconds(app.pid) - app_cpu}


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    gtk = Fixture()
    gtk.notes = gtk.control(pyatspi.ROLE_TEXT, "Notes")
    qt = QtEditor()
    apps = {"gtk3": gtk, "qt5": qt}
    helper = Helper()
    wm = window_manager_pid()

    def focus(app):
        x, y = centre(app.notes)
        helper.result("click", pid=app.pid, x=x, y=y)

    focus(gtk)
    started = time.monotonic()
    helper.result("type", pid=gtk.pid, text="")
    activation = time.monotonic() - started

    typists = {
        "tavrin-screen": lambda app, text: helper.result("type", seconds=300, pid=app.pid, text=text),
        "xdotool": lambda app, text: subprocess.run(["xdotool", "type", text], check=True, timeout=600),
    }
    texts = {"ascii": ascii_text(1000), "mixed": mixed_text(200)}
    seconds = {}
    print(f"activation alone (an empty `type`): {activation:.2f} s")
    print("text   app   typist          run  seconds  exact  chars  openbox_cpu  openbox_busy  app_cpu")
    for name, text in texts.items():
        for run in range(runs):
            for app_name, app in apps.items():
                focus(app)
                for typist, type_text in typists.items():
                    r = measure(app, app.notes, wm, lambda t: type_text(app, t), text)
                    seconds.setdefault((name, app_name, typist), []).append(r["seconds"])
                    print(f"{name:6} {app_name:5} {typist:15} {run + 1:3}  {r['seconds']:7.2f}  "
                          f"{str(r['exact']):5}  {r['got']:5}  {r['wm_cpu']:11.2f}  {r['wm_busy']:12.2f}  "
                          f"{r['app_cpu']:7.2f}", flush=True)
    for name in texts:
        for typist in typists:
            gtk_median = statistics.median(seconds[(name, "gtk3", typist)])
            qt_median = statistics.median(seconds[(name, "qt5", typist)])
            print(f"{name:6} {typist:15} qt5/gtk3 median: {qt_median:.2f} s / {gtk_median:.2f} s = "
                  f"{qt_median / gtk_median:.2f}x")
    helper.close()
    gtk.stop()
    qt.stop()


if __name__ == "__main__":
    main()
