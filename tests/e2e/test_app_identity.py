"""Which id and name `apps` gives apps of different kinds, and what `capture`
lists for apps whose controls cannot be read: two apps run by one Python
interpreter (the GTK fixture and a Tk window, whose window class every
Python Tk app shares), a native program with a
packaged desktop entry (xterm) and a GTK application (mousepad). Expected
values come from the X properties, /proc and the desktop entries.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import configparser
import glob
import os
import select
import subprocess
import unittest

from desktop import DEADLINE, HERE, DesktopTest, accessible_app, client_window_of, client_windows, wait_for
from test_apps import quoted


def executable_name(pid):
    return os.path.basename(os.readlink(f"/proc/{pid}/exe"))


def entry_names():
    """Name of each packaged desktop entry, by StartupWMClass and by file id."""
    by_class, by_id = {}, {}
    for path in glob.glob("/usr/share/applications/*.desktop"):
        entry = configparser.ConfigParser(interpolation=None, strict=False)
        entry.read(path, encoding="utf-8")
        if "Desktop Entry" not in entry:
            continue
        keys = entry["Desktop Entry"]
        by_id[os.path.basename(path)[:-len(".desktop")]] = keys.get("Name")
        if "StartupWMClass" in keys:
            by_class[keys["StartupWMClass"]] = keys.get("Name")
    return by_class, by_id


class AppIdentityTest(DesktopTest):
    def start_tk_window(self):
        process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "tk-window.py")],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.wait, 5)
        self.addCleanup(process.terminate)
        ready, _, _ = select.select([process.stdout], [], [], DEADLINE)
        self.assertEqual(process.stdout.readline().decode().strip() if ready else "", f"ready {process.pid}")
        title = f"Tk window {process.pid}"
        window = wait_for("the Tk window managed",
                          lambda: next((w for w in client_windows() if quoted(w, "WM_NAME") == [title]), None))
        return process.pid, window

    def start_xterm(self):
        process = subprocess.Popen(["xterm", "-geometry", "60x10+500+400"], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(process.wait, 5)
        self.addCleanup(process.terminate)
        return process.pid, wait_for("the xterm window", lambda: client_window_of(process.pid))

    def test_apps_of_one_interpreter_native_programs_and_gtk_applications_each_have_their_own_id(self):
        fixture = self.start_fixture("--title", "Identity", "--at", "40,40", "--size", "500x380")
        tk_pid, tk_window = self.start_tk_window()
        xterm_pid, xterm_window = self.start_xterm()
        editor, _app = self.start_text_editor()
        editor_window = client_window_of(editor.pid)
        by_class, by_id = entry_names()
        gtk_id = quoted(editor_window, "_GTK_APPLICATION_ID")[0]
        expected = {
            # Run by the same interpreter: each by the name it was started under.
            fixture.pid: (quoted(fixture.window, "WM_CLASS")[0], quoted(fixture.window, "WM_CLASS")[1]),
            # Python's Tk gives every app one class: the script it runs.
            tk_pid: ("tk-window.py", "tk-window.py"),
            # Its own program: the executable's name, the packaged entry's Name.
            xterm_pid: (executable_name(xterm_pid), by_class[quoted(xterm_window, "WM_CLASS")[1]]),
            editor.pid: (gtk_id, by_id[gtk_id]),
        }
        self.assertEqual(executable_name(fixture.pid), executable_name(tk_pid))
        self.assertEqual(quoted(tk_window, "WM_CLASS"), ["tk", "Tk"], "every Tk app of Python has this class")

        listed = {entry["pid"]: (entry["id"], entry["name"]) for entry in self.helper.result("apps")["apps"]}
        self.assertEqual({pid: listed.get(pid) for pid in expected}, expected)
        self.assertEqual(len({listed[pid][0] for pid in expected}), len(expected))
        self.assertNotIn(executable_name(fixture.pid), [listed[pid][0] for pid in expected])

    def test_capture_tells_an_app_without_controls_from_one_whose_controls_cannot_be_read(self):
        tk_pid, _tk_window = self.start_tk_window()
        xterm_pid, _xterm_window = self.start_xterm()
        plain_pid = self.start_window_script("solid-window.py", "--colour", "3366cc", "--at", "600,60")
        wait_for("the plain window on AT-SPI", lambda: accessible_app(plain_pid))
        for name, pid, truncated in (("Tk, no accessibility", tk_pid, True), ("xterm, no accessibility", xterm_pid, True),
                                     ("GTK window without controls", plain_pid, False)):
            with self.subTest(name):
                reply = self.helper.result("capture", pid=pid, maxEdge=300)
                self.assertTrue(reply["imageBase64"])
                self.assertEqual((reply["elements"], reply["elementsTruncated"], reply["menus"]), ([], truncated, []))
                self.assertEqual(self.helper.request("menu", pid=pid, path=["File", "Quit"])["error"],
                                 "This app has no menu bar Tavrin can read.")


if __name__ == "__main__":
    unittest.main()
