#!/usr/bin/python3
"""A GTK window that reports the input it gets: `input-window.py 3|4 [TITLE]`.

A text field at the top, an area below it that takes the mouse. Prints one
JSON object per line: {"ready": pid} once shown and given a size, {"text": T}
whenever the field's text changes, and for the area {"press"|"release":
button, "x", "y"} in the area's own coordinates, {"double": button} when the
toolkit takes a press as the second of a double click, and {"scroll":
"up"|"down"|"left"|"right"};
{"active": true|false} when the window gains or loses the focus. SIGUSR1
minimizes the window.
"""

import json
import os
import signal
import sys

import gi

version = sys.argv[1] if len(sys.argv) >= 2 else ""
if version not in ("3", "4"):
    sys.exit("usage: input-window.py 3|4 [TITLE]")
title = sys.argv[2] if len(sys.argv) >= 3 else f"Input GTK {version}"
gi.require_version("Gtk", f"{version}.0")
gi.require_version("Gdk", f"{version}.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def report(**fields):
    print(json.dumps(fields, ensure_ascii=False), flush=True)


def direction_name(direction):
    return {Gdk.ScrollDirection.UP: "up", Gdk.ScrollDirection.DOWN: "down",
            Gdk.ScrollDirection.LEFT: "left", Gdk.ScrollDirection.RIGHT: "right"}.get(direction)


def smooth_direction(dx, dy):
    if dy:
        return "up" if dy < 0 else "down"
    if dx:
        return "left" if dx < 0 else "right"
    return None


def on_active(window, *_):
    report(active=window.is_active())


def minimize_on_signal(minimize):
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: minimize() or True)


entry = Gtk.Entry()
entry.connect("changed", lambda *_: report(text=entry.get_text()))

if version == "3":
    window = Gtk.Window(title=title)
    area = Gtk.EventBox()
    area.set_size_request(600, 400)
    area.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.BUTTON_RELEASE_MASK
                    | Gdk.EventMask.SCROLL_MASK)

    def on_button(_, event):
        if event.type == Gdk.EventType.BUTTON_PRESS:
            report(press=event.button, x=round(event.x), y=round(event.y))
        elif event.type == Gdk.EventType._2BUTTON_PRESS:
            report(double=event.button)
        elif event.type == Gdk.EventType.BUTTON_RELEASE:
            report(release=event.button, x=round(event.x), y=round(event.y))
        return True

    def on_scroll(_, event):
        if event.direction == Gdk.ScrollDirection.SMOOTH:
            _, dx, dy = event.get_scroll_deltas()
            name = smooth_direction(dx, dy)
        else:
            name = direction_name(event.direction)
        if name:
            report(scroll=name)
        return True

    area.connect("button-press-event", on_button)
    area.connect("button-release-event", on_button)
    area.connect("scroll-event", on_scroll)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.add(entry)
    box.add(area)
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    window.connect("notify::is-active", on_active)
    minimize_on_signal(window.iconify)
    window.connect("map-event", lambda *_: report(ready=os.getpid()))
    window.show_all()
    Gtk.main()
else:
    loop = GLib.MainLoop()
    window = Gtk.Window(title=title)
    area = Gtk.DrawingArea()
    area.set_size_request(600, 400)
    clicks = Gtk.GestureClick(button=0)

    def on_pressed(gesture, n, x, y):
        report(press=gesture.get_current_button(), x=round(x), y=round(y))
        if n == 2:
            report(double=gesture.get_current_button())

    clicks.connect("pressed", on_pressed)
    clicks.connect("released", lambda g, _n, x, y: report(release=g.get_current_button(), x=round(x), y=round(y)))
    clicks.connect("unpaired-release", lambda g, x, y, button, _s: report(release=button, x=round(x), y=round(y)))
    area.add_controller(clicks)
    wheel = Gtk.EventControllerScroll(flags=Gtk.EventControllerScrollFlags.BOTH_AXES
                                      | Gtk.EventControllerScrollFlags.DISCRETE)

    def on_wheel(_, dx, dy):
        name = smooth_direction(dx, dy)
        if name:
            report(scroll=name)
        return True

    wheel.connect("scroll", on_wheel)
    area.add_controller(wheel)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.append(entry)
    box.append(area)
    window.set_child(box)
    window.connect("close-request", lambda *_: loop.quit())
    window.connect("notify::is-active", on_active)
    minimize_on_signal(window.minimize)
    window.connect("map", lambda *_: GLib.idle_add(lambda: report(ready=os.getpid())))
    window.present()
    loop.run()
