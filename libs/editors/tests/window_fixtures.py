"""Small projects the editors' window tests open."""
import os
import subprocess

from window_driver import Window, WindowError


def write_tone(path, seconds):
    """`seconds` of a quiet 330 Hz sine, mono at 48 kHz."""
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", path, "synth", str(seconds), "sine", "330",
                    "vol", "0.2"], check=True)


def tone_project(orvo, folder, seconds, script=""):
    """A project with one track holding `seconds` of a quiet sine ("tone.wav"), then `script`."""
    write_tone(os.path.join(folder, "tone.wav"), seconds)
    with open(os.path.join(folder, "make.rhai"), "w", encoding="utf-8") as f:
        f.write('import_files(["tone.wav"]);\n%s\nsave_project("song.orvo");\n' % script)
    subprocess.run([orvo, "run", "make.rhai"], check=True, capture_output=True, cwd=folder)
    return os.path.join(folder, "song.orvo")


def open_menu(w, click, item):
    """Clicks (with `click`) until the menu shows `item`, then clicks the item: a click that a
    loaded machine lets slip leaves no menu, and like a person the test clicks again."""
    for _ in range(3):
        click()
        try:
            w.wait_for(lambda t: Window.find(t, "menu item", item) is not None, what="the menu open", limit=10)
            break
        except WindowError:
            continue
    w.click(w.node("menu item", item))


def translation_pairs():
    """The window's translation tables, English to Russian, read from their source."""
    import json
    import re
    one = r'"(?:[^"\\]|\\.)*"'
    rows = []
    for table in ("translation_table.cpp", "refusal_table.cpp"):
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", table),
                  encoding="utf-8") as f:
            rows += re.findall(r'^\s*\{(' + one + r'), (' + one + r')\},$', f.read(), re.M)
    return {json.loads(english): json.loads(russian) for english, russian in rows}


def ctrl_click(w, node):
    """Ctrl+click on a number field or slider, which turns it into a text field."""
    w.move_to(*w.centre(node))
    w.wait_frames(1)
    w.focus()
    w.xdotool("keydown", "ctrl")
    w.wait_frames(2)
    w.xdotool("click", 1)
    w.wait_frames(2)
    w.xdotool("keyup", "ctrl")


def notice_text(w, title="Sonavel · Notice"):
    """The text of the window's notice, once one is up."""
    def found(tree):
        box = Window.find(tree, "window", title)
        if not box:
            return None
        return next((n for n in tree["nodes"] if n["role"] == "label" and n["id"].startswith(box["id"])), None)
    return found(w.wait_for(found, what="the notice"))["name"]


def dismiss_notice(w, title="Sonavel · Notice", ok="OK"):
    box = w.node("window", title)
    w.click_until(w.node("button", ok, within=box), lambda t: Window.find(t, "window", title) is None, "the notice shut")
