#!/usr/bin/python3
"""A GTK 3 window holding one of each common control, for end-to-end tests.

Every action shows in the status label (accessible description "Status"), so
tests can check its effect through AT-SPI. Prints "ready <pid>" on standard
output, and nothing else, once the window manager has mapped the window.
SIGUSR1 blocks its main loop for two seconds, as a busy app does. Edit >
Preferences… runs a modal dialog.
"""

import argparse
import os
import signal
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib  # noqa: E402

# Before GTK starts, which names the window class and the accessible
# application after the program name.
GLib.set_prgname("tavrin-fixture")
from gi.repository import Gdk, Gtk  # noqa: E402


def position(text):
    x, y = text.split(",")
    return int(x), int(y)


def size(text):
    width, height = text.split("x")
    return int(width), int(height)


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--title", default="Tavrin Fixture")
    parser.add_argument("--at", default="100,80", type=position, metavar="X,Y",
                        help="where the window frame's top left corner goes, in screen pixels")
    parser.add_argument("--size", default="720x560", type=size, metavar="WxH",
                        help="the window's inner size in pixels, fixed; at least what its "
                             "controls need (436x339 here), else it grows to that")
    parser.add_argument("--rows", default=0, type=int, metavar="N",
                        help="also show a list of N rows of two columns, for large accessible trees")
    return parser.parse_args()


