"""A screen reader's view of the real window, through the real accessibility bus.

Run under bus_session.py (a session and an accessibility bus of its own): the window (with its own Xvfb, from window_driver) opens a two-track
project; a pyatspi client finds it on the bus, reads the whole window's tree (menu bar, panels,
the ruler's value), waits for each announcement, reads the focused list's items by name, and
drives the window with keys sent by xdotool: it moves to a track, mutes it and hears "Muted" once
the control worker has muted it; it hears a script's say(); it opens the menu and the action list
and reads them; it reads a slider's range and sets its value, reads a text field by character with
its caret; it finds a tab torn off the strip as a frame of its own where its window is, and docks
it again by dragging its chip where the reader places it.

Usage: screen_reader_test.py <sonavel> <orvo>
"""
import os
import shutil
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

from window_driver import Budget, Window, WindowError  # noqa: E402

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


def wait_for(what, condition):
    """Pumps the accessibility events until condition() gives a true value; fails after LIMIT."""
    context = GLib.MainContext.default()
    budget = Budget(LIMIT)
    while True:
        while context.iteration(False):
            pass
        try:
            value = condition()
        except GLib.Error:
            value = None  # an object that went away while it was read: read again
        if value:
            return value
        if budget.expired():
            raise WindowError("timed out waiting for " + what)
        time.sleep(0.02)


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def walk(node, depth=0):
    """Every node under `node`, depth first, in the window's order."""
    for child in children(node):
        if child is not None:
            yield child
            if depth < 12:
                yield from walk(child, depth + 1)


def find(node, role, name=None):
    """The first node under `node` (depth first) with this role and name."""
    return next((n for n in walk(node) if n.getRole() == role and (name is None or n.name == name)), None)


