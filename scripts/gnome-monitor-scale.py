#!/usr/bin/python3
"""Scales every monitor of the running GNOME session: `gnome-monitor-scale.py SCALE`.

Asks mutter's DisplayConfig service to keep each monitor's mode and set its
scale, the monitors laid out left to right in the order mutter lists them
(in the logical layout a monitor scaled by 2 takes half its width), and waits
until mutter reports the new scales. Exits 1 with a message when mutter
refuses the scale (the physical layout takes whole numbers only).
"""

import sys
import time

from gi.repository import Gio, GLib

DEADLINE = 10


def display_config(bus, method, arguments=None):
    return bus.call_sync("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                         "org.gnome.Mutter.DisplayConfig", method, arguments, None, Gio.DBusCallFlags.NONE,
                         5000, None).unpack()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gnome-monitor-scale.py SCALE")
    scale = float(sys.argv[1])
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    serial, monitors, _, properties = display_config(bus, "GetCurrentState")
    logical_layout = properties.get("layout-mode") == 1
    placed, x = [], 0
    for connector_and_names, modes, _ in monitors:
        current = next(mode for mode in modes if mode[6].get("is-current"))
        mode_id, width = current[0], current[1]
        if scale not in current[5]:
            sys.exit(f"gnome-monitor-scale: mode {mode_id} takes the scales {current[5]}, not {scale}")
        placed.append((x, 0, scale, 0, x == 0, [(connector_and_names[0], mode_id, {})]))
        x += round(width / scale) if logical_layout else width
    display_config(bus, "ApplyMonitorsConfig",
                   GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (serial, 1, placed, {})))
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        if all(monitor[2] == scale for monitor in display_config(bus, "GetCurrentState")[2]):
            return
        time.sleep(0.05)
    sys.exit(f"gnome-monitor-scale: the monitors were not scaled by {scale} within {DEADLINE} s")


if __name__ == "__main__":
    main()
