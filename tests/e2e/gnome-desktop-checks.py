#!/usr/bin/python3
"""Checks made inside the private GNOME desktop, for gnome-desktop-smoke.sh:
`gnome-desktop-checks.py --record FILE [--monitors N] [--hold]`.

Appends to FILE the line "ready <private dir> <µs since the epoch>" first and
"done <µs>" last. Without --hold it checks the session's environment, the
monitors mutter reports, that the extension answers Version() to this process
(allowed with --allow) and refuses gdbus, that it lets go of its name when
disabled and serves again when enabled, and that GTK 3 and GTK 4 windows
are focused as native Wayland clients. With --hold it opens both windows,
appends "holding" and waits to be stopped."""

import argparse
import os
import subprocess
import sys
import time

from gi.repository import Gio, GLib

DEADLINE = 10
HERE = os.path.dirname(os.path.abspath(__file__))
EXTENSION = ("org.tavrin.Shell", "/org/tavrin/Shell", "org.tavrin.Shell")


def record(path, line):
    with open(path, "a") as out:
        out.write(line + "\n")


def fail(message):
    print(f"gnome-desktop-checks: FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def ok(message):
    print(f"gnome-desktop-checks: ok: {message}")


def session_call(destination, path, interface, method, reply_type, parameters=None):
    return Gio.bus_get_sync(Gio.BusType.SESSION).call_sync(
        destination, path, interface, method, parameters, GLib.VariantType(reply_type),
        Gio.DBusCallFlags.NONE, DEADLINE * 1000, None).unpack()


def check_environment():
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    wayland = os.environ.get("WAYLAND_DISPLAY", "")
    wanted = {"TAVRIN_DESKTOP": "gnome", "GDK_BACKEND": "wayland", "QT_QPA_PLATFORM": "wayland",
              "XDG_SESSION_TYPE": "wayland"}
    wrong = {k: os.environ.get(k) for k, v in wanted.items() if os.environ.get(k) != v}
    if wrong:
        fail(f"environment {wrong}, wanted {wanted}")
    if "DISPLAY" in os.environ:
        fail(f"DISPLAY is set to {os.environ['DISPLAY']!r}")
    if not wayland or not os.path.exists(os.path.join(runtime, wayland)):
        fail(f"WAYLAND_DISPLAY {wayland!r} names no socket in {runtime}")
    ok(f"TAVRIN_DESKTOP=gnome, no DISPLAY, WAYLAND_DISPLAY={wayland} is a socket in the private runtime folder")


def check_monitors(count):
    # (serial, monitors, logical monitors, properties); a logical monitor is
    # (x, y, scale, transform, primary, monitors, properties).
    _, monitors, logical, _ = session_call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                           "org.gnome.Mutter.DisplayConfig", "GetCurrentState",
                                           "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})")
    modes = {names: next((m[1], m[2]) for m in modes if m[6].get("is-current")) for names, modes, _ in monitors}
    layout = sorted(f"{modes[ms[0]][0]}x{modes[ms[0]][1]}+{x}+{y}{'*' if primary else ''}"
                    for x, y, _, _, primary, ms, _ in logical)
    want = ["1600x1000+0+0*"] if count == 1 else ["1600x1000+0+0*", "1600x1000+1600+0"]
    if layout != want:
        fail(f"mutter reports monitors {layout}, wanted {want}")
    ok(f"mutter reports {count} monitor(s): {' '.join(layout)}")


def check_extension_answers():
    version, = session_call(*EXTENSION, "Version", "(s)")
    if version != "1":
        fail(f"Version() answered {version!r}, wanted '1'")
    ok("the extension answers Version() to an allowed caller")


def wait_for(what, predicate):
    end = time.monotonic() + DEADLINE
    while not predicate():
        if time.monotonic() > end:
            fail(f"{what} (waited {DEADLINE} s)")
        time.sleep(0.05)


def bus_name_owned():
    owned, = session_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameHasOwner", "(b)", GLib.Variant("(s)", (EXTENSION[0],)))
    return owned


def check_disable_and_enable():
    """The shell disables extensions while the screen is locked and enables
    them again after; the service must let go of its name and take it back."""
    extensions = ("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions")
    uuid = GLib.Variant("(s)", ("tavrin-screen@tavrin.org",))
    session_call(*extensions, "DisableExtension", "(b)", uuid)
    wait_for(f"{EXTENSION[0]} still owned after the extension was disabled", lambda: not bus_name_owned())
    session_call(*extensions, "EnableExtension", "(b)", uuid)
    wait_for(f"{EXTENSION[0]} not owned again after the extension was enabled", bus_name_owned)
    check_extension_answers()
    ok("disabled, the extension lets go of its name; enabled again, it answers again")


def check_gdbus_refused():
    result = subprocess.run(["gdbus", "call", "--session", "--dest", EXTENSION[0], "--object-path", EXTENSION[1],
                             "--method", f"{EXTENSION[2]}.Version"],
                            capture_output=True, text=True, timeout=DEADLINE)
    if result.returncode == 0 or "org.freedesktop.DBus.Error.AccessDenied" not in result.stderr:
        fail(f"gdbus was not refused: status {result.returncode}, {result.stdout.strip()} {result.stderr.strip()}")
    ok("the extension refuses gdbus with AccessDenied")


def open_window(toolkit):
    """Starts the GTK window and returns it once the compositor focused it."""
    app = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "wayland-window.py"), toolkit],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    line = ""
    end = time.monotonic() + DEADLINE
    os.set_blocking(app.stdout.fileno(), False)
    while not line.endswith("\n"):
        if time.monotonic() > end or app.poll() is not None:
            app.kill()
            fail(f"GTK {toolkit} window not focused within {DEADLINE} s (status {app.poll()}), said {line!r}")
        line += app.stdout.readline()
        time.sleep(0.05)
    if line.split() != ["focused", "GdkWaylandDisplay", str(app.pid)]:
        app.kill()
        fail(f"GTK {toolkit} window said {line.strip()!r}, wanted 'focused GdkWaylandDisplay {app.pid}'")
    ok(f"a GTK {toolkit} window is focused by the compositor as a native Wayland client")
    return app


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--monitors", type=int, choices=(1, 2), default=1)
    parser.add_argument("--hold", action="store_true")
    args = parser.parse_args()
    private_dir = os.path.dirname(os.environ["XDG_RUNTIME_DIR"])
    record(args.record, f"ready {private_dir} {time.time_ns() // 1000}")
    if args.hold:
        apps = [open_window("3"), open_window("4")]
        record(args.record, "holding")
        apps[0].wait()
        return
    check_environment()
    check_monitors(args.monitors)
    check_extension_answers()
    check_gdbus_refused()
    check_disable_and_enable()
    for app in [open_window("3"), open_window("4")]:
        app.terminate()
        app.wait(DEADLINE)
    record(args.record, f"done {time.time_ns() // 1000}")


if __name__ == "__main__":
    main()
