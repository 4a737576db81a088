"""A session with Orca itself: the real program on a private desktop (Xvfb,
openbox, PulseAudio with a null sink, a private Speech Dispatcher), driven by
keys. What Orca and the program say, and whether it was heard to the end,
comes from Speech Dispatcher's protocol log (701 began, 702 ended, 703
cancelled), which is written as it happens; Orca's debug file is kept for
reading after a failure.

Usage: orca_smoke.py PATH/TO/velmora
"""
import os
import re
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import (Atspi, Desktop, Failure, has, orca_quiet, orca_spoken, selected_menu_item,  # noqa: E402
                     speech_messages, wait_for)

DOCUMENT = "# Title\n\n| Name | Age |\n|---|---|\n| Ann | 30 |\n\n# Second\n\nText.\n"


class Session:
    def __init__(self, d):
        self.d = d
        self.orca_seen = len(orca_spoken(d))

    def orca_says(self, *parts, limit=30):
        """Waits until Orca, since the last step, has said each of `parts`
        (each within one utterance, in any order)."""
        def heard():
            said = orca_spoken(self.d)[self.orca_seen:]
            return all(any(p in s for s in said) for p in parts)
        try:
            wait_for("Orca to say " + ", ".join(repr(p) for p in parts), heard, limit=limit)
        finally:
            new = orca_spoken(self.d)[self.orca_seen:]
            print("  Orca:", " | ".join(new))
            self.orca_seen += len(new)

    def orca_says_out(self, *parts, limit=30):
        """As `orca_says`, and then waits until Orca has finished speaking, as
        a user hears a dialog out before moving on: what Orca says about the
        next key is then all the next step reads."""
        self.orca_says(*parts, limit=limit)
        wait_for("Orca to finish speaking", lambda: orca_quiet(self.d), limit=limit)
        new = orca_spoken(self.d)[self.orca_seen:]
        if new:
            print("  Orca:", " | ".join(new))
        self.orca_seen += len(new)

    def move(self, key, *expected):
        """Presses `key` and waits for Orca to say `expected`."""
        self.d.keys(key)
        self.orca_says(*expected)

    def program_messages(self):
        """The program's messages in order: (text, fate, priority), fate being
        "heard", "cut off", "dropped" or "waiting"."""
        return [(m["text"], m["fate"], m["priority"]) for m in speech_messages(self.d) if not m["orca"]]

    def program_heard(self, *texts, limit=30):
        """Waits until each text was spoken by the program and heard to its end."""
        def fates():
            return {t: [(f, p) for s, f, p in self.program_messages() if s == t] for t in texts}

        def done():
            # At "text" priority every Orca utterance cancels the program's
            # message, and nothing the program does can change that: there it
            # is enough that the message was sent.
            return all(any(f == "heard" or (p == "text" and f != "waiting") for f, p in got)
                       for got in fates().values())
        try:
            wait_for("the program to be heard saying " + ", ".join(repr(t) for t in texts), done, limit=limit)
        except Failure as e:
            raise Failure(f"{e}; what became of them: {fates()}")
        for t, got in fates().items():
            if not any(f == "heard" for f, _ in got):
                print(f"  NOTE: {t!r} was sent at text priority and not heard to its end: {got}")


class OrcaSpeech:
    """What Orca sends to Speech Dispatcher from the step that makes it on."""

    def __init__(self, d):
        self.d = d
        self.seen = len(self.utterances())

    def utterances(self):
        return orca_spoken(self.d)

    def says(self, *parts, limit=30):
        """Waits until Orca, since the last step, has said each of `parts`
        (each within one utterance, in any order)."""
        def heard():
            said = self.utterances()[self.seen:]
            return all(any(p in u for u in said) for p in parts)
        try:
            wait_for("Orca to say " + ", ".join(repr(p) for p in parts), heard, limit=limit)
        finally:
            new = self.utterances()[self.seen:]
            print("  Orca:", " | ".join(new))
            self.seen += len(new)


def outline_arrows(d):
    """In the outline, on "Heading level 1: Title" with its table under it:
    Right opens the heading and then goes in, Left goes back up and then
    closes it, "*" opens every heading; Orca hears each state and entry."""
    print("Outline: Right and Left open, enter, leave and close a heading; * opens them all")
    orca = OrcaSpeech(d)
    for key, heard in (("Right", "expanded"), ("Right", "Table with 2 rows and 2 columns."),
                       ("Left", "Heading level 1: Title"), ("Left", "collapsed"), ("asterisk", "expanded")):
        d.keys(key)
        orca.says(heard)


