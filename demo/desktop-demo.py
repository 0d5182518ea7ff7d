#!/usr/bin/python3
"""A demo session on the private headless desktop: starts GTK's widget
factory and the GTK fixture app, switches between them, drives the fixture through tavrin-screen and prints each request with its reply,
and after each action what the app itself shows in its status line (read
through the accessibility bus, not through the helper).

Run by scripts/demo.sh inside scripts/headless-desktop.sh.
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import desktop  # noqa: E402
import pyatspi  # noqa: E402


def shorten(reply):
    text = json.dumps(reply, ensure_ascii=False)
    return text if len(text) <= 700 else text[:700] + f"… ({len(text)} characters)"


class Demo:
    def __init__(self, helper, fixture):
        self.helper = helper
        self.fixture = fixture
        self.last_status = None

    def ask(self, command, **arguments):
        request_id = self.helper.send(command, **arguments)
        print(f"-> {json.dumps({'id': request_id, 'cmd': command, **arguments}, ensure_ascii=False)}")
        reply = self.helper.reply(request_id)
        print(f"  <- {shorten(reply)}")
        return reply

    def act(self, command, **arguments):
        """An action, then what the app shows once it has changed."""
        self.ask(command, **arguments)
        before = self.last_status
        try:
            self.last_status = desktop.wait_for("a new status", lambda: self.fixture.status() != before and
                                                self.fixture.status(), seconds=3)
        except AssertionError:
            self.last_status = self.fixture.status()
        print(f"     the app shows: {self.last_status!r}")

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
    demo.last_status = fixture.status()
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
