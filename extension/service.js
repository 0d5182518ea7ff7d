// The extension's D-Bus service: everything the helper asks of the shell.
// Written once for both module systems: the entry points hand in the shell's
// libraries, so this file imports nothing itself (install.sh appends the ES
// module export for GNOME 45 and later).

// --- Bus set-up and caller check ---------------------------------------------

const BUS_NAME = 'org.tavrin.Shell';
const OBJECT_PATH = '/org/tavrin/Shell';
// Bumped when the interface changes in a way an older helper cannot use.
const SERVICE_VERSION = '1';
const ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';
const ALLOWED_EXECUTABLES_FILE = 'allowed-executables';

// The absolute, symlink-free paths listed one a line in the extension's
// allowed-executables file; none when it cannot be read, so nobody is served.
function readAllowedExecutables(lib) {
    const path = lib.GLib.build_filenamev([lib.path, ALLOWED_EXECUTABLES_FILE]);
    let bytes;
    try {
        [, bytes] = lib.GLib.file_get_contents(path);
    } catch (e) {
        log(`tavrin-screen: cannot read ${path}: ${e.message}; refusing every caller`);
        return new Set();
    }
    const text = new TextDecoder().decode(bytes);
    return new Set(text.split('\n').map(line => line.trim()).filter(line => line.startsWith('/')));
}

// The executable a bus peer runs, as the kernel resolves it, or null.
function executableOf(lib, connection, sender) {
    return new Promise(resolve => {
        connection.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new lib.GLib.Variant('(s)', [sender]),
            new lib.GLib.VariantType('(u)'), lib.Gio.DBusCallFlags.NONE, -1, null,
            (conn, result) => {
                try {
                    const [pid] = conn.call_finish(result).deepUnpack();
                    // NOTE: /proc/PID/exe already names the real path; a binary
                    // replaced since it started reads "... (deleted)" and matches nothing.
                    resolve(lib.GLib.file_read_link(`/proc/${pid}/exe`));
                } catch (e) {
                    resolve(null);
                }
            });
    });
}

// Decides, once per unique bus name, whether its process runs one of the
// allowed executables. Unique names are never reused on a bus, so the answer
// holds until the name goes away.
function createCallerCheck(lib, allowed) {
    const verdicts = new Map();
    const connection = lib.Gio.DBus.session;
    const subscription = connection.signal_subscribe('org.freedesktop.DBus', 'org.freedesktop.DBus',
        'NameOwnerChanged', '/org/freedesktop/DBus', null, lib.Gio.DBusSignalFlags.NONE,
        (conn, sender, path, iface, signal, parameters) => {
            const [name, , newOwner] = parameters.deepUnpack();
            if (newOwner === '')
                verdicts.delete(name);
        });
    return {
        callerAllowed(invocation) {
            const sender = invocation.get_sender();
            if (!verdicts.has(sender)) {
                verdicts.set(sender, executableOf(lib, invocation.get_connection(), sender)
                    .then(exe => exe !== null && allowed.has(exe)));
            }
            return verdicts.get(sender);
        },
        destroy() {
            connection.signal_unsubscribe(subscription);
            verdicts.clear();
        },
    };
}

// Turns the method table into the object wrapJSObject serves: every call is
// checked first, a refused one gets AccessDenied, a failing one its error.
// A method gets its arguments as an array and the invocation, and returns
// its answer as a variant, or a promise of one.
function guardedMethods(check, methods) {
    const guarded = {};
    for (const [name, method] of Object.entries(methods)) {
        guarded[`${name}Async`] = async (args, invocation) => {
            if (!await check.callerAllowed(invocation)) {
                invocation.return_dbus_error(ACCESS_DENIED,
                    'Only the tavrin-screen helper may call this service');
                return;
            }
            try {
                invocation.return_value(await method(args, invocation));
            } catch (e) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed', e.message);
            }
        };
    }
    return guarded;
}

