# Prints the accessibility tree of the application with the given process id,
# one "role<TAB>name<TAB>description" line per object. Used by setname_test.
import sys
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    print(f"{node.get_role_name()}\t{node.get_name()}\t{node.get_description()}", flush=True)
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1)


pid = int(sys.argv[1])
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_process_id() == pid:
        walk(app)
        sys.exit(0)
print("application not found", file=sys.stderr)
sys.exit(1)
