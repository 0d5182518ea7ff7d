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
                invocation.return_value(await method(...args));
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

// --- The interface ----------------------------------------------------------

const INTERFACE_XML = `
<node>
  <interface name="org.tavrin.Shell">
    <method name="Version">
      <arg type="s" direction="out" name="version"/>
    </method>
  </interface>
</node>`;

// lib: {Gio, GLib, Meta, Shell, Clutter, global, Main, path}, path being the
// extension's own folder.
function createService(lib) {
    const methods = {
        Version: () => new lib.GLib.Variant('(s)', [SERVICE_VERSION]),
    };
    return createBusService(lib, INTERFACE_XML, methods);
}