// Exports the object first and owns the name second, so whoever sees the name
// finds the object there.
function createBusService(lib, interfaceXml, methods) {
    let check = null;
    let exported = null;
    let ownerId = 0;
    return {
        enable() {
            check = createCallerCheck(lib, readAllowedExecutables(lib));
            exported = lib.Gio.DBusExportedObject.wrapJSObject(interfaceXml, guardedMethods(check, methods));
            exported.export(lib.Gio.DBus.session, OBJECT_PATH);
            ownerId = lib.Gio.bus_own_name_on_connection(lib.Gio.DBus.session, BUS_NAME,
                lib.Gio.BusNameOwnerFlags.NONE, null, null);
        },
        disable() {
            lib.Gio.bus_unown_name(ownerId);
            ownerId = 0;
            exported.unexport();
            exported = null;
            check.destroy();
            check = null;
        },
    };
}

// --- Windows ----------------------------------------------------------------

// Window types as the helper names them; the rest are "other".
function windowTypeNames(Meta) {
    return new Map([
        [Meta.WindowType.NORMAL, 'normal'],
        [Meta.WindowType.DIALOG, 'dialog'],
        [Meta.WindowType.MODAL_DIALOG, 'dialog'],
        [Meta.WindowType.UTILITY, 'utility'],
        [Meta.WindowType.TOOLBAR, 'utility'],
        [Meta.WindowType.MENU, 'menu'],
        [Meta.WindowType.DROPDOWN_MENU, 'menu'],
        [Meta.WindowType.POPUP_MENU, 'menu'],
        [Meta.WindowType.COMBO, 'menu'],
        [Meta.WindowType.TOOLTIP, 'tooltip'],
        [Meta.WindowType.NOTIFICATION, 'notification'],
        [Meta.WindowType.DESKTOP, 'desktop'],
        [Meta.WindowType.DOCK, 'dock'],
    ]);
}

const rectangle = r => ({x: r.x, y: r.y, width: r.width, height: r.height});

function createWindows(lib) {
    const {Meta, Shell, global, Main} = lib;
    const typeNames = windowTypeNames(Meta);

    function describe(window, focused) {
        const app = Shell.WindowTracker.get_default().get_window_app(window);
        const actor = window.get_compositor_private();
        return {
            id: window.get_id(),
            pid: window.get_pid(),
            title: window.get_title(),
            wmClass: window.get_wm_class(),
            gtkAppId: window.get_gtk_application_id(),
            appId: app ? app.get_id() : null,
            appName: app ? app.get_name() : null,
            frame: rectangle(window.get_frame_rect()),
            buffer: rectangle(window.get_buffer_rect()),
            focused: window === focused,
            minimized: window.minimized,
            shown: !window.minimized && actor !== null && actor.visible && window.showing_on_its_workspace(),
            type: typeNames.get(window.get_window_type()) ?? 'other',
            layer: window.get_layer(),
            skipTaskbar: window.is_skip_taskbar(),
            monitor: window.get_monitor(),
        };
    }

    const windowOf = id => global.display.list_all_windows().find(w => w.get_id() === id);

    return {
        byId: windowOf,
        // Front to back, with the monitors, so that one call answers a request.
        json() {
            const display = global.display;
            const stacked = display.sort_windows_by_stacking(display.list_all_windows()).reverse();
            const focused = display.get_focus_window();
            const monitors = [];
            for (let i = 0; i < display.get_n_monitors(); i++) {
                monitors.push({...rectangle(display.get_monitor_geometry(i)), scale: display.get_monitor_scale(i),
                    primary: i === display.get_primary_monitor()});
            }
            return JSON.stringify({windows: stacked.map(w => describe(w, focused)), monitors});
        },
        // Focused and raised as a click on it in the overview would, its
        // workspace shown, unminimized first.
        activate(id) {
            const window = windowOf(id);
            if (!window) return false;
            if (window.minimized) window.unminimize();
            Main.activateWindow(window, global.get_current_time());
            return true;
        },
        // As its close button does: the app is asked to close it.
        close(id) {
            const window = windowOf(id);
            if (!window) return false;
            window.delete(global.get_current_time());
            return true;
        },
        unminimize(id) {
            const window = windowOf(id);
            if (!window) return false;
            window.unminimize();
            return true;
        },
    };
}

// --- Capture ----------------------------------------------------------------

