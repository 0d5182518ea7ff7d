"""Characters sent with `key` type themselves whatever the keyboard layout.

Each case sets a layout with setxkbmap (the two-group one with its second
group locked, as the user's group toggle leaves it), sends every character
with its own `key` request, and reads what arrived independently of the
helper: from a terminal running `cat` into a file, and from the GTK fixture's
text view over AT-SPI. control+a must still follow the letter a (select all
in the text view, a ^A byte in the terminal), and every key bound for typing
must be given back. The us layout is set again after each case, and the
desktop's own map at the end.
"""

import ctypes
import os
import subprocess
import tempfile
import unittest

import pyatspi

from desktop import DesktopTest, centre, client_windows, wait_for, window_pid, x_output

# Name, setxkbmap arguments, the group to lock (0 is the first).
LAYOUTS = (
    ("us", ["-layout", "us"], 0),
    ("se", ["-layout", "se"], 0),
    ("us dvorak", ["-layout", "us", "-variant", "dvorak"], 0),
    ("de", ["-layout", "de"], 0),
    ("fr", ["-layout", "fr"], 0),
    ("us,ru with ru active", ["-layout", "us,ru", "-option", "grp:alt_shift_toggle"], 1),
)

# Letters that move between these layouts, digits, the shifted symbols of a
# US keyboard, the unshifted punctuation that moves or lies on a third level
# or a dead key elsewhere, capitals, and characters of some layouts only.
CHARACTERS = ("azqymw" "1290" "!@#$%^&*()" "_+{}|:\"<>?~" "-=[];',./\\`" "AZ"
              "\u00e9\u00c9\u00a7\u00df\u00fc\u00f6\u00e5\u00e7\u0444")

XKB_USE_CORE_KBD = 0x100


class Xkb:
    """The two XKB calls the tests need that no command-line tool makes."""

    def __init__(self):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XkbLockGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
        self.lib.XkbGetState.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p]
        self.lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.lib.XOpenDisplay(None)
        assert self.display, "cannot open the display"

    def lock_group(self, group):
        self.lib.XkbLockGroup(self.display, XKB_USE_CORE_KBD, group)
        self.lib.XSync(self.display, 0)

    def group(self):
        state = (ctypes.c_ubyte * 64)()  # XkbStateRec, whose first byte is the effective group
        self.lib.XkbGetState(self.display, XKB_USE_CORE_KBD, state)
        return state[0]

    def close(self):
        self.lib.XCloseDisplay(self.display)


def has_client_window(pid):
    """Whether pid has a window manager's client; windows that go while they
    are looked at are passed over."""
    for window in client_windows():
        try:
            if window_pid(window) == pid:
                return True
        except subprocess.CalledProcessError:
            continue
    return False


def keymap_dump():
    return x_output("xkbcomp", "-xkb", os.environ["DISPLAY"], "-")


