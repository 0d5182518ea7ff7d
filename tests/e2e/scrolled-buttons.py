#!/usr/bin/python3
"""A GTK 3 window whose lower half is a scrolled list of 20 buttons, scrolled
to its end, so the first buttons lie above the view, over the label that
fills the upper half. Prints "ready <pid>" once the window is mapped and
scrolled."""

import os

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    window = Gtk.Window(title="Scrolled buttons")
    window.set_size_request(400, 400)
    window.set_resizable(False)
    window.move(60, 60)
    window.connect("destroy", Gtk.main_quit)
    column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    header = Gtk.Label(label="Header")
    header.set_size_request(-1, 200)
    column.pack_start(header, False, False, 0)
    scrolled = Gtk.ScrolledWindow()
    scrolled.set_size_request(-1, 200)
    buttons = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    for n in range(1, 21):
        buttons.pack_start(Gtk.Button(label=f"Row {n}"), False, False, 0)
    scrolled.add(buttons)
    column.pack_start(scrolled, True, True, 0)
    window.add(column)

    def scrolled_to_end():
        adjustment = scrolled.get_vadjustment()
        if adjustment.get_upper() <= adjustment.get_page_size():
            return True
        adjustment.set_value(adjustment.get_upper() - adjustment.get_page_size())
        print(f"ready {os.getpid()}", flush=True)
        return False

    window.connect("map-event", lambda *_: GLib.timeout_add(50, scrolled_to_end) and False)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
