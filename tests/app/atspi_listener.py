#!/usr/bin/python3
"""Listens to the accessibility bus as a screen reader does until killed.

Registers for the object events a screen reader follows, so every program on
the bus sends them, and prints "listening" once they are registered. With
--frame-names it also prints "heard", a tab and a program's process id at
the first event that program sends (a program sends none until it has
learnt of the listener, which a busy machine can delay), and each new name
of a frame, as a screen reader hears a window's title change: "frame-name",
the program's process id and the name, separated by tabs, one line each.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


# The process id of each program heard, by its bus name: asked once, as
# the bus is busy with every program's events.
pids = {}


def on_event(event):
    if "--frame-names" not in sys.argv:
        return
    try:
        bus_name = event.source.app.bus_name
        if bus_name not in pids:
            pids[bus_name] = event.source.get_process_id()
            print(f"heard\t{pids[bus_name]}", flush=True)
        pid = pids[bus_name]
        if event.type != "object:property-change:accessible-name" or event.source.get_role_name() != "frame":
            return
    except Exception:
        return  # the window has gone
    name = event.any_data if isinstance(event.any_data, str) else ""
    print(f"frame-name\t{pid}\t{name}", flush=True)


listener = Atspi.EventListener.new(on_event)
for kind in ("object:children-changed", "object:state-changed", "object:property-change"):
    listener.register(kind)
print("listening", flush=True)
Atspi.event_main()