def main():
    sonavel, orvo = sys.argv[1], sys.argv[2]
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        raise WindowError("run this under bus_session.py")
    folder = tempfile.mkdtemp(prefix="hearing-atspi-")
    try:
        listen(sonavel, orvo, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def listen(sonavel, orvo, folder):
    project = os.path.join(folder, "song.orvo")
    with open(project, "w") as f:
        f.write(PROJECT)

    heard = []
    pyatspi.Registry.registerEventListener(lambda event: heard.append(str(event.any_data)), "object:announcement")

    window = Window(sonavel, orvo, project=project)
    # A user's own command in keys.json (the sample one only takes effect from the second start).
    keys = os.path.join(window.home, ".config", "Plovatek Sonavel")
    os.makedirs(keys)
    with open(os.path.join(keys, "keys.json"), "w") as f:
        f.write('{"custom": [{"key": "Ctrl+Shift+N", "name": "Say the project name", '
                '"rhai": "say(session_info().name);"}]}')
    with window as w:
        w.wait_for(lambda tree: tree["screen"] == "project" and w.find(tree, "track", contains="Bass"),
                   what="the project's tracks")

        def application():
            desktop = pyatspi.Registry.getDesktop(0)
            for app in children(desktop):
                if app is not None and app.name == "sonavel":
                    return app
            return None

        app = wait_for("the program on the accessibility bus", application)
        frame = wait_for("its window", lambda: app.childCount > 0 and app.getChildAtIndex(0))
        if frame.getRole() != pyatspi.ROLE_FRAME:
            raise WindowError("unexpected window role: %s" % frame.getRoleName())
        wait_for("the window's title", lambda: "Song" in frame.name)

        # The whole window is there, not only the spoken lists: the menu bar, and the ruler with
        # its value as a number.
        wait_for("the menu bar", lambda: find(frame, pyatspi.ROLE_MENU_BAR))
        ruler = wait_for("the ruler", lambda: find(frame, pyatspi.ROLE_SLIDER, "Ruler"))
        value = ruler.queryValue()
        if abs(value.currentValue) > 1e-9:
            raise WindowError("the ruler reads %r at the start" % value.currentValue)

        # Places on the screen: the frame where the native window is, a control where it is drawn.
        w.xdotool("windowmove", "--sync", w.native_window(), 40, 30)
        x, y, width, height = w.geometry()
        if (x, y) == (0, 0):
            raise WindowError("the window did not move")
        wait_for("the window's place", lambda: tuple(frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
                 == (x, y, width, height))
        drawn = w.node("slider", "Ruler")["rect"]
        placed = tuple(ruler.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
        if placed != (x + round(drawn[0]), y + round(drawn[1]), round(drawn[2]), round(drawn[3])):
            raise WindowError("the ruler is placed at %r, drawn at %r in a window at %r" % (placed, drawn, (x, y)))

        def hear(text):
            wait_for("the announcement " + repr(text), lambda: text in heard)

        def hear_ending(text):
            wait_for("an announcement ending in " + repr(text), lambda: any(t.endswith(text) for t in heard))

        def live_text():
            for child in children(frame):
                if child is not None and child.getRole() == pyatspi.ROLE_STATUS_BAR:
                    return child.name
            return None

        def focused_list():
            """(list name, item names, focused item name) of the open spoken list, or None."""
            for dialog in children(frame):
                if dialog is None or dialog.getRole() != pyatspi.ROLE_DIALOG:
                    continue
                for lst in children(dialog):
                    if lst is None or lst.getRole() != pyatspi.ROLE_LIST:
                        continue
                    # A list being closed can drop its rows between two reads.
                    items = [it for it in children(lst) if it is not None]
                    focused = [it.name for it in items if it.getState().contains(pyatspi.STATE_FOCUSED)]
                    return lst.name, [it.name for it in items], focused[0] if focused else None
            return None

        def bass_muted():
            """Whether the Bass track's mute check box (the first after its header) reads checked, as
            the screen reader sees it."""
            after_bass = False
            for node in walk(frame):
                if node.getRole() == pyatspi.ROLE_PANEL and node.name == "Bass":
                    after_bass = True
                elif after_bass and node.getRole() == pyatspi.ROLE_CHECK_BOX and node.name == "Muted":
                    return node.getState().contains(pyatspi.STATE_CHECKED)
            raise WindowError("no mute check box after the Bass track")

        # The first track move names the track.
        w.key("Up")
        hear_ending("1 Drums")
        heard.clear()
        w.key("Down")
        hear_ending("2 Bass")
        w.key("F5")
        hear("Muted")
        wait_for("the live status node", lambda: live_text() == "Muted")
        wait_for("the mute box to be checked", bass_muted)
        w.key("F5")
        hear("Unmuted")
        wait_for("the mute box to be cleared", lambda: not bass_muted())

        # A user's command from keys.json runs as a script on the control worker, whose say()
        # comes back through the announcement queue.
        w.key("ctrl+shift+n")
        hear("Song")

        # The menu: a spoken list whose focused item follows the arrows.
        w.key("F10")
        hear("Menu, 12 items. New project \u2014 Ctrl+N")
        name, items, focused = wait_for("the menu list", focused_list)
        if name != "Menu" or items[:2] != ["New project \u2014 Ctrl+N", "Recent projects"] or len(items) != 12:
            raise WindowError("menu list: %r" % ((name, items),))
        if focused != items[0]:
            raise WindowError("focused menu item: %r" % focused)
        w.key("Down")
        hear("Recent projects")
        wait_for("focus on the second item", lambda: (focused_list() or (0, 0, 0))[2] == "Recent projects")
        w.key("Escape")
        wait_for("the menu to close", lambda: focused_list() is None)

        # The action list, filtered by typing.
        w.key("shift+slash")
        hear("Actions, 46 items. Previous track \u2014 Up")  # with the user's command
        w.key("m", "u", "t", "e")
        hear("Mute the track \u2014 F5")
        wait_for("the filtered list", lambda: (focused_list() or (0, [], 0))[1] == ["Mute the track \u2014 F5"])
        heard.clear()
        w.key("Return")  # runs the command: the list closes and Bass is muted again
        wait_for("the list to close", lambda: focused_list() is None)
        hear("Muted")
        wait_for("the mute box to be checked again", bass_muted)
        # A slider offers its range, and a value set through the bus reaches the setting.
        w.click(w.node("button", "Settings", within="top-bar"))
        dialog = wait_for("the settings window", lambda: find(frame, pyatspi.ROLE_INTERNAL_FRAME, "Settings"))
        slider = wait_for("the overlap slider", lambda: find(dialog, pyatspi.ROLE_SLIDER, "Clips under others"))
        value = slider.queryValue()
        if (value.minimumValue, value.maximumValue) != (0.0, 1.0) or abs(value.currentValue - 0.3) > 1e-6:
            raise WindowError("slider range %r, value %r" % ((value.minimumValue, value.maximumValue), value.currentValue))
        value.currentValue = 0.75
        w.wait_for(lambda t: w.find(t, "slider", "Clips under others")["value"] == "75 %", what="the slider at 75 %")
        settings = os.path.join(keys, "settings.txt")
        wait_for("the saved setting", lambda: "overlap_opacity\t0.75\n" in open(settings).read())
        w.click(w.node("button", "Settings", within="top-bar"))

        # A text field is read by character, with its caret.
        w.click(w.node("button", "Browser", within="project-bar"))
        folder = w.node("text field", "Folder")
        w.click(folder)
        w.wait_frames(2)  # the click has placed the caret before End moves it
        w.key("End")
        w.wait_for(lambda t: w.find(t, "text field", "Folder")["caret"] == len(folder["value"]), what="the caret at the end")
        w.type("ab")
        typed = folder["value"] + "ab"
        w.wait_for(lambda t: w.find(t, "text field", "Folder")["value"] == typed, what="the typed folder")
        field = wait_for("the folder field", lambda: find(frame, pyatspi.ROLE_ENTRY, "Folder"))
        text = field.queryText()
        wait_for("the field's text", lambda: text.getText(0, -1) == typed)
        end = len(typed)
        wait_for("the caret after the typing", lambda: text.caretOffset == end)
        if text.characterCount != end or text.getText(end - 2, end) != "ab":
            raise WindowError("text %r: %d characters" % (text.getText(0, -1), text.characterCount))
        if text.getStringAtOffset(end - 1, pyatspi.TEXT_GRANULARITY_CHAR)[0] != "b":
            raise WindowError("the last character reads %r" % (text.getStringAtOffset(end - 1, pyatspi.TEXT_GRANULARITY_CHAR),))
        w.key("Left")
        w.wait_for(lambda t: w.find(t, "text field", "Folder")["caret"] == end - 1, what="the caret one back")
        wait_for("the caret one back on the bus", lambda: text.caretOffset == end - 1)
        w.click(w.node("button", "Browser", within="project-bar"))

        # A tab torn off the strip is a frame of its own on the bus, placed where its window is,
        # with the tab's chip in it.
        grab = w.centre(w.node("tab", "VodAdovevu"))
        # Each step is taken in by the window before the next: a press and a move seen in one
        # frame start no drag.
        w.move_to(*grab)
        w.wait_frames(2)
        w.xdotool("mousedown", 1)
        w.wait_frames(2)
        for step in range(1, 9):
            w.move_to(grab[0] + step * 8, grab[1] + step * 40)
            w.wait_frames(2)
        w.xdotool("mouseup", 1)

        def torn_frame():
            for f in children(app):
                if f is not None and f.getRole() == pyatspi.ROLE_FRAME and f.name.startswith("VodAdovevu"):
                    return f
            return None

        torn = wait_for("the torn-off tab's frame", torn_frame)
        if "Song" not in frame.name:
            raise WindowError("the main frame is now %r" % frame.name)
        chip = wait_for("the tab's chip in the torn-off frame", lambda: find(torn, pyatspi.ROLE_PAGE_TAB, "VodAdovevu"))
        torn_id = wait_for("the torn-off native window", lambda: next(
            (i for i in w.xdotool("search", "--pid", w.process.pid).split() if i != w.native_window()), None))
        out = w.xdotool("getwindowgeometry", "--shell", torn_id)
        geometry = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        placed = (int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"]), int(geometry["HEIGHT"]))
        wait_for("the torn-off frame where its window is",
                 lambda: tuple(torn.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)) == placed)
        cx, cy, cw, ch = chip.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if not (placed[0] <= cx and cx + cw <= placed[0] + placed[2] and placed[1] <= cy and cy + ch <= placed[1] + placed[3]):
            raise WindowError("the chip at %r lies outside its window at %r" % ((cx, cy, cw, ch), placed))
        wait_for("the tab gone from the main window's strip", lambda: find(frame, pyatspi.ROLE_PAGE_TAB, "VodAdovevu") is None)

        # Dragged back by the chip where the reader places it, onto the main window's strip
        # (where the reader places the Project tab), the tab docks and its frame leaves the bus.
        px, py, pw, ph = find(frame, pyatspi.ROLE_PAGE_TAB, "Project").queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        start, end = (cx + cw // 2, cy + ch // 2), (px + pw + 40, py + ph // 2)
        w.xdotool("mousemove", "--sync", *start)
        w.wait_frames(2)
        w.xdotool("mousedown", 1)
        w.wait_frames(2)
        for step in range(1, 9):
            w.xdotool("mousemove", "--sync", start[0] + (end[0] - start[0]) * step // 8,
                      start[1] + (end[1] - start[1]) * step // 8)
            w.wait_frames(2)
        w.xdotool("mouseup", 1)
        wait_for("the torn-off frame to leave the bus", lambda: torn_frame() is None)
        wait_for("the tab back on the main window's strip", lambda: find(frame, pyatspi.ROLE_PAGE_TAB, "VodAdovevu"))
        if os.environ.get("HEARING_SCREENSHOT"):
            w.screenshot(copy_to=os.environ["HEARING_SCREENSHOT"])
    print("screen reader test passed")


if __name__ == "__main__":
    try:
        main()
    except WindowError as failure:
        print("FAILED:", failure)
        sys.exit(1)
