#!/usr/bin/python3
"""Velmora's GUI benchmark: the real program on generated documents.

For each size it starts build/src/app/velmora on a private Xvfb (with a
window manager, a session bus and the accessibility bridge, as a user has
them), drives it with xdotool and reports:

- open: from the start of the process until "Opened NAME" is spoken, and
  until the program has gone idle (the text view laid out);
- memory with the document open (resident set), and the peak over the run;
- a keystroke, undo and redo in the editor: CPU time of the GUI thread and
  latency (from the key's sending until the GUI thread is idle again, less
  the same figure for a key the program passes over), medians;
- the reader's first showing after opening (right after an edit: a whole
  rendering, since there is nothing yet to splice into);
- the switch to the reader (right after an edit, after an edit and a pause
  in which the program finishes its background work, and again with the
  text unchanged) and back, find next in either mode (and right after an
  edit, and after an edit and a pause), the outline and save: from the key
  until the announcement (or the dialog) arrives; and how long the
  background work after an edit lasts.

With --gedit it measures gedit on the same files (open, keystroke, memory).
It is a report, not a test: every figure is printed with its target and
PASS or FAIL, and it always exits 0. Timing on a shared machine is noisy:
CPU times are read from the kernel's scheduler statistics in nanoseconds,
and every figure is a median.
"""

import argparse
import contextlib
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MB = 1_000_000
SIZES = {"100KB": 100_000, "1MB": MB, "20MB": 20 * MB}

# Targets, at 20 MB unless said otherwise.
TARGETS = {
    "keystroke": "CPU per key at 20 MB within noise of 100 KB (at most 1.5x + 1 ms)",
    "switch": 0.5,      # s, editor to reader
    "find": 0.2,        # s, find next in either mode
    "memory": 2.0,      # times gedit's resident memory with the document open
    "open": 1.0,        # times gedit's opening time
}

OPENBOX_RC = ('<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard>'
              '<keybind key="A-F4"><action name="Close"/></keybind></keyboard></openbox_config>')


def now():
    return time.monotonic()


def cpu_ns(pid):
    """CPU time of the process's main (GUI) thread, in nanoseconds."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def process_cpu_ns(pid):
    """CPU time of all the process's threads, in nanoseconds."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that has just ended
    return total


def wait_quiet(read, quiet, poll, deadline):
    """Waits until the CPU counter `read()` has not moved for `quiet`
    seconds. Returns the time of the last move seen."""
    start = now()
    last = read()
    last_change = now()
    while now() - last_change < quiet:
        if now() - start > deadline:
            raise TimeoutError("the program did not go idle")
        time.sleep(poll)
        c = read()
        if c != last:
            last = c
            last_change = now()
    return last_change


def wait_process_idle(pid, quiet=1.0, deadline=600.0):
    """A user's pause: waits until no thread of the process has used CPU for
    `quiet` seconds (the program starts background work only once the user
    has paused for a moment, and then works until it is done)."""
    return wait_quiet(lambda: process_cpu_ns(pid), quiet, 0.01, deadline)


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def wait_idle(pid, quiet=0.15, deadline=600.0):
    """Waits until the GUI thread has used no CPU for `quiet` seconds.
    Returns the time of the last CPU use seen."""
    return wait_quiet(lambda: cpu_ns(pid), quiet, 0.002, deadline)