def spell_check_words(s):
    """A new tab with two unknown words: each dialog is announced with its
    word; Ignore the first, Add the second, and the program's closing words
    do not cut off its "Added ..." announcement."""
    d = s.d
    print("Spell check: the unknown word of each dialog is heard")
    d.keys("ctrl+n")
    wait_for("the new tab", lambda: d.xdotool("getwindowname", d.window).startswith("Untitled"), limit=30)
    wait_for("its editor focused", lambda: focused_name(d).startswith("Markdown editor"), limit=30)
    d.type("Helo wrld.")
    wait_for("the typed text", lambda: "wrld." in focused_text(d), limit=30)
    orca = OrcaSpeech(d)
    d.keys("F7")
    orca.says("Spell check dialog Unknown word: Helo")
    d.keys("Tab", "Tab", "Tab")
    wait_for("the focus on Ignore", lambda: focused_name(d) == "Ignore", limit=20)
    d.keys("Return")
    orca.says("Spell check dialog Unknown word: wrld")
    d.keys("Tab", "Tab", "Tab", "Tab")
    wait_for("the focus on Add", lambda: focused_name(d) == "Add", limit=20)
    d.keys("Return")
    s.program_heard("Added wrld to the personal dictionary.", "Spell check complete.")


def focused_name(d):
    f = d.focused()
    try:
        return (f.get_name() if f is not None else "") or ""
    except Exception:
        return ""


def focused_text(d):
    f = d.focused()
    try:
        return f.get_text(0, f.get_character_count()) if f is not None else ""
    except Exception:
        return ""

# -- keys, menus, the table dialog and the recovery question ----------------

def from_now(s):
    """What Orca says from here on is what the next `orca_speaks` looks at."""
    s.orca_seen = len(orca_spoken(s.d))


def orca_speaks(s, *parts, limit=30):
    """Waits until Orca, since the last mark, has spoken each of `parts`
    (each within one utterance), and marks what it has spoken so far."""
    s.orca_says(*parts, limit=limit)


def orca_heard_out(s, text, limit=30):
    """Waits until Orca, since the last mark, has spoken an utterance that
    holds `text` and it has been heard to its end, not cut off."""
    start = s.orca_seen

    def fates():
        return [m["fate"] for m in [m for m in speech_messages(s.d) if m["orca"]][start:] if text in m["text"]]
    try:
        wait_for(f"Orca to say {text!r} to its end", lambda: any(f != "waiting" for f in fates()), limit=limit)
    finally:
        new = orca_spoken(s.d)[start:]
        print("  Orca:", " | ".join(new))
        s.orca_seen = start + len(new)
    if "heard" not in fates():
        raise Failure(f"Orca did not say {text!r} to its end: {fates()}")


def focus_named(d, prefix):
    """Waits until the focused control's name starts with `prefix`."""
    def there():
        f = d.focused()
        return f is not None and (f.get_name() or "").startswith(prefix)
    wait_for(f"the focus on {prefix!r}", there, limit=20)


def select_in_menu(d, name):
    """Moves down the open menu a key at a time until `name` is selected."""
    for _ in range(12):
        item = wait_for("an item selected in the menu", lambda: selected_menu_item(d), limit=20)
        here = item.get_name()
        if here == name:
            return
        d.keys("Down")
        wait_for(f"the selection to leave {here!r}",
                 lambda: (lambda i: i is not None and i.get_name() != here)(selected_menu_item(d)), limit=20)
    raise Failure(f"{name!r} is not in the open menu")


