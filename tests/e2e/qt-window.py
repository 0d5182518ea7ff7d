#!/usr/bin/python3
"""A Qt window, Qt 5 or Qt 6 (QT_API=pyqt6 in the environment picks PyQt6,
else PyQt5): a menu bar (File: Save on control+S, a Recent submenu whose
notes.txt is on control+shift+O, a disabled Print; Edit: Copy, and
Preferences…, which runs a modal dialog), a button, a disabled button, a
check box, a text field named by its placeholder, a named slider, a tool
button named by a rich-text tool tip, and a status label where each menu
item, click and toggle shows. With `--rows N` instead a plain widget window: a table "Rows"
of N rows of two cells ("row R col C") with row headers, and a button. With
`--editor` a plain text editor named "Notes", holding the focus. Prints
"ready <pid>" once the window is shown."""

import importlib
import os
import sys

# Qt 6 only has scoped enums and exec(), which PyQt5 also has: the code
# below keeps to what both bindings share.
BINDING = {"pyqt6": "PyQt6"}.get(os.environ.get("QT_API", ""), "PyQt5")
QtCore = importlib.import_module(f"{BINDING}.QtCore")
QtWidgets = importlib.import_module(f"{BINDING}.QtWidgets")


def run_preferences(window, status):
    """A modal dialog in an event loop of its own; the status tells when the
    dialog is up and how it ended."""
    dialog = QtWidgets.QDialog(window)
    dialog.setWindowTitle("Preferences")
    name = QtWidgets.QLineEdit()
    name.setPlaceholderText("Your name")
    close = QtWidgets.QPushButton("Close")
    close.clicked.connect(dialog.accept)
    column = QtWidgets.QVBoxLayout(dialog)
    column.addWidget(name)
    column.addWidget(close)
    status.setText("dialog: open")
    accepted = dialog.exec()
    status.setText("dialog: closed" if accepted else "dialog: cancelled")


def controls_window():
    window = QtWidgets.QMainWindow()
    window.setWindowTitle("Qt window")
    status = QtWidgets.QLabel("idle")
    status.setAccessibleDescription("Status")

    def item(menu, name, shortcut=None):
        action = menu.addAction(name)
        action.triggered.connect(lambda: status.setText(f"menu: {name}"))
        if shortcut:
            action.setShortcut(shortcut)
        return action

    file_menu = window.menuBar().addMenu("&File")
    item(file_menu, "Save", "Ctrl+S")
    item(file_menu.addMenu("Recent"), "notes.txt", "Ctrl+Shift+O")
    item(file_menu, "Print").setEnabled(False)
    edit_menu = window.menuBar().addMenu("&Edit")
    item(edit_menu, "Copy")
    edit_menu.addAction("Preferences…").triggered.connect(lambda: run_preferences(window, status))

    controls = QtWidgets.QWidget()
    column = QtWidgets.QVBoxLayout(controls)
    search = QtWidgets.QLineEdit()
    search.setPlaceholderText("Search")
    level = QtWidgets.QSlider(QtCore.Qt.Orientation.Horizontal)
    level.setValue(50)
    level.setAccessibleName("Level")
    # A tool button without text, named by its rich-text tool tip.
    count = QtWidgets.QToolButton()
    count.setIcon(window.style().standardIcon(QtWidgets.QStyle.StandardPixmap.SP_FileDialogInfoView))
    count.setToolTip("<p style='white-space:pre'>Count the words &amp; lines</p>")
    apply = QtWidgets.QPushButton("Apply")
    apply.clicked.connect(lambda: status.setText("clicked: Apply"))
    delete = QtWidgets.QPushButton("Delete")
    delete.setEnabled(False)
    remember = QtWidgets.QCheckBox("Remember me")
    remember.toggled.connect(lambda on: status.setText(f"toggled: {'on' if on else 'off'}"))
    for control in (apply, delete, remember, search, level, count, status):
        column.addWidget(control)
    window.setCentralWidget(controls)
    window.setGeometry(80, 80, 400, 300)
    return window


def table_window(rows):
    window = QtWidgets.QWidget()
    window.setWindowTitle("Qt table")
    table = QtWidgets.QTableWidget(rows, 2)
    table.setAccessibleName("Rows")
    for row in range(rows):
        for column in range(2):
            table.setItem(row, column, QtWidgets.QTableWidgetItem(f"row {row} col {column}"))
    column = QtWidgets.QVBoxLayout(window)
    column.addWidget(table)
    column.addWidget(QtWidgets.QPushButton("Apply"))
    window.setGeometry(60, 60, 420, 500)
    return window


def editor_window():
    editor = QtWidgets.QPlainTextEdit()
    editor.setWindowTitle("Qt editor")
    editor.setAccessibleName("Notes")
    editor.setGeometry(80, 80, 500, 400)
    return editor


def main():
    app = QtWidgets.QApplication(sys.argv)
    if sys.argv[1:2] == ["--rows"]:
        window = table_window(int(sys.argv[2]))
    elif sys.argv[1:2] == ["--editor"]:
        window = editor_window()
    else:
        window = controls_window()
    window.show()
    QtCore.QTimer.singleShot(0, lambda: print(f"ready {os.getpid()}", flush=True))
    QtCore.QTimer.singleShot(600_000, app.quit)
    app.exec()


if __name__ == "__main__":
    main()