def start_xvfb():
    """A private X server; returns its process and its display name."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-noreset", "-r"], pass_fds=[w],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    num = b""
    while not num.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        num += chunk
    os.close(r)
    return xvfb, ":" + num.decode().strip()


class MemoryTrace:
    """With --memory-trace: samples the program's resident memory every 0.1 s
    in a thread, each sample with the step the benchmark is at, and writes
    them to a file ("seconds MB step"), then the highest figure of each step."""

    def __init__(self, path=None):
        self.path = path
        self.step = "start"
        self.samples = []
        self.thread = None
        self.stop = threading.Event()

    def start(self, pid):
        if not self.path:
            return
        t0 = now()

        def sample():
            while not self.stop.wait(0.1):
                try:
                    self.samples.append((now() - t0, status_kb(pid, "VmRSS") / 1024, self.step))
                except (FileNotFoundError, ProcessLookupError):
                    return
        self.thread = threading.Thread(target=sample, daemon=True)
        self.thread.start()

    def at(self, step):
        self.step = step

    def finish(self, label):
        if not self.thread:
            return
        self.stop.set()
        self.thread.join()
        peaks = {}
        for _, mb, step in self.samples:
            peaks[step] = max(peaks.get(step, 0.0), mb)
        with open(self.path, "a") as f:
            f.write(f"# {label}\n")
            for t, mb, step in self.samples:
                f.write(f"{t:.1f} {mb:.0f} {step}\n")
            for step, mb in peaks.items():
                f.write(f"# {label} highest in {step}: {mb:.0f} MB\n")
                print(f"{label}: highest in {step}: {mb:.0f} MB", file=sys.stderr, flush=True)
        self.samples, self.thread, self.stop = [], None, threading.Event()


TRACE = MemoryTrace()


class Session:
    """A private display, window manager, session bus and home folder."""

    def __init__(self, tmp):
        self.xvfb = self.wm = None
        self.env = {}
        try:
            self._start(tmp)
        except BaseException:
            self.close()
            raise

    def _start(self, tmp):
        self.tmp = tmp
        self.home = os.path.join(tmp, "home")
        os.makedirs(os.path.join(self.home, ".config", "gtk-3.0"))
        # No caret blinking: its timer would keep the GUI thread from going idle.
        with open(os.path.join(self.home, ".config", "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-cursor-blink = false\n")
        rc = os.path.join(tmp, "openbox.xml")
        with open(rc, "w") as f:
            f.write(OPENBOX_RC)
        self.xvfb, display = start_xvfb()
        self.env = dict(os.environ)
        self.env.update(DISPLAY=display, HOME=self.home,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                        TMPDIR=tmp, LC_ALL="C.UTF-8")
        self.env.pop("NO_AT_BRIDGE", None)
        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=self.env, capture_output=True, text=True, check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = out[0]
        self.env["DBUS_SESSION_BUS_PID"] = out[1]
        self.wm = subprocess.Popen(["openbox", "--sm-disable", "--config-file", rc], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def xdo(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True).stdout

    def key(self, *keys):
        self.xdo("key", "--delay", "0", *keys)

    def window(self, name, deadline=60.0):
        start = now()
        while now() - start < deadline:
            ids = self.xdo("search", "--name", name).split()
            if ids:
                return ids[-1]
            time.sleep(0.01)
        raise TimeoutError(f"no window named {name}")

    def close(self):
        for p in (self.wm, self.xvfb):
            if p is None:
                continue
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        pid = self.env.get("DBUS_SESSION_BUS_PID")
        if pid:
            try:
                os.kill(int(pid), signal.SIGTERM)
            except (ProcessLookupError, ValueError):
                pass


class SpeechLog:
    def __init__(self, path):
        self.path = path
        self.seen = 0

    def lines(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                return [json.loads(l)["text"] for l in f if l.strip()]
        except FileNotFoundError:
            return []

    def wait(self, pred, deadline=600.0):
        """Waits for a new announcement for which pred holds; returns its arrival time."""
        start = now()
        while now() - start < deadline:
            got = self.lines()
            for text in got[self.seen:]:
                self.seen += 1
                if pred(text):
                    return now(), text
            time.sleep(0.002)
        raise TimeoutError("no announcement")

    def skip(self):
        self.seen = len(self.lines())


def key_costs(s, pid, keys, count):
    """Median CPU (ms) and latency (ms) of each key in `keys`, `count` times."""
    cpu, lat = [], []
    for i in range(count):
        k = keys[i % len(keys)]
        wait_idle(pid, quiet=0.1)
        c0 = cpu_ns(pid)
        t0 = now()
        s.key(k)
        t1 = wait_idle(pid, quiet=0.1)
        cpu.append((cpu_ns(pid) - c0) / 1e6)
        lat.append(max(0.0, t1 - t0) * 1000)
    return statistics.median(cpu), statistics.median(lat)


def key_overhead(s, pid, count):
    """Latency of a key the program passes over (Shift alone): the part of
    every latency figure that is xdotool's start-up and the idle wait."""
    return key_costs(s, pid, ["shift"], count)[1]


def timed_speech(s, log, pid, keys, pred):
    log.skip()
    t0 = now()
    s.key(*keys)
    t1, text = log.wait(pred)
    wait_idle(pid, quiet=0.1)
    return t1 - t0


