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