def alt_letters_open_the_menus(d, s):
    """Alt+I opens the Insert menu in reader mode as in editor mode (in the
    reader it is no quick key), and the View menu's tab items are heard with
    their shortcuts. Starts and ends in editor mode."""
    for mode, reader in (("reader", True), ("editor", False)):
        print(f"Alt+I in {mode} mode: the Insert menu")
        d.keys("ctrl+e")
        focus_named(d, "Markdown reader" if reader else "Markdown editor")
        from_now(s)
        d.keys("alt+i")
        item = wait_for("the Insert menu to open", lambda: selected_menu_item(d), limit=20)
        if item.get_name() != "Heading level 1":
            raise Failure(f"Alt+I opened a menu on {item.get_name()!r}, not the Insert menu")
        # Orca names the menu; its first item it reads only at times.
        orca_speaks(s, "Insert menu")
        d.keys("Escape", "Escape")
        wait_for("the menu to close", lambda: selected_menu_item(d) is None, limit=20)
        focus_named(d, "Markdown reader" if reader else "Markdown editor")

    print("View, Next tab: heard with its shortcut")
    from_now(s)
    d.keys("alt+v")
    orca_speaks(s, "View menu")
    select_in_menu(d, "Next tab")
    orca_speaks(s, "Next tab", "Ctrl+Tab")
    d.keys("Down")
    orca_speaks(s, "Previous tab", "Shift+Ctrl+Tab")
    d.keys("Escape", "Escape")
    wait_for("the menu to close", lambda: selected_menu_item(d) is None, limit=20)
    focus_named(d, "Markdown editor")


def table_dialog_fields_are_named(d, s):
    """Insert, Table: each size field is heard by its name on the first Tab."""
    print("Insert, Table: the fields' names on the first visit")
    from_now(s)
    d.keys("alt+i")
    wait_for("the Insert menu to open", lambda: selected_menu_item(d), limit=20)
    d.keys("Up")
    wait_for("Table selected", lambda: (lambda i: i is not None and i.get_name() == "Table")(selected_menu_item(d)),
             limit=20)
    d.keys("Return")
    wait_for("the Insert table dialog", lambda: d.window_titled("Insert table"), limit=20)
    orca_speaks(s, "Number of table rows, including the header row")
    from_now(s)
    d.keys("Tab")
    focus_named(d, "Number of table columns")
    orca_speaks(s, "Number of table columns")
    d.keys("shift+Tab")
    focus_named(d, "Number of table rows")
    orca_speaks(s, "Number of table rows, including the header row")
    d.keys("Escape")
    wait_for("the dialog to close", lambda: d.window_titled("Insert table") is None, limit=20)
    focus_named(d, "Markdown editor")


def start_title_names_the_file(s, name):
    """At a start with a file, the last window title Orca speaks names that
    file, not the untitled tab start-up makes a moment before it opens."""
    d = s.d
    print("start-up: the last title Orca speaks names the file")
    since = s.orca_seen
    title = f"{name} - Velmora, by Orrinwick."
    s.orca_says(title)
    wait_for("Orca to finish speaking", lambda: orca_quiet(d), limit=30)
    titles = [u for u in orca_spoken(d)[since:] if "Velmora, by Orrinwick." in u]
    print("  titles:", " | ".join(titles))
    if title not in titles[-1]:
        raise Failure(f"the last title Orca spoke at start-up was {titles[-1]!r}, not {title!r}")
    s.orca_seen = len(orca_spoken(d))


def program_heard_since(s, mark, *texts, limit=30):
    """Waits until the program, after its first `mark` messages, has sent each
    of `texts` and each has been spoken or cancelled; fails unless every one
    was heard to its end. Prints what the program said meanwhile."""
    def fates():
        said = s.program_messages()[mark:]
        return {t: [f for m, f, _ in said if m == t] for t in texts}

    def settled():
        return all(got and got[-1] != "waiting" for got in fates().values())
    try:
        wait_for("the program to say " + ", ".join(repr(t) for t in texts), settled, limit=limit)
    finally:
        print("  program:", " | ".join(f"{m} ({f})" for m, f, _ in s.program_messages()[mark:]))
    unheard = {t: got for t, got in fates().items() if "heard" not in got}
    if unheard:
        raise Failure(f"not heard to the end: {unheard}")


