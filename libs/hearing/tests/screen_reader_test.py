"""A screen reader's view of the hearing view, through the real accessibility bus.

Run under dbus-run-session: starts its own Xvfb, the hearing window harness on a two-track project
and a pyatspi client. The client finds the program, waits for each announcement, reads the
focused list's items by name, and drives the window with keys sent by xdotool: it moves to a
track, mutes it and hears "Muted" once the control worker has muted it; it opens the menu and the
action list and reads them.

Usage: screen_reader_test.py <hearing_window_harness>
"""
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

LIMIT = 60.0  # seconds to wait for any one condition; generous for a loaded machine

PROJECT = """(
    format_version: 30,
    project: (
        name: "Song",
        sample_rate: 48000,
        tempo_bpm: 120.0,
        master_gain_db: 0.0,
        audio_sources: [],
        tracks: [
            (id: (1), name: "Drums", gain_db: 0.0, pan: 0.0, muted: false, soloed: false, clips: []),
            (id: (2), name: "Bass", gain_db: 0.0, pan: 0.0, muted: false, soloed: false, clips: []),
        ],
    ),
)
"""


class Failure(Exception):
    pass


def wait_for(what, condition):
    """Pumps the accessibility events until condition() gives a true value; fails after LIMIT."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + LIMIT
    while True:
        while context.iteration(False):
            pass
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.02)


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                raise Failure("Xvfb did not start")
            number += chunk
    return xvfb, ":" + number.decode().strip()


def main():
    harness = os.path.abspath(sys.argv[1])
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        raise Failure("run this under dbus-run-session")
    work = tempfile.mkdtemp(prefix="hearing-atspi-")
    processes = []
    try:
        xvfb, display = start_xvfb()
        processes.append(xvfb)
        env = dict(os.environ, DISPLAY=display, HOME=work, LOCALAPPDATA=os.path.join(work, "appdata"),
                   XDG_RUNTIME_DIR=work, DAW_AUDIO_HOST="null")
        os.environ["DISPLAY"] = display
        project = os.path.join(work, "song.orvo")
        with open(project, "w") as f:
            f.write(PROJECT)
        program = subprocess.Popen([harness, "--project", project], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, cwd=work)
        processes.append(program)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line) for line in program.stdout], daemon=True).start()
        first = lines.get(timeout=LIMIT)
        if not first.startswith("ready "):
            raise Failure("harness: " + first)
        if "no accessibility bus" in first:
            raise Failure("the harness found no accessibility bus")
        window_id = first.split()[1]

        heard = []
        listener = lambda event: heard.append(str(event.any_data))  # noqa: E731
        pyatspi.Registry.registerEventListener(listener, "object:announcement")

        def application():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                child = desktop.getChildAtIndex(i)
                if child is not None and child.name == "sonavel":
                    return child
            return None

        app = wait_for("the program on the accessibility bus", application)
        frame = wait_for("its window", lambda: app.childCount > 0 and app.getChildAtIndex(0))
        if frame.name != "Sonavel" or frame.getRole() != pyatspi.ROLE_FRAME:
            raise Failure("unexpected window: %s %s" % (frame.name, frame.getRoleName()))

        def keys(*names):
            subprocess.run(["xdotool", "windowfocus", "--sync", window_id], check=True, env=env)
            subprocess.run(["xdotool", "key", "--delay", "30"] + list(names), check=True, env=env)

        def hear(text):
            wait_for("the announcement " + repr(text), lambda: text in heard)

        def live_text():
            for i in range(frame.childCount):
                child = frame.getChildAtIndex(i)
                if child.getRole() == pyatspi.ROLE_STATUS_BAR:
                    return child.name
            return None

        def focused_list():
            """(list name, item names, focused item name) of the open hearing screen, or None."""
            for i in range(frame.childCount):
                dialog = frame.getChildAtIndex(i)
                if dialog.getRole() != pyatspi.ROLE_DIALOG:
                    continue
                for j in range(dialog.childCount):
                    lst = dialog.getChildAtIndex(j)
                    if lst.getRole() != pyatspi.ROLE_LIST:
                        continue
                    items = [lst.getChildAtIndex(k) for k in range(lst.childCount)]
                    focused = [it.name for it in items if it.getState().contains(pyatspi.STATE_FOCUSED)]
                    return lst.name, [it.name for it in items], focused[0] if focused else None
            return None

        # The project opens on the worker; the first track move names the track.
        def move_to_first_track():
            heard.clear()
            keys("Up")
            return wait_for("a track move", lambda: [t for t in heard if t.endswith("1 Drums") or t == "No tracks"])

        wait_for("the project's tracks", lambda: move_to_first_track()[-1] != "No tracks")
        heard.clear()
        keys("Down")
        hear("2 Bass")
        keys("F5")
        hear("Muted")
        if live_text() != "Muted":
            raise Failure("the live status node reads %r" % live_text())
        keys("F5")
        hear("Unmuted")

        # The menu: a spoken list whose focused item follows the arrows.
        keys("F10")
        hear("Menu, 12 items. New project \u2014 Ctrl+N")
        name, items, focused = wait_for("the menu list", focused_list)
        if name != "Menu" or items[:2] != ["New project \u2014 Ctrl+N", "Recent projects"] or len(items) != 12:
            raise Failure("menu list: %r" % ((name, items),))
        if focused != items[0]:
            raise Failure("focused menu item: %r" % focused)
        keys("Down")
        hear("Recent projects")
        wait_for("focus on the second item", lambda: (focused_list() or (0, 0, 0))[2] == "Recent projects")
        keys("Escape")
        wait_for("the menu to close", lambda: focused_list() is None)

        # The action list, filtered by typing.
        keys("shift+slash")
        hear("Actions, 45 items. Previous track \u2014 Up")
        keys("m", "u", "t", "e")
        hear("Mute the track \u2014 F5")
        name, items, focused = wait_for("the filtered list",
                                        lambda: (focused_list() or (0, [], 0))[1] == ["Mute the track \u2014 F5"]
                                        and focused_list())
        heard.clear()
        keys("Return")  # runs the command: the list closes and Bass is muted again
        wait_for("the list to close", lambda: focused_list() is None)
        hear("Muted")
        print("screen reader test passed")
    finally:
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
