"""Walks the accessibility tree of the real program, its main window in both
modes and every dialog, and fails on what leaves a screen-reader user
stranded: a focusable control without a name, the focus on a hidden or
unnamed control, a label related to the wrong control, a grid or tree whose
items are not exposed, a dialog not exposed as a dialog (or alert) by its
title.

Usage: audit.py PATH/TO/velmora
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Atspi, Desktop, Failure, children, describe, has, selected_menu_item, wait_for, walk  # noqa: E402

# Every dialog of the program: its title, the keys that open it from the
# document (the caret at the start, in a table), and the keys that close it.
# "menu:KEY" opens a menu and waits for it; "wait:TITLE" waits for a dialog
# to take the keys; "focus:NAME" waits for the focus on a control whose name
# starts with NAME. A new dialog is one more line here.
DIALOGS = [
    ("Find", ["ctrl+f"], ["Escape"]),
    ("Document outline", ["ctrl+F7"], ["Escape"]),
    ("Insert heading level 2", ["ctrl+2"], ["Escape"]),
    ("Insert bullet list", ["ctrl+l"], ["Escape"]),
    ("Insert numbered list", ["ctrl+shift+l"], ["Escape"]),
    ("Insert link", ["ctrl+k"], ["Escape"]),
    ("Insert block quote", ["ctrl+q"], ["Escape"]),
    ("Insert code block", ["menu:alt+i", "Up", "Up", "Return"], ["Escape"]),
    ("Insert table", ["menu:alt+i", "Up", "Return"], ["Escape"]),
    ("Table designer", ["menu:alt+i", "Up", "Return", "wait:Insert table", "Return"], ["Escape"]),
    ("Table editor", ["ctrl+alt+t"], ["Escape"]),
    ("Document statistics", ["ctrl+shift+w"], ["Escape"]),
    ("Open Markdown file", ["ctrl+o"], ["Escape"]),
    ("Save Markdown file", ["ctrl+shift+s"], ["Escape"]),
    ("Choose working directory", ["menu:alt+e", "Up", "Up", "Up", "Return"], ["Escape"]),
    ("Bookmarks", ["ctrl+b", "ctrl+shift+b"], ["Escape"]),
    ("Spelling dictionaries", ["menu:alt+o", "Up", "Up", "Return"], ["Escape"]),
    ("Install Aspell dictionary ZIP",
     ["menu:alt+o", "Up", "Up", "Return", "wait:Spelling dictionaries", "Tab", "Tab", "Return"], ["Escape"]),
    ("Unsaved changes", ["End", "x", "ctrl+w"], ["Escape", "focus:Markdown editor", "BackSpace"]),
]

# Every menu item whose label shows a shortcut after a tab, with that
# shortcut: a screen reader announces it only from the item's accessible key
# binding.
MENU_SHORTCUTS = {
    "New tab": "Ctrl+N", "Open": "Ctrl+O", "Save": "Ctrl+S", "Save As": "Ctrl+Shift+S", "Close tab": "Ctrl+W",
    "Exit": "Alt+F4", "Undo": "Ctrl+Z", "Redo": "Ctrl+Y", "Find\u2026": "Ctrl+F", "Find next": "F3",
    "Find previous": "Shift+F3", "Spell check": "F7", "Document outline": "Ctrl+F7",
    "Toggle edit/read only mode": "Ctrl+E", "Open current table in grid": "Ctrl+Alt+T",
    "Document statistics": "Ctrl+Shift+W", "Add bookmark": "Ctrl+B", "Bookmarks": "Ctrl+Shift+B",
    **{f"Heading level {n}": f"Ctrl+{n}" for n in range(1, 7)},
    "Bullet list": "Ctrl+L", "Numbered list": "Ctrl+Shift+L", "Link": "Ctrl+K", "Block quote": "Ctrl+Q",
    "Read current item": "Ctrl+R", "Read whole document": "Ctrl+Shift+R", "Next tab": "Ctrl+Tab",
    "Previous tab": "Ctrl+Shift+Tab",
}

DOCUMENT = "| Name | Age |\n|---|---|\n| Ann | 30 |\n\n# Title\n\nSome [link](https://example.org) text.\n\n- one\n- two\n"

# Roles whose children are the items a user moves through.
ITEM_HOLDERS = {"table", "tree table", "tree", "list", "list box"}
# Controls drawn by the toolkit itself show up as an empty panel or canvas.
OPAQUE = {"panel", "filler", "canvas", "drawing area", "unknown", "layered pane"}
# GTK's own file chooser names its controls as GTK sees fit; only the parts
# a user must reach are judged there.
GTK_OWN = {"Open Markdown file", "Save Markdown file", "Choose working directory"}


def problems_in(window, title):
    found = []
    try:
        role = window.get_role_name()
    except Exception:
        return ["the window went away while it was checked"]
    if title is not None:
        if role not in ("dialog", "alert", "file chooser"):
            found.append(f"'{title}' is exposed as a {role}, not as a dialog")
        if window.get_name() != title:
            found.append(f"'{title}' is exposed under the name {window.get_name()!r}")
    nodes = list(walk(window))
    order = {}
    for i, n in enumerate(nodes):
        order.setdefault(hash_of(n), i)
    in_items = set()
    for n in nodes:
        if n.get_role_name() in ITEM_HOLDERS:
            for d in list(walk(n))[1:]:
                in_items.add(hash_of(d))
            items = [d for d in list(walk(n))[1:] if has(d, Atspi.StateType.SHOWING) or
                     d.get_role_name() in ("table cell", "tree item", "list item")]
            if has(n, Atspi.StateType.SHOWING) and not items:
                found.append(f"{describe(n)} exposes none of its items")
            if has(n, Atspi.StateType.FOCUSABLE) and not n.get_name():
                found.append(f"{describe(n)} has no name")
    for n in nodes:
        if hash_of(n) in in_items:
            continue
        showing = has(n, Atspi.StateType.SHOWING)
        if not showing or not has(n, Atspi.StateType.FOCUSABLE):
            continue
        r = n.get_role_name()
        if r in ITEM_HOLDERS:
            continue
        if not n.get_name() and not (title in GTK_OWN and r != "text"):
            found.append(f"focusable {describe(n)} has no name")
        if r in OPAQUE and not children(n):
            found.append(f"focusable {describe(n)} exposes nothing of what it shows")
    # A label names the control made right after it: the first focusable
    # control that follows it.
    for i, n in enumerate(nodes):
        if n.get_role_name() != "label" or title in GTK_OWN:
            continue
        for rel in n.get_relation_set() or []:
            if rel.get_relation_type() != Atspi.RelationType.LABEL_FOR:
                continue
            for t in range(rel.get_n_targets()):
                target = rel.get_target(t)
                after = next((m for m in nodes[i + 1:]
                              if has(m, Atspi.StateType.FOCUSABLE) and has(m, Atspi.StateType.SHOWING)), None)
                if target.get_role_name() == "push button" or (after is not None and
                                                              hash_of(after) != hash_of(target) and
                                                              not is_inside(after, target)):
                    found.append(f"label {n.get_name()!r} labels {describe(target)}, "
                                 f"not the field after it ({describe(after) if after else 'none'})")
    return found


def hash_of(node):
    return path_of(node)


def path_of(node):
    parts = []
    while node is not None and len(parts) < 80:
        try:
            parts.append(str(node.get_index_in_parent()))
            node = node.get_parent()
        except Exception:
            break
    return "/".join(reversed(parts))


def is_inside(node, container):
    p = path_of(node)
    c = path_of(container)
    return p.startswith(c + "/")


def shortcut_of(binding):
    """The accelerator part of an AT-SPI key binding ("mnemonic;path;accel")
    as a comparable (modifiers, key) pair, or None when it is empty."""
    accel = (binding or "").split(";")[-1]
    if not accel:
        return None
    mods = frozenset(m.lower().replace("primary", "ctrl").replace("control", "ctrl")
                     for m in re.findall(r"<(\w+)>", accel))
    return mods, re.sub(r"<\w+>", "", accel).lower()


def menu_shortcut_problems(window):
    """Menu items whose shown shortcut is missing from, or differs from, the
    key binding a screen reader announces."""
    found = []
    seen = set()
    for n in walk(window):
        if n.get_role_name() not in ("menu item", "check menu item"):
            continue
        name = n.get_name()
        if name not in MENU_SHORTCUTS:
            continue
        seen.add(name)
        action = n.get_action_iface()
        binding = action.get_key_binding(0) if action is not None and action.get_n_actions() else ""
        *mods, key = MENU_SHORTCUTS[name].split("+")
        want = (frozenset(m.lower() for m in mods), key.lower())
        got = shortcut_of(binding)
        if got is None:
            found.append(f"menu item {name!r} shows {MENU_SHORTCUTS[name]} but its key binding has no shortcut "
                         f"({binding!r})")
        elif got != want:
            found.append(f"menu item {name!r} shows {MENU_SHORTCUTS[name]} but its key binding says {binding!r}")
    for name in sorted(set(MENU_SHORTCUTS) - seen):
        found.append(f"menu item {name!r} is not in the accessibility tree")
    return found


def focus_problems(d, where):
    f = wait_for(f"a focused control in {where}", d.focused, limit=20)
    found = []
    if not has(f, Atspi.StateType.SHOWING) or not has(f, Atspi.StateType.VISIBLE):
        found.append(f"the focus in {where} is on a hidden control, {describe(f)}")
    name = f.get_name()
    if not name and f.get_role_name() in ("table cell", "tree item", "list item"):
        holder = f.get_parent()
        while holder is not None and holder.get_role_name() not in ITEM_HOLDERS:
            holder = holder.get_parent()
        name = holder.get_name() if holder is not None else ""
    if not name:
        found.append(f"the focus in {where} is on an unnamed control, {describe(f)}")
    return found


def focus_on(d, prefix):
    """Waits until the focused control's name starts with `prefix`."""
    wait_for(f"the focus on {prefix!r}", lambda: (lambda f: f is not None and
             (f.get_name() or "").startswith(prefix))(d.focused()), limit=20)


