"""`observe` and `act` on the X11 desktop: a control acted on by the ref an
observation gave it, through its accessibility action, while another app's
window is in front: the control's effect shows in its app, and the window in
front, the keyboard's focus and the pointer stay as they were. On the GTK 3
fixture and the GTK 4 window, whose check box has no action and is refused;
a packaged app's tabs, expander and tree rows selected, expanded and
collapsed by ref; a text field's text written through `setText`, exactly as given (a table
of scripts), and read back; and `settle` ending once the app is quiet, at
its limit while a control is not yet as asked, and once it is.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import subprocess
import unittest

import pyatspi

from desktop import DesktopTest, accessible_app, active_window, client_window_of, find, tree, wait_for, x_output


def pointer():
    return x_output("xdotool", "getmouselocation").split(" screen")[0]


class ControlsByRef(DesktopTest):
    def status_of(self, pid):
        label = find(accessible_app(pid), pyatspi.ROLE_LABEL, description="Status")
        label.clear_cache()
        return label.name

    def ref_of(self, observed, role, name):
        found = [r["ref"] for r in observed["elements"] if r["role"] == role and r["name"] == name]
        self.assertEqual(len(found), 1, observed["elements"])
        return found[0]

    def test_a_control_is_acted_on_by_its_ref_behind_another_window(self):
        for script in ("fixture-app.py", "gtk4-window.py"):
            with self.subTest(script=script):
                pid = self.start_window_script(script)
                wait_for("its status on the accessibility bus", lambda: accessible_app(pid) and self.status_of(pid))
                front = self.start_window_script("solid-window.py", "--colour", "3070b0")
                self.helper.result("focus", pid=front)
                in_front = wait_for("the other window in front", lambda: active_window() == client_window_of(front)
                                    and active_window())
                self.helper.result("move", pid=front, x=5, y=5)
                where = pointer()

                observed = self.helper.result("observe", pid=pid, maxEdge=400)
                self.assertIsInstance(observed["captureId"], int)
                apply = self.ref_of(observed, "button", "Apply")
                self.assertEqual(self.helper.result("act", pid=pid, ref=apply), {"binding": "same", "ref": apply})
                wait_for("Apply pressed", lambda: self.status_of(pid) == "clicked: Apply")
                box = self.ref_of(observed, "checkbox", "Remember me")
                answer = self.helper.request("act", pid=pid, ref=box, action="toggle")
                if script == "gtk4-window.py":
                    # GTK 4.8 gives its check boxes no accessibility action.
                    self.assertEqual(answer["error"], "That control has no such action.")
                    self.assertEqual(self.status_of(pid), "clicked: Apply")
                else:
                    self.assertEqual(answer["binding"], "same")
                    wait_for("the box toggled", lambda: self.status_of(pid) == "toggled: on")

                self.assertEqual(active_window(), in_front, "the window in front changed")
                self.assertEqual(pointer(), where, "the pointer moved")
                self.assertFalse(self.helper.result("geometry", pid=pid)["frontmost"])

    def test_a_packaged_apps_tabs_expanders_and_rows_are_selected_expanded_and_collapsed(self):
        process = subprocess.Popen(["gtk3-widget-factory"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(process.wait, 5)
        self.addCleanup(process.terminate)
        pid = process.pid
        wait_for("the widget factory's window", lambda: client_window_of(pid))
        app = wait_for("the widget factory on AT-SPI", lambda: accessible_app(pid))
        wait_for("the widget factory's controls", lambda: sum(1 for _ in tree(app)) > 200)

        def observed_ref(role, name):
            """The ref of the first control listed with this role and name."""
            observed = self.helper.result("observe", pid=pid, maxEdge=400)
            return next(r["ref"] for r in observed["elements"] if r["role"] == role and r["name"] == name)

        def states_of(ref):
            path = ref[ref.index("/"):]
            return next(node for node in tree(app) if node.path == path).getState()

        # Each row: the page shown first, the control, the action, and the
        # state it then holds ("+") or lacks ("-").
        rows = [
            ("", "tab", "page 2", "select", "+selected"),
            ("Page 2", "checkbox", "Expander", "expand", "+expanded"),
            ("", "checkbox", "Expander", "expand", "+expanded"),
            ("", "checkbox", "Expander", "collapse", "-expanded"),
            ("Page 3", "cell", "Pepin the Short", "select", "+selected"),
            ("", "cell", "Charlemagne", "expand", "+expanded"),
            ("", "cell", "Charlemagne", "collapse", "-expanded"),
        ]
        wanted = {"selected": pyatspi.STATE_SELECTED, "expanded": pyatspi.STATE_EXPANDED}
        for page, role, name, action, state in rows:
            with self.subTest(name=name, action=action):
                if page:
                    page_ref = observed_ref("radio button", page)
                    self.helper.result("act", pid=pid, ref=page_ref)
                    wait_for(page, lambda: states_of(page_ref).contains(pyatspi.STATE_CHECKED))
                ref = observed_ref(role, name)
                self.assertEqual(self.helper.result("act", pid=pid, ref=ref, action=action),
                                 {"binding": "same", "ref": ref})
                self.assertEqual(states_of(ref).contains(wanted[state[1:]]), state[0] == "+")

        for role, name, action in [("cell", "Charlemagne", "showMenu"), ("radio button", "Page 1", "expand")]:
            with self.subTest(name=name, action=action):
                answer = self.helper.request("act", pid=pid, ref=observed_ref(role, name), action=action)
                self.assertEqual(answer["error"], "That control has no such action.")

    def test_a_fields_text_is_written_exactly_and_read_back(self):
        texts = ["Grüße aus Köln: Maß", "naïve café", "世界、こんにちは、안녕", "👋🏽 👨‍👩‍👧", "שלום עולם مرحبا",
                 "e\u0301 a\u0308 n\u0303", ""]
        for script in ("fixture-app.py", "gtk4-window.py"):
            with self.subTest(script=script):
                pid = self.start_window_script(script)
                wait_for("its status on the accessibility bus", lambda: accessible_app(pid) and self.status_of(pid))
                observed = self.helper.result("observe", pid=pid, maxEdge=400)
                field = next(r for r in observed["elements"] if r["role"] == "text field")
                accessible = wait_for("the field on the accessibility bus", lambda: next(
                    (node for node in tree(accessible_app(pid)) if node.name == field["name"]
                     and "EditableText" in node.get_interfaces()), None))
                for text in texts:
                    reply = self.helper.result("setText", pid=pid, ref=field["ref"], text=text)
                    self.assertEqual(reply, {"binding": "same", "ref": field["ref"], "method": "written",
                                             "verified": True, "value": text})
                    # GTK 4.8 gives an empty text for the end offset -1.
                    held = accessible.queryText()
                    self.assertEqual(held.getText(0, held.characterCount), text)

    def test_settle_waits_until_an_app_sends_no_accessibility_event_though_nothing_is_drawn(self):
        for described_for, shortest, longest in [(0, 300, 1000), (1.5, 1300, 3000)]:
            with self.subTest(described_for=described_for):
                pid = self.start_window_script("solid-window.py", "--colour", "30a050",
                                               "--described-for", str(described_for))
                wait_for("the window on the accessibility bus", lambda: accessible_app(pid))
                quiet = self.helper.result("settle", pid=pid, quietMs=300, timeoutMs=5000)
                self.assertEqual(quiet["reason"], "quiet")
                self.assertTrue(shortest <= quiet["elapsedMs"] < longest, quiet)

    def test_settle_waits_for_quiet_or_for_a_control_to_change(self):
        pid = self.start_window_script("fixture-app.py")
        wait_for("its status on the accessibility bus", lambda: accessible_app(pid) and self.status_of(pid))
        quiet = self.helper.result("settle", pid=pid, quietMs=200, timeoutMs=5000)
        self.assertEqual(quiet["reason"], "quiet")
        self.assertTrue(200 <= quiet["elapsedMs"] < 5000, quiet)
        box = self.ref_of(self.helper.result("observe", pid=pid, maxEdge=400), "checkbox", "Remember me")
        waited = self.helper.result("settle", pid=pid, timeoutMs=300, until={"ref": box, "state": "checked"})
        self.assertEqual(waited["reason"], "timeout")
        self.helper.result("act", pid=pid, ref=box)
        checked = self.helper.result("settle", pid=pid, timeoutMs=5000, until={"ref": box, "state": "checked"})
        self.assertEqual(checked["reason"], "condition")


if __name__ == "__main__":
    unittest.main()
