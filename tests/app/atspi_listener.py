#!/usr/bin/python3
"""Listens to the accessibility bus as a screen reader does until killed.

Registers for the object events a screen reader follows, so every program on
the bus sends them, and prints "listening" once they are registered.
"""
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

listener = Atspi.EventListener.new(lambda event: None)
for kind in ("object:children-changed", "object:state-changed", "object:property-change"):
    listener.register(kind)
print("listening", flush=True)
Atspi.event_main()
