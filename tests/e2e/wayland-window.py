#!/usr/bin/python3
"""A bare GTK window on the session's display: `wayland-window.py 3|4`.
Prints "focused <display class> <pid>" once the compositor has told the window
it is the focused one, then stays until killed or until its display goes away.

NOTE: GTK's own is-active stays false on a headless compositor, which has no
keyboard to enter the window; the focused state comes from the compositor's
configure events."""

import os
import sys

import gi

version = sys.argv[1] if len(sys.argv) == 2 else ""
if version not in ("3", "4"):
    sys.exit("usage: wayland-window.py 3|4")
gi.require_version("Gtk", f"{version}.0")
gi.require_version("Gdk", f"{version}.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def report_focused():
    display = type(Gdk.Display.get_default()).__name__
    print(f"focused {display} {os.getpid()}", flush=True)


def on_window_state(window, event):
    if event.new_window_state & Gdk.WindowState.FOCUSED:
        report_focused()
        window.disconnect_by_func(on_window_state)
    return False


def on_toplevel_state(surface, _):
    if surface.get_state() & Gdk.ToplevelState.FOCUSED:
        report_focused()
        surface.disconnect_by_func(on_toplevel_state)


if version == "3":
    window = Gtk.Window(title="Wayland GTK 3")
    window.set_default_size(400, 300)
    window.connect("window-state-event", on_window_state)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()
else:
    loop = GLib.MainLoop()
    window = Gtk.Window(title="Wayland GTK 4")
    window.set_default_size(400, 300)
    window.connect("close-request", lambda *_: loop.quit())
    window.realize()
    window.get_surface().connect("notify::state", on_toplevel_state)
    window.present()
    loop.run()