def press(d, steps):
    """Presses the keys of a DIALOGS entry, waiting where it says so."""
    for k in steps:
        if k.startswith("wait:"):
            wait_for(f"the dialog '{k[5:]}' to take the keys", lambda: d.dialog_ready(k[5:]), limit=20)
        elif k.startswith("focus:"):
            focus_on(d, k[6:])
        elif k.startswith("menu:"):
            d.keys(k[5:])
            wait_for(f"the menu opened by {k[5:]}", lambda: selected_menu_item(d), limit=20)
        else:
            d.keys(k)


def main():
    program = sys.argv[1]
    d = Desktop()
    report = []
    try:
        d.start_x()
        doc = os.path.join(d.dir, "audit.md")
        with open(doc, "w") as f:
            f.write(DOCUMENT)
        d.start_program(program, [doc], speech_log=os.path.join(d.dir, "speech.log"))
        wait_for("the document's tab", lambda: d.xdotool("search", "--name", "audit.md - Velmora"), limit=30)
        d.xdotool("windowactivate", "--sync", d.window)
        focus_on(d, "Markdown editor")
        main_window = d.window_titled("audit.md - Velmora, by Orrinwick.")
        if main_window is None:
            raise Failure("the main window is not in the accessibility tree under its title")
        report += [f"main window, editor mode: {p}" for p in problems_in(main_window, None)]
        report += focus_problems(d, "the main window in editor mode")
        report += menu_shortcut_problems(main_window)
        d.keys("ctrl+e")
        focus_on(d, "Markdown reader")
        report += [f"main window, reader mode: {p}" for p in problems_in(main_window, None)]
        report += focus_problems(d, "the main window in reader mode")
        d.keys("shift+F10")
        try:
            item = wait_for("the context menu to open with an item selected",
                            lambda: selected_menu_item(d), limit=10)
            if not item.get_name():
                report.append("the context menu opens on an unnamed item")
        except Failure as e:
            report.append(str(e))
        d.keys("Escape")
        d.keys("ctrl+e")
        d.keys("ctrl+Home")
        covered = []
        for title, opening, closing in DIALOGS:
            press(d, opening)
            try:
                window = wait_for(f"the dialog '{title}' with the focus in it", lambda: d.dialog_ready(title),
                                  limit=20)
            except Failure as e:
                report.append(str(e))
                continue
            report += [f"{title}: {p}" for p in problems_in(window, title)]
            report += focus_problems(d, f"'{title}'")
            covered.append(title)
            press(d, closing)
            try:
                wait_for(f"the dialog '{title}' to close", lambda: d.window_titled(title) is None, limit=20)
            except Failure as e:
                report.append(str(e))
                break
            # Back in the document, at its start.
            wait_for("the focus back in the editor", lambda: (lambda f: f is not None and
                     f.get_name().startswith("Markdown editor"))(d.focused()), limit=20)
            d.keys("ctrl+Home")
        print("dialogs walked:", ", ".join(covered))
    except Failure as e:
        report.append(str(e))
    finally:
        if report:
            print("velmora log:\n" + d.log("velmora")[-3000:], file=sys.stderr)
        d.close()
    for p in report:
        print("FAIL:", p)
    return 1 if report else 0


if __name__ == "__main__":
    sys.exit(main())