// A part of one window as the shell last painted it, whatever covers it on
// screen, laid over a grey where the window is not opaque (its rounded
// corners), written to a file the caller sent with the call: rows of 8-bit
// RGB from the file's start. The area is in the stage's coordinates; the
// picture is the part of it the window covers, at the window's own
// resolution.
//
// NOTE: GJS hands out no surface's pixels but through GDK, whose copy of a
// surface with alpha undoes the premultiplication pixel by pixel: six times
// the cost of laying the window over an opaque surface first and copying
// that.
function createCapture(lib) {
    const {Gio, GLib, Gdk, cairo, RectangleInt} = lib;

    function writeAll(stream, bytes) {
        for (let offset = 0; offset < bytes.get_size();) {
            const rest = offset === 0 ? bytes : GLib.Bytes.new_from_bytes(bytes, offset, bytes.get_size() - offset);
            offset += stream.write_bytes(rest, null);
        }
    }

    function overGrey(image, grey) {
        const opaque = new cairo.ImageSurface(cairo.Format.RGB24, image.getWidth(), image.getHeight());
        const context = new cairo.Context(opaque);
        try {
            context.setSourceRGB(grey, grey, grey);
            context.paint();
            context.setSourceSurface(image, 0, 0);
            context.paint();
        } finally {
            context.$dispose();
        }
        return opaque;
    }

    function paintInto(stream, window, area, grey) {
        const none = [false, 0, 0, 0, 0, 0];
        const actor = window?.get_compositor_private();
        if (!Gdk || !actor || !actor.visible)
            return none;
        const buffer = window.get_buffer_rect();
        const [found, shown] = buffer.intersect(area);
        if (!found || shown.width <= 0 || shown.height <= 0)
            return none;
        // The clip is in the actor's own coordinates, whose origin is the
        // buffer's.
        const image = actor.get_image(new RectangleInt({
            x: shown.x - buffer.x, y: shown.y - buffer.y, width: shown.width, height: shown.height,
        }));
        if (!image)
            return none;
        const opaque = overGrey(image, grey);
        const pixbuf = Gdk.pixbuf_get_from_surface(opaque, 0, 0, opaque.getWidth(), opaque.getHeight());
        if (!pixbuf)
            return none;
        writeAll(stream, pixbuf.read_pixel_bytes());
        return [true, shown.x, shown.y, pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()];
    }

    return {
        // Without GDK (GNOME 45 and later), the shell has no way to hand
        // out a picture's pixels.
        available: () => Boolean(Gdk),
        // [found, x, y, width, height, rowstride]: where the picture lies on
        // the stage; found is false when the window is gone or not painted.
        paint(window, area, grey, fd) {
            // The stream owns the file from here, whichever way this ends.
            const stream = new Gio.UnixOutputStream({fd, close_fd: true});
            try {
                return paintInto(stream, window, area, grey);
            } finally {
                stream.close(null);
            }
        },
    };
}

// --- Input ------------------------------------------------------------------

