#!/usr/bin/python3
"""A GTK 3 window filled by one long scrolled list: `listbox N` is a list box
of N rows, each a check box "Row R" and a button "Open R"; `treeview N` is a
tree view of N rows of two text columns ("Row R", "R KB"). `--scroll top`,
`middle` or `end` says where the list is scrolled to. Prints "ready <pid>"
once the window is mapped and the list scrolled there."""

import argparse
import os

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def list_box(rows):
    box = Gtk.ListBox()
    box.get_accessible().set_name("Rows")
    for row in range(1, rows + 1):
        line = Gtk.Box(spacing=8)
        line.pack_start(Gtk.CheckButton(label=f"Row {row}"), True, True, 0)
        line.pack_start(Gtk.Button(label=f"Open {row}"), False, False, 0)
        box.add(line)
    return box


def tree_view(rows):
    store = Gtk.ListStore(str, str)
    for row in range(1, rows + 1):
        store.append([f"Row {row}", f"{row} KB"])
    view = Gtk.TreeView(model=store)
    for column, title in enumerate(("Name", "Size")):
        view.append_column(Gtk.TreeViewColumn(title, Gtk.CellRendererText(), text=column))
    view.get_accessible().set_name("Rows")
    return view


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=("listbox", "treeview"))
    parser.add_argument("rows", type=int)
    parser.add_argument("--scroll", choices=("top", "middle", "end"), default="top")
    options = parser.parse_args()

    window = Gtk.Window(title="Long list")
    window.set_default_size(640, 600)
    window.move(40, 40)
    window.connect("destroy", Gtk.main_quit)
    scrolled = Gtk.ScrolledWindow(overlay_scrolling=False)
    scrolled.add((list_box if options.kind == "listbox" else tree_view)(options.rows))
    window.add(scrolled)
    adjustment = scrolled.get_vadjustment()

    def scrolled_there():
        # Laid out once the adjustment knows the list's whole height.
        if adjustment.get_upper() <= adjustment.get_page_size() and options.rows > 50:
            return True
        room = adjustment.get_upper() - adjustment.get_page_size()
        adjustment.set_value({"top": 0, "middle": room / 2, "end": room}[options.scroll])
        GLib.timeout_add(100, lambda: print(f"ready {os.getpid()}", flush=True) and False)
        return False

    window.connect("map-event", lambda *_: GLib.timeout_add(50, scrolled_there) and False)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
