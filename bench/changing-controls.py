#!/usr/bin/python3
"""A GTK 3 window whose controls change on their own, for the benchmark of
the commands that act on controls by ref (control_commands_bench.py).

- "Start" and "Start with spinner" each write "done N" (N counting the
  presses) into the read-only field "Result" after a random delay of 50 to
  400 ms; the second spins a busy spinner meanwhile. Each change is also
  printed on standard output: "changed N DELAY_MS MONOTONIC", the delay
  drawn and the time (time.monotonic(), shared by every process of the
  machine) the field was written at.
- A row of buttons that the benchmark makes anew through standard input,
  one JSON object a line: {"make": [NAME, ...]} replaces the whole row with
  new buttons, {"rename": [INDEX, NAME]} renames one in place, {"add": NAME}
  appends one, {"remove": INDEX} destroys one. Each button gets a serial
  that no other button had, kept as its accessible description ("serial
  7"), and a press shows "pressed 7 (N)" in the status label (accessible
  description "Status"), N counting the presses of the row's buttons, so
  that a second press of the same button shows too. Once the row is laid out again, the answer is
  "buttons 7:Send 8:Send now" (the row from the left, empty after "buttons"
  when there is none).

Prints "ready <pid>" once mapped. --seed picks the delays.
"""

import argparse
import json
import os
import random
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib  # noqa: E402

GLib.set_prgname("tavrin-changing-controls")
from gi.repository import Gtk  # noqa: E402


class Window:
    def __init__(self, seed):
        self.random = random.Random(seed)
        self.presses = 0
        self.serials = 0
        self.row_presses = 0
        self.buttons = []

        self.window = Gtk.Window(title="Changing controls")
        self.window.set_size_request(460, 220)
        self.window.set_resizable(False)
        self.window.move(140, 120)
        self.window.connect("destroy", Gtk.main_quit)
        self.window.connect("map-event", self.on_mapped)
        self.announced = False

        column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8, margin=10)
        starts = Gtk.Box(spacing=8)
        self.spinner = Gtk.Spinner()
        self.spinner.set_size_request(32, 32)
        for label, spinning in (("Start", False), ("Start with spinner", True)):
            button = Gtk.Button(label=label)
            button.connect("clicked", lambda _b, spinning=spinning: self.start(spinning))
            starts.pack_start(button, False, False, 0)
        starts.pack_start(self.spinner, False, False, 0)
        column.pack_start(starts, False, False, 0)

        # Not focusable: a blinking caret would repaint the window while the
        # benchmark waits for it to be quiet.
        self.result = Gtk.Entry(editable=False, can_focus=False, text="none")
        self.result.get_accessible().set_name("Result")
        column.pack_start(self.result, False, False, 0)

        self.row = Gtk.Box(spacing=8)
        self.row.set_size_request(-1, 40)
        column.pack_start(self.row, False, False, 0)
        self.status = Gtk.Label(label="ready", xalign=0)
        self.status.get_accessible().set_description("Status")
        column.pack_start(self.status, False, False, 0)
        self.window.add(column)
        self.make(["Send"])

    def on_mapped(self, _window, _event):
        if not self.announced:
            self.announced = True
            print(f"ready {os.getpid()}", flush=True)
        return False

    def start(self, spinning):
        self.presses += 1
        press = self.presses
        delay = self.random.uniform(0.05, 0.4)
        if spinning:
            self.spinner.start()

        def finish():
            self.result.set_text(f"done {press}")
            self.spinner.stop()
            print(f"changed {press} {delay * 1000:.0f} {time.monotonic():.4f}", flush=True)
            return False

        GLib.timeout_add(round(delay * 1000), finish)

    def button(self, name):
        self.serials += 1
        serial = self.serials
        button = Gtk.Button(label=name)
        button.get_accessible().set_description(f"serial {serial}")
        button.connect("clicked", lambda _b: self.pressed(serial))
        button.serial = serial
        return button

    def pressed(self, serial):
        self.row_presses += 1
        self.status.set_text(f"pressed {serial} ({self.row_presses})")

    def make(self, names):
        for old in self.buttons:
            old.destroy()
        self.buttons = [self.button(name) for name in names]
        for button in self.buttons:
            self.row.pack_start(button, False, False, 0)

    def command(self, line):
        order = json.loads(line)
        if "make" in order:
            self.make(order["make"])
        elif "rename" in order:
            index, name = order["rename"]
            self.buttons[index].set_label(name)
        elif "add" in order:
            self.buttons.append(self.button(order["add"]))
            self.row.pack_start(self.buttons[-1], False, False, 0)
        elif "remove" in order:
            self.buttons.pop(order["remove"]).destroy()
        self.row.show_all()
        GLib.timeout_add(10, self.answer_once_laid_out)

    def answer_once_laid_out(self):
        # Their places on the accessibility bus are their allocations.
        if not all(b.get_mapped() and b.get_allocated_width() > 1 and b.get_label() == b.get_accessible().get_name()
                   for b in self.buttons):
            return True
        print("buttons " + " ".join(f"{b.serial}:{b.get_label()}" for b in self.buttons), flush=True)
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1)
    window = Window(parser.parse_args().seed)
    window.window.show_all()

    def read_command(channel, _condition):
        line = channel.readline()
        if not line:
            Gtk.main_quit()
            return False
        if line.strip():
            window.command(line)
        return True

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, read_command)
    Gtk.main()


if __name__ == "__main__":
    main()