// One pointer and one keyboard of the shell's own seat for the shell's whole
// life: a new virtual keyboard drops its first key, and one pair of devices
// means one place that knows what is held.
function createInput(lib, userInput) {
    const {Gio, GLib, Clutter, global, Main} = lib;
    let pointer = null;
    let keyboard = null;
    const heldButtons = new Set();
    const heldKeysyms = new Set();
    let keysSinceBarrier = false;
    let lastKeyAt = 0;
    const now = () => GLib.get_monotonic_time();

    function button(number, pressed) {
        pointer.notify_button(now(), number, pressed ? Clutter.ButtonState.PRESSED : Clutter.ButtonState.RELEASED);
        if (pressed)
            heldButtons.add(number);
        else
            heldButtons.delete(number);
    }

    function keysym(value, pressed) {
        keysSinceBarrier = true;
        lastKeyAt = now();
        keyboard.notify_keyval(now(), value, pressed ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED);
        if (pressed)
            heldKeysyms.add(value);
        else
            heldKeysyms.delete(value);
    }

    // The shell looks again at what is under a pointer that stays put only
    // when something on the stage is laid out anew. A window that becomes
    // pickable under it after that (a new window the pointer was moved onto
    // a moment early) goes unnoticed, and presses and wheel steps go where
    // the pointer was taken to be: nowhere. Before either, where that is not
    // what is under the pointer, the stage is laid out anew, which makes the
    // shell look again at its next frame, and the input waits for it.
    const pointerSeenWaitMilliseconds = 250;
    const pointerSeenPollMilliseconds = 5;
    function whenPointerSeen(then) {
        const stage = global.stage;
        const core = Clutter.get_default_backend().get_default_seat().get_pointer();
        const seen = () => {
            const [x, y] = global.get_pointer();
            return stage.get_device_actor(core, null) === stage.get_actor_at_pos(Clutter.PickMode.REACTIVE, x, y);
        };
        if (seen()) {
            then();
            return;
        }
        stage.queue_relayout();
        const end = now() + pointerSeenWaitMilliseconds * 1000;
        GLib.timeout_add(GLib.PRIORITY_DEFAULT, pointerSeenPollMilliseconds, () => {
            if (!seen() && now() < end)
                return GLib.SOURCE_CONTINUE;
            then();
            return GLib.SOURCE_REMOVE;
        });
    }

    function releaseAll() {
        for (const value of [...heldKeysyms])
            keysym(value, false);
        for (const number of [...heldButtons])
            button(number, false);
    }

    // Text for the focused field: through the input method, exactly as
    // given whatever the keymap, when the field takes text that way; else as
    // the keys of its characters, which types only what the keymap has.
    function type(text) {
        const method = Main.inputMethod;
        if (method && method.currentFocus) {
            method.commit(text);
            return 'committed';
        }
        for (const character of text) {
            const value = Clutter.unicode_to_keysym(character.codePointAt(0));
            keysym(value, true);
            keysym(value, false);
        }
        return 'keys';
    }

    // Key events reach the app through the shell's input thread, a commit
    // through an idle callback of its main loop: either may overtake the
    // other. Text waits until the keys sent before it have been dispatched
    // to the app, and its answer until a commit has gone out, so that no key
    // sent after it overtakes it.
    //
    // The input thread handles our devices' events in the order they were
    // sent, and the shell notes on its main thread, once it has dispatched
    // an event, when the device behind the latest one changed: a pointer
    // motion to where the pointer already is, sent after the keys, is
    // dispatched after them. GTK 4 then holds key events until its next
    // frame, where it takes a commit at once: the text waits until the last
    // key is a few frames old. Keys half a second old need no wait at all.
    const dispatchWaitMilliseconds = 250;
    const clientFramesMicroseconds = 100000;
    const settledMicroseconds = 500000;
    function afterKeysDispatched(then) {
        if (!keysSinceBarrier || now() - lastKeyAt > settledMicroseconds) {
            keysSinceBarrier = false;
            then();
            return;
        }
        keysSinceBarrier = false;
        let timeout = 0;
        let signal = 0;
        const finish = () => {
            global.backend.disconnect(signal);
            if (timeout)
                GLib.source_remove(timeout);
            const frames = lastKeyAt + clientFramesMicroseconds - now();
            if (frames <= 0) {
                then();
                return;
            }
            GLib.timeout_add(GLib.PRIORITY_DEFAULT, Math.ceil(frames / 1000), () => {
                then();
                return GLib.SOURCE_REMOVE;
            });
        };
        signal = global.backend.connect('last-device-changed', (_backend, device) => {
            if (device.get_device_type() === Clutter.InputDeviceType.POINTER_DEVICE)
                finish();
        });
        // A shell too busy to dispatch in time still gets the text.
        timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, dispatchWaitMilliseconds, () => {
            timeout = 0;
            finish();
            return GLib.SOURCE_REMOVE;
        });
        const [x, y] = global.get_pointer();
        pointer.notify_absolute_motion(now(), x, y);
    }

    function typeInOrder(text) {
        return new Promise(resolve => afterKeysDispatched(() => {
            const how = type(text);
            GLib.idle_add(GLib.PRIORITY_LOW, () => {
                resolve(how);
                return GLib.SOURCE_REMOVE;
            });
        }));
    }

    // Whoever sends input may end without letting go: what is held is let go
    // of when the sender's bus connection closes, however its process ended.
    const watchedSenders = new Map();
    function watch(sender) {
        if (watchedSenders.has(sender))
            return;
        watchedSenders.set(sender, Gio.bus_watch_name_on_connection(Gio.DBus.session, sender,
            Gio.BusNameWatcherFlags.NONE, null, () => {
                Gio.bus_unwatch_name(watchedSenders.get(sender));
                watchedSenders.delete(sender);
                releaseAll();
            }));
    }

    return {
        enable() {
            const seat = Clutter.get_default_backend().get_default_seat();
            userInput.adopt(() => {
                pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
                keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
            }, [Clutter.InputDeviceType.POINTER_DEVICE, Clutter.InputDeviceType.KEYBOARD_DEVICE]);
        },
        disable() {
            releaseAll();
            for (const id of watchedSenders.values())
                Gio.bus_unwatch_name(id);
            watchedSenders.clear();
            pointer = keyboard = null;
        },
        watch,
        // From the global space, whose origin is the primary monitor's
        // top-left corner, to the stage's.
        movePointer(x, y) {
            const display = global.display;
            const primary = display.get_monitor_geometry(display.get_primary_monitor());
            pointer.notify_absolute_motion(now(), primary.x + x, primary.y + y);
        },
        // The promise is kept once the button is pressed or let go of. A press
        // for a sender that went while it waited is not made: nothing would
        // let go of it.
        button(number, pressed, sender) {
            if (!pressed) {
                button(number, false);
                return Promise.resolve();
            }
            return new Promise(resolve => whenPointerSeen(() => {
                if (watchedSenders.has(sender))
                    button(number, true);
                resolve();
            }));
        },
        // Wheel steps: positive is up, or left. The promise is kept once
        // they are sent.
        scroll(horizontal, vertical) {
            const axes = [[vertical, Clutter.ScrollDirection.UP, Clutter.ScrollDirection.DOWN],
                [horizontal, Clutter.ScrollDirection.LEFT, Clutter.ScrollDirection.RIGHT]];
            return new Promise(resolve => whenPointerSeen(() => {
                for (const [amount, positive, negative] of axes) {
                    for (let i = 0; i < Math.abs(amount); i++) {
                        pointer.notify_discrete_scroll(now(), amount > 0 ? positive : negative,
                            Clutter.ScrollSource.WHEEL);
                    }
                }
                resolve();
            }));
        },
        keysym,
        typeInOrder,
        releaseAll,
    };
}