class LayoutTest(DesktopTest):
    @classmethod
    def setUpClass(cls):
        cls.xkb = Xkb()
        cls.files = tempfile.TemporaryDirectory()
        cls.original_map = os.path.join(cls.files.name, "original.xkb")
        subprocess.run(["xkbcomp", "-xkb", os.environ["DISPLAY"], cls.original_map], check=True, timeout=10)
        # Loading a dump back leaves the names of groups it does not have, so
        # between cases the map is set with setxkbmap.
        cls.set_us_layout()
        cls.us_map = keymap_dump()

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["xkbcomp", cls.original_map, os.environ["DISPLAY"]], check=True, timeout=10,
                       capture_output=True)
        cls.xkb.close()
        cls.files.cleanup()

    def set_layout(self, arguments, group):
        subprocess.run(["setxkbmap", *arguments], check=True, timeout=10)
        self.xkb.lock_group(group)
        wait_for(f"group {group} active", lambda: self.xkb.group() == group)

    @classmethod
    def set_us_layout(cls):
        cls.xkb.lock_group(0)
        subprocess.run(["setxkbmap", "-layout", "us", "-option", ""], check=True, timeout=10)
        wait_for("the first group active", lambda: cls.xkb.group() == 0)

    def arrived(self, what, read, expected):
        """Waits for read() to give `expected`; past the deadline, fails showing what did arrive."""
        try:
            wait_for(what, lambda: read() == expected)
        except AssertionError:
            self.assertEqual(read(), expected, what)

    def press_each(self, pid, characters):
        for character in characters:
            self.helper.result("key", pid=pid, key=character)

    def start_terminal(self, output):
        """xterm running `cat` into `output`, byte by byte as keys arrive; answers its process."""
        script = f"stty -icanon -echo min 1 time 0 && exec cat > '{output}'"
        process = subprocess.Popen(["xterm", "-en", "UTF-8", "-u8", "-title", "Tavrin cat", "-e", "sh", "-c", script],
                                   env=dict(os.environ, LC_ALL="C.UTF-8"), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(process.wait, 5)
        self.addCleanup(process.terminate)
        wait_for("the terminal's window", lambda: has_client_window(process.pid), seconds=30)
        wait_for("cat reading", lambda: os.path.exists(output))
        return process

    def test_characters_type_themselves_and_control_a_follows_the_letter(self):
        notes_app = self.start_fixture()
        notes = notes_app.control(pyatspi.ROLE_TEXT, "Notes")
        text = notes.queryText()
        for name, arguments, group in LAYOUTS:
            output = os.path.join(self.files.name, f"{name}.txt")
            terminal = self.start_terminal(output)
            self.set_layout(arguments, group)
            layout_map = keymap_dump()
            try:
                with self.subTest(name, target="terminal"):
                    self.press_each(terminal.pid, CHARACTERS)
                    self.helper.result("key", pid=terminal.pid, key="a", modifiers=["control"])

                    def received():
                        with open(output, "rb") as cat:
                            return cat.read().decode("utf-8", "replace")
                    self.arrived(f"{name}: the characters in the terminal", received, CHARACTERS + "\x01")

                with self.subTest(name, target="text view"):
                    x, y = centre(notes)
                    self.helper.result("click", pid=notes_app.pid, x=x, y=y)
                    wait_for("the text view focused", lambda: notes.getState().contains(pyatspi.STATE_FOCUSED))
                    self.press_each(notes_app.pid, CHARACTERS)
                    self.arrived(f"{name}: the characters in the text view", lambda: text.getText(0, -1), CHARACTERS)
                    self.helper.result("key", pid=notes_app.pid, key="a", modifiers=["control"])
                    self.arrived(f"{name}: control+a selects all the text",
                                 lambda: text.getNSelections() == 1 and text.getSelection(0), (0, len(CHARACTERS)))
                with self.subTest(name, target="keyboard map"):
                    wait_for(f"{name}: every key given back", lambda: keymap_dump() == layout_map)
            finally:
                terminal.terminate()
                notes.queryEditableText().setTextContents("")
                self.set_us_layout()
            self.assertEqual(keymap_dump(), self.us_map)
    def test_a_layout_chosen_while_keys_are_bound_is_typed_with_and_kept(self):
        """The user chooses another layout right after a text bound a spare
        key: the next text is typed with the new layout's keys, and giving
        the key back leaves the new layout exactly as it was."""
        app = self.start_fixture()
        field = app.control(pyatspi.ROLE_TEXT, "Notes")
        text = field.queryText()
        x, y = centre(field)
        self.helper.result("click", pid=app.pid, x=x, y=y)
        wait_for("the text view focused", lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
        for name, arguments, typed in [("fr", ["-layout", "fr"], "amq:"), ("de", ["-layout", "de"], "yz:"),
                                       ("us again", ["-layout", "us"], "\u00e9")]:
            with self.subTest(name):
                try:
                    self.helper.result("type", pid=app.pid, text="\u00e9")
                    self.arrived("the bound character", lambda: text.getText(0, -1), "\u00e9")
                    self.set_layout(arguments, 0)
                    layout_map = keymap_dump()
                    self.helper.result("type", pid=app.pid, text=typed)
                    self.arrived(f"{name}: typed with the new layout", lambda: text.getText(0, -1), "\u00e9" + typed)
                    wait_for(f"{name}: every key given back", lambda: keymap_dump() == layout_map)
                finally:
                    field.queryEditableText().setTextContents("")
                    self.set_us_layout()
        self.assertEqual(keymap_dump(), self.us_map)


if __name__ == "__main__":
    unittest.main()
