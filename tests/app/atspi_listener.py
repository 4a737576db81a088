#!/usr/bin/python3
"""Listens to the accessibility bus as a screen reader does until killed.

Registers for the object events a screen reader follows, so every program on
the bus sends them, and prints "listening" once they are registered. With
--frame-names it also prints each new name of a frame, as a screen reader
hears a window's title change: "frame-name", the program's process id and
the name, separated by tabs, one line each.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def on_event(event):
    if "--frame-names" not in sys.argv or event.type != "object:property-change:accessible-name":
        return
    try:
        if event.source.get_role_name() != "frame":
            return
        pid = event.source.get_process_id()
    except Exception:
        return  # the window has gone
    name = event.any_data if isinstance(event.any_data, str) else ""
    print(f"frame-name\t{pid}\t{name}", flush=True)


listener = Atspi.EventListener.new(on_event)
for kind in ("object:children-changed", "object:state-changed", "object:property-change"):
    listener.register(kind)
print("listening", flush=True)
Atspi.event_main()
