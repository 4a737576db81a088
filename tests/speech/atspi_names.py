# Prints the accessibility tree of the application with the given process id,
# one "role<TAB>name<TAB>description" line per object. Used by setname_test.
#
# A program shows up on the desktop some time after its window does (later
# still on a busy machine), so the application is waited for; and programs
# of other tests come and go on the same bus, so one that ends while the
# desktop is listed is passed over.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

PATIENCE = 30.0


def application(pid, patience=PATIENCE):
    deadline = time.monotonic() + patience
    while True:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except GLib.Error:
                continue
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.05)


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    print(f"{node.get_role_name()}\t{node.get_name()}\t{node.get_description()}", flush=True)
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1)


if __name__ == "__main__":
    app = application(int(sys.argv[1]))
    if app is None:
        print("application not found", file=sys.stderr)
        sys.exit(1)
    walk(app)
