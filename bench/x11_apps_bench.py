#!/usr/bin/python3
"""`apps` with 1, 10 and 50 apps open on the private desktop, side by side
with python-xlib reading the same facts (the client list, and each window's
pid, class, title and frame) in the same run, rounds taken in turn.

Each app is a process of its own with one 300x200 window. The figure is the
helper's CPU time per request (user and system, from /proc, over a batch of
requests), so that the desktop's own work does not count; beside it the
wall time from request line to reply line, and the peer's wall time.

With `--against PROGRAM`, another build of the helper is timed in turn with
ours.

    bash scripts/headless-desktop.sh -- /usr/bin/python3 bench/x11_apps_bench.py [--rounds N] [--against PROGRAM]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import desktop  # noqa: E402
from Xlib import Xatom  # noqa: E402
from Xlib import display as xdisplay  # noqa: E402

BATCH = 20
TICKS = os.sysconf("SC_CLK_TCK")

# One process per app: forked after Xlib is loaded, each with its own
# connection and one window that names its pid.
APPS = """
import os, sys, time
from Xlib import X, Xatom, display
count = int(sys.argv[1])
children = []
for n in range(count):
    pid = os.fork()
    if pid == 0:
        d = display.Display()
        w = d.screen().root.create_window(30 + 9 * n, 40 + 7 * n, 300, 200, 0, d.screen().root_depth)
        w.set_wm_name(f"App {n}")
        w.set_wm_class(f"benchapp{n}", f"BenchApp{n}")
        w.change_property(d.intern_atom("_NET_WM_PID"), Xatom.CARDINAL, 32, [os.getpid()])
        w.map()
        d.sync()
        while True:
            d.next_event()
    children.append(pid)
print("ready", flush=True)
sys.stdin.read()
for pid in children:
    os.kill(pid, 9)
"""


def helper_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def helper_batch(helper):
    """CPU and wall milliseconds per `apps` request over one batch."""
    cpu = helper_cpu_seconds(helper.process.pid)
    start = time.perf_counter()
    for _ in range(BATCH):
        helper.result("apps")
    wall = (time.perf_counter() - start) / BATCH * 1000
    return (helper_cpu_seconds(helper.process.pid) - cpu) / BATCH * 1000, wall


def xlib_listing(connection):
    """What `apps` reports, read by python-xlib: each client window's pid,
    class, title and frame, and the active window."""
    root = connection.screen().root
    atoms = {name: connection.intern_atom(name) for name in
             ("_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_NAME", "_NET_ACTIVE_WINDOW", "UTF8_STRING")}
    listed = []
    clients = root.get_full_property(atoms["_NET_CLIENT_LIST"], Xatom.WINDOW)
    for number in clients.value if clients else []:
        window = connection.create_resource_object("window", number)
        pid = window.get_full_property(atoms["_NET_WM_PID"], Xatom.CARDINAL)
        name = window.get_full_property(atoms["_NET_WM_NAME"], atoms["UTF8_STRING"])
        geometry = window.get_geometry()
        origin = window.translate_coords(root, 0, 0)
        listed.append((pid.value[0] if pid else None, window.get_wm_class(), name.value if name else None,
                       (-origin.x, -origin.y, geometry.width, geometry.height)))
    root.get_full_property(atoms["_NET_ACTIVE_WINDOW"], Xatom.WINDOW)
    return listed


def xlib_batch(connection):
    start = time.perf_counter()
    for _ in range(BATCH):
        xlib_listing(connection)
    return (time.perf_counter() - start) / BATCH * 1000


def spread(values):
    return f"{statistics.median(values):7.2f} ({min(values):.2f}–{max(values):.2f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--against", type=os.path.abspath, help="another build of the helper, timed in turn with this one")
    options = parser.parse_args()
    programs = {"helper": desktop.PROGRAM}
    if options.against:
        programs["against"] = options.against

    print(f"load average {os.getloadavg()[0]:.2f}; {BATCH} requests a batch, {options.rounds} rounds; "
          "ms per request: median (min–max)")
    print(f"{'apps':>5}  " + "  ".join(f"{name + ' CPU':>26}  {name + ' wall':>26}" for name in programs)
          + f"  {'python-xlib wall':>26}")
    connection = xdisplay.Display()
    for count in (1, 10, 50):
        apps = subprocess.Popen(["/usr/bin/python3", "-c", APPS, str(count)], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE)
        helpers = {}
        try:
            assert apps.stdout.readline().strip() == b"ready"
            desktop.wait_for(f"{count} windows listed", lambda: len(desktop.client_windows()) >= count)
            for name, path in programs.items():
                helpers[name] = desktop.Helper(program=path)
                listed = helpers[name].result("apps")["apps"]
                assert len(listed) >= count, f"{name} lists {len(listed)} apps of {count}"
            figures = {name: ([], []) for name in programs}
            peer = []
            for _ in range(options.rounds):
                for name, helper in helpers.items():
                    cpu, wall = helper_batch(helper)
                    figures[name][0].append(cpu)
                    figures[name][1].append(wall)
                peer.append(xlib_batch(connection))
            print(f"{count:>5}  " + "  ".join(f"{spread(cpu):>26}  {spread(wall):>26}"
                                              for cpu, wall in figures.values()) + f"  {spread(peer):>26}")
        finally:
            for helper in helpers.values():
                helper.close()
            apps.stdin.close()
            apps.wait()
            desktop.wait_for("apps gone", lambda: len(desktop.client_windows()) < count)


if __name__ == "__main__":
    main()
