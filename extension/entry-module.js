// Entry point for GNOME Shell 45 and later, which load extensions as ES
// modules; install.sh installs it as extension.js.

import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import Clutter from 'gi://Clutter';
import cairo from 'cairo';
import introspectedCairo from 'gi://cairo';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {createService} from './service.js';

export default class TavrinScreenExtension extends Extension {
    enable() {
        // NOTE: these shells load no GDK of their own, and one of ours could
        // clash with what they load; capture is not offered there.
        this._service = createService({
            Gio, GLib, Meta, Shell, Clutter, Gdk: null, cairo, RectangleInt: introspectedCairo.RectangleInt,
            global, Main, path: this.path,
        });
        this._service.enable();
    }

    disable() {
        this._service.disable();
        this._service = null;
    }
}