def bookmark_jump_and_close_with_yes(d, s):
    """On smoke.md: a reader bookmark jumped to from edit mode lets both the
    new mode and the jump be heard out; closing the changed tab with Yes lets
    "Saved smoke.md." be heard out before the tab the user lands on."""
    print("A reader bookmark jumped to from edit mode; the changed tab closed with Yes")
    for _ in range(4):
        if d.xdotool("getwindowname", d.window).startswith("smoke.md"):
            break
        before = d.xdotool("getwindowname", d.window)
        d.keys("ctrl+Tab")
        wait_for("the next tab", lambda: d.xdotool("getwindowname", d.window) != before, limit=20)
    else:
        raise Failure("no tab shows smoke.md")
    focus_named(d, "Markdown ")
    if focused_name(d).startswith("Markdown reader"):
        d.keys("ctrl+e")
        focus_named(d, "Markdown editor")
    d.keys("ctrl+Home", "ctrl+e")
    focus_named(d, "Markdown reader")
    mark = len(s.program_messages())
    d.keys("h", "ctrl+b")
    program_heard_since(s, mark, "Bookmark added in reader mode, line 7.")
    d.keys("ctrl+e")
    focus_named(d, "Markdown editor")
    d.keys("ctrl+End")
    d.type("More.")
    wait_for("the tab marked changed", lambda: d.xdotool("getwindowname", d.window).startswith("smoke.md *"),
             limit=30)
    d.keys("ctrl+Home", "ctrl+shift+b")
    wait_for("the Bookmarks dialog", lambda: d.dialog_ready("Bookmarks"), limit=20)
    focus_named(d, "Bookmarks for the current document")
    d.keys("Tab")
    focus_named(d, "Jump")
    mark = len(s.program_messages())
    d.keys("Return")
    program_heard_since(s, mark, "Read only mode.", "Jumped to bookmark, line 7.")
    focus_named(d, "Markdown reader")

    # Another program adds to the file meanwhile: Yes at the close question
    # asks whether to write over it, and Orca reads that question to its end.
    # Escape there saves nothing and keeps the tab open and changed; Yes
    # writes the tab's text over the file.
    doc = os.path.join(d.dir, "smoke.md")
    with open(doc, "a") as f:
        f.write("\nAdded elsewhere.\n")
    for answer in ("Escape", "alt+y"):
        mark = len(s.program_messages())
        d.keys("ctrl+w")
        wait_for("the close question", lambda: d.dialog_ready("Unsaved changes"), limit=20)
        from_now(s)
        d.keys("alt+y")
        wait_for("the question about the changed file", lambda: d.dialog_ready("File changed"), limit=20)
        orca_heard_out(s, "smoke.md was changed on disk since this tab read or saved it. Save over it?")
        d.keys(answer)
        if answer == "Escape":
            program_heard_since(s, mark, "smoke.md was not saved.")
            wait_for("the tab kept, changed", lambda: d.xdotool("getwindowname", d.window).startswith("smoke.md *"),
                     limit=20)
            with open(doc) as f:
                if not f.read().endswith("Added elsewhere.\n"):
                    raise Failure("Escape at the question wrote over the other program's text")
    program_heard_since(s, mark, "Saved smoke.md.")
    with open(doc) as f:
        if not f.read().endswith("More."):
            raise Failure("the closed tab's text did not reach the file")


def kill_program(d):
    """Ends the program as a crash does, and waits for its windows to go, so
    the next start is not taken for it."""
    os.killpg(d.app.pid, signal.SIGKILL)
    d.app.wait()
    wait_for("the killed program's window to go", lambda: not d.xdotool("search", "--name", "Velmora, by Orrinwick"),
             limit=20)


def recovery_question_is_heard(d, s, program, rounds=3):
    """Killed with unsaved text and started again, several times: each time
    Orca reads the recovery question itself, not only its button; Escape the
    first time puts the recovery off to the next start."""
    print("SIGKILL and restart: the recovery question is read")
    kill_program(d)
    recovery = os.path.join(d.home, ".Velmora", "recovery")
    # Whether the untitled tab the session leaves unsaved reached a recovery
    # file depends on when its autosave tick came; without one this start
    # asks nothing, as it must to reach the editor.
    for n in os.listdir(recovery) if os.path.isdir(recovery) else []:
        os.remove(os.path.join(recovery, n))
    args = ["--autosave-seconds", "1"]
    d.start_program(program, args)
    d.xdotool("windowactivate", "--sync", d.window)
    focus_named(d, "Markdown ")
    if d.focused().get_name().startswith("Markdown reader"):  # the session kept the reader
        d.keys("ctrl+e")
        focus_named(d, "Markdown editor")
    d.type("unsaved words")

    def written():
        try:
            return any("unsaved words" in open(os.path.join(recovery, n), errors="replace").read()
                       for n in os.listdir(recovery) if n.endswith(".json"))
        except OSError:
            return False
    wait_for("a recovery file with the typed text", written, limit=30)
    # Escape is no answer: the program says the recovery waits for the next
    # start, heard to its end, and the next start asks again. No tick runs
    # in this start, so the next one finds the same one file.
    kill_program(d)
    from_now(s)
    d.start_program(program, ["--autosave-seconds", "0"])
    orca_speaks(s, "Velmora found 1 recovered document from an interrupted session.", limit=40)
    wait_for("the question to be active", lambda: (lambda w: w is not None and
             has(w, Atspi.StateType.ACTIVE))(d.window_titled("Autosave recovery")), limit=20)
    mark = len(s.program_messages())
    d.keys("Escape")
    program_heard_since(s, mark, "Recovery postponed to the next start.")
    for attempt in range(rounds):
        kill_program(d)
        from_now(s)
        d.start_program(program, args)
        orca_speaks(s, "Velmora found 1 recovered document from an interrupted session.", limit=40)
        wait_for("the question to be active", lambda: (lambda w: w is not None and
                 has(w, Atspi.StateType.ACTIVE))(d.window_titled("Autosave recovery")), limit=20)
        d.keys("alt+y")
        # The session's selected tab comes after the recovered one, so the
        # title need not show it: the program's own count says it is back.
        wait_for("the program to say the document is recovered",
                 lambda: sum(t == "Recovered 1 document." for t, _, _ in s.program_messages()) == attempt + 1,
                 limit=30)
        print(f"  round {attempt + 1}: heard")


