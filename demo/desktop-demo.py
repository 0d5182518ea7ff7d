#!/usr/bin/python3
"""A demo session on the private headless desktop: starts GTK's widget
factory and the GTK fixture app, switches between them, drives the fixture through tavrin-screen and prints each request with its reply,
and after each action what the app itself shows in its status line (read
through the accessibility bus, not through the helper).

Run by scripts/demo.sh inside scripts/headless-desktop.sh.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import demo_session  # noqa: E402
import desktop  # noqa: E402
import pyatspi  # noqa: E402


class Demo(demo_session.Session):
    def __init__(self, helper, fixture):
        super().__init__(helper, fixture.status)
        self.fixture = fixture

    def centre_of(self, role, name):
        x, y = desktop.centre(self.fixture.control(role, name))
        print(f"   ({name!r} is at {x:.0f},{y:.0f} on screen, read through the accessibility bus)")
        return x, y


def main():
    factory = subprocess.Popen(["gtk3-widget-factory"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    fixture = desktop.Fixture()
    helper = desktop.Helper()
    pid = fixture.pid
    demo = Demo(helper, fixture)
    try:
        desktop.wait_for("the widget factory's window", lambda: desktop.client_window_of(factory.pid))
        demo.ask("hello")
        demo.ask("permissions")
        demo.ask("apps")
        demo.ask("focus", pid=factory.pid)
        demo.ask("geometry", pid=factory.pid)
        demo.ask("focus", pid=pid)
        demo.ask("geometry", pid=pid)

        x, y = demo.centre_of(pyatspi.ROLE_CHECK_BOX, "Remember me")
        demo.act("click", pid=pid, x=x, y=y)

        x, y = demo.centre_of(pyatspi.ROLE_TEXT, "Search")
        demo.ask("click", pid=pid, x=x, y=y)
        demo.ask("type", pid=pid, text="Grüße, 世界 👋")
        demo.act("key", pid=pid, key="enter")

        demo.act("key", pid=pid, key="s", modifiers=["control"])
        demo.ask("key", pid=pid, key="nosuchkey")
        demo.ask("focus", pid=999999999)
    finally:
        errors = helper.close()
        fixture.stop()
        factory.terminate()
        factory.wait()
    if errors:
        sys.exit(f"the helper wrote on stderr: {errors!r}")


if __name__ == "__main__":
    main()
