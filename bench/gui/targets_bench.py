#!/usr/bin/python3
"""Velmora's many-targets benchmark: the real program opening thousands of files.

It starts build/src/app/velmora on a private Xvfb with a session bus (the
accessibility bridge as a user has it), a fresh home folder and
VELMORA_SPEECH_LOG, writes COUNT small notes, and gives them to the program
either on the first start's command line (--first) or, as `velmora *.md`
in a folder of notes does once the program runs, through a later start.
While they open it presses Ctrl+E now and then and reports:

- how long each Ctrl+E took to be answered ("Read only mode." or "Edit
  mode." spoken), with the number of tabs open at the time;
- the opening rate over each stretch of 500 tabs, and the time until every
  target was open.

Target: every Ctrl+E answered within 2 s while the targets open. It is a
report, not a test: it prints the figures with PASS or FAIL and always exits 0.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_bench import start_xvfb  # noqa: E402

ANSWER_TARGET = 2.0  # s, Ctrl+E while targets open


def now():
    return time.monotonic()


class Session:
    def __init__(self, program):
        self.program = program
        self.tmp = tempfile.mkdtemp(prefix="velmora-targets-")
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        self.xvfb, display = start_xvfb()
        self.speech_log = os.path.join(self.tmp, "speech.log")
        self.env = dict(os.environ, DISPLAY=display, HOME=home,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"), TMPDIR=self.tmp, LC_ALL="C.UTF-8",
                        VELMORA_SPEECH_LOG=self.speech_log)
        self.env.pop("NO_AT_BRIDGE", None)
        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=self.env, capture_output=True, text=True, check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = out[0]
        self.bus_pid = int(out[1])
        self.app = None

    def notes(self, count):
        folder = os.path.join(self.tmp, "notes")
        os.makedirs(folder)
        paths = []
        for i in range(count):
            p = os.path.join(folder, f"note{i:06d}.md")
            with open(p, "w") as f:
                f.write(f"# Note {i}\n\nSome text.\n")
            paths.append(p)
        return paths

    def start(self, args):
        self.app = subprocess.Popen([self.program, "--autosave-seconds=0", *args], env=self.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def spoken(self):
        try:
            with open(self.speech_log) as f:
                return [json.loads(line)["text"] for line in f]
        except (FileNotFoundError, json.JSONDecodeError):
            return []

    def opened(self):
        return sum(1 for t in self.spoken() if t.startswith("Opened note"))

    def xdo(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True).stdout.strip()

    def window(self, deadline=60.0):
        start = now()
        while now() - start < deadline:
            ids = self.xdo("search", "--name", "Velmora, by Orrinwick").split()
            if ids:
                return ids[0]
            time.sleep(0.05)
        raise TimeoutError("no main window")

    def close(self):
        if self.app and self.app.poll() is None:
            self.app.send_signal(signal.SIGTERM)
            try:
                self.app.wait(10)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--program", default=os.path.join(os.path.dirname(__file__), "..", "..", "build", "src", "app",
                                                      "velmora"))
    ap.add_argument("--count", type=int, default=3000, help="targets to open (default 3000)")
    ap.add_argument("--first", action="store_true", help="on the first start's command line, not handed over")
    ap.add_argument("--every", type=float, default=5.0, help="seconds between presses of Ctrl+E (default 5)")
    ap.add_argument("--limit", type=float, default=1800.0, help="give up after this many seconds")
    a = ap.parse_args()

    s = Session(os.path.abspath(a.program))
    try:
        targets = s.notes(a.count)
        s.start(targets if a.first else [])
        win = s.window()
        if not a.first:
            while "Untitled 1" not in s.spoken():
                time.sleep(0.05)
        t0 = now()
        if not a.first:
            later = subprocess.Popen([s.program, *targets], env=s.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            print(f"later start ended with status {later.wait()} after {now() - t0:.2f} s", flush=True)
        answers = []
        stretch = (now(), 0)
        next_key = now() + 1.0
        while now() - t0 < a.limit:
            count = s.opened()
            if count // 500 != stretch[1] // 500 or count >= a.count:
                if count > stretch[1]:
                    print(f"  tabs {stretch[1]:5d} to {count:5d}: {(count - stretch[1]) / (now() - stretch[0]):6.1f} "
                          "opened per second", flush=True)
                stretch = (now(), count)
            if count >= a.count:
                break
            if now() >= next_key:
                before = len(s.spoken())
                s.xdo("windowfocus", "--sync", win)
                sent = now()
                s.xdo("key", "--clearmodifiers", "ctrl+e")
                while now() - sent < 60:
                    if any(t in ("Read only mode.", "Edit mode.") for t in s.spoken()[before:]):
                        break
                    time.sleep(0.01)
                answers.append((now() - sent, count))
                print(f"  Ctrl+E with {count} tabs open: answered in {answers[-1][0]:.2f} s", flush=True)
                next_key = now() + a.every
            time.sleep(0.2)
        total = now() - t0
        worst = max((w for w, _ in answers), default=0.0)
        print(f"{'first start' if a.first else 'handed over'}: {s.opened()} of {a.count} targets open after "
              f"{total:.1f} s")
        print(f"Ctrl+E while opening: {len(answers)} presses, slowest {worst:.2f} s (target <= {ANSWER_TARGET} s): "
              f"{'PASS' if answers and worst <= ANSWER_TARGET else 'FAIL'}")
    finally:
        s.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
