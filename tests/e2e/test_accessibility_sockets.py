"""An app's own accessibility socket: the helper reads an app there when the
socket leads to that app, and over the bus when the socket is gone or leads
to another process.

Run inside scripts/headless-desktop.sh (1 or 2 monitors)."""

import os
import unittest

import pyatspi
from gi.repository import Gio, GLib

from desktop import DesktopTest, wait_for


def accessibility_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def socket_path(pid):
    """Where the app of `pid` listens for assistive technologies of its own."""
    bus = accessibility_bus()

    def call(destination, path, interface, method, arguments=None):
        return bus.call_sync(destination, path, interface, method, arguments, None, Gio.DBusCallFlags.NONE, 5000,
                             None).unpack()[0]

    for name, _path in call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                            "org.a11y.atspi.Accessible", "GetChildren"):
        owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)))
        if owner == pid:
            address = call(name, "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Application",
                           "GetApplicationBusAddress")
            assert address.startswith("unix:path="), address
            return address[len("unix:path="):]
    raise AssertionError(f"no accessible app of pid {pid}")


class AppSocketTest(DesktopTest):
    def controls(self, pid):
        reply = self.helper.result("capture", pid=pid, maxEdge=200)
        return {(r["role"], r["name"]) for r in reply["elements"]}, reply["menus"]

    def test_an_app_whose_socket_is_gone_is_read_over_the_bus(self):
        fixture = self.start_fixture("--at", "100,80")
        fixture.accessible()
        os.remove(socket_path(fixture.pid))
        controls, menus = self.controls(fixture.pid)
        self.assertLessEqual({("button", "Apply"), ("checkbox", "Remember me"), ("slider", "Level")}, controls)
        self.assertEqual(menus, ["File", "Edit"])
        self.assertEqual(self.helper.result("menu", pid=fixture.pid, path=["Edit", "Paste"]), {})
        wait_for("the status 'menu: Paste'", lambda: fixture.status() == "menu: Paste")

    def test_a_socket_that_leads_to_another_process_is_not_taken(self):
        other = self.start_fixture("--at", "40,40")
        with_rows = self.start_fixture("--rows", "5", "--at", "200,100")
        other.accessible()
        with_rows.control(pyatspi.ROLE_TABLE, "Rows")
        # The app with rows names a socket that is the other app's.
        path = socket_path(with_rows.pid)
        os.remove(path)
        os.symlink(socket_path(other.pid), path)
        controls, _menus = self.controls(with_rows.pid)
        self.assertTrue(any(role == "cell" for role, _name in controls), controls)
        other_controls, _menus = self.controls(other.pid)
        self.assertFalse(any(role == "cell" for role, _name in other_controls), other_controls)


if __name__ == "__main__":
    unittest.main()
