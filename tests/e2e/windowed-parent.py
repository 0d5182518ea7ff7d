#!/usr/bin/python3
"""Shows a window of its own, then runs the command given as arguments as its
child on the same standard input, output and error, and ends when the child
does, with the child's status. Lets a test give the helper a parent process
that owns a window on the desktop."""

import os
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    window = Gtk.Window(title="Windowed parent")
    window.set_default_size(400, 300)
    window.move(300, 300)
    status = {}

    def ended(_pid, wait_status):
        status["code"] = os.waitstatus_to_exitcode(wait_status)
        Gtk.main_quit()

    def start(*_):
        if not status:
            status["started"] = True
            child = subprocess.Popen(sys.argv[1:])
            GLib.child_watch_add(GLib.PRIORITY_DEFAULT, child.pid, ended)
        return False

    # The child starts once the window is on screen, so that it is there by
    # the time the child says it is ready.
    window.connect("map-event", start)
    window.show_all()
    Gtk.main()
    return status.get("code", 1)


if __name__ == "__main__":
    sys.exit(main())
