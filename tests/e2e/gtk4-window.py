#!/usr/bin/python3
"""A GTK 4 window: a menu bar made from a menu model (File: New, Save, a
Recent submenu with an Older submenu inside, a disabled Print; Edit: Copy,
Paste), a button, a check box,
a text field, a disabled button and a status label (accessible description
"Status") where each action shows; control+S saves, control+shift+N is New.
Prints "ready <pid>" once the window is
mapped."""

import os
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import Gio, GLib  # noqa: E402

# Before GTK starts, which names the window class and the accessible
# application after the program name.
GLib.set_prgname("tavrin-gtk4")
from gi.repository import Gtk  # noqa: E402


def menu_model():
    bar = Gio.Menu()
    file_menu = Gio.Menu()
    file_menu.append("New", "win.new")
    file_menu.append("Save", "win.save")
    recent = Gio.Menu()
    recent.append("notes.txt", "win.notes")
    recent.append("report.pdf", "win.report")
    older = Gio.Menu()
    older.append("draft.txt", "win.draft")
    recent.append_submenu("Older", older)
    file_menu.append_submenu("Recent", recent)
    file_menu.append("Print", "win.print")
    edit_menu = Gio.Menu()
    edit_menu.append("Copy", "win.copy")
    edit_menu.append("Paste", "win.paste")
    bar.append_submenu("File", file_menu)
    bar.append_submenu("Edit", edit_menu)
    return bar


class Window:
    def __init__(self, application):
        self.window = Gtk.ApplicationWindow(application=application, title="GTK 4 window")
        self.window.set_default_size(520, 320)
        self.status = Gtk.Label(label="idle", xalign=0, accessible_role=Gtk.AccessibleRole.LABEL)
        self.status.update_property([Gtk.AccessibleProperty.DESCRIPTION], ["Status"])

        for name, label in (("new", "New"), ("save", "Save"), ("notes", "notes.txt"), ("report", "report.pdf"),
                            ("draft", "draft.txt"), ("print", "Print"), ("copy", "Copy"), ("paste", "Paste")):
            action = Gio.SimpleAction.new(name, None)
            action.connect("activate", lambda _a, _p, label=label: self.show(f"menu: {label}"))
            action.set_enabled(name != "print")
            self.window.add_action(action)

        column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
        column.append(Gtk.PopoverMenuBar.new_from_model(menu_model()))
        controls = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8, margin_start=12, margin_end=12)
        apply = Gtk.Button(label="Apply")
        apply.connect("clicked", lambda _b: self.show("clicked: Apply"))
        remember = Gtk.CheckButton(label="Remember me")
        remember.connect("toggled", lambda b: self.show(f"toggled: {'on' if b.get_active() else 'off'}"))
        search = Gtk.Entry(placeholder_text="Search")
        search.update_property([Gtk.AccessibleProperty.LABEL], ["Search"])
        search.connect("changed", lambda e: self.show(f"text: {e.get_text()}"))
        delete = Gtk.Button(label="Delete", sensitive=False)
        for control in (apply, remember, search, delete, self.status):
            controls.append(control)
        column.append(controls)
        self.window.set_child(column)
        self.window.connect("map", self.on_mapped)
        self.announced = False
        search.grab_focus()

    def show(self, text):
        self.status.set_text(text)
        self.status.update_property([Gtk.AccessibleProperty.DESCRIPTION], ["Status"])

    def on_mapped(self, _window):
        if not self.announced:
            self.announced = True
            print(f"ready {os.getpid()}", flush=True)


def main():
    application = Gtk.Application(application_id="org.tavrin.Gtk4Window",
                                  flags=Gio.ApplicationFlags.NON_UNIQUE)
    windows = []

    def activate(app):
        app.set_accels_for_action("win.save", ["<Control>s"])
        app.set_accels_for_action("win.new", ["<Control><Shift>n"])
        window = Window(app)
        windows.append(window)
        window.window.present()

    application.connect("activate", activate)
    sys.exit(application.run([]))


if __name__ == "__main__":
    main()
