"""A hostile client of an application's accessible objects, one command per run:

  flood APP_ID          sends GetRole to the application's root object without waiting for the
                        answers (but for one in a hundred), until it is stopped
  big APP_ID MIB        sends one SetTextContents of MIB MiB to the first entry, then waits

It prints "ready" once it found the application (and for big, once the call is written), and
exits 1 with a line on failure. The application is found through the registry's list.
"""
import sys
import time

import dbus
import dbus.bus
import dbus.lowlevel

ACCESSIBLE = "org.a11y.atspi.Accessible"
ENTRY_ROLE = 79


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def a11y_bus():
    session = dbus.SessionBus()
    launcher = session.get_object("org.a11y.Bus", "/org/a11y/bus")
    address = launcher.GetAddress(dbus_interface="org.a11y.Bus")
    return dbus.bus.BusConnection(str(address))


def application(bus, app_id):
    desktop = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", introspect=False)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        for name, path in desktop.GetChildren(dbus_interface=ACCESSIBLE):
            app = bus.get_object(name, path, introspect=False)
            try:
                if app.Get(ACCESSIBLE, "Name", dbus_interface="org.freedesktop.DBus.Properties") == app_id:
                    return str(name), str(path)
            except dbus.DBusException:
                continue
        time.sleep(0.1)
    fail(f"no application {app_id} on the desktop")


def first_entry(bus, name, path):
    node = bus.get_object(name, path, introspect=False)
    if node.GetRole(dbus_interface=ACCESSIBLE) == ENTRY_ROLE:
        return str(path)
    for _, child in node.GetChildren(dbus_interface=ACCESSIBLE):
        found = first_entry(bus, name, child)
        if found:
            return found
    return None


def main(command, app_id, *args):
    bus = a11y_bus()
    name, path = application(bus, app_id)
    if command == "flood":
        print("ready", flush=True)
        while True:
            for _ in range(100):
                bus.send_message(dbus.lowlevel.MethodCallMessage(name, path, ACCESSIBLE, "GetRole"))
            # One answer waited for now and then keeps what is queued for the application short,
            # so that other clients' calls still get through.
            bus.call_blocking(name, path, ACCESSIBLE, "GetRole", "", ())
    elif command == "big":
        entry = first_entry(bus, name, path)
        if not entry:
            fail("no entry")
        message = dbus.lowlevel.MethodCallMessage(name, entry, "org.a11y.atspi.EditableText", "SetTextContents")
        message.append("x" * (int(args[0]) << 20), signature="s")
        bus.send_message(message)
        bus.flush()
        print("ready", flush=True)
        time.sleep(600)
    else:
        fail(f"unknown command {command}")


if __name__ == "__main__":
    main(*sys.argv[1:])
