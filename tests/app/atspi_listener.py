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


heard = set()


def on_event(event):
    if "--frame-names" not in sys.argv:
        return
    try:
        pid = event.source.get_process_id()
        if pid not in heard:
            heard.add(pid)
            print(f"heard\t{pid}", flush=True)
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
