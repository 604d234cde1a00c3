"""The bars' items in the real window: the Clip item shows once a clip is focused and opens and
closes the clip window; the tool-window items open theirs; MIDI clip adds a four-bar clip on the
selected track; the M summary clears every mute; the phone item starts the remote with its
window and stops it again; the edit tools pick their tool, the engine status and the load meter
follow playback, and an item's hover text shows under the pointer."""
import os
import subprocess
import sys
import tempfile
import unittest

from window_driver import Window

SONAVEL, ORVO = sys.argv[1], sys.argv[2]


def make_project(folder):
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", os.path.join(folder, "tone.wav"), "synth", "2",
                    "sine", "440", "vol", "0.3"], check=True)
    script = os.path.join(folder, "make.rhai")
    with open(script, "w", encoding="utf-8") as f:
        f.write('let v = add_track("Voice");\nimport_clip(v, "tone.wav", 0.25);\n'
                'let d = add_track("Drums");\nset_mute(d, true);\nsave_project("song.orvo");\n')
    subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=folder)
    return os.path.join(folder, "song.orvo")


def bar_item(tree, name):
    return Window.find(tree, "button", name, within="top-bar") or Window.find(tree, "button", name, within="project-bar")


def item_node(w, name):
    """The bar item, once drawn in the same place in two frames."""
    tree = w.wait_for(lambda t: bar_item(t, name) is not None, what="the %s item" % name)
    return w.node("button", name, within=bar_item(tree, name)["parent"])


def widen(w):
    """Wide enough for every bar to hold all its items (none behind the spill button)."""
    w.xdotool("windowsize", w.native_window(), 1900, 1000)


def saved(w, folder):
    out = os.path.join(folder, "saved.orvo")
    w.send('save_project("%s");' % out)
    return w.snapshot(out)


class BarItems(unittest.TestCase):
    def test_items_open_their_windows_and_act_on_the_project(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder)
            with Window(SONAVEL, ORVO, project=project) as w:
                w.wait_for(lambda t: t["screen"] == "project" and Window.find(t, "clip", "tone") is not None,
                           what="the project with its clip")
                widen(w)
                # Clip is left out of the pinned bar until a clip is focused.
                self.assertIsNone(bar_item(w.tree(), "Clip"))
                w.click(w.node("clip", "tone"))
                w.click(item_node(w, "Clip"))
                w.wait_for(lambda t: Window.find(t, "window", contains="Clip · tone") is not None, what="the clip window")
                w.click(item_node(w, "Clip"))
                w.wait_for(lambda t: Window.find(t, "window", contains="Clip · tone") is None, what="the clip window closed")

                # Each opens its window and closes it again (an open one may cover the next item).
                for item, window in (("Rhai", "Rhai console"), ("Browser", "Audio browser"), ("Split into stems", "Split into stems")):
                    w.click(item_node(w, item))
                    w.wait_for(lambda t: Window.find(t, "window", window) is not None
                               and bar_item(t, item)["value"] == "on", what="the %s window" % window)
                    w.click(item_node(w, item))
                    w.wait_for(lambda t: Window.find(t, "window", window) is None, what="the %s window closed" % window)

                # The versions window has one owner: one window, one save button.
                w.click(item_node(w, "Versions"))
                tree = w.wait_for(lambda t: Window.find(t, "button", "Save version") is not None, what="the versions window")
                self.assertEqual([n["name"] for n in tree["nodes"] if n["role"] == "window" and n["name"] == "Versions"],
                                 ["Versions"])
                self.assertEqual(len([n for n in tree["nodes"] if n["name"] == "Save version"]), 1)
                w.click(item_node(w, "Versions"))
                w.wait_for(lambda t: Window.find(t, "button", "Save version") is None, what="the versions window closed")

                # The clip's track is selected and holds audio: the MIDI clip goes onto a new
                # instrument track; a 4/4 bar at 120 BPM lasts 2 s, the playhead is at 0.
                def midi_clips():
                    return [c for t in saved(w, folder)["tracks"] for c in t.get("midi_clips", [])]
                w.click(item_node(w, "MIDI clip"))
                w.wait_for(lambda t: len(midi_clips()) == 1, what="the MIDI clip")
                self.assertEqual(saved(w, folder)["tracks"][0].get("midi_clips", []), [])
                added = midi_clips()[0]
                self.assertEqual((added["start_sec"], added["duration_sec"]), (0.0, 8.0))
                # The window says where the clip went, in a notice that holds the window until it is read.
                w.click(w.node("button", "OK"))
                w.wait_for(lambda t: Window.find(t, "button", "OK") is None, what="the notice read")

                w.click(w.node("button", contains="Muted tracks: 1"))
                w.wait_for(lambda t: Window.find(t, "button", contains="Muted tracks: 0") is not None, what="mutes cleared")
                self.assertFalse(any(t.get("muted") for t in saved(w, folder)["tracks"]))

    def test_tools_readouts_and_hover_texts(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=make_project(folder)) as w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project")
                widen(w)
                engine = lambda t: Window.find(t, "label", "Engine status", within="transport-bar")
                load = lambda t: Window.find(t, "meter", "Performance", within="transport-bar")
                w.wait_for(lambda t: engine(t) and load(t) and engine(t)["value"] == "READY\nAudio device idle"
                           and load(t)["value"] == "\u2014",
                           what="the idle readouts")
                # The reference item waits for a loaded reference while the bars are pinned.
                self.assertIsNone(Window.find(w.tree(), "button", "Reference"))

                selected = lambda t, name: "selected" in Window.find(t, "list row", contains=name)["states"]
                w.click(w.node("list row", contains="Scissors"))
                w.wait_for(lambda t: selected(t, "Scissors") and not selected(t, "Object selection"), what="scissors")
                w.key("1")
                w.wait_for(lambda t: selected(t, "Object selection"), what="object selection by key")

                w.move_to(*w.centre(w.node("button", "Save", within="top-bar")))
                w.wait_for(lambda t: Window.find(t, "label", "Save · Ctrl+S") is not None, what="the Save item's hover text")
                w.move_to(*w.centre(engine(w.tree())))
                w.wait_for(lambda t: Window.find(t, "label", contains="Audio device idle") is not None,
                           what="the engine's hover text")

                w.click(w.node("button", "Play", within="transport-bar"))
                w.wait_for(lambda t: engine(t)["value"].startswith("PLAYING\n")
                           and engine(t)["value"].endswith(" ms") and load(t)["value"].endswith("%"),
                           what="the playing readouts")

    def test_phone_item_starts_and_stops_the_remote(self):
        w = Window(SONAVEL, ORVO)
        user = os.path.join(w.home, ".config", "Plovatek Sonavel")
        os.makedirs(user)
        with open(os.path.join(user, "settings.txt"), "w", encoding="utf-8") as f:
            f.write("phone\t0\t\t0\n")  # any free port: window tests run side by side
        with tempfile.TemporaryDirectory() as folder:
            w.args.insert(0, make_project(folder))
            with w:
                widen(w)
                phone = item_node(w, "Phone remote")
                self.assertEqual(phone["value"], "")
                w.click(phone)
                w.wait_for(lambda t: Window.find(t, "image", "QR code of the phone page") is not None
                           and bar_item(t, "Phone remote")["value"] == "on", what="the remote on with its window")
                self.assertRegex(w.node("label", contains="http://")["name"], r"^http://[0-9.]+:[0-9]+$")
                w.click(item_node(w, "Phone remote"))
                w.wait_for(lambda t: bar_item(t, "Phone remote")["value"] == ""
                           and Window.find(t, "image", "QR code of the phone page") is None, what="the remote off")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
