#!/usr/bin/python3
"""Checks a running fixture app through AT-SPI alone: its accessible tree, and
that actions and synthetic keys reach it and show in its status label.

Usage: fixture-atspi-check.py PID SECONDS. Exits 1 naming what was wrong when
a check is not met within SECONDS (each wait has its own deadline).
"""

import sys
import time

import gi

gi.require_version("Gdk", "3.0")
import pyatspi  # noqa: E402
from gi.repository import Gdk  # noqa: E402

from desktop import find  # noqa: E402

pid, seconds = int(sys.argv[1]), float(sys.argv[2])


def has(node, state):
    return node.getState().contains(state)


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def wait_for(what, problem_now):
    """Polls problem_now() until it returns None; exits with its last answer
    after the deadline."""
    deadline = time.monotonic() + seconds
    problem = "not checked"
    while time.monotonic() < deadline:
        try:
            problem = problem_now()
        except Exception as error:  # the app may still be registering
            problem = f"{type(error).__name__}: {error}"
        if problem is None:
            return
        time.sleep(0.05)
    sys.exit(f"fixture-atspi-check: {what}: {problem}")


def structure():
    app = application()
    if app is None:
        return f"no accessible application with pid {pid}"
    bar = find(app, pyatspi.ROLE_MENU_BAR)
    if bar is None:
        return "no menu bar"
    titles = [m.name for m in bar]
    if titles != ["File", "Edit"]:
        return f"menu bar titles are {titles}"
    items = [(i.name, has(i, pyatspi.STATE_SENSITIVE)) for i in bar[0] if i.getRole() != pyatspi.ROLE_SEPARATOR]
    want = [("New", True), ("Open…", True), ("Save", True), ("Save As…", True),
            ("Print", False), ("Recent", True), ("Quit", True)]
    if items != want:
        return f"File menu (title, enabled) is {items}, wanted {want}"
    recent = find(bar[0], pyatspi.ROLE_MENU, "Recent")
    if [i.name for i in recent] != ["notes.txt", "report.pdf"]:
        return f"Recent menu is {[i.name for i in recent]}"
    if find(app, pyatspi.ROLE_CHECK_BOX, "Remember me") is None:
        return "no \"Remember me\" check box"
    delete = find(app, pyatspi.ROLE_PUSH_BUTTON, "Delete")
    if delete is None or has(delete, pyatspi.STATE_SENSITIVE):
        return "no disabled \"Delete\" button"
    if find(app, pyatspi.ROLE_LABEL, description="Status") is None:
        return "no label described as \"Status\""
    return None


wait_for("accessible tree", structure)
app = application()
frame = find(app, pyatspi.ROLE_FRAME)
status = find(app, pyatspi.ROLE_LABEL, description="Status")


def shows(text):
    return lambda: None if status.name == text else f"status shows \"{status.name}\", wanted \"{text}\""


wait_for("window focus", lambda: None if has(frame, pyatspi.STATE_ACTIVE) else "the frame is not active")

# Synthetic keys go through the registry daemon's XTest, as a user's would: a
# window manager that grabbed the combination would keep it from the app.
keymap = Gdk.Keymap.get_for_display(Gdk.Display.get_default())


def keycode(keyval):
    found, keys = keymap.get_entries_for_keyval(keyval)
    if not found:
        sys.exit(f"fixture-atspi-check: no keycode for {Gdk.keyval_name(keyval)}")
    return keys[0].keycode


control, s = keycode(Gdk.KEY_Control_L), keycode(Gdk.KEY_s)
pyatspi.Registry.generateKeyboardEvent(control, None, pyatspi.KEY_PRESS)
pyatspi.Registry.generateKeyboardEvent(s, None, pyatspi.KEY_PRESSRELEASE)
pyatspi.Registry.generateKeyboardEvent(control, None, pyatspi.KEY_RELEASE)
wait_for("Control+S typed through XTest", shows("menu: Save"))

for role, name, effect in (
    (pyatspi.ROLE_PUSH_BUTTON, "Apply", "clicked: Apply"),
    (pyatspi.ROLE_CHECK_BOX, "Remember me", "toggled: on"),
    (pyatspi.ROLE_MENU_ITEM, "Save As…", "menu: Save As"),
    (pyatspi.ROLE_MENU_ITEM, "report.pdf", "menu: report.pdf"),
):
    find(app, role, name).queryAction().doAction(0)
    wait_for(f"\"{name}\" pressed through AT-SPI", shows(effect))
