#!/usr/bin/python3
"""A Qt 5 window: a menu bar (File: Save, a Recent submenu, a disabled Print;
Edit: Copy), a button, a check box, a text field named by its placeholder, a
named slider, and a status label where each menu item shows when chosen.
Prints "ready <pid>" once the window is shown."""

import os
import sys

from PyQt5 import QtCore, QtWidgets


def main():
    app = QtWidgets.QApplication(sys.argv)
    window = QtWidgets.QMainWindow()
    window.setWindowTitle("Qt window")
    status = QtWidgets.QLabel("idle")
    status.setAccessibleDescription("Status")

    def item(menu, name):
        action = menu.addAction(name)
        action.triggered.connect(lambda: status.setText(f"menu: {name}"))
        return action

    file_menu = window.menuBar().addMenu("&File")
    item(file_menu, "Save")
    item(file_menu.addMenu("Recent"), "notes.txt")
    item(file_menu, "Print").setEnabled(False)
    item(window.menuBar().addMenu("&Edit"), "Copy")

    controls = QtWidgets.QWidget()
    column = QtWidgets.QVBoxLayout(controls)
    search = QtWidgets.QLineEdit()
    search.setPlaceholderText("Search")
    level = QtWidgets.QSlider(QtCore.Qt.Horizontal)
    level.setValue(50)
    level.setAccessibleName("Level")
    for control in (QtWidgets.QPushButton("Apply"), QtWidgets.QCheckBox("Remember me"), search, level, status):
        column.addWidget(control)
    window.setCentralWidget(controls)
    window.setGeometry(80, 80, 400, 300)
    window.show()
    QtCore.QTimer.singleShot(0, lambda: print(f"ready {os.getpid()}", flush=True))
    QtCore.QTimer.singleShot(600_000, app.quit)
    app.exec_()


if __name__ == "__main__":
    main()