@contextlib.contextmanager
def program(doc, argv, env=None):
    """Starts argv (with the document's copy, "doc.md", as its last argument)
    in a fresh session; yields the session, the process, the start time and
    the folder; stops and removes all of it afterwards."""
    tmp = tempfile.mkdtemp(prefix="velmora_gui_bench.")
    proc = None
    s = Session(tmp)
    try:
        path = os.path.join(tmp, "doc.md")
        shutil.copy(doc, path)
        t0 = now()
        proc = subprocess.Popen([*argv, path], env=dict(s.env, **(env or {})),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        yield s, proc, t0, tmp
    finally:
        if proc:
            proc.kill()
            proc.wait()
        s.close()
        shutil.rmtree(tmp, ignore_errors=True)


def bench_velmora(args, doc):
    r = {}
    with tempfile.TemporaryDirectory(prefix="velmora_gui_speech.") as logdir:
        log = SpeechLog(os.path.join(logdir, "speech.log"))
        with program(doc, [args.velmora, "--autosave-seconds", "0"], {"VELMORA_SPEECH_LOG": log.path}) as (s, proc, t0, _):
            try:
                measure_velmora(args, s, proc.pid, t0, log, r)
            finally:
                TRACE.finish(os.path.basename(doc))
    for k, v in list(r.items()):
        if isinstance(v, list):
            r[k] = statistics.median(v)
    return r


def measure_velmora(args, s, pid, t0, log, r):
    TRACE.start(pid)
    TRACE.at("open")
    t1, _ = log.wait(lambda t: t == "Opened doc.md")
    r["open_spoken"] = t1 - t0
    r["open_idle"] = wait_idle(pid, quiet=0.5) - t0
    r["rss_open_mb"] = status_kb(pid, "VmRSS") / 1024
    win = s.window("doc.md - Velmora")
    s.xdo("windowactivate", "--sync", win)
    s.xdo("windowfocus", "--sync", win)
    s.key("ctrl+End")
    wait_idle(pid)
    TRACE.at("keys")
    base = key_overhead(s, pid, args.keys)
    r["key_cpu_ms"], r["key_lat_ms"] = key_costs(s, pid, ["a"], args.keys)
    # Each undo takes back one typed word, each redo brings it back.
    for _ in range(args.keys // 2):
        s.key("space", "b", "c")
    wait_idle(pid)
    r["undo_cpu_ms"], r["undo_lat_ms"] = key_costs(s, pid, ["ctrl+z"], max(3, args.keys // 4))
    r["redo_cpu_ms"], r["redo_lat_ms"] = key_costs(s, pid, ["ctrl+y"], max(3, args.keys // 4))
    for k in ("key_lat_ms", "undo_lat_ms", "redo_lat_ms"):
        r[k] = max(0.0, r[k] - base)
    # A switch right after an edit renders the reader afresh; a switch
    # with the text unchanged finds the reader already made.
    # A long document's reader is rendered on a worker once the user pauses
    # after an edit: a switch after the pause finds it made, one right after
    # the edit waits for it (or renders itself). The pause lasts until no
    # thread of the program works any more; its length is reported.
    # The reader's first showing after opening has no earlier rendering to
    # splice into: the whole text is parsed and laid out. Timed on its own,
    # so that the runs below measure the switches a user makes from then on.
    TRACE.at("first switch")
    s.key("x")
    wait_idle(pid)
    r["first_switch"] = [timed_speech(s, log, pid, ["ctrl+e"], lambda t: t == "Read only mode.")]
    timed_speech(s, log, pid, ["ctrl+e"], lambda t: t == "Edit mode.")
    for k in ("switch_after_edit", "switch_after_pause", "pause", "switch_to_reader", "switch_to_editor"):
        r[k] = []
    TRACE.at("switches")
    for _ in range(args.runs):
        s.key("x")
        wait_idle(pid)
        r["switch_after_edit"].append(timed_speech(s, log, pid, ["ctrl+e"], lambda t: t == "Read only mode."))
        r["switch_to_editor"].append(timed_speech(s, log, pid, ["ctrl+e"], lambda t: t == "Edit mode."))
        r["switch_to_reader"].append(timed_speech(s, log, pid, ["ctrl+e"], lambda t: t == "Read only mode."))
        timed_speech(s, log, pid, ["ctrl+e"], lambda t: t == "Edit mode.")
        s.key("x")
        t0 = now()
        r["pause"].append(wait_process_idle(pid) - t0)
        r["switch_after_pause"].append(timed_speech(s, log, pid, ["ctrl+e"], lambda t: t == "Read only mode."))
        timed_speech(s, log, pid, ["ctrl+e"], lambda t: t == "Edit mode.")
    # Find: the dialog sets the query, then F3 walks on.
    TRACE.at("find")
    s.key("ctrl+Home")
    log.skip()
    s.key("ctrl+f")
    s.window("Find")
    wait_idle(pid)
    s.xdo("type", "--delay", "5", "fox")
    s.key("Return")
    log.wait(lambda t: True)
    wait_idle(pid)
    r["find_editor"] = [timed_speech(s, log, pid, ["F3"], lambda t: True) for _ in range(args.runs)]
    r["find_after_edit"] = []
    r["find_after_pause"] = []
    for _ in range(args.runs):
        s.key("x")
        wait_idle(pid)
        r["find_after_edit"].append(timed_speech(s, log, pid, ["F3"], lambda t: True))
        s.key("x")
        wait_process_idle(pid)
        r["find_after_pause"].append(timed_speech(s, log, pid, ["F3"], lambda t: True))
    timed_speech(s, log, pid, ["ctrl+e"], lambda t: t == "Read only mode.")
    r["find_reader"] = [timed_speech(s, log, pid, ["F3"], lambda t: True) for _ in range(args.runs)]
    timed_speech(s, log, pid, ["ctrl+e"], lambda t: t == "Edit mode.")
    TRACE.at("outline")
    r["outline"] = []
    for _ in range(args.runs):
        t0 = now()
        s.key("ctrl+F7")
        s.window("Document outline")
        r["outline"].append(now() - t0)
        wait_idle(pid)
        s.key("Escape")
        wait_idle(pid)
    TRACE.at("save")
    r["save"] = [timed_speech(s, log, pid, ["ctrl+s"], lambda t: t.startswith("Saved")) for _ in range(args.runs)]
    r["rss_end_mb"] = status_kb(pid, "VmRSS") / 1024
    r["peak_mb"] = status_kb(pid, "VmHWM") / 1024


def bench_gedit(args, doc):
    r = {}
    with program(doc, ["gedit", "--standalone"]) as (s, proc, t0, _):
        pid = proc.pid
        win = s.window("doc.md", deadline=600)
        r["open_idle"] = wait_idle(pid, quiet=0.5) - t0
        r["rss_open_mb"] = status_kb(pid, "VmRSS") / 1024
        s.xdo("windowactivate", "--sync", win)
        s.key("ctrl+End")
        wait_idle(pid)
        base = key_overhead(s, pid, args.keys)
        r["key_cpu_ms"], r["key_lat_ms"] = key_costs(s, pid, ["a"], args.keys)
        r["key_lat_ms"] = max(0.0, r["key_lat_ms"] - base)
        r["peak_mb"] = status_kb(pid, "VmHWM") / 1024
    return r


def verdict(ok):
    return "PASS" if ok else "FAIL"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--velmora", default=os.path.join(root, "build", "src", "app", "velmora"))
    ap.add_argument("--make-corpus", default=os.path.join(root, "build", "bench", "gui", "make_corpus"))
    ap.add_argument("--sizes", default="100KB,1MB,20MB", help="comma-separated: " + ",".join(SIZES))
    ap.add_argument("--runs", type=int, default=5, help="timed runs per command (the median counts)")
    ap.add_argument("--keys", type=int, default=20, help="keystrokes measured per size")
    ap.add_argument("--gedit", action="store_true", help="measure gedit on the same files")
    ap.add_argument("--memory-trace", metavar="FILE",
                    help="append the program's resident memory every 0.1 s, with the step it was at, to FILE")
    args = ap.parse_args()
    TRACE.path = args.memory_trace

    tmp = tempfile.mkdtemp(prefix="velmora_gui_corpus.")
    results, peers = {}, {}
    try:
        for label in args.sizes.split(","):
            doc = os.path.join(tmp, f"{label}.md")
            subprocess.run([args.make_corpus, str(SIZES[label]), doc], check=True)
            print(f"{label}: Velmora ...", file=sys.stderr, flush=True)
            results[label] = bench_velmora(args, doc)
            print(f"{label}: {json.dumps(results[label])}", file=sys.stderr, flush=True)
            if args.gedit:
                print(f"{label}: gedit ...", file=sys.stderr, flush=True)
                peers[label] = bench_gedit(args, doc)
                print(f"{label}: gedit {json.dumps(peers[label])}", file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    labels = list(results)
    rows = [
        ("open, until spoken (s)", "open_spoken", "%.2f"),
        ("open, until idle (s)", "open_idle", "%.2f"),
        ("memory with the document open (MB)", "rss_open_mb", "%.0f"),
        ("memory after using both modes (MB)", "rss_end_mb", "%.0f"),
        ("peak memory over the run (MB)", "peak_mb", "%.0f"),
        ("keystroke, CPU (ms)", "key_cpu_ms", "%.2f"),
        ("keystroke, latency (ms)", "key_lat_ms", "%.1f"),
        ("undo, CPU (ms)", "undo_cpu_ms", "%.2f"),
        ("undo, latency (ms)", "undo_lat_ms", "%.1f"),
        ("redo, CPU (ms)", "redo_cpu_ms", "%.2f"),
        ("redo, latency (ms)", "redo_lat_ms", "%.1f"),
        ("first switch to reader after opening, right after an edit (s)", "first_switch", "%.3f"),
        ("switch to reader right after an edit (s)", "switch_after_edit", "%.3f"),
        ("work in the background after an edit (s)", "pause", "%.2f"),
        ("switch to reader after an edit and a pause (s)", "switch_after_pause", "%.3f"),
        ("switch to reader, text unchanged (s)", "switch_to_reader", "%.3f"),
        ("switch to editor (s)", "switch_to_editor", "%.3f"),
        ("find next, editor (s)", "find_editor", "%.3f"),
        ("find next, reader (s)", "find_reader", "%.3f"),
        ("find next right after an edit (s)", "find_after_edit", "%.3f"),
        ("find next after an edit and a pause (s)", "find_after_pause", "%.3f"),
        ("outline (s)", "outline", "%.3f"),
        ("save (s)", "save", "%.3f"),
    ]
    print("\n| figure | " + " | ".join(labels) + (" | gedit " + labels[-1] if peers else "") + " |")
    print("|---" * (len(labels) + 1 + (1 if peers else 0)) + "|")
    for name, key, fmt in rows:
        cells = [fmt % results[l][key] if key in results[l] else "-" for l in labels]
        if peers:
            p = peers.get(labels[-1], {})
            cells.append(fmt % p[key] if key in p else "")
        print(f"| {name} | " + " | ".join(cells) + " |")

    big = results[labels[-1]]
    print("\n| target | figure | result |\n|---|---|---|")
    if len(labels) > 1:
        small = results[labels[0]]
        for k, what in (("key_cpu_ms", "keystroke"), ("undo_cpu_ms", "undo"), ("redo_cpu_ms", "redo")):
            ok = big[k] <= small[k] * 1.5 + 1.0
            print(f"| {what} CPU at {labels[-1]} within noise of {labels[0]} (<= 1.5x + 1 ms) | "
                  f"{big[k]:.2f} ms against {small[k]:.2f} ms | {verdict(ok)} |")
    for k, what in (("first_switch", "first showing after opening, right after an edit"),
                    ("switch_after_edit", "right after an edit"), ("switch_after_pause", "after an edit and a pause"),
                    ("switch_to_reader", "text unchanged")):
        print(f"| switch to reader ({what}) at {labels[-1]} <= {TARGETS['switch']} s | {big[k]:.3f} s | "
              f"{verdict(big[k] <= TARGETS['switch'])} |")
    for k, what in (("find_editor", "editor"), ("find_reader", "reader"),
                    ("find_after_edit", "editor right after an edit"),
                    ("find_after_pause", "editor after an edit and a pause")):
        print(f"| find next in the {what} at {labels[-1]} <= {TARGETS['find']} s | {big[k]:.3f} s | "
              f"{verdict(big[k] <= TARGETS['find'])} |")
    if peers and labels[-1] in peers:
        g = peers[labels[-1]]
        for k, what in (("rss_open_mb", "after opening"), ("rss_end_mb", "after using both modes"),
                        ("peak_mb", "at its peak")):
            print(f"| memory with the document open ({what}) <= {TARGETS['memory']:.0f}x gedit's | "
                  f"{big[k]:.0f} MB against {g['rss_open_mb']:.0f} MB | "
                  f"{verdict(big[k] <= TARGETS['memory'] * g['rss_open_mb'])} |")
        print(f"| opening (until idle) faster than gedit | {big['open_idle']:.2f} s against "
              f"{g['open_idle']:.2f} s | {verdict(big['open_idle'] < g['open_idle'])} |")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as e:  # a report, not a test: say what went wrong and exit 0
        print(f"gui_bench: {e}", file=sys.stderr)
        sys.exit(0)
