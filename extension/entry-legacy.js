// Entry point for GNOME Shell 43 and 44, which load extensions as legacy
// imports; install.sh installs it as extension.js.

const {Gio, GLib, Meta, Shell, Clutter, Gdk} = imports.gi;
const cairo = imports.cairo;
const {RectangleInt} = imports.gi.cairo;
const Main = imports.ui.main;
const Me = imports.misc.extensionUtils.getCurrentExtension();

function init() {
    return Me.imports.service.createService({
        Gio, GLib, Meta, Shell, Clutter, Gdk, cairo, RectangleInt, global, Main, path: Me.path,
    });
}
