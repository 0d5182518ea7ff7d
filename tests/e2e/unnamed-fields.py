#!/usr/bin/python3
"""A GTK 3 window of controls without accessible names of their own: a text
field named only by its mnemonic label, one with only a placeholder text, a
spin button named by its label, and a bare text field; and a button for
comparison. Prints "ready <pid>" once the window is mapped."""

import os

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def labelled(grid, row, text, control):
    label = Gtk.Label.new_with_mnemonic(text)
    label.set_mnemonic_widget(control)
    grid.attach(label, 0, row, 1, 1)
    grid.attach(control, 1, row, 1, 1)


def main():
    window = Gtk.Window(title="Unnamed fields")
    window.move(60, 60)
    window.connect("destroy", Gtk.main_quit)
    grid = Gtk.Grid(row_spacing=6, column_spacing=6)
    labelled(grid, 0, "_City", Gtk.Entry())
    postcode = Gtk.Entry()
    postcode.set_placeholder_text("Postcode")
    grid.attach(postcode, 1, 1, 1, 1)
    amount = Gtk.SpinButton.new_with_range(0, 10, 0.25)
    amount.set_digits(2)
    amount.set_value(2.5)
    labelled(grid, 2, "_Amount", amount)
    grid.attach(Gtk.Entry(), 1, 3, 1, 1)
    grid.attach(Gtk.Button(label="Send"), 1, 4, 1, 1)
    window.add(grid)
    window.connect("map-event", lambda *_: print(f"ready {os.getpid()}", flush=True))
    window.show_all()
    GLib.timeout_add_seconds(600, Gtk.main_quit)
    Gtk.main()


if __name__ == "__main__":
    main()