// --- The user's own input ----------------------------------------------------

// When the user last pressed a key, and last pressed a button or scrolled,
// on a device that is not one of ours, as near as the shell lets an
// extension know: it hands none of the input that goes to apps to
// extensions. What it does tell is how long all input has been idle, and
// which device sent the latest event whenever that device changes. The
// latest event, when new and from a device of the user's, is the user's:
// a key for a keyboard; for a pointer, a press or a scroll when a button is
// held or the pointer has not moved since it was last looked at, else
// taken for motion alone. Looked at whenever the device changes, and every
// 20 ms for as long as the helper keeps asking (every 0.15 s while it
// watches): a button held as a person holds it, some 100 ms, is seen held,
// and a click a moment after motion is told from it.
function createUserInput(lib) {
    const {GLib, Clutter, global} = lib;
    const buttons = Clutter.ModifierType.BUTTON1_MASK | Clutter.ModifierType.BUTTON2_MASK |
        Clutter.ModifierType.BUTTON3_MASK | Clutter.ModifierType.BUTTON4_MASK | Clutter.ModifierType.BUTTON5_MASK;
    const ours = new Set();
    let latestDevice = null;
    let lookedAt = 0;  // the instant of the latest event looked at, in µs
    let pointerAt = null;
    let keyAt = 0;
    let pressAt = 0;
    let changed = 0;
    const adoptionMilliseconds = 5000;
    const sampleMilliseconds = 20;
    const askedRecentlyMicroseconds = 1000000;
    let sampler = 0;
    let askedAt = 0;
    let adopting = 0;
    let stopAdopting = null;

    // How the latest event looked at was taken, so that it can be taken
    // back when it turns out to be another device's.
    let lookedAs = {moved: false, undo: () => {}};

    const latestEventAt = () =>
        GLib.get_monotonic_time() - global.backend.get_core_idle_monitor().get_idletime() * 1000;
    // Idle time is counted in whole milliseconds.
    const sameEvent = (a, b) => Math.abs(a - b) <= 1000;

    function take(at, moved, modifiers) {
        const before = {keyAt, pressAt};
        lookedAs = {moved, undo: () => ({keyAt, pressAt} = before)};
        if (latestDevice === null || ours.has(latestDevice))
            return;
        if (latestDevice.get_device_type() === Clutter.InputDeviceType.KEYBOARD_DEVICE)
            keyAt = at;
        else if ((modifiers & buttons) !== 0 || !moved)
            pressAt = at;
    }

    function look() {
        const at = latestEventAt();
        const [x, y, modifiers] = global.get_pointer();
        const moved = pointerAt !== null && (pointerAt[0] !== x || pointerAt[1] !== y);
        pointerAt = [x, y];
        if (at <= lookedAt || sameEvent(at, lookedAt))
            return;
        lookedAt = at;
        take(at, moved, modifiers);
    }

    // NOTE: the shell counts an event in the idle time before it says that
    // its device is a new one, so a look in between takes the event for the
    // last device's: it is taken again as the new device's.
    function deviceChanged(device) {
        latestDevice = device;
        if (!sameEvent(latestEventAt(), lookedAt)) {
            look();
            return;
        }
        lookedAs.undo();
        take(lookedAt, lookedAs.moved, global.get_pointer()[2]);
    }

    return {
        // The seat adds a virtual device's own device from its input
        // thread, a moment after the virtual device is made: the first
        // added of each type we make are ours.
        adopt(make, types) {
            const seat = Clutter.get_default_backend().get_default_seat();
            const awaited = [...types];
            const stop = () => {
                seat.disconnect(added);
                if (adopting)
                    GLib.source_remove(adopting);
                adopting = 0;
                stopAdopting = null;
            };
            const added = seat.connect('device-added', (_seat, device) => {
            const at = awaited.indexOf(device.get_device_type());
                if (at < 0)
                    return;
                awaited.splice(at, 1);
                ours.add(device);
                if (awaited.length === 0)
                    stop();
            });
            // Should the seat never say, adoption ends all the same.
            adopting = GLib.timeout_add(GLib.PRIORITY_DEFAULT, adoptionMilliseconds, () => {
                adopting = 0;
                stop();
                return GLib.SOURCE_REMOVE;
            });
            stopAdopting = stop;
            make();
        },
        enable() {
            changed = global.backend.connect('last-device-changed', (_backend, device) => deviceChanged(device));
        },
        disable() {
            global.backend.disconnect(changed);
            if (sampler)
                GLib.source_remove(sampler);
            sampler = 0;
            if (stopAdopting)
                stopAdopting();
            ours.clear();
            latestDevice = null;
        },
        // Seconds since the user's last key press and last press or scroll;
        // -1 for never.
        since() {
            look();
            const now = GLib.get_monotonic_time();
            askedAt = now;
            if (!sampler) {
                sampler = GLib.timeout_add(GLib.PRIORITY_DEFAULT, sampleMilliseconds, () => {
                    look();
                    if (GLib.get_monotonic_time() - askedAt < askedRecentlyMicroseconds)
                        return GLib.SOURCE_CONTINUE;
                    sampler = 0;
                    return GLib.SOURCE_REMOVE;
                });
            }
            const seconds = at => at === 0 ? -1 : (now - at) / 1e6;
            return [seconds(keyAt), seconds(pressAt)];
        },
    };
}

