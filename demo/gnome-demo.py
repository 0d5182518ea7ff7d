#!/usr/bin/python3
"""A demo session on the private headless GNOME desktop (Wayland): starts a
GTK 4 app with a menu bar and a GTK 3 window, switches between them, drives
the GTK 4 app through tavrin-screen (a click at a control that its capture
found among other things) and prints each request with its reply,
and after each action what the app itself shows in its status line (read
through the accessibility bus, not through the helper).

Run by `scripts/demo.sh --gnome` inside `scripts/headless-desktop.sh --gnome`.
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import demo_session  # noqa: E402
import desktop  # noqa: E402
import pyatspi  # noqa: E402
from test_gnome import InputWindow  # noqa: E402


class Demo(demo_session.Session):
    def __init__(self, helper, pid):
        self.pid = pid
        super().__init__(helper, self.app_status)

    def app_status(self):
        app = desktop.accessible_app(self.pid)
        found = app and pyatspi.findDescendant(app, lambda a: a.description == "Status")
        return found.name if found else None

    def centre_from_capture(self, role, name):
        """Where `capture` says the control lies on screen: its record's x
        and y are its centre."""
        reply = self.ask("capture", pid=self.pid, maxEdge=800)
        record = next(e for e in reply["elements"] if e["role"] == role and e["name"] == name)
        print(f"   ({name!r} is at {record['x']:.0f},{record['y']:.0f} on screen, by the capture's elements)")
        return record["x"], record["y"]


def main():
    app = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "..", "tests", "e2e", "gtk4-window.py")],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    other = InputWindow("3", "Another window")
    helper = desktop.Helper()
    try:
        if app.stdout.readline().decode().strip() != f"ready {app.pid}":
            sys.exit("the GTK 4 app did not start")
        pid = app.pid
        desktop.wait_for("the app's menu bar on the accessibility bus", lambda: pyatspi.findDescendant(
            desktop.accessible_app(pid), lambda a: a.getRole() == pyatspi.ROLE_MENU_BAR))
        demo = Demo(helper, pid)
        demo.ask("hello")
        demo.ask("permissions")
        demo.ask("apps")
        demo.ask("focus", pid=other.pid)
        demo.ask("geometry", pid=other.pid)
        demo.ask("focus", pid=pid)
        demo.ask("geometry", pid=pid)

        demo.act("type", pid=pid, text="Grüße, 世界 👋")
        demo.act("menu", pid=pid, path=["File", "Save"])
        demo.act("menu", pid=pid, path=["File", "Recent", "Older", "draft.txt"])

        x, y = demo.centre_from_capture("checkbox", "Remember me")
        demo.act("click", pid=pid, x=x, y=y)
        demo.act("key", pid=pid, key="n", modifiers=["control", "shift"])

        demo.ask("key", pid=pid, key="nosuchkey")
        demo.ask("focus", pid=999999999)
    finally:
        errors = helper.close()
        other.stop()
        app.kill()
        app.wait()
    if errors:
        sys.exit(f"the helper wrote on stderr: {errors!r}")


if __name__ == "__main__":
    main()