def main():
    program = sys.argv[1]
    d = Desktop()
    failures = []
    try:
        d.start_x()
        d.start_speech()
        d.start_orca()
        doc = os.path.join(d.dir, "smoke.md")
        with open(doc, "w") as f:
            f.write(DOCUMENT)
        s = Session(d)
        d.start_program(program, [doc])
        d.xdotool("windowactivate", "--sync", d.window)
        start_title_names_the_file(s, "smoke.md")

        print("Ctrl+E: the reader takes the focus; the mode and the item are heard")
        d.keys("ctrl+e")
        s.program_heard("Read only mode.", "Heading level 1: Title")
        s.orca_says("Markdown reader. Read only mode.")

        print("t and Enter: a table cell")
        d.keys("t")
        s.program_heard("Table with 2 rows and 2 columns.")
        d.keys("Return")
        s.program_heard("Name")

        print("h: the next heading")
        d.keys("h")
        s.program_heard("Heading level 1: Second")

        print("Ctrl+F7: the outline's items")
        d.keys("ctrl+F7")
        s.orca_says_out("Document outline", "Heading level 1: Title")
        s.move("Down", "Heading level 1: Second")
        s.move("Up", "Heading level 1: Title")
        outline_arrows(d)
        d.keys("Return")
        s.program_heard("Heading level 1: Title")

        print("The grid editor: cells with their column, editing, Tab to the buttons")
        d.keys("ctrl+Home", "t")
        s.program_heard("Table with 2 rows and 2 columns.")
        d.keys("ctrl+alt+t")
        s.orca_says_out("Table editor", "Markdown table grid")
        s.move("Right", "Age")
        s.move("Down", "30")
        s.move("Return", "Editing Row 1, column B")  # edits the cell
        d.keys("ctrl+a")
        d.type("31")
        d.keys("Return")  # keeps the text
        s.orca_says_out("31")
        s.move("Up", "Age")
        s.move("Down", "31")  # the cell is heard with its new text
        s.move("Tab", "Cancel")  # Tab leaves the grid for the buttons
        s.move("Tab", "OK")
        d.keys("Return")
        wait_for("the table written back", lambda: d.xdotool("getwindowname", d.window).startswith("smoke.md *"),
                 limit=30)
        d.keys("ctrl+e")
        s.program_heard("Edit mode.")
        d.keys("ctrl+s")
        s.program_heard("Saved smoke.md.")
        with open(doc) as f:
            saved = f.read()
        if "| Ann | 31 |" not in saved:
            raise Failure(f"the edited cell did not reach the file: {saved!r}")
        spell_check_words(s)

        alt_letters_open_the_menus(d, s)
        table_dialog_fields_are_named(d, s)
        bookmark_jump_and_close_with_yes(d, s)
        recovery_question_is_heard(d, s, program)
    except Failure as e:
        failures.append(str(e))
    finally:
        if failures:
            print("velmora log:\n" + d.log("velmora")[-2000:], file=sys.stderr)
            print("orca log:\n" + d.log("orca")[-2000:], file=sys.stderr)
        d.close()
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
