#!/usr/bin/python3
"""The two routes for synthetic input on GNOME, measured side by side in
turns: virtual devices made inside the shell by our extension (what the
helper uses), and mutter's RemoteDesktop service. For each: the time of one
D-Bus call that presses or releases a key, and how many of the letters sent
reach a GTK 3 text field (a new RemoteDesktop session's keyboard is made
for it; the extension's devices live as long as the shell).

Absolute pointer motion through RemoteDesktop needs a screen-cast stream,
and so PipeWire, which the test desktop does not run; it is not measured.

Usage: scripts/headless-desktop.sh --gnome --allow /usr/bin/python3 -- \\
           /usr/bin/python3 bench/gnome_input_routes.py [ROUNDS]
"""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from gi.repository import Gio, GLib  # noqa: E402

import desktop  # noqa: E402
from test_gnome import InputWindow  # noqa: E402

LETTERS = 20
KEYSYM_A = 0x61
KEYSYM_BACKSPACE = 0xFF08

bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(name, path, interface, method, signature=None, *values, reply=None):
    arguments = GLib.Variant(signature, values) if signature else None
    return bus.call_sync(name, path, interface, method, arguments,
                         GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, 5000, None)


class Extension:
    name = "extension devices"

    def key(self, keysym, pressed):
        call("org.tavrin.Shell", "/org/tavrin/Shell", "org.tavrin.Shell", "Keysym", "(ub)", keysym, pressed)

    def close(self):
        pass


class RemoteDesktop:
    name = "RemoteDesktop"

    def __init__(self):
        path = call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                    "org.gnome.Mutter.RemoteDesktop", "CreateSession", reply="(o)").unpack()[0]
        self.path = path
        self.session("Start")

    def session(self, method, signature=None, *values):
        call("org.gnome.Mutter.RemoteDesktop", self.path, "org.gnome.Mutter.RemoteDesktop.Session", method,
             signature, *values)

    def key(self, keysym, pressed):
        self.session("NotifyKeyboardKeysym", "(ub)", keysym, pressed)

    def close(self):
        self.session("Stop")


def press_letters(route, window):
    """Sends LETTERS a's with 10 ms between them; returns the call times and
    the a's that arrived."""
    times = []
    for _ in range(LETTERS):
        for pressed in (True, False):
            start = time.perf_counter()
            route.key(KEYSYM_A, pressed)
            times.append((time.perf_counter() - start) * 1000)
        time.sleep(0.01)
    time.sleep(0.3)
    arrived = window.text().count("a")
    return times, arrived


def clear(helper, window):
    helper.result("key", pid=window.pid, key="a", modifiers=["control"])
    helper.result("key", pid=window.pid, key="backspace")
    desktop.wait_for("field empty", lambda: window.text() == "")


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    window = InputWindow("3", "Routes")
    helper = desktop.Helper()
    helper.result("focus", pid=window.pid)
    results = {route: {"times": [], "arrived": 0, "first lost": 0} for route in (Extension.name, RemoteDesktop.name)}
    try:
        for _ in range(rounds):
            for make in (Extension, RemoteDesktop):
                clear(helper, window)
                route = make()
                times, arrived = press_letters(route, window)
                route.close()
                result = results[make.name]
                result["times"] += times
                result["arrived"] += arrived
                result["first lost"] += arrived < LETTERS
    finally:
        helper.close()
        window.stop()
    for name, result in results.items():
        times = sorted(result["times"])
        print(f"{name:<18} key call median {statistics.median(times):5.2f} ms   p90 "
              f"{times[int(len(times) * 0.9)]:5.2f} ms   letters arrived {result['arrived']} of "
              f"{LETTERS * rounds}   rounds with letters lost {result['first lost']} of {rounds}")


if __name__ == "__main__":
    main()
