"""A client of Brevond's automation object on a session bus of its own.

Asks the bus for "CGFileType.Application" (the bus starts Brevond from its activation file),
looks at what the object offers, stays connected for a while, then leaves and waits for
Brevond to end. Prints one "key=value" line per finding; the test judges them.
"""
import os
import re
import sys
import time

import dbus

NAME = "CGFileType.Application"


def ended(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


def main():
    hold_seconds = float(sys.argv[1])
    client = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    bus = client.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    print("owned_before=%s" % bool(bus.NameHasOwner(NAME, dbus_interface="org.freedesktop.DBus")))

    proxy = client.get_object(NAME, "/")
    xml = proxy.Introspect(dbus_interface="org.freedesktop.DBus.Introspectable")
    print("interfaces=%s" % ",".join(sorted(set(re.findall(r'<interface name="([^"]+)"', xml)))))
    print("own_methods=%d" % len([m for m in re.findall(r'<interface name="([^"]+)"', xml)
                                  if not m.startswith("org.freedesktop.DBus.")]))
    try:
        proxy.Install("/tmp/Probe.kvp", dbus_interface=NAME)
        print("install_call=answered")
    except dbus.exceptions.DBusException as e:
        print("install_call=%s" % e.get_dbus_name())

    owner = bus.GetNameOwner(NAME, dbus_interface="org.freedesktop.DBus")
    pid = int(bus.GetConnectionUnixProcessID(owner, dbus_interface="org.freedesktop.DBus"))
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        print("command=%s" % "|".join(a.decode() for a in f.read().split(b"\0") if a))
    sys.stdout.flush()

    time.sleep(hold_seconds)
    print("running_while_held=%s" % (not ended(pid)))

    client.close()
    left = time.monotonic()
    while not ended(pid) and time.monotonic() - left < 30:
        time.sleep(0.01)
    print("ended=%s" % ended(pid))
    print("seconds_to_end=%.3f" % (time.monotonic() - left))


main()