// --- The interface ----------------------------------------------------------

const INTERFACE_XML = `
<node>
  <interface name="org.tavrin.Shell">
    <method name="Version"><arg type="s" direction="out" name="version"/></method>
    <method name="Windows"><arg type="s" direction="out" name="json"/></method>
    <method name="Activate">
      <arg type="t" direction="in" name="id"/><arg type="b" direction="out" name="found"/>
    </method>
    <method name="Unminimize">
      <arg type="t" direction="in" name="id"/><arg type="b" direction="out" name="found"/>
    </method>
    <method name="Close">
      <arg type="t" direction="in" name="id"/><arg type="b" direction="out" name="found"/>
    </method>
    <method name="Pointer"><arg type="d" direction="in" name="x"/><arg type="d" direction="in" name="y"/></method>
    <method name="Button">
      <arg type="u" direction="in" name="button"/><arg type="b" direction="in" name="pressed"/>
    </method>
    <method name="Scroll">
      <arg type="i" direction="in" name="horizontal"/><arg type="i" direction="in" name="vertical"/>
    </method>
    <method name="Keysym">
      <arg type="u" direction="in" name="keysym"/><arg type="b" direction="in" name="pressed"/>
    </method>
    <method name="Type"><arg type="s" direction="in" name="text"/><arg type="s" direction="out" name="how"/></method>
    <method name="Capture">
      <arg type="t" direction="in" name="id"/>
      <arg type="i" direction="in" name="x"/><arg type="i" direction="in" name="y"/>
      <arg type="i" direction="in" name="width"/><arg type="i" direction="in" name="height"/>
      <arg type="d" direction="in" name="grey"/><arg type="h" direction="in" name="pixels"/>
      <arg type="b" direction="out" name="found"/>
      <arg type="i" direction="out" name="x"/><arg type="i" direction="out" name="y"/>
      <arg type="i" direction="out" name="width"/><arg type="i" direction="out" name="height"/>
      <arg type="i" direction="out" name="rowstride"/>
    </method>
    <method name="CaptureAvailable"><arg type="b" direction="out" name="available"/></method>
    <method name="UserInput">
      <arg type="d" direction="out" name="sinceKey"/><arg type="d" direction="out" name="sincePress"/>
    </method>
    <method name="ReleaseAll"/>
  </interface>
</node>`;

