#!/usr/bin/python3
"""A GTK 3 window filled with one colour, for checking pictures by their
pixels. Prints "ready <pid>" on standard output, and nothing else, once the
window is mapped and painted. With --described-for, the window's accessible
description then changes every 40 ms for that long, which nothing draws."""

import argparse
import os
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def pair(separator):
    def parse(text):
        first, second = text.split(separator)
        return int(first), int(second)
    return parse


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--colour", required=True, help="RRGGBB")
    parser.add_argument("--at", default="100,80", type=pair(","), metavar="X,Y",
                        help="where the window frame's top left corner goes, in screen pixels")
    parser.add_argument("--size", default="400x300", type=pair("x"), metavar="WxH")
    parser.add_argument("--resizable", action="store_true", help="the size is only the first one")
    parser.add_argument("--described-for", type=float, default=0, metavar="SECONDS")
    return parser.parse_args()


def main():
    options = arguments()
    style = Gtk.CssProvider()
    style.load_from_data(f"window {{ background-color: #{options.colour}; background-image: none; }}".encode())
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), style,
                                             Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    window = Gtk.Window(title=f"Solid {options.colour}")
    if options.resizable:
        window.set_default_size(*options.size)
    else:
        window.set_size_request(*options.size)
        window.set_resizable(False)
    window.move(*options.at)
    window.connect("destroy", Gtk.main_quit)
    announced = []

    def described(until):
        window.get_accessible().set_description(f"changed at {time.monotonic():.3f}")
        return time.monotonic() < until

    def ready():
        print(f"ready {os.getpid()}", flush=True)
        if options.described_for > 0:
            GLib.timeout_add(40, described, time.monotonic() + options.described_for)

    def mapped(_window, _event):
        if not announced:
            announced.append(True)
            # Once the first frame has been painted and reached the server.
            GLib.timeout_add(200, ready)
        return False

    window.connect("map-event", mapped)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
