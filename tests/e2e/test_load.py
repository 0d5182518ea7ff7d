"""10,000 cheap requests written without waiting to the helper on the real
desktop, while another client types and watching is on: each is answered
once and in order, events arrive as whole lines of their own, and the
helper's memory stays flat.
"""

import json
import unittest
import os
import threading
import time

from Xlib import XK
from Xlib import display as xdisplay
from Xlib.ext import xtest

from desktop import DesktopTest

REQUESTS = 10000
ROUNDS = 5


def resident_kilobytes(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


class Typist(threading.Thread):
    """Another client pressing Shift now and then: input the helper must
    report as the user's."""

    def __init__(self):
        super().__init__(daemon=True)
        self.stopping = threading.Event()

    def run(self):
        x = xdisplay.Display()
        shift = x.keysym_to_keycode(XK.string_to_keysym("Shift_L"))
        while not self.stopping.wait(0.05):
            xtest.fake_input(x, 2, shift)  # KeyPress
            xtest.fake_input(x, 3, shift)  # KeyRelease
            x.sync()
        x.close()


class LoadTest(DesktopTest):
    def setUp(self):
        if os.environ.get("TAVRIN_E2E_MONITORS", "1") != "1":
            self.skipTest("once per test run is enough")
        super().setUp()

    def test_ten_thousand_pipelined_requests_while_the_user_types(self):
        app = self.start_fixture()
        if not self.helper.result("geometry", pid=app.pid).get("visible"):
            self.skipTest("this build's helper does not see the fixture's window")
        kinds = (
            ("hello", {}),
            ("permissions", {}),
            ("apps", {}),
            ("geometry", {"pid": app.pid}),
            ("move", {"pid": app.pid, "x": 300, "y": 300}),
            ("move", {"pid": app.pid, "x": 320, "y": 310}),
            ("geometry", {"pid": 0}),
        )
        self.assertEqual(self.helper.result("watch", enabled=True), {})
        typist = Typist()
        typist.start()
        process = self.helper.process
        first_id = self.helper.next_id
        events = 0
        resident = []
        per_round = REQUESTS // ROUNDS
        start = time.monotonic()
        try:
            for round_number in range(ROUNDS):
                lines = []
                for i in range(per_round):
                    command, arguments = kinds[(round_number * per_round + i) % len(kinds)]
                    lines.append(json.dumps({"id": self.helper.next_id, "cmd": command, **arguments}))
                    self.helper.next_id += 1
                process.stdin.write(("\n".join(lines) + "\n").encode())
                process.stdin.flush()
                for line in lines:
                    request = json.loads(line)
                    while True:
                        answer = self.helper.read_line(30)
                        if "event" not in answer:
                            break
                        self.assertEqual(set(answer), {"event", "kind", "frontmostPid"}, answer)
                        events += 1
                    self.assertEqual(answer.get("id"), request["id"], f"out of order: {answer!r}")
                    if request["cmd"] == "geometry" and request["pid"] == 0:
                        self.assertEqual(answer, {"id": request["id"], "ok": False, "error": "pid is required."})
                    else:
                        self.assertIs(answer.get("ok"), True, answer)
                resident.append(resident_kilobytes(process.pid))
        finally:
            typist.stopping.set()
            typist.join()
        elapsed = time.monotonic() - start
        self.assertEqual(self.helper.next_id - first_id, REQUESTS)
        self.assertGreater(events + len(self.helper.events), 0, "the other client's keys were never reported")
        # The first round settles caches and the queue's high-water mark.
        self.assertLess(resident[-1] - resident[1], 8192, f"resident kilobytes by round: {resident}")
        print(f"\n{REQUESTS} requests in {elapsed:.1f} s; {events} userInput events; resident KiB {resident}")


if __name__ == "__main__":
    unittest.main()