class Fixture:
    def __init__(self, title, at, inner_size, rows):
        self.window = Gtk.Window(title=title)
        self.window.set_size_request(*inner_size)
        self.window.set_resizable(False)
        self.window.move(*at)
        self.window.connect("destroy", Gtk.main_quit)
        self.window.connect("map-event", self.on_mapped)
        self.announced = False

        self.status = Gtk.Label(label="ready", xalign=0, margin_start=8)
        self.status.get_accessible().set_description("Status")

        accelerators = Gtk.AccelGroup()
        self.window.add_accel_group(accelerators)

        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
        box.pack_start(self.menu_bar(accelerators), False, False, 0)
        box.pack_start(self.controls(), False, False, 0)
        box.pack_start(self.notes(), False, False, 0)
        box.pack_start(self.canvas(), True, True, 0)
        if rows:
            box.pack_start(self.rows(rows), True, True, 0)
        box.pack_start(self.status, False, False, 6)
        self.window.add(box)

    def show(self, text):
        self.status.set_text(text)

    def on_mapped(self, _window, _event):
        if not self.announced:
            self.announced = True
            print(f"ready {os.getpid()}", flush=True)
        return False

    def menu_item(self, menu, label, accelerators=None, accelerator=None, sensitive=True):
        item = Gtk.MenuItem.new_with_mnemonic(label)
        item.set_sensitive(sensitive)
        plain = label.replace("_", "").rstrip("…")
        item.connect("activate", lambda _item: self.show(f"menu: {plain}"))
        if accelerator:
            key, modifiers = Gtk.accelerator_parse(accelerator)
            item.add_accelerator("activate", accelerators, key, modifiers, Gtk.AccelFlags.VISIBLE)
        menu.append(item)
        return item

    def menu_bar(self, accelerators):
        bar = Gtk.MenuBar()

        file_menu = Gtk.Menu(accel_group=accelerators)
        self.menu_item(file_menu, "_New", accelerators, "<Control>n")
        self.menu_item(file_menu, "_Open…", accelerators, "<Control>o")
        self.menu_item(file_menu, "_Save", accelerators, "<Control>s")
        self.menu_item(file_menu, "Save _As…", accelerators, "<Shift><Control>s")
        file_menu.append(Gtk.SeparatorMenuItem())
        self.menu_item(file_menu, "_Print", sensitive=False)
        recent_menu = Gtk.Menu()
        self.menu_item(recent_menu, "notes.txt")
        self.menu_item(recent_menu, "report.pdf")
        recent = Gtk.MenuItem.new_with_mnemonic("_Recent")
        recent.set_submenu(recent_menu)
        file_menu.append(recent)
        quit_item = self.menu_item(file_menu, "_Quit", accelerators, "<Control>q")
        quit_item.connect("activate", lambda _item: self.window.destroy())

        edit_menu = Gtk.Menu()
        for label in ("_Undo", "_Copy", "_Paste"):
            self.menu_item(edit_menu, label)
        preferences = Gtk.MenuItem.new_with_mnemonic("Pr_eferences…")
        preferences.connect("activate", lambda _item: self.run_preferences())
        edit_menu.append(preferences)

        for label, menu in (("_File", file_menu), ("_Edit", edit_menu)):
            title = Gtk.MenuItem.new_with_mnemonic(label)
            title.set_submenu(menu)
            bar.append(title)
        return bar

    def run_preferences(self):
        """A modal dialog in a main loop of its own, as many apps still run
        theirs; the status tells when the dialog is up and how it ended."""
        dialog = Gtk.Dialog(title="Preferences", transient_for=self.window, modal=True)
        dialog.add_button("_Close", Gtk.ResponseType.CLOSE)
        name = Gtk.Entry(placeholder_text="Your name")
        name.get_accessible().set_name("Your name")
        dialog.get_content_area().pack_start(name, False, False, 8)
        dialog.show_all()
        self.show("dialog: open")
        response = dialog.run()
        dialog.destroy()
        self.show("dialog: cancelled" if response == Gtk.ResponseType.DELETE_EVENT else "dialog: closed")

    def controls(self):
        grid = Gtk.Grid(column_spacing=12, row_spacing=6, margin=8)

        remember = Gtk.CheckButton(label="Remember me")
        remember.connect("toggled", lambda b: self.show(f"toggled: {'on' if b.get_active() else 'off'}"))
        grid.attach(remember, 0, 0, 1, 1)

        search = Gtk.Entry(placeholder_text="Search", hexpand=True)
        search.get_accessible().set_name("Search")
        search.connect("activate", lambda e: self.show(f"search: {e.get_text()}"))
        grid.attach(search, 1, 0, 2, 1)

        level = Gtk.Scale.new_with_range(Gtk.Orientation.HORIZONTAL, 0, 100, 1)
        level.set_value(50)
        level.set_digits(0)
        level.set_size_request(240, -1)
        level.get_accessible().set_name("Level")
        level.connect("value-changed", lambda s: self.show(f"slider: {int(s.get_value())}"))
        grid.attach(level, 0, 1, 1, 1)

        apply = Gtk.Button(label="Apply")
        apply.connect("clicked", lambda _b: self.show("clicked: Apply"))
        grid.attach(apply, 1, 1, 1, 1)

        delete = Gtk.Button(label="Delete", sensitive=False)
        delete.connect("clicked", lambda _b: self.show("clicked: Delete"))
        grid.attach(delete, 2, 1, 1, 1)
        return grid

    def notes(self):
        text = Gtk.TextView(wrap_mode=Gtk.WrapMode.WORD_CHAR)
        text.get_accessible().set_name("Notes")
        scrolled = Gtk.ScrolledWindow(min_content_height=80, margin_start=8, margin_end=8,
                                      overlay_scrolling=False)
        scrolled.set_shadow_type(Gtk.ShadowType.IN)
        scrolled.add(text)
        return scrolled

    def canvas(self):
        # Larger than its viewport both ways, with a button only reachable by
        # scrolling to the far corner.
        layout = Gtk.Layout()
        layout.set_size(1400, 1000)
        layout.put(Gtk.Label(label="Top left"), 10, 10)
        far = Gtk.Button(label="Far corner")
        far.connect("clicked", lambda _b: self.show("clicked: Far corner"))
        layout.put(far, 1280, 950)
        layout.get_accessible().set_name("Canvas")

        scrolled = Gtk.ScrolledWindow(margin_start=8, margin_end=8, overlay_scrolling=False)
        scrolled.set_policy(Gtk.PolicyType.ALWAYS, Gtk.PolicyType.ALWAYS)
        scrolled.set_shadow_type(Gtk.ShadowType.IN)
        scrolled.add(layout)

        def scrolled_to(_adjustment):
            x = int(scrolled.get_hadjustment().get_value())
            y = int(scrolled.get_vadjustment().get_value())
            self.show(f"scrolled: {x},{y}")

        scrolled.get_hadjustment().connect("value-changed", scrolled_to)
        scrolled.get_vadjustment().connect("value-changed", scrolled_to)
        return scrolled

    def rows(self, count):
        store = Gtk.ListStore(str, str)
        for row in range(count):
            store.append([f"Row {row + 1}", f"{(row * 37) % 1000} KB"])
        view = Gtk.TreeView(model=store)
        for column, title in enumerate(("Name", "Size")):
            view.append_column(Gtk.TreeViewColumn(title, Gtk.CellRendererText(), text=column))
        view.get_accessible().set_name("Rows")
        scrolled = Gtk.ScrolledWindow(margin_start=8, margin_end=8, overlay_scrolling=False)
        scrolled.set_shadow_type(Gtk.ShadowType.IN)
        scrolled.add(view)
        return scrolled


def main():
    options = arguments()
    if Gdk.Display.get_default() is None:
        sys.exit("fixture-app: no X display (DISPLAY is not set or not reachable)")
    Fixture(options.title, options.at, options.size, options.rows).window.show_all()
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGUSR1, lambda: time.sleep(2) or True)
    Gtk.main()


if __name__ == "__main__":
    main()
