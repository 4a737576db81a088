#!/usr/bin/python3
"""Prints the text of an application's object, read as a screen reader reads it.

    atspi_text.py PID NAME

The first object on the screen (of the current tab, not of a hidden one) of
the application with the process id PID whose accessible name is NAME and
that holds text: its whole text, as it stands, on standard output. Exits with
1 when there is none.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node, name, depth=0):
    if node is None or depth > 40:
        return None
    if (node.get_name() == name and "Text" in node.get_interfaces()
            and node.get_state_set().contains(Atspi.StateType.SHOWING)):
        return node
    for i in range(node.get_child_count()):
        found = find(node.get_child_at_index(i), name, depth + 1)
        if found is not None:
            return found
    return None


pid, name = int(sys.argv[1]), sys.argv[2]
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_process_id() == pid:
        node = find(app, name)
        if node is None:
            break
        sys.stdout.write(Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)))
        sys.exit(0)
print("no such text", file=sys.stderr)
sys.exit(1)