// lib: {Gio, GLib, Meta, Shell, Clutter, Gdk, cairo, RectangleInt, global, Main,
// path}: cairo is GJS's own, RectangleInt cairo's from introspection, path the
// extension's own folder; Gdk is null where the shell has none.
function createService(lib) {
    const {GLib, Meta} = lib;
    const windows = createWindows(lib);
    const userInput = createUserInput(lib);
    const input = createInput(lib, userInput);
    const capture = createCapture(lib);
    const answer = (type, ...values) => new GLib.Variant(type, values);
    const none = answer('()');
    // Input methods note their sender first, so that what it holds is let go
    // of when it goes.
    const sending = act => (args, invocation) => {
        const sender = invocation.get_sender();
        input.watch(sender);
        return act(...args, sender);
    };
    const paint = ([id, x, y, width, height, grey, index], invocation) => {
        const fds = invocation.get_message().get_unix_fd_list();
        if (!fds || index < 0 || index >= fds.get_length())
            throw new Error('Capture needs the file to write the picture to');
        const area = new Meta.Rectangle({x, y, width, height});
        const clamped = Math.min(Math.max(grey, 0), 1);
        return answer('(biiiii)', ...capture.paint(windows.byId(id), area, clamped, fds.get(index)));
    };
    const methods = {
        Version: () => answer('(s)', SERVICE_VERSION),
        Windows: () => answer('(s)', windows.json()),
        Activate: ([id]) => answer('(b)', windows.activate(id)),
        Unminimize: ([id]) => answer('(b)', windows.unminimize(id)),
        Close: ([id]) => answer('(b)', windows.close(id)),
        Pointer: sending((x, y) => (input.movePointer(x, y), none)),
        Button: sending((number, pressed, sender) => input.button(number, pressed, sender).then(() => none)),
        Scroll: sending((horizontal, vertical) => input.scroll(horizontal, vertical).then(() => none)),
        Keysym: sending((value, pressed) => (input.keysym(value, pressed), none)),
        Type: sending(text => input.typeInOrder(text).then(how => answer('(s)', how))),
        ReleaseAll: sending(() => (input.releaseAll(), none)),
        Capture: paint,
        CaptureAvailable: () => answer('(b)', capture.available()),
        UserInput: () => answer('(dd)', ...userInput.since()),
    };
    const bus = createBusService(lib, INTERFACE_XML, methods);
    return {
        enable() {
            userInput.enable();
            input.enable();
            bus.enable();
        },
        disable() {
            bus.disable();
            input.disable();
            userInput.disable();
        },
    };
}
