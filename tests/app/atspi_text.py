#!/usr/bin/python3
# Prints the text of the text object on screen (of the tab shown) of the
# application with the given process id whose accessible name starts with
# the given words, as a screen reader reads it.
#
# With --focused-cell instead of the words: the focused cell of a table on
# screen, as "index<TAB>name" (its index among the table's children), or
# nothing when no cell has the focus (a cell's edit field has it, or no
# table does).
#
# With --focused: each object that has the focus, as "window-role<TAB>
# window-name<TAB>active or inactive<TAB>role<TAB>name" (the window it is in,
# and whether that window is the active one), one a line, or nothing when no
# object of the program has the focus.
#
# With --menu-item: the names of the selected items of the open menus (a
# submenu's item and the item that opened it), one a line, or nothing when
# no menu is open.
import os
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "speech"))
from atspi_names import application  # noqa: E402


def find(node, prefix, depth=0):
    if node is None or depth > 40:
        return None
    if (node.get_role_name() == "text" and (node.get_name() or "").startswith(prefix)
            and node.get_state_set().contains(Atspi.StateType.SHOWING)):
        return node
    for i in range(node.get_child_count()):
        found = find(node.get_child_at_index(i), prefix, depth + 1)
        if found is not None:
            return found
    return None


def focused_cell(node, depth=0):
    if node is None or depth > 40:
        return None
    states = node.get_state_set()
    if (node.get_role_name() == "table cell" and states.contains(Atspi.StateType.FOCUSED)
            and states.contains(Atspi.StateType.SHOWING)):
        return node
    for i in range(node.get_child_count()):
        found = focused_cell(node.get_child_at_index(i), depth + 1)
        if found is not None:
            return found
    return None


def selected_menu_items(node, found, depth=0):
    if node is None or depth > 40:
        return
    states = node.get_state_set()
    if (node.get_role_name() in ("menu item", "check menu item", "menu")
            and states.contains(Atspi.StateType.SELECTED) and states.contains(Atspi.StateType.SHOWING)):
        found.append(node.get_name())
    for i in range(node.get_child_count()):
        selected_menu_items(node.get_child_at_index(i), found, depth + 1)


def focused(node, window, found, depth=0):
    if node is None or depth > 40:
        return
    role = node.get_role_name()
    if role in ("frame", "dialog", "window", "alert"):
        window = node
    states = node.get_state_set()
    if states.contains(Atspi.StateType.FOCUSED):
        active = window is not None and window.get_state_set().contains(Atspi.StateType.ACTIVE)
        wrole = window.get_role_name() if window is not None else ""
        wname = window.get_name() if window is not None else ""
        found.append(f"{wrole}\t{wname}\t{'active' if active else 'inactive'}\t{role}\t{node.get_name()}")
    for i in range(node.get_child_count()):
        focused(node.get_child_at_index(i), window, found, depth + 1)


pid, prefix = int(sys.argv[1]), sys.argv[2]
app = application(pid)
if app is not None and prefix == "--focused":
    lines = []
    focused(app, None, lines)
    sys.stdout.write("".join(line + "\n" for line in lines))
    sys.exit(0)
if app is not None and prefix == "--menu-item":
    items = []
    selected_menu_items(app, items)
    sys.stdout.write("".join(name + "\n" for name in items))
    sys.exit(0)
if app is not None and prefix == "--focused-cell":
    cell = focused_cell(app)
    if cell is not None:
        sys.stdout.write(f"{cell.get_index_in_parent()}\t{cell.get_name()}")
    sys.exit(0)
node = find(app, prefix) if app is not None else None
if node is not None:
    text = node.get_text_iface()
    sys.stdout.write(text.get_text(0, text.get_character_count()))
    sys.exit(0)
print("no such text", file=sys.stderr)
sys.exit(1)
