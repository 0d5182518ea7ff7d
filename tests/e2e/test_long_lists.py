"""Long lists (tests/e2e/long-list.py): a GTK 3 list box and tree view of 50,
1,000 and 10,000 rows, at the top, scrolled to the middle and to the end.
`capture` lists exactly the controls of the rows the list shows, in order,
against a pyatspi walk of every row that reads which of them show, and says
it listed everything.

Run inside scripts/headless-desktop.sh."""

import os
import select
import subprocess
import unittest

import pyatspi

from desktop import DEADLINE, HERE, DesktopTest, accessible_app, client_window_of, find, wait_for

# The controls each row of a list holds, and the word the helper gives them.
ROW_CONTROLS = {pyatspi.ROLE_CHECK_BOX: "checkbox", pyatspi.ROLE_PUSH_BUTTON: "button",
                pyatspi.ROLE_TABLE_CELL: "cell"}
LIST_ROLES = {"listbox": pyatspi.ROLE_LIST_BOX, "treeview": pyatspi.ROLE_TABLE}


def overlaps(extents, view):
    return (extents.x != -2**31 and extents.y != -2**31 and extents.x < view.x + view.width and
            view.x < extents.x + extents.width and extents.y < view.y + view.height and
            view.y < extents.y + extents.height)


def shown_controls(app, kind):
    """(word, name) of the controls of every row, read one by one, that shows
    inside the scrolled view. GTK marks every cell of a tree view shown and
    gives those out of view no place; X11 wraps places to 16 bits."""
    rows = find(app, LIST_ROLES[kind], "Rows")
    view = find(app, pyatspi.ROLE_SCROLL_PANE).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    shown = []
    for index in range(rows.childCount):
        row = rows.getChildAtIndex(index)
        if row is None or not row.getState().contains(pyatspi.STATE_SHOWING):
            continue
        extents = row.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        extents.y = (extents.y + 2**15) % 2**16 - 2**15 if extents.y != -2**31 else extents.y
        if not overlaps(extents, view):
            continue
        for node in [row, *(n for child in row for n in [child, *child])]:
            if node.getRole() in ROW_CONTROLS:
                shown.append((ROW_CONTROLS[node.getRole()], node.name))
    return shown


class LongListTest(DesktopTest):
    def start_list(self, kind, rows, scroll):
        process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "long-list.py"), kind, str(rows),
                                    "--scroll", scroll],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.wait, 5)
        self.addCleanup(lambda: process.poll() is None and process.terminate())
        # 10,000 rows of widgets take GTK most of a minute to make on a loaded machine.
        ready, _, _ = select.select([process.stdout], [], [], 20 * DEADLINE)
        self.assertEqual(process.stdout.readline().decode().strip() if ready else "", f"ready {process.pid}")
        wait_for("the window", lambda: client_window_of(process.pid))
        return process, wait_for("the list on AT-SPI", lambda: accessible_app(process.pid))

    def test_every_shown_row_is_listed_whatever_the_length(self):
        for kind in ("listbox", "treeview"):
            for rows in (50, 1000, 10000):
                for scroll in ("top", "middle", "end"):
                    with self.subTest(kind=kind, rows=rows, scroll=scroll):
                        process, app = self.start_list(kind, rows, scroll)
                        try:
                            wanted = wait_for("the rows shown", lambda: shown_controls(app, kind))
                            reply = self.helper.result("capture", pid=process.pid, maxEdge=400)
                            listed = [(r["role"], r["name"]) for r in reply["elements"]
                                      if r["role"] in ROW_CONTROLS.values()]
                            self.assertEqual(listed, wanted)
                            self.assertFalse(reply["elementsTruncated"])
                        finally:
                            process.terminate()
                            process.wait(5)


if __name__ == "__main__":
    unittest.main()
