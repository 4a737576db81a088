"""A private desktop for hearing the program as a screen-reader user does.

Starts, in a temporary folder: an X server (Xvfb), the openbox window manager
(without one no dialog becomes the active window), and the real program with
a fresh home folder; on request also a PulseAudio with a null sink (speech
paced in real time), a private Speech Dispatcher and Orca. Every process is
stopped by its own process id when the desktop closes. Keys go in through
xdotool; the accessibility tree is read through AT-SPI (the session bus of
the caller, as under dbus-run-session).
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

OPENBOX_RC = """<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
  <mouse/>
</openbox_config>
"""


class Failure(Exception):
    pass


def wait_for(what, ready, limit=20.0, step=0.1):
    """Polls `ready` until it gives something true; fails with `what` otherwise."""
    deadline = time.monotonic() + limit
    while True:
        value = ready()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {limit:.0f} s waiting for {what}")
        time.sleep(step)


class Desktop:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="velmora-a11y-")
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home)
        self.processes = []  # (name, Popen), stopped in reverse order
        self.display = None
        self.env = dict(os.environ)
        for key in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                    "VELMORA_SPEECH_LOG", "SPEECHD_ADDRESS", "PULSE_SERVER", "NO_AT_BRIDGE"):
            self.env.pop(key, None)
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_RUNTIME_DIR=os.path.join(self.dir, "run"), TMPDIR=self.dir)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.app = None

    # -- processes ---------------------------------------------------------
    def spawn(self, name, argv, env=None):
        out = open(os.path.join(self.dir, name + ".log"), "wb")
        p = subprocess.Popen(argv, env=env or self.env, stdout=out, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, start_new_session=True)
        self.processes.append((name, p))
        return p

    def log(self, name):
        try:
            with open(os.path.join(self.dir, name + ".log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def start_x(self):
        r, w = os.pipe()
        p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset", "-r"],
                             pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        os.close(w)
        self.processes.append(("Xvfb", p))
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or p.poll() is not None:
                raise Failure("Xvfb did not start")
            chunk = os.read(r, 16)
            if not chunk:
                raise Failure("Xvfb did not report its display")
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display
        # The accessibility bus, started on demand by the session bus, puts
        # its socket in its runtime folder (else ~/.cache/at-spi, shared by
        # every session of this user id and removed when theirs ends) and
        # publishes its address on the root window of its display. Both this
        # desktop's own, so nothing outlives it on another display; the
        # session bus must be this desktop's alone (dbus-run-session).
        subprocess.run(["dbus-update-activation-environment", "XDG_RUNTIME_DIR=" + self.env["XDG_RUNTIME_DIR"],
                        "DISPLAY=" + self.display], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # This script's own view of the tree looks there too.
        os.environ["DISPLAY"] = self.display
        rc = os.path.join(self.dir, "openbox-rc.xml")
        with open(rc, "w") as f:
            f.write(OPENBOX_RC)
        def managed():
            return "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                                 capture_output=True, text=True).stdout
        for attempt in range(3):
            wm = self.spawn("openbox", ["openbox", "--sm-disable", "--config-file", rc])
            try:
                wait_for("openbox to manage the screen", lambda: managed() or wm.poll() is not None, limit=60)
            except Failure:
                raise Failure("openbox did not manage the screen within 60 s: " + self.log("openbox"))
            if managed():
                return
        raise Failure("openbox would not start: " + self.log("openbox"))

    def start_speech(self):
        """PulseAudio with a null sink and a private Speech Dispatcher speaking into it."""
        pulse_sock = os.path.join(self.dir, "pulse.sock")
        self.spawn("pulseaudio", ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                  "--use-pid-file=no", "--disallow-exit", "--load=module-null-sink sink_name=null",
                                  f"--load=module-native-protocol-unix socket={pulse_sock} auth-anonymous=1"])
        wait_for("PulseAudio's socket", lambda: os.path.exists(pulse_sock), limit=30)
        self.env["PULSE_SERVER"] = "unix:" + pulse_sock
        conf = os.path.join(self.dir, "speechd")
        shutil.copytree("/etc/speech-dispatcher", conf)
        path = os.path.join(conf, "speechd.conf")
        with open(path) as f:
            text = f.read()
        self.protocol_log = os.path.join(self.dir, "speechd-log", "protocol.log")
        os.makedirs(os.path.dirname(self.protocol_log))
        lines = []
        for line in text.splitlines():
            if line.startswith("# AudioOutputMethod") or line.startswith("AudioOutputMethod"):
                line = 'AudioOutputMethod "pulse"'
            elif line.startswith("LogLevel"):
                line = "LogLevel  5"
            elif line.startswith('#AddModule "espeak-ng"'):
                line = 'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"'
            elif line.startswith('#CustomLogFile "protocol"'):
                line = f'CustomLogFile "protocol" "{self.protocol_log}"'
            lines.append(line)
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        sock = os.path.join(self.dir, "speechd.sock")
        self.spawn("speech-dispatcher", ["speech-dispatcher", "-s", "-t", "0", "-C", conf, "-L",
                                         os.path.dirname(self.protocol_log), "-S", sock, "-P",
                                         os.path.join(self.dir, "speechd.pid")])
        wait_for("Speech Dispatcher's socket", lambda: os.path.exists(sock), limit=30)
        self.env["SPEECHD_ADDRESS"] = "unix_socket:" + sock

    def start_orca(self):
        """Orca on this desktop. Only one Orca may run per user id: refuse
        rather than disturb one that runs already."""
        mine = os.getuid()
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/comm") as f:
                    comm = f.read().strip()
                if comm == "orca" and os.stat(f"/proc/{pid}").st_uid == mine:
                    raise Failure(f"another Orca (pid {pid}) runs under this user id; "
                                  "Orca allows one per user, so this test cannot run now")
            except OSError:
                continue
        prefs = os.path.join(self.dir, "orca-prefs")
        os.makedirs(prefs)
        self.orca_debug = os.path.join(self.dir, "orca.debug")
        self.spawn("orca", ["orca", "-u", prefs, f"--debug-file={self.orca_debug}"])
        wait_for("Orca to say it has started", lambda: orca_spoken(self), limit=90, step=0.5)

    def start_program(self, program, args=(), speech_log=None):
        env = dict(self.env)
        if speech_log:
            env["VELMORA_SPEECH_LOG"] = speech_log
        self.app = self.spawn("velmora", [program, *args], env=env)
        self.window = wait_for("the main window", lambda: self.xdotool("search", "--name", "Velmora, by Orrinwick"),
                               limit=60).split()[0]
        self.root = wait_for("the program in the accessibility tree", self.application, limit=60)

    def close(self):
        for name, p in reversed(self.processes):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    continue
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
        if os.environ.get("VELMORA_KEEP_A11Y_DIR"):
            print("left in", self.dir, file=sys.stderr)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)

    # -- keys --------------------------------------------------------------
    def xdotool(self, *args):
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30)
        return r.stdout.strip() if r.returncode == 0 else ""

    def keys(self, *names):
        """Presses each key once the program has taken the one before: a key
        that opens or closes a menu changes where the next one goes."""
        for k in names:
            subprocess.run(["xdotool", "key", "--clearmodifiers", k], env=self.env, timeout=30)
            self.settle()

    def settle(self):
        """Returns once the program's main loop has answered two requests
        made after the last key: the key was waiting when it answered the
        first, so it has been handled by the time it answers the second.
        What the key starts beyond its handler (a dialog shown, the focus
        moved, speech) each step waits for itself."""
        if self.app is None or self.app.poll() is not None:
            return
        for _ in range(2):
            try:
                root = self.application()
                frame = root.get_child_at_index(0) if root is not None else None
                if frame is not None:
                    frame.get_extents(Atspi.CoordType.SCREEN)
            except Exception:
                return  # the program is going away

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "20", text], env=self.env, timeout=60)

    # -- the accessibility tree ---------------------------------------------
    def application(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == self.app.pid:
                    return app
            except gi.repository.GLib.Error:
                continue
        return None

    def windows(self):
        root = self.application()
        if root is None:
            return []
        return [root.get_child_at_index(i) for i in range(root.get_child_count())]

    def window_titled(self, title):
        for w in self.windows():
            if w is not None and w.get_name() == title and has(w, Atspi.StateType.SHOWING):
                return w
        return None

    def dialog_ready(self, title):
        """The dialog titled `title` once it is the active window and a control
        in it has the focus (keys go to it from then on), else None."""
        w = self.window_titled(title)
        if w is None or not has(w, Atspi.StateType.ACTIVE):
            return None
        return w if any(has(n, Atspi.StateType.FOCUSED) for n in walk(w)) else None

    def focused(self):
        """The object that has the keyboard focus, or None."""
        for w in self.windows():
            if w is None or not has(w, Atspi.StateType.ACTIVE):
                continue
            # The innermost: a table and its focused cell both say focused.
            found = [n for n in walk(w) if has(n, Atspi.StateType.FOCUSED)]
            if found:
                return found[-1]
        return None


def has(node, state):
    try:
        return node.get_state_set().contains(state)
    except Exception:
        return False


def children(node):
    try:
        count = node.get_child_count()
    except Exception:
        return []
    return [c for c in (node.get_child_at_index(i) for i in range(min(count, 2000))) if c is not None]


def walk(node, depth=0):
    """Every object under `node`, in document order."""
    yield node
    if depth < 60:
        for c in children(node):
            yield from walk(c, depth + 1)



def selected_menu_item(d):
    """The selected item of an open menu, or None when no menu is open."""
    for w in d.windows():
        if w is None:
            continue
        for n in walk(w):
            if n.get_role_name() in ("menu item", "check menu item") and has(n, Atspi.StateType.SELECTED) and \
                    has(n, Atspi.StateType.SHOWING):
                return n
    return None

def find(node, test):
    for n in walk(node):
        if test(n):
            return n
    return None


def describe(node):
    try:
        return f"{node.get_role_name()} {node.get_name()!r}"
    except Exception:
        return "(gone)"


# -- what was spoken: Speech Dispatcher's protocol log ------------------------

def speech_messages(d):
    """Every message clients have handed to the private Speech Dispatcher, in
    order, as dicts: "text"; "orca" (Orca sends SSML, the program plain
    text; Orca's markup is removed); "priority" (the one its connection set
    last); "fate": "heard" (702, ended), "cut off" (701 then 703), "dropped"
    (703 before it began) or "waiting" (queued or being spoken). The log is
    written as it happens, unlike Orca's debug file, which is written in
    blocks and can hold its last utterances back."""
    try:
        with open(d.protocol_log, errors="replace") as f:
            lines = f.read().splitlines()
    except (OSError, AttributeError):
        return []
    receiving = {}  # fd -> lines of the message being received, or None
    received = {}   # fd -> (text, priority) waiting for its message id
    priority = {}   # fd -> the priority it set last
    messages = {}   # message id -> message
    order = []
    for line in lines:
        m = re.search(r"speechd:\s+(\d+):(DATA|REPLY):\|(.*)$", line)
        if not m:
            continue
        fd, kind, body = m.groups()
        if kind == "DATA":
            if receiving.get(fd) is not None:
                if body == ".":
                    received[fd] = ("\n".join(receiving[fd]), priority.get(fd, "text"))
                    receiving[fd] = None
                else:
                    receiving[fd].append(body)
                continue
            pr = re.match(r"SET SELF PRIORITY (\w+)", body, re.IGNORECASE)
            if pr:
                priority[fd] = pr.group(1).lower()
            if body.lower() == "speak":
                receiving[fd] = []
            continue
        r = re.match(r"(\d{3})-(\d+)$", body)
        if not r:
            continue
        code, number = r.groups()
        if code == "225" and fd in received:
            text, prio = received.pop(fd)
            orca = text.startswith("<speak>")
            if orca:
                text = re.sub(r"<[^>]+>", "", text.replace("\n", " "))
                text = text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">") \
                    .replace("&apos;", "'").replace("&quot;", '"')
            messages[number] = {"text": text, "orca": orca, "priority": prio, "events": []}
            order.append(number)
        elif code in ("701", "702", "703") and number in messages:
            messages[number]["events"].append(code)
    out = []
    for number in order:
        msg = messages[number]
        ev = msg.pop("events")
        msg["fate"] = "heard" if "702" in ev else "cut off" if "701" in ev and "703" in ev else \
            "dropped" if "703" in ev else "waiting"
        out.append(msg)
    return out


def orca_spoken(d):
    """Every text Orca has handed to Speech Dispatcher, its markup removed."""
    return [m["text"] for m in speech_messages(d) if m["orca"]]


def orca_quiet(d):
    """True once everything Orca has sent so far has been spoken to its end
    or cancelled."""
    return all(m["fate"] != "waiting" for m in speech_messages(d) if m["orca"])
