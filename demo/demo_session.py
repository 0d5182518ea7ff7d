"""What the demos share: each request printed with its reply, and after an
action what the app itself shows in its status line, read by `status` (a
function of no arguments) through the accessibility bus, not through the
helper."""

import json

import desktop


def shorten(reply):
    text = json.dumps(reply, ensure_ascii=False)
    return text if len(text) <= 700 else text[:700] + f"… ({len(text)} characters)"


class Session:
    def __init__(self, helper, status):
        self.helper = helper
        self.status = status
        self.last_status = status()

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
            self.last_status = desktop.wait_for("a new status", lambda: self.status() != before and self.status(),
                                                seconds=3)
        except AssertionError:
            self.last_status = self.status()
        print(f"     the app shows: {self.last_status!r}")
