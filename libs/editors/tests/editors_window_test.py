"""The note editors and tool windows in the real window: a note drawn in the piano roll and read
back from the saved project, quantizing a MIDI clip, exporting the mix from
the export window (compared with `orvo render` of the same project, and with the window's own
size estimate), and a script run in the console with its output and its error."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "tests"))
from window_driver import Window, WindowError, budget_seconds  # noqa: E402
from window_fixtures import ctrl_click, open_menu  # noqa: E402

SONAVEL, ORVO = sys.argv[1], sys.argv[2]


def make_project(folder, script):
    path = os.path.join(folder, "make.rhai")
    with open(path, "w", encoding="utf-8") as f:
        f.write(script + '\nsave_project("song.orvo");\n')
    subprocess.run([ORVO, "run", path], check=True, capture_output=True, cwd=folder)
    return os.path.join(folder, "song.orvo")


def two_note_project(folder, first, second):
    """A 4 s MIDI clip holding C4 and E4, half a second each, at velocity 100."""
    return make_project(folder, 'let t = add_track("Keys");\nlet c = add_midi_clip(t, 0.0, 4.0);\n'
                                'add_midi_note(c, %s, 0.5, 60, 100);\nadd_midi_note(c, %s, 0.5, 64, 100);' % (first, second))


def write_tone(path, seconds=2.0, rate=48000):
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", "1", "-b", "16", path, "synth", str(seconds), "sine", "440",
                    "vol", "0.3"], check=True)


def open_menu_item(w, menu, item):
    open_menu(w, lambda: w.click(w.node("menu", menu)), item)
    w.wait_frames(3)  # the opened panel or window has its final layout


def tear_off_tab(w, name):
    """Drags an editor tab 200 by 300 points off the tab strip, a frame between every step, so that
    the toolkit sees the press before the pointer moves."""
    x, y = w.centre(w.node("tab", name))
    w.move_to(x - 20, y)
    w.wait_frames(2)
    w.xdotool("mousedown", 1)
    w.wait_frames(1)
    for i in range(1, 21):
        w.move_to(x - 20 + 10 * i, y + 15 * i)
        w.wait_frames(1)
    w.xdotool("mouseup", 1)


def scroll_into_view(w, role, name, bottom, top=None):
    """Turns the wheel over the scrolled panel holding the node until the node lies above `bottom`
    (and below `top` when given)."""
    for _ in range(60):
        node = w.node(role, name)
        x, y, width, height = node["rect"]
        below, above = y + height > bottom, top is not None and y < top
        if not below and not above:
            return node
        w.move_to(int(x + 10), int(bottom - 12))
        w.wait_frames(1)
        w.xdotool("click", "5" if below else "4")
        w.wait_frames(2)
    raise AssertionError("%s %r stays out of the panel's view" % (role, name))


def select_all(w):
    """Ctrl+A held over a few frames: the toolkit reads held keys once per frame."""
    w.focus()
    w.xdotool("keydown", "ctrl+a")
    w.wait_frames(2)
    w.xdotool("keyup", "ctrl+a")


def switch_on(w, role, name):
    w.click(w.node(role, name))
    w.wait_for(lambda t: Window.find(t, role, name)["value"] == "on", what="%s switched on" % name)


def save(w, folder):
    out = os.path.join(folder, "saved.orvo")
    w.send('save_project("%s");' % out)
    return out


def type_number(w, node, text):
    """Ctrl+click turns a number field or slider into a text field: the text typed, then Return."""
    ctrl_click(w, node)
    select_all(w)
    w.type(text)
    w.key("Return")


def press_and_drag(w, start, end_x, release=True):
    """A drag along the row that presses in a frame of its own first, as a hand does: the toolkit
    finds the pressed control under the pointer of the frame that sees the press."""
    w.move_to(*start)
    w.wait_frames(1)
    w.xdotool("mousedown", 1)
    w.wait_frames(1)
    for i in range(1, 9):
        w.move_to(start[0] + (end_x - start[0]) * i / 8, start[1])
        w.wait_frames(1)
    if release:
        w.xdotool("mouseup", 1)


def press_and_move(w, start, dx, dy, steps=8):
    """Presses at `start` in a frame of its own, then moves by (dx, dy) a step a frame; the button
    stays down."""
    w.move_to(*start)
    w.wait_frames(1)
    w.xdotool("mousedown", 1)
    w.wait_frames(2)  # the press is seen where the pointer stands
    for i in range(1, steps + 1):
        w.move_to(start[0] + dx * i / steps, start[1] + dy * i / steps)
        w.wait_frames(1)


def saved_warp(w, folder):
    """The first audio clip's warp markers of the saved project as [source, timeline] pairs."""
    for track in w.snapshot(save(w, folder))["tracks"]:
        for clip in track.get("clips", []):
            return clip.get("warp")
    return None


def saved_notes(w, folder):
    """The first MIDI clip's notes of the saved project as [start, duration, key, velocity, channel]."""
    snapshot = json.loads(w.orvo_run("snapshot", save(w, folder), "--midi-notes")[1])
    for track in snapshot["tracks"]:
        for clip in track.get("midi_clips", []):
            return clip["note_list"]
    return None


class NoteEditors(unittest.TestCase):
    def test_pencil_click_draws_a_note_that_the_saved_project_holds(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder, 'let t = add_track("Keys");\nadd_midi_clip(t, 0.0, 4.0);')
            with Window(SONAVEL, ORVO, project=project) as w:
                open_menu_item(w, "Window", "Note editors")
                switch_on(w, "toggle", "Pencil")
                area = w.node("panel", "Notes")
                x, y, width, height = area["rect"]
                w.move_to(x + width * 0.25, y + height * 0.5)
                w.wait_frames(1)
                w.xdotool("click", 1)
                w.wait_for(lambda t: Window.find(t, "clip", contains=" s") is not None, what="the drawn note")
                notes = saved_notes(w, folder)
                self.assertEqual(len(notes), 1, notes)
                start, duration, key, velocity, channel = notes[0]
                self.assertAlmostEqual(velocity, 100 / 127, places=5)
                self.assertGreater(duration, 0)
                self.assertTrue(0 <= start < 4 and 0 <= key <= 127 and channel == 0, notes)
                w.screenshot(os.environ.get("EDITORS_SHOT_PIANO_ROLL"))

    def test_note_editors_opened_below_the_mixer_leave_room_for_the_arrange_and_the_strips(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder, 'let t = add_track("Keys");\nadd_midi_clip(t, 0.0, 4.0);')
            with Window(SONAVEL, ORVO, project=project) as w:
                w.click(w.node("tab", "VodAdovevu"))
                w.node("fader", contains="Volume")
                open_menu_item(w, "Window", "Note editors")
                w.node("panel", "Notes")
                tree = w.wait_frames(2)
                panels = {name: Window.find(tree, "panel", key=name)["rect"]
                          for name in ("project-bar", "arrange", "mixer", "editors", "transport-bar")}
                # Top down, each panel starts where the one above it ends, and none is pushed out.
                stack = sorted(panels.items(), key=lambda item: item[1][1])
                self.assertEqual([name for name, _ in stack][1:-1], ["arrange", "mixer", "editors"], stack)
                for (_, above), (name, below) in zip(stack, stack[1:]):
                    self.assertGreaterEqual(below[1] + 0.5, above[1] + above[3], name)
                # What the arrange and the console still show is inside them: the ruler and a strip.
                for role, name, panel in (("slider", "Ruler", "arrange"), ("list row", "Keys", "mixer")):
                    x, y, width, height = Window.find(tree, role, name, within=panel)["rect"]
                    px, py, pwidth, pheight = panels[panel]
                    self.assertTrue(py <= y and y + height <= py + pheight, (role, panels[panel], y))

    def test_pointer_shows_what_a_drag_over_the_notes_would_do(self):
        with tempfile.TemporaryDirectory() as folder:
            project = two_note_project(folder, 0.5, 2.0)
            with Window(SONAVEL, ORVO, project=project) as w:
                open_menu_item(w, "Window", "Note editors")
                x, y, width, height = w.node("panel", "Notes")["rect"]
                w.move_to(x + width * 0.9, y + height * 0.05)  # empty space
                w.wait_frames(2)
                arrow = w.pointer_image()
                note = w.node("clip", "C4 0.500 s")
                w.move_to(*w.centre(note))
                grab = w.wait_for_pointer(lambda p: p != arrow, "the open hand over a note")
                self.assertEqual(grab[:4], (16, 16, 8, 8))
                w.xdotool("keydown", "alt")
                copy = w.wait_for_pointer(lambda p: p[:4] == (16, 16, 0, 0), "the copy arrow with Alt held")
                w.xdotool("keyup", "alt")
                # Alt alone opens the menu: Escape closes it again.
                w.wait_for(lambda t: Window.find(t, None, "Exit — Alt+F4") is not None, what="the menu Alt opens")
                w.xdotool("key", "Escape")
                w.wait_for(lambda t: Window.find(t, None, "Exit — Alt+F4") is None, what="the menu closed")
                w.move_to(*w.centre(note))
                w.wait_for_pointer(lambda p: p == grab, "the open hand again without Alt")
                nx, ny, nw, nh = note["rect"]
                w.move_to(nx + 1, ny + nh / 2)  # the note's start edge
                w.wait_for_pointer(lambda p: p not in (arrow, grab, copy), "the resize pointer on an edge")
                switch_on(w, "toggle", "Pencil")
                w.move_to(x + width * 0.9, y + height * 0.05)
                cross = w.wait_for_pointer(lambda p: p not in (arrow, grab, copy), "the crosshair of the pencil")
                self.assertNotEqual(cross[:4], (16, 16, 8, 8))

    def test_quantize_moves_every_note_to_the_grid(self):
        with tempfile.TemporaryDirectory() as folder:
            project = two_note_project(folder, 0.26, 1.07)
            with Window(SONAVEL, ORVO, project=project) as w:
                open_menu_item(w, "Window", "Note editors")
                switch_on(w, "toggle", "Quantize…")
                w.click(w.node("button", "Quantize (Q)", within=w.node("window", "Quantize notes")))
                w.wait_for(lambda t: Window.find(t, "clip", name="E4 1.125 s") is not None, what="the quantized notes")
                starts = [n[0] for n in saved_notes(w, folder)]
                self.assertEqual(starts, [0.25, 1.125])  # a sixteenth at 120 BPM is 0.125 s

    def test_toolbar_joins_sets_and_deletes_the_selected_notes(self):
        with tempfile.TemporaryDirectory() as folder:
            project = two_note_project(folder, 0.5, 2.0)
            with Window(SONAVEL, ORVO, project=project) as w:
                open_menu_item(w, "Window", "Note editors")
                self.assertEqual(w.node("label", key="summary")["value"], "2 notes · 4.00 s · 2.0 bars")
                for name in ("Delete notes", "Legato"):  # they wait for a selection
                    self.assertIn("disabled", w.node("button", name)["states"])
                w.click(w.node("clip", "C4 0.500 s"))
                w.wait_for(lambda t: "selected" in Window.find(t, "clip", "C4 0.500 s")["states"], what="C4 selected")
                # Legato: C4 lasts until E4 starts.
                w.click(w.node("button", "Legato"))
                w.wait_for(lambda t: Window.find(t, "clip", "C4 0.500 s")["value"].startswith("1.500 s long"),
                           what="C4 joined to E4")
                # A velocity typed into the slider goes to the selected note once, when typing ends.
                type_number(w, w.node("slider", "Velocity"), "40")
                w.wait_for(lambda t: Window.find(t, "clip", "C4 0.500 s")["value"].endswith("velocity 40"),
                           what="the typed velocity")
                w.click(w.node("button", "Delete notes"))
                w.wait_for(lambda t: Window.find(t, "clip", "C4 0.500 s") is None, what="C4 deleted")
                notes = saved_notes(w, folder)
                self.assertEqual(len(notes), 1, notes)
                self.assertEqual(notes[0][:3], [2.0, 0.5, 64])
                self.assertAlmostEqual(notes[0][3], 100 / 127, places=5)
                self.assertEqual(w.node("label", key="summary")["value"], "1 notes · 4.00 s · 2.0 bars")
                w.screenshot(os.environ.get("EDITORS_SHOT_MIDI_TOOLBAR"))

    def test_ruler_click_and_drag_move_the_playhead(self):
        with tempfile.TemporaryDirectory() as folder:
            project = two_note_project(folder, 0.5, 2.0)
            with Window(SONAVEL, ORVO, project=project) as w:
                open_menu_item(w, "Window", "Note editors")
                x, y, width, height = w.node("slider", "Editor ruler")["rect"]
                middle = int(y + height / 2)
                w.move_to(x + width * 0.5, middle)  # the whole 4 s clip is in view
                w.wait_frames(1)
                w.xdotool("click", 1)
                w.wait_for(lambda t: abs(float(Window.find(t, "label", "Playhead")["value"]) - 2.0) < 0.02,
                           what="the playhead at 2 s")
                press_and_drag(w, (int(x + width * 0.5), middle), x + width * 0.75)
                w.wait_for(lambda t: abs(float(Window.find(t, "label", "Playhead")["value"]) - 3.0) < 0.02,
                           what="the playhead dragged to 3 s")

    def test_velocity_stroke_and_sustain_stretch_reach_the_clip(self):
        with tempfile.TemporaryDirectory() as folder:
            project = two_note_project(folder, 0.5, 2.0)
            with Window(SONAVEL, ORVO, project=project) as w:
                open_menu_item(w, "Window", "Note editors")
                lane = w.node("panel", "Velocity")
                x, y, width, height = lane["rect"]
                # A stroke across both bars at half height sets both notes to about 64.
                press_and_drag(w, (int(x + 4), int(y + height * 0.5)), x + width - 4)
                w.wait_for(lambda t: not Window.find(t, "clip", contains="E4")["value"].endswith("velocity 100"),
                           what="the stroke's velocity")
                velocities = [n[3] for n in saved_notes(w, folder)]
                self.assertEqual(len(velocities), 2)
                for v in velocities:
                    self.assertAlmostEqual(v * 127, 64, delta=1.5)
                # Dragging along the sustain lane holds the pedal over that stretch.
                sustain = w.node("panel", "Sustain")
                x, y, width, height = sustain["rect"]
                press_and_drag(w, (int(x + width * 0.2), int(y + height / 2)), x + width * 0.6)
                w.wait_for(lambda t: Window.find(t, "panel", "Sustain")["value"] == "1", what="the pedal stretch")
                clip = w.snapshot(save(w, folder))["tracks"][0]["midi_clips"][0]
                self.assertEqual(clip["controls"], 2)
                w.screenshot(os.environ.get("EDITORS_SHOT_MIDI_LANES"))
                # The handle between the notes and the lanes: dragged 40 points up, the lanes'
                # height setting grows by 40 and is saved when the drag ends.
                notes = w.node("panel", "Notes")
                handle = (int(notes["rect"][0] + notes["rect"][2] / 2), int(notes["rect"][1] + notes["rect"][3] + 3))
                w.move_to(*handle)
                w.wait_frames(1)
                w.xdotool("mousedown", 1)
                w.wait_frames(1)
                for i in range(1, 9):
                    w.move_to(handle[0], handle[1] - 5 * i)
                    w.wait_frames(1)
                w.xdotool("mouseup", 1)
                w.wait_for(lambda t: settings_line(w, "midi_lanes_height") == "160", what="the saved lanes height")


def tone_clip_project(folder, seconds):
    """One track holding a clip of a sine `seconds` long."""
    write_tone(os.path.join(folder, "tone.wav"), seconds=seconds)
    return make_project(folder, 'let t = add_track("Voice");\nimport_clip(t, "tone.wav", 0.0);')


def open_time_warp(w):
    """The audio editor starts in Pitch Tune: its mode toggle turns it to Time Warp."""
    open_menu_item(w, "Window", "Note editors")
    switch_on(w, "toggle", "Pitch Tune")
    switch_on(w, "toggle", "Time Warp mode")


def inside(node, area):
    x, y, width, height = node["rect"]
    ax, ay, aw, ah = area["rect"]
    return ax <= x and x + width <= ax + aw and ay <= y and y + height <= ay + ah


class PianoRollView(unittest.TestCase):
    def test_zoomed_view_follows_the_note_the_arrows_step_to(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder, 'let t = add_track("Keys");\nlet c = add_midi_clip(t, 0.0, 16.0);\n'
                                           'add_midi_note(c, 0.5, 0.5, 60, 100);\nadd_midi_note(c, 14.0, 0.5, 64, 100);')
            with Window(SONAVEL, ORVO, project=project) as w:
                # The MIDI editor tab, which the arrow keys reach.
                # The first frames may come before the arrange view has drawn the clip.
                tree = w.wait_for(lambda t: any(n["role"] == "clip" for n in t["nodes"]), what="the clip drawn")
                clip = [n for n in tree["nodes"] if n["role"] == "clip"][0]
                w.double_click(w.centre(clip), lambda t: Window.find(t, "panel", "Notes") is not None)
                area = w.node("panel", "Notes")
                w.move_to(*w.centre(area))
                w.wait_frames(1)
                # Its pitch strip: Shift+G shows more keys, by 1 / 0.8.
                keys = int(w.node("slider", "Editor pitch zoom")["value"].split()[0])
                w.key("shift+g")
                w.wait_for(lambda t: int(Window.find(t, "slider", "Editor pitch zoom")["value"].split()[0]) ==
                           min(int(keys / 0.8 + 0.5), 128), what="more keys")
                # H zooms in around the middle of the 16 s clip: both notes leave the view.
                for _ in range(6):
                    w.key("h")
                    w.wait_frames(1)
                w.wait_for(lambda t: not inside(Window.find(t, "clip", "C4 0.500 s"), Window.find(t, "panel", "Notes"))
                           and not inside(Window.find(t, "clip", "E4 14.000 s"), Window.find(t, "panel", "Notes")),
                           what="the zoomed view between the notes")
                # Right selects the first note and the view goes to it; again, to the next one.
                w.key("Right")
                w.wait_for(lambda t: "selected" in Window.find(t, "clip", "C4 0.500 s")["states"]
                           and inside(Window.find(t, "clip", "C4 0.500 s"), Window.find(t, "panel", "Notes")),
                           what="the view at C4")
                w.key("Right")
                w.wait_for(lambda t: "selected" in Window.find(t, "clip", "E4 14.000 s")["states"]
                           and inside(Window.find(t, "clip", "E4 14.000 s"), Window.find(t, "panel", "Notes"))
                           and not inside(Window.find(t, "clip", "C4 0.500 s"), Window.find(t, "panel", "Notes")),
                           what="the view at E4")
                # Shift+Up twice moves E4 two octaves up; the keys follow it.
                w.key("shift+Up")
                w.wait_for(lambda t: Window.find(t, "clip", "E5 14.000 s") is not None, what="E5")
                w.key("shift+Up")
                w.wait_for(lambda t: Window.find(t, "clip", "E6 14.000 s") is not None
                           and inside(Window.find(t, "clip", "E6 14.000 s"), Window.find(t, "panel", "Notes")),
                           what="E6 in view")
                w.screenshot(os.environ.get("EDITORS_SHOT_PIANO_FOLLOW"))


    def test_arrows_and_delete_reach_the_piano_roll_of_the_note_editors_panel_once_it_is_clicked(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder, 'let t = add_track("Keys");\nlet c = add_midi_clip(t, 0.0, 4.0);\n'
                                           'add_midi_note(c, 0.5, 0.5, 60, 100);\nadd_midi_note(c, 2.0, 0.5, 64, 100);\n'
                                           'add_track("Voice");')
            with Window(SONAVEL, ORVO, project=project) as w:
                open_menu_item(w, "Window", "Note editors")
                self.assertIn("selected", w.node("tab", "Project")["states"])  # the panel, not the MIDI tab
                w.click(w.node("clip", "C4 0.500 s"))
                w.wait_for(lambda t: "selected" in Window.find(t, "clip", "C4 0.500 s")["states"], what="C4 selected")
                # Right steps to E4, Up raises it a semitone.
                w.key("Right")
                w.wait_for(lambda t: "selected" in Window.find(t, "clip", "E4 2.000 s")["states"], what="E4 selected")
                w.key("Up")
                w.wait_for(lambda t: Window.find(t, "clip", "F4 2.000 s") is not None, what="E4 raised to F4")
                self.assertEqual([n[2] for n in saved_notes(w, folder)], [60, 65])
                w.screenshot(os.environ.get("EDITORS_SHOT_PANEL_ARROWS"))
                # Delete, too, goes to the panel's notes rather than the arrange view's clips.
                w.click(w.node("clip", "C4 0.500 s"))
                w.wait_for(lambda t: "selected" in Window.find(t, "clip", "C4 0.500 s")["states"], what="C4 selected")
                w.key("Delete")
                w.wait_for(lambda t: Window.find(t, "clip", "C4 0.500 s") is None, what="C4 deleted")
                self.assertEqual([n[2] for n in saved_notes(w, folder)], [65])
                # Clicked into the track list, the arrows step through the tracks again.
                x, y, width, height = w.node("track", "Voice")["rect"]
                w.move_to(int(x + 45), int(y + height / 2))
                w.wait_frames(1)
                w.xdotool("click", 1)
                w.wait_for(lambda t: "selected" in Window.find(t, "track", "Voice")["states"], what="Voice selected")
                w.key("Up")
                w.wait_for(lambda t: "selected" in Window.find(t, "track", "Keys")["states"], what="Keys selected")
                self.assertIsNotNone(Window.find(w.tree(), "clip", "F4 2.000 s"))
                self.assertEqual([n[2] for n in saved_notes(w, folder)], [65])


class EditorTabs(unittest.TestCase):
    def test_double_clicked_clips_open_their_editor_tabs(self):
        with tempfile.TemporaryDirectory() as folder:
            write_tone(os.path.join(folder, "tone.wav"), seconds=2.0)
            project = make_project(folder, 'let t = add_track("Voice");\nimport_clip(t, "tone.wav", 0.0);\n'
                                           'let k = add_track("Keys");\nlet c = add_midi_clip(k, 0.0, 4.0);\n'
                                           'add_midi_note(c, 0.5, 0.5, 60, 100);')
            with Window(SONAVEL, ORVO, project=project) as w:
                self.assertIsNone(Window.find(w.tree(), "tab", "Pitch Tune"))
                # The audio editor opens in Pitch Tune.
                w.double_click(w.centre(w.node("clip", "tone")), lambda t: Window.find(t, "panel", "Pitch Tune") is not None)
                tab = w.node("tab", "Pitch Tune")
                self.assertIn("selected", tab["states"])
                midi = [n for n in w.tree()["nodes"] if n["role"] == "clip" and n["name"] != "tone"]  # the MIDI clip
                # The open tab changes the layout: the clip is taken where it stays put.
                w.double_click(w.centre(w.node("clip", midi[0]["name"])),
                               lambda t: Window.find(t, "panel", "Notes") is not None)
                self.assertIn("selected", w.node("tab", "MIDI editor")["states"])
                self.assertNotIn("selected", w.node("tab", "Pitch Tune")["states"])
                # The Project tab puts the editors away again.
                w.click(w.node("tab", "Project"))
                w.wait_for(lambda t: Window.find(t, "panel", "Notes") is None, what="the editor gone")


def settings_line(w, key):
    path = os.path.join(w.home, ".config", "Plovatek Sonavel", "settings.txt")
    if not os.path.exists(path):  # not written yet
        return None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith(key + "\t"):
                return line.rstrip("\n").split("\t", 1)[1]
    return None


class RulerMenu(unittest.TestCase):
    def open_ruler_menu(self, w, item):
        x, y, width, height = w.node("slider", "Ruler")["rect"]
        w.move_to(x + 40, y + height / 2)
        w.wait_frames(1)
        # A click lost under load (or taken by a window still closing) is made again, as a person would.
        for attempt in range(5):
            w.xdotool("click", 3)
            try:
                return w.wait_for(lambda t: Window.find(t, "menu item", item) is not None, what="the ruler menu", limit=8)
            except WindowError:
                if attempt == 4:
                    raise
        return None

    def test_ruler_menu_sets_the_units_and_renders_between_the_locators(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=tone_clip_project(folder, 2.0)) as w:
                tree = self.open_ruler_menu(w, "Seconds")
                self.assertIsNone(Window.find(tree, "menu item", "Remove the locators"))  # none set yet
                w.click(w.node("menu item", "Seconds"))
                w.wait_for(lambda t: Window.find(t, "menu item", "Seconds") is None, what="the menu closed")
                self.assertEqual(settings_line(w, "time_base"), "seconds")
                # P puts the locators around the selected clip; the menu renders between them.
                w.click(w.node("clip", "tone"))
                w.key("p")
                self.open_ruler_menu(w, "Render between the locators…")
                w.click(w.node("menu item", "Render between the locators…"))
                w.wait_for(lambda t: Window.find(t, "toggle", "Locators") is not None
                           and Window.find(t, "toggle", "Locators")["value"] == "on", what="the export set to the locators")
                w.click(w.node("button", "Close"))
                w.wait_for(lambda t: Window.find(t, "toggle", "Locators") is None, what="the export window closed")
                self.open_ruler_menu(w, "Remove the locators")
                w.click(w.node("menu item", "Remove the locators"))
                w.wait_for(lambda t: Window.find(t, "menu item", "Remove the locators") is None, what="the menu closed")
                self.open_ruler_menu(w, "Bars and beats")
                self.assertIsNone(Window.find(w.tree(), "menu item", "Remove the locators"))


class TimeWarp(unittest.TestCase):
    def test_dragging_a_marker_stretches_the_clip_within_its_limits(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=tone_clip_project(folder, 2.0)) as w:
                open_time_warp(w)
                w.click(w.node("button", "Add marker"))
                w.node("slider", "Warp marker 2")  # the new marker is in, after the worker took it
                marker = w.node("slider", "Warp marker 1")
                canvas = w.node("panel", "Time Warp")
                # Far to the right: the marker stops where the first segment is twice its source.
                press_and_drag(w, w.centre(marker), canvas["rect"][0] + canvas["rect"][2] * 0.95)
                w.wait_for(lambda t: Window.find(t, "slider", "Warp marker 1")["value"] == "1.500 s",
                           what="the marker at its limit")
                self.assertEqual(saved_warp(w, folder), [[0.0, 0.0], [1.0, 1.5], [2.0, 2.0]])
                w.screenshot(os.environ.get("EDITORS_SHOT_TIME_WARP"))
                # Escape during a drag puts the marker back and sends nothing.
                marker = w.node("slider", "Warp marker 1")
                press_and_drag(w, w.centre(marker), canvas["rect"][0] + canvas["rect"][2] * 0.3, release=False)
                w.wait_for(lambda t: Window.find(t, "slider", "Warp marker 1")["value"] != "1.500 s",
                           what="the marker following the pointer")
                w.key("Escape")
                w.xdotool("mouseup", 1)
                w.wait_for(lambda t: Window.find(t, "slider", "Warp marker 1")["value"] == "1.500 s",
                           what="the marker back in place")
                self.assertEqual(saved_warp(w, folder), [[0.0, 0.0], [1.0, 1.5], [2.0, 2.0]])

    def test_a_dragged_marker_snaps_to_the_grid_setting(self):
        with tempfile.TemporaryDirectory() as folder:
            w = Window(SONAVEL, ORVO, project=tone_clip_project(folder, 2.0))
            # Eighths at 120 BPM: a quarter of a second.
            config = os.path.join(w.home, ".config", "Plovatek Sonavel")
            os.makedirs(config, exist_ok=True)
            with open(os.path.join(config, "settings.txt"), "w", encoding="utf-8") as f:
                f.write("grid\t1/8\ntime_base\tbars\n")
            with w:
                open_time_warp(w)
                w.click(w.node("button", "Add marker"))
                w.node("slider", "Warp marker 2")
                marker = w.node("slider", "Warp marker 1")
                x, y, width, height = w.node("panel", "Time Warp")["rect"]
                press_and_drag(w, w.centre(marker), x + width * 0.62)  # 1.24 s
                w.wait_for(lambda t: Window.find(t, "slider", "Warp marker 1")["value"] == "1.250 s",
                           what="the marker on the grid")
                self.assertEqual(saved_warp(w, folder), [[0.0, 0.0], [1.0, 1.25], [2.0, 2.0]])

    def test_keys_wheel_and_strip_zoom_and_scroll_the_view(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=tone_clip_project(folder, 10.0)) as w:
                open_time_warp(w)
                canvas = w.node("panel", "Time Warp")
                x, y, width, height = canvas["rect"]
                w.move_to(int(x + width / 2), int(y + height / 2))
                w.wait_frames(1)
                self.assertEqual(w.node("slider", "Editor time zoom")["value"], "10.00 s")
                # H zooms in around the view's middle, a step of 1.25 a press, while the pointer
                # is over the editor; typed into no field, the arrange view keeps its zoom.
                for length in ("8.00 s", "6.40 s"):
                    w.key("h")
                    w.wait_for(lambda t: Window.find(t, "slider", "Editor time zoom")["value"] == length, what=length)
                # The wheel scrolls the view sideways: earlier with the wheel up.
                thumb = w.node("slider", "Editor time scroll")
                w.xdotool("click", "5")
                w.wait_for(lambda t: Window.find(t, "slider", "Editor time scroll")["rect"][0] > thumb["rect"][0],
                           what="the view scrolled later")
                w.screenshot(os.environ.get("EDITORS_SHOT_WARP_ZOOMED"))
                # The fit button shows the whole clip again.
                w.click(w.node("button", "Show the whole clip"))
                w.wait_for(lambda t: Window.find(t, "slider", "Editor time zoom")["value"] == "10.00 s", what="the whole clip")

    def test_warp_table_types_the_length_and_a_points_time(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=tone_clip_project(folder, 2.0)) as w:
                open_time_warp(w)
                self.assertIn("disabled", w.node("slider", "Time")["states"])  # point 0 stays at the start
                type_number(w, w.node("slider", "Duration"), "3")
                w.wait_for(lambda t: Window.find(t, "slider", "Warp marker 1") is not None and
                           saved_warp(w, folder) == [[0.0, 0.0], [2.0, 3.0]], what="the clip played over 3 s")
                w.click(w.node("combo box", "Warp point: 0"))
                w.click(w.node("list row", "Point 1"))
                w.node("combo box", "Warp point: 1")
                warning = "Points must increase on both axes; correct them to apply."
                type_number(w, w.node("slider", "Time"), "0")  # not after point 0
                w.node("label", warning)
                self.assertEqual(saved_warp(w, folder), [[0.0, 0.0], [2.0, 3.0]])  # nothing committed
                type_number(w, w.node("slider", "Time"), "2.5")
                w.wait_for(lambda t: Window.find(t, "label", warning) is None, what="the warning gone")
                w.wait_for(lambda t: saved_warp(w, folder) == [[0.0, 0.0], [2.0, 2.5]], what="the corrected time")
                w.screenshot(os.environ.get("EDITORS_SHOT_WARP_TABLE"))

    def test_algorithm_choice_reaches_the_clip_and_undo_takes_it_back(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=tone_clip_project(folder, 1.0)) as w:
                open_time_warp(w)
                self.assertEqual(w.node("toggle", "Spectral")["value"], "on")
                before = w.snapshot(save(w, folder))["tracks"][0]["clips"][0]
                switch_on(w, "toggle", "Voice · formants")
                self.assertEqual(w.node("toggle", "Spectral")["value"], "off")
                clip = w.snapshot(save(w, folder))["tracks"][0]["clips"][0]
                self.assertEqual(clip.pop("algorithm"), "voice")
                before.pop("algorithm")
                self.assertEqual(clip, before)  # the timing stays as it was
                w.click(w.node("button", "Undo"))
                w.wait_for(lambda t: Window.find(t, "toggle", "Spectral")["value"] == "on", what="the undone choice")
                self.assertEqual(w.snapshot(save(w, folder))["tracks"][0]["clips"][0]["algorithm"], "spectral")
                w.screenshot(os.environ.get("EDITORS_SHOT_AUDIO_HEADER"))


def write_sung_glide(folder):
    """A sung-like line in stereo: A3 for 1 s, a 0.2 s glide up, C4 for 1 s."""
    parts = []
    for name, args in (("a.wav", ["1", "sine", "220"]), ("g.wav", ["0.2", "sine", "220-261.63"]),
                       ("c.wav", ["1", "sine", "261.63"])):
        parts.append(os.path.join(folder, name))
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", parts[-1], "synth"] + args + ["vol", "0.4"], check=True)
    subprocess.run(["sox"] + parts + [os.path.join(folder, "sung.wav")], check=True)


def sung_project(folder):
    write_sung_glide(folder)
    return make_project(folder, 'let t = add_track("Voice");\nimport_clip(t, "sung.wav", 0.0);')


def detect_in_pitch_tune(w):
    """Opens Pitch Tune on the clip and waits for its detected notes; returns that tree."""
    open_menu_item(w, "Window", "Note editors")
    switch_on(w, "toggle", "Pitch Tune")
    w.click(w.node("button", "Detect notes"))
    return w.wait_for(lambda t: Window.find(t, "clip", "Pitch note 0") is not None, what="the detected notes")


def select_in_pitch_tune_tab(w, name):
    """Opens the audio editor's tab (where the arrows belong to the notes) on the sung clip,
    detects its notes and clicks one of them."""
    w.double_click(w.centre(w.node("clip", "sung")), lambda t: Window.find(t, "tab", "Pitch Tune") is not None)
    w.click(w.node("button", "Detect notes"))
    w.wait_for(lambda t: Window.find(t, "clip", "Pitch note 2") is not None, what="the detected notes")
    x, y, width, height = w.node("clip", name)["rect"]
    w.move_to(int(x + width * 0.35), int(y + height * 0.4))
    w.wait_frames(1)
    w.xdotool("click", 1)


def frames_while_held(w, point, condition, what, frames=1):
    """Draws frames until `condition` holds (and at least `frames` of them) in a window that
    nothing but input wakes, its worker being held: the pointer moves a pixel to and fro beside
    `point`, which draws a frame a move."""
    for i in range(200):
        start = w.tree()["frame"]
        w.move_to(point[0] + 1 + i % 2, point[1])
        tree = w.wait_for(lambda t: t["frame"] > start, what="a frame")
        try:
            if i + 1 >= frames and condition(tree):
                return tree
        except (KeyError, TypeError, IndexError):
            pass
    raise WindowError("no frame showed %s" % what)


def voice_notes(w, folder, fields):
    """Pitch Tune on the detected clip switched to the voice algorithm (the shape values need it);
    returns a reader of the given fields of the clip's stored notes (see `pitch_notes`)."""
    detect_in_pitch_tune(w)
    switch_on(w, "toggle", "Voice · formants")
    clip_id = w.snapshot(save(w, folder))["tracks"][0]["clips"][0]["id"]
    script = 'for n in pitch_notes(%d) { print(`%s`); }' % (clip_id, " ".join("${n[%d]}" % f for f in fields))

    def notes():
        rows = [line.split() for line in w.send(script).splitlines()]
        return [[float(v) for v in row] for row in rows if len(row) == len(fields)]
    return notes


class PitchTune(unittest.TestCase):
    def test_detected_note_dragged_up_a_semitone_is_stored(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=sung_project(folder)) as w:
                first = detect_in_pitch_tune(w)
                # The notes come before their pitch line: the worker analyses the clip on request,
                # and says so meanwhile (a short analysis may be over before a tree is read).
                status = Window.find(first, "status", contains="Pitch line")
                if status is not None:
                    self.assertEqual(status["name"], "Pitch line: analysing…")
                w.wait_for(lambda t: Window.find(t, "status", contains="Pitch line") is None, what="the pitch line")
                note = Window.find(first, "clip", "Pitch note 0")
                self.assertEqual(note["value"], "A3")
                note = w.node("clip", "Pitch note 0")  # settled: the rows fitted to the notes
                x, y, width, height = note["rect"]
                # One row up is one note height: the pitch snaps to A#3. The press is on the body,
                # clear of the shape handles along the top edge.
                start = (int(x + width * 0.35), int(y + height * 0.4))
                # The pointer tells the halves apart: an open hand above, a crosshair (a cut) below,
                # and the grabbing hand once the press holds the note.
                w.move_to(w.geometry()[2] - 5, 12)  # the empty end of the menu bar
                w.wait_frames(2)
                arrow = w.pointer_image()
                w.move_to(start[0], int(y + height * 0.8))
                cross = w.wait_for_pointer(lambda p: p != arrow, "the crosshair over the lower half")
                self.assertNotEqual(cross[2:4], (8, 8))
                w.move_to(*start)
                hand = w.wait_for_pointer(lambda p: p[:4] == (16, 16, 8, 8), "the open hand over the upper half")
                w.xdotool("mousedown", 1)
                w.wait_for_pointer(lambda p: p[:4] == (16, 16, 8, 8) and p != hand, "the grabbing hand")
                for i in range(1, 7):
                    w.move_to(start[0], start[1] - height * 1.1 * i / 6)
                    w.wait_frames(1)
                w.xdotool("mouseup", 1)
                w.wait_for(lambda t: Window.find(t, "clip", "Pitch note 0")["value"] == "A♯3", what="the note at A#3")
                w.screenshot(os.environ.get("EDITORS_SHOT_PITCH_TUNE"))
                saved = save(w, folder)
                clip = w.snapshot(saved)["tracks"][0]["clips"][0]
                self.assertGreaterEqual(clip["pitch_notes"], 2)
                self.assertEqual(clip["edited_notes"], 1)
                self.assertEqual(clip["algorithm"], "voice")
                sounding = float(w.send("let n = pitch_notes(%d)[0]; print(n[2] + n[3] / 100.0);" % clip["id"]).split()[0])
                self.assertAlmostEqual(sounding, 58.0, places=6)

    def test_h_and_the_fit_button_zoom_pitch_tune_in_time(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=sung_project(folder)) as w:
                detect_in_pitch_tune(w)
                whole = w.node("slider", "Editor time zoom")["value"]
                x, y, width, height = w.node("panel", "Pitch Tune")["rect"]
                w.move_to(int(x + width / 2), int(y + height / 2))
                w.wait_frames(1)
                w.key("h")
                w.wait_for(lambda t: Window.find(t, "slider", "Editor time zoom")["value"] != whole, what="a zoom step")
                # The notes keep to the canvas: one past the view's end is cut at its edge.
                w.screenshot(os.environ.get("EDITORS_SHOT_PITCH_ZOOMED"))
                # Time Warp shows the same stretch of the clip: the audio editor has one view.
                zoomed = w.node("slider", "Editor time zoom")["value"]
                switch_on(w, "toggle", "Time Warp mode")
                w.node("panel", "Time Warp")
                self.assertEqual(w.node("slider", "Editor time zoom")["value"], zoomed)
                w.click(w.node("toggle", "Time Warp mode"))
                w.node("panel", "Pitch Tune")
                w.click(w.node("button", "Show the whole clip"))
                w.wait_for(lambda t: Window.find(t, "slider", "Editor time zoom")["value"] == whole, what="the whole clip")

    def test_pitch_strip_keys_and_wheel_zoom_and_scroll_the_rows(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=sung_project(folder)) as w:
                detect_in_pitch_tune(w)

                def rows(tree):
                    """(semitones shown, highest pitch) as the pitch strip tells them."""
                    span = int(Window.find(tree, "slider", "Editor pitch zoom")["value"].split()[0])
                    start = int(Window.find(tree, "slider", "Editor pitch scroll")["value"].split()[0])
                    return span, 127 - start

                # Fitted to the notes: A3 to C4 with room, 13 rows at the least.
                span, top = rows(w.wait_for(lambda t: Window.find(t, "slider", "Editor pitch zoom") is not None,
                                            what="the pitch strip"))
                self.assertEqual(span, 13)
                height = w.node("clip", "Pitch note 0")["rect"][3]
                x, y, width, h = w.node("panel", "Pitch Tune")["rect"]
                w.move_to(int(x + width / 2), int(y + h / 2))
                w.wait_frames(1)
                # Shift+H zooms in around the middle: 13 / 1.25 is 10 semitones, each row taller.
                w.key("shift+h")
                tree = w.wait_for(lambda t: rows(t)[0] == 10, what="10 semitones")
                self.assertEqual(rows(tree)[1], top - 1)
                self.assertGreater(w.node("clip", "Pitch note 0")["rect"][3], height)
                # The wheel up raises the rows a semitone a step: the notes go down.
                note_y = w.node("clip", "Pitch note 0")["rect"][1]
                w.xdotool("click", "4")
                w.wait_for(lambda t: rows(t) == (10, top), what="the rows a semitone higher")
                w.wait_for(lambda t: Window.find(t, "clip", "Pitch note 0")["rect"][1] > note_y, what="the note lower")
                # The strip's own zoom-out button: a twelfth of the slider, 12 semitones.
                zoom_out = [n for n in w.tree()["nodes"]
                            if n["role"] == "button" and n["name"] == "Zoom out" and "editor-pitch-strip" in n["id"]]
                self.assertEqual(len(zoom_out), 1)
                w.click(zoom_out[0])
                w.wait_for(lambda t: rows(t)[0] == 12, what="12 semitones")
                w.screenshot(os.environ.get("EDITORS_SHOT_PITCH_STRIP"))
                # The fit button goes back to the rows fitted to the notes.
                w.click(w.node("button", "Show the whole clip"))
                w.wait_for(lambda t: rows(t) == (13, top), what="the fitted rows")

    def test_a_warp_edit_not_yet_committed_holds_the_notes_timing(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=sung_project(folder)) as w:
                detect_in_pitch_tune(w)
                # The worker analyses the clip's pitch line first; a commit waits for it.
                w.wait_for(lambda t: Window.find(t, "status", contains="Pitch line") is None, what="the pitch line")
                switch_on(w, "toggle", "Time Warp mode")
                w.click(w.node("button", "Add marker"))
                w.node("slider", "Warp marker 2")
                self.assertIsNone(saved_warp(w, folder))  # the marker alone keeps the timing as it was
                # A held secondary button keeps the working copy from being committed (the window
                # waits for every button to be let go): the marker is dragged, then Pitch Tune shown.
                canvas = w.node("panel", "Time Warp")
                cx, cy, cw, ch = canvas["rect"]
                w.move_to(int(cx + cw * 0.2), int(cy + ch * 0.5))
                w.wait_frames(1)
                w.xdotool("mousedown", 3)
                w.wait_frames(1)
                marker = w.node("slider", "Warp marker 1")
                before = marker["value"]
                press_and_drag(w, w.centre(marker), marker["rect"][0] + cw * 0.08)
                w.wait_for(lambda t: Window.find(t, "slider", "Warp marker 1")["value"] != before,
                           what="the marker moved")
                dragged = w.node("slider", "Warp marker 1")["value"]
                w.click(w.node("toggle", "Time Warp mode"))
                # Pitch Tune draws the clip through the edit: its marker, dim, where it was dragged to.
                w.wait_for(lambda t: (Window.find(t, "label", "Warp marker 1") or {}).get("value") == dragged,
                           what="the dim marker")
                w.screenshot(os.environ.get("EDITORS_SHOT_PITCH_MARKERS"))
                # The short note between the two long ones, a little later (within the stretch
                # limits), dragged by its body below the shape handles: a pitch drag only.
                note = w.node("clip", "Pitch note 1")
                x, y, width, height = note["rect"]
                press_and_drag(w, (int(x + width * 0.5), int(y + height * 0.7)), int(x + width * 0.5) + 30)
                w.wait_frames(3)
                # Nothing moved in time, nothing was sent.
                self.assertEqual(w.node("clip", "Pitch note 1")["rect"], note["rect"])
                self.assertIsNone(saved_warp(w, folder))
                # Let go, the marker edit is committed and the same drag moves the note in time.
                w.xdotool("mouseup", 3)
                w.wait_for(lambda t: saved_warp(w, folder) is not None, what="the marker edit committed")
                committed = saved_warp(w, folder)
                note = w.node("clip", "Pitch note 1")
                x, y, width, height = note["rect"]
                press_and_drag(w, (int(x + width * 0.5), int(y + height * 0.7)), int(x + width * 0.5) + 30)
                w.wait_for(lambda t: saved_warp(w, folder) != committed, what="the note moved in time")

    def test_a_zoomed_view_scrolls_to_the_note_the_right_arrow_steps_to(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=sung_project(folder)) as w:
                select_in_pitch_tune_tab(w, "Pitch note 0")
                w.wait_for(lambda t: "selected" in Window.find(t, "clip", "Pitch note 0")["states"], what="the first note")
                # Zoomed in around the middle until the middle of the last note is out of view.
                cx, cy, cw, ch = w.node("panel", "Pitch Tune")["rect"]
                w.move_to(int(cx + cw / 2), int(cy + ch / 2))
                w.wait_frames(1)

                def centre_in_view(tree, name):
                    note = Window.find(tree, "clip", name)
                    return note is not None and cx <= note["rect"][0] + note["rect"][2] / 2 <= cx + cw
                for _ in range(8):
                    if not centre_in_view(w.tree(), "Pitch note 2"):
                        break
                    zoom = w.node("slider", "Editor time zoom")["value"]
                    w.key("h")
                    w.wait_for(lambda t: Window.find(t, "slider", "Editor time zoom")["value"] != zoom, what="a zoom step")
                self.assertFalse(centre_in_view(w.tree(), "Pitch note 2"))
                for name in ("Pitch note 1", "Pitch note 2"):
                    w.key("Right")
                    w.wait_for(lambda t: centre_in_view(t, name) and "selected" in Window.find(t, "clip", name)["states"],
                               what=name + " stepped to and in view")

    def test_pencil_stroke_draws_the_pitch_line_of_the_note_it_crosses(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=sung_project(folder)) as w:
                detect_in_pitch_tune(w)
                switch_on(w, "toggle", "Voice · formants")  # drawn lines need the voice algorithm
                switch_on(w, "toggle", "Pencil")
                x, y, width, height = w.node("clip", "Pitch note 0")["rect"]
                press_and_drag(w, (int(x + width * 0.2), int(y + height / 2)), x + width * 0.8)
                w.wait_for(lambda t: w.snapshot(save(w, folder))["tracks"][0]["clips"][0]["edited_notes"] == 1,
                           what="the drawn line stored")
                w.screenshot(os.environ.get("EDITORS_SHOT_PITCH_PENCIL"))

    def test_side_panel_sets_a_notes_volume_and_every_notes_tilt(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=sung_project(folder)) as w:
                detect_in_pitch_tune(w)
                note = w.node("clip", "Pitch note 0")
                x, y, width, height = note["rect"]
                w.move_to(int(x + width * 0.5), int(y + height * 0.25))  # the upper half selects
                w.wait_frames(1)
                w.xdotool("click", 1)
                w.wait_for(lambda t: Window.find(t, "label", "No note selected") is None, what="the note focused")
                # A click at the slider's left end is -60 dB, applied to the focused note on release.
                canvas = w.node("panel", "Pitch Tune")
                cx, cy, cw, ch = canvas["rect"]
                volume = scroll_into_view(w, "slider", "Volume", cy + ch)
                vx, vy, vw, vh = volume["rect"]
                press_and_drag(w, (int(vx + 2), int(vy + vh / 2)), int(vx - 20))
                w.wait_for(lambda t: Window.find(t, "slider", "Volume")["value"] == "-60.0 dB", what="the note at -60 dB")
                # Without a focused note a slider only sets the value that To all notes applies.
                w.move_to(int(cx + cw - 4), int(cy + 4))
                w.wait_frames(1)
                w.xdotool("click", 1)
                w.wait_for(lambda t: Window.find(t, "label", "No note selected") is not None, what="no note focused")
                tilt = scroll_into_view(w, "slider", "Tilt", cy + ch, top=cy)
                tx, ty, tw, th = tilt["rect"]
                press_and_drag(w, (int(tx + tw - 2), int(ty + th / 2)), int(tx + tw + 20))
                w.wait_for(lambda t: Window.find(t, "slider", "Tilt")["value"] == "+12.00 st", what="the tilt value")
                clip_id = w.snapshot(save(w, folder))["tracks"][0]["clips"][0]["id"]

                def tilt_and_gain():
                    out = w.send('for n in pitch_notes(%d) { print(`${n[7]} ${n[8]}`); }' % clip_id)
                    return [[float(v) for v in line.split()] for line in out.splitlines() if len(line.split()) == 2]
                rows = tilt_and_gain()
                self.assertEqual(rows[0], [0.0, -60.0])
                self.assertTrue(all(row[0] == 0.0 for row in rows))  # nothing sent yet
                # The Tilt row's own button: the last "To all notes" above its slider.
                buttons = [n for n in w.tree()["nodes"] if n["role"] == "button" and n["name"] == "To all notes"
                           and n["rect"][1] < ty]
                w.click(max(buttons, key=lambda n: n["rect"][1]))
                w.wait_for(lambda t: all(row[0] == 12.0 for row in tilt_and_gain()), what="every note tilted")
                w.screenshot(os.environ.get("EDITORS_SHOT_NOTE_PANEL"))

    def test_up_in_the_panel_steps_along_the_scale_once_snap_to_scale_is_switched_on(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=sung_project(folder)) as w:
                detect_in_pitch_tune(w)
                x, y, width, height = w.node("clip", "Pitch note 0")["rect"]
                w.move_to(int(x + width * 0.5), int(y + height * 0.25))
                w.wait_frames(1)
                w.xdotool("click", 1)
                w.wait_for(lambda t: Window.find(t, "label", "No note selected") is None, what="the note focused")
                cx, cy, cw, ch = w.node("panel", "Pitch Tune")["rect"]
                snap = scroll_into_view(w, "check box", "Snap to scale", cy + ch, top=cy)
                self.assertEqual(snap["value"], "off")
                switch_on(w, "check box", "Snap to scale")
                w.screenshot(os.environ.get("EDITORS_SHOT_NOTE_PANEL_QUANTIZE"))
                # In A minor the step up from A3 is B3, not A#3; the arrow reaches the panel's editor.
                w.key("Up")
                w.wait_for(lambda t: Window.find(t, "clip", "Pitch note 0")["value"] == "B3", what="the note at B3")
                clip_id = w.snapshot(save(w, folder))["tracks"][0]["clips"][0]["id"]
                sounding = float(w.send("let n = pitch_notes(%d)[0]; print(n[2] + n[3] / 100.0);" % clip_id).split()[0])
                self.assertAlmostEqual(sounding, 59.0, places=6)

    def test_tool_strip_knobs_set_the_volume_of_the_selection_and_pull_a_note_to_its_semitone(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=sung_project(folder)) as w:
                notes = voice_notes(w, folder, (2, 3, 8))  # pitch, shift, gain
                x, y, width, height = w.node("clip", "Pitch note 0")["rect"]
                body = (int(x + width * 0.35), int(y + height * 0.4))
                w.move_to(*body)
                w.wait_frames(1)
                w.xdotool("click", 1)
                w.wait_for(lambda t: Window.find(t, "label", "No note selected") is None, what="the note focused")
                w.key("shift+Up")  # 5 cents sharp
                w.wait_for(lambda t: Window.find(t, "clip", "Pitch note 0")["value"] == "A3 +5¢", what="the note 5 cents up")
                # Shift+click adds the last note to the selection.
                x2, y2, width2, height2 = w.node("clip", "Pitch note 2")["rect"]
                w.move_to(int(x2 + width2 * 0.35), int(y2 + height2 * 0.4))
                w.wait_frames(1)
                w.xdotool("keydown", "shift")
                w.wait_frames(2)
                w.xdotool("mousedown", 1)
                w.wait_frames(2)
                w.xdotool("mouseup", 1)
                w.wait_frames(2)
                w.xdotool("keyup", "shift")
                w.wait_for(lambda t: "selected" in Window.find(t, "clip", "Pitch note 2")["states"],
                           what="the last note selected too")
                w.move_to(*body)
                w.wait_frames(1)
                w.xdotool("click", 3)
                volume = w.node("slider", "Vol.")
                self.assertEqual(volume["value"], "+0.0 dB")
                # Drawn 100 points down, the knob reads -25 dB; both selected notes take it on release.
                press_and_move(w, w.centre(volume), 0, 100, steps=10)
                w.wait_for(lambda t: Window.find(t, "slider", "Vol.")["value"] == "-25.0 dB", what="the dragged value")
                w.screenshot(os.environ.get("EDITORS_SHOT_TOOL_STRIP_DRAG"))
                w.xdotool("mouseup", 1)
                w.wait_for(lambda t: [n[2] for n in notes()] == [-25.0, 0.0, -25.0], what="the selected notes at -25 dB")
                # A double-click on the pull knob takes the note all the way to its semitone.
                pull = w.node("slider", "Quant.")
                w.double_click(w.centre(pull), lambda t: Window.find(t, "clip", "Pitch note 0")["value"] == "A3",
                               what="the note pulled to A3")
                w.wait_for(lambda t: abs(notes()[0][0] + notes()[0][1] / 100.0 - 57.0) < 1e-9, what="the pulled shift stored")
                self.assertEqual([n[2] for n in notes()], [-25.0, 0.0, -25.0])
                w.screenshot(os.environ.get("EDITORS_SHOT_TOOL_STRIP"))
                # A press away from the strip closes it.
                cx, cy, cw, ch = w.node("panel", "Pitch Tune")["rect"]
                w.move_to(int(cx + cw - 4), int(cy + 4))
                w.wait_frames(1)
                w.xdotool("click", 1)
                w.wait_for(lambda t: Window.find(t, "slider", "Vol.") is None, what="the strip closed")

    def test_a_refused_note_move_shows_why_and_escape_keeps_the_timing(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=sung_project(folder)) as w:
                detect_in_pitch_tune(w)
                x, y, width, height = w.node("clip", "Pitch note 2")["rect"]
                # Far over the notes before it: more than the stretch limit allows.
                press_and_move(w, (int(x + width * 0.35), int(y + height * 0.4)), -400, 0)
                refusal = "note timing change exceeds the 0.5..2 stretch limit of the neighbouring material"
                w.wait_for(lambda t: Window.find(t, "status", refusal) is not None, what="the refusal")
                w.screenshot(os.environ.get("EDITORS_SHOT_PITCH_RETIME"))
                w.key("Escape")
                w.wait_for(lambda t: Window.find(t, "status", refusal) is None, what="the drag cancelled")
                w.xdotool("mouseup", 1)
                w.wait_frames(3)
                self.assertIsNone(w.snapshot(save(w, folder))["tracks"][0]["clips"][0].get("warp"))

    def test_top_handle_straightens_a_note_and_an_alt_edge_drag_moves_its_end(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=sung_project(folder)) as w:
                notes = voice_notes(w, folder, (1, 4, 5))  # end, straighten, vibrato
                before = notes()
                # The top middle handle dragged two rows down straightens the note by half.
                x, y, width, height = w.node("clip", "Pitch note 2")["rect"]
                press_and_move(w, (int(x + width / 2), int(y + 1)), 0, 2 * height)
                w.xdotool("mouseup", 1)
                w.wait_for(lambda t: notes()[2][1] > 0.0, what="the note straightened")
                end, straighten, vibrato = notes()[2]
                self.assertAlmostEqual(straighten, 0.5, delta=0.05)
                self.assertEqual(vibrato, 1.0)
                # Alt on the right edge: the first note takes in less of the recording.
                x, y, width, height = w.node("clip", "Pitch note 0")["rect"]
                edge = (int(x + width - 2), int(y + height / 2))
                w.move_to(*edge)
                w.wait_frames(1)
                w.xdotool("keydown", "alt")
                w.wait_frames(2)
                press_and_move(w, edge, -60, 0)
                w.xdotool("mouseup", 1)
                w.wait_frames(2)
                w.xdotool("keyup", "alt")
                w.wait_for(lambda t: notes()[0][0] < before[0][0] - 0.05, what="the first note's end earlier")
                w.screenshot(os.environ.get("EDITORS_SHOT_PITCH_HANDLES"))


    def test_chromatic_quantize_and_pull_to_midi_move_the_notes(self):
        with tempfile.TemporaryDirectory() as folder:
            write_sung_glide(folder)
            # D4 under the sung A3, nothing under the rest.
            project = make_project(folder, 'let t = add_track("Voice");\nimport_clip(t, "sung.wav", 0.0);\n'
                                           'let k = add_track("Keys");\nlet c = add_midi_clip(k, 0.0, 3.0);\n'
                                           'add_midi_note(c, 0.1, 0.8, 62, 100);')
            with Window(SONAVEL, ORVO, project=project) as w:
                detect_in_pitch_tune(w)
                w.wait_for(lambda t: w.snapshot(save(w, folder))["tracks"][0]["clips"][0]["pitch_notes"] >= 2,
                           what="the notes stored")
                clip_id = w.snapshot(save(w, folder))["tracks"][0]["clips"][0]["id"]

                def notes():
                    """[pitch, shift] of each note, as the window's project holds them."""
                    out = w.send('for n in pitch_notes(%d) { print(`${n[2]} ${n[3]}`); }' % clip_id)
                    return [[float(v) for v in line.split()] for line in out.splitlines() if len(line.split()) == 2]

                def on_semitones():
                    return all(abs(p + s / 100.0 - round(p + s / 100.0)) < 1e-6 for p, s in notes())
                self.assertFalse(on_semitones())  # detected pitches are fractional
                cx, cy, cw, ch = w.node("panel", "Pitch Tune")["rect"]
                # The side panel reaches down past the rows, over the canvas's bottom margin of 16 points.
                bottom = cy + ch + 20

                # Chromatic: the key has no meaning, and every note lands on a semitone.
                w.click(scroll_into_view(w, "combo box", "Scale: minor", bottom))
                w.click(w.node("list row", "chromatic"))
                w.node("combo box", "Scale: chromatic")
                self.assertIn("disabled", w.node("combo box", "Key: A")["states"])
                w.click(scroll_into_view(w, "button", "Apply quantize", bottom))
                w.wait_for(lambda t: on_semitones(), what="every note on a semitone")
                quantized = notes()

                pull = scroll_into_view(w, "button", "Pull to MIDI", bottom)
                self.assertIn("disabled", pull["states"])  # no reference yet
                self.assertIsNone(Window.find(w.tree(), "label", "No MIDI tracks with notes in the project"))
                w.click(w.node("combo box", "MIDI reference: none"))
                w.click(w.node("list row", "Keys"))
                w.node("combo box", "MIDI reference: Keys")
                w.wait_for(lambda t: "disabled" not in Window.find(t, "button", "Pull to MIDI")["states"],
                           what="Pull to MIDI enabled")
                w.screenshot(os.environ.get("EDITORS_SHOT_NOTE_QUANTIZE"))
                w.click(w.node("button", "Pull to MIDI"))
                # Every note was sent (none selected): A3 moves to D4, the notes with no MIDI note under them stay.
                w.wait_for(lambda t: abs(notes()[0][0] + notes()[0][1] / 100.0 - 62.0) < 1e-6, what="A3 pulled to D4")
                self.assertEqual(notes()[1:], quantized[1:])
                saved = w.snapshot(save(w, folder))["tracks"][0]["clips"][0]
                self.assertEqual(saved["edited_notes"], sum(1 for _, shift in notes() if shift != 0.0))
                self.assertGreaterEqual(saved["edited_notes"], 1)

                # The reference track's last note goes: the reference goes with it.
                midi_clip = w.snapshot(save(w, folder))["tracks"][1]["midi_clips"][0]["id"]
                w.send("remove_midi_note(%d, 0);" % midi_clip)
                w.node("combo box", "MIDI reference: none")
                w.node("label", "No MIDI tracks with notes in the project")
                self.assertIn("disabled", w.node("button", "Pull to MIDI")["states"])

    def test_arrow_keys_step_a_note_up_and_the_rows_keep_it_in_view(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=sung_project(folder)) as w:
                select_in_pitch_tune_tab(w, "Pitch note 2")  # C4, the highest note
                w.wait_for(lambda t: "selected" in Window.find(t, "clip", "Pitch note 2")["states"], what="C4 selected")
                # A semitone a press, past the top row the notes were fitted to (F4).
                for name in ("C♯4", "D4", "D♯4", "E4", "F4", "F♯4", "G4", "G♯4", "A4"):
                    w.key("Up")
                    w.wait_for(lambda t: Window.find(t, "clip", "Pitch note 2")["value"] == name, what=name)
                _, cy, _, ch = w.node("panel", "Pitch Tune")["rect"]
                _, ny, _, nh = w.node("clip", "Pitch note 2")["rect"]
                self.assertGreaterEqual(ny, cy)
                self.assertLessEqual(ny + nh, cy + ch)
                select_all(w)  # Ctrl+A: every note (those in view are published)

                def shown_notes(tree):
                    return [n for n in tree["nodes"] if n["role"] == "clip" and n["name"].startswith("Pitch note")]
                w.wait_for(lambda t: len(shown_notes(t)) >= 2 and all("selected" in n["states"] for n in shown_notes(t)),
                           what="every note selected")
                w.screenshot(os.environ.get("EDITORS_SHOT_PITCH_KEYS"))

    def test_escape_dismisses_no_notes_found(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", os.path.join(folder, "quiet.wav"), "trim", "0", "2"],
                           check=True)
            project = make_project(folder, 'let t = add_track("Voice");\nimport_clip(t, "quiet.wav", 0.0);')
            with Window(SONAVEL, ORVO, project=project) as w:
                w.double_click(w.centre(w.node("clip", "quiet")), lambda t: Window.find(t, "tab", "Pitch Tune") is not None)
                w.click(w.node("button", "Detect notes"))

                def status(tree):
                    node = Window.find(tree, "label", key="note status")
                    return node["value"] if node else None
                w.wait_for(lambda t: status(t) == "No notes found", what="No notes found")
                w.key("Escape")
                w.wait_for(lambda t: status(t) is None, what="the notice dismissed")

    def test_closing_the_editor_drops_an_edit_held_back_behind_the_busy_worker(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=sung_project(folder)) as w:
                select_in_pitch_tune_tab(w, "Pitch note 2")
                w.wait_for(lambda t: "selected" in Window.find(t, "clip", "Pitch note 2")["states"], what="C4 selected")
                clip_id = w.snapshot(save(w, folder))["tracks"][0]["clips"][0]["id"]
                sounding = 'let n = pitch_notes(%d)[2]; print(n[2] + n[3] / 100.0);' % clip_id
                before = float(w.send(sounding).split()[0])
                note = w.node("clip", "Pitch note 2")["rect"]
                pointer = (int(note[0] + note[2] * 0.35), int(note[1] + note[3] * 0.4))  # where the press was
                # A script holds the worker until the file "go" exists; the file it saves first says it runs.
                held, go = os.path.join(folder, "held.orvo"), os.path.join(folder, "go")
                script = 'save_project("%s"); while !file_exists("%s") { sleep_ms(20); }' % (held, go)
                runner = subprocess.Popen([ORVO, "send", "--session", str(w.process.pid), "-e", script], env=w.env,
                                          cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    w.wait_for(lambda t: os.path.exists(held), what="the worker held by the script")
                    frames_while_held(w, pointer, lambda t: Window.find(t, "clip", "Pitch note 2")["value"] == "C4",
                                      "C4 shown")
                    w.key("Up")  # sent: it waits at the worker
                    frames_while_held(w, pointer, lambda t: Window.find(t, "clip", "Pitch note 2")["value"] == "C♯4",
                                      "C♯4 shown")
                    w.key("Up")  # held back in the window behind the first, and shown
                    tree = frames_while_held(w, pointer,
                                             lambda t: Window.find(t, "clip", "Pitch note 2")["value"] == "D4", "D4 shown")
                    # Window.node waits for a second frame, which a held window does not draw by itself.
                    x, y, width, height = Window.find(tree, "tab", "Pitch Tune")["rect"]
                    mark = (int(x + width - 14), int(y + height / 2))  # the chip's close mark
                    frames_while_held(w, mark, lambda t: True, "the pointer over the close mark", frames=2)
                    w.xdotool("mousedown", 1)
                    frames_while_held(w, mark, lambda t: True, "the press")
                    w.xdotool("mouseup", 1)
                    frames_while_held(w, mark, lambda t: Window.find(t, "tab", "Pitch Tune") is None,
                                      "the audio editor closed")
                finally:
                    open(go, "w").close()
                    runner.wait(timeout=budget_seconds(60))
                # Opened again once the worker has caught up, the editor sends nothing it held before.
                w.double_click(w.centre(w.node("clip", "sung")), lambda t: Window.find(t, "tab", "Pitch Tune") is not None)
                w.wait_for(lambda t: Window.find(t, "clip", "Pitch note 2") is not None, what="the notes shown again")
                w.wait_frames(3)
                self.assertAlmostEqual(float(w.send(sounding).split()[0]) - before, 1.0, delta=0.1)  # one step, not two
                w.screenshot(os.environ.get("EDITORS_SHOT_HELD_BACK"))


class ToolWindows(unittest.TestCase):
    def test_align_takes_fits_a_late_dub_to_the_guide(self):
        with tempfile.TemporaryDirectory() as folder:
            guide, dub = os.path.join(folder, "guide.wav"), os.path.join(folder, "dub.wav")
            subprocess.run(["sox", "-R", "-n", "-r", "48000", "-c", "1", guide, "synth", "3", "pinknoise", "tremolo", "3",
                            "100", "vol", "0.5"], check=True)
            subprocess.run(["sox", guide, dub, "pad", "0.05", "trim", "0", "3"], check=True)
            project = make_project(folder, 'let g = add_track("Lead");\nimport_clip(g, "guide.wav", 1.0);\n'
                                           'let d = add_track("Double");\nimport_clip(d, "dub.wav", 1.0);')
            with Window(SONAVEL, ORVO, project=project) as w:
                w.click(w.node("clip", "guide"))
                open_menu_item(w, "Window", "Clip")
                w.click(w.node("button", "Align takes…"))
                window = w.node("window", "Align takes")
                w.node("combo box", "Guide: Lead · guide", within=window)
                self.assertIsNone(Window.find(w.tree(), "button", "Align 1 dub"))  # no dub chosen yet
                w.click(w.node("list row", "All others", within=window))
                w.wait_for(lambda t: Window.find(t, "check box", "Double · dub")["value"] == "on", what="the dub chosen")
                w.click(w.node("button", "Align 1 dub", within=window))
                tree = w.wait_for(lambda t: Window.find(t, "label", contains="Double · dub: ") is not None,
                                  what="the dub's result")
                line = Window.find(tree, "label", contains="Double · dub: ")["name"]
                self.assertRegex(line, r"^Double · dub: \d+ points, mean shift \d+ ms · moved -(49|50|51) ms · 0/0 notes, 0 cents$")  # noise has no notes
                w.screenshot(os.environ.get("EDITORS_SHOT_ALIGN_TAKES"))
                clips = [t["clips"][0] for t in w.snapshot(save(w, folder))["tracks"]]
                self.assertEqual(clips[0]["start_sec"], 1.0)
                self.assertAlmostEqual(clips[1]["start_sec"], 0.95, places=3)

    def test_clip_window_applies_its_numbers_and_deletes_the_clip(self):
        with tempfile.TemporaryDirectory() as folder:
            write_tone(os.path.join(folder, "tone.wav"), seconds=2.0)
            project = make_project(folder, 'let t = add_track("Voice");\nimport_clip(t, "tone.wav", 0.25);')
            with Window(SONAVEL, ORVO, project=project) as w:
                w.click(w.node("clip", "tone"))
                open_menu_item(w, "Window", "Clip")
                w.node("window", contains="Clip · tone")
                field = w.node("text field", "Start (s)")
                self.assertEqual(field["value"], "0.250000")
                type_number(w, field, "1.5")
                w.wait_for(lambda t: Window.find(t, "text field", "Start (s)")["value"] == "1.500000",
                           what="the typed start")
                w.click(w.node("button", "Apply"))
                w.wait_for(lambda t: Window.find(t, "clip", "tone") is not None and
                           Window.find(t, "text field", "Start (s)")["value"] == "1.500000", what="the applied start")
                clip = w.snapshot(save(w, folder))["tracks"][0]["clips"][0]
                self.assertEqual((clip["start_sec"], clip["duration_sec"], clip["offset_sec"]), (1.5, 2.0, 0.0))
                w.screenshot(os.environ.get("EDITORS_SHOT_CLIP_WINDOW"))
                w.click(w.node("button", "Delete clip"))
                w.wait_for(lambda t: Window.find(t, "window", contains="Clip · tone") is None, what="the window gone")
                self.assertEqual(w.snapshot(save(w, folder))["tracks"][0].get("clips", []), [])

    def test_export_matches_orvo_render_and_its_estimate(self):
        with tempfile.TemporaryDirectory() as folder:
            write_tone(os.path.join(folder, "tone.wav"), seconds=1.5)
            project = make_project(folder, 'let t = add_track("Voice");\nimport_clip(t, "tone.wav", 0.25);')
            out = os.path.join(folder, "mix.wav")
            with Window(SONAVEL, ORVO, project=project) as w:
                open_menu_item(w, "File", "Export mixdown…")
                w.node("window", "Export")
                w.key("Escape")
                w.wait_for(lambda t: Window.find(t, "window", "Export") is None, what="Escape closing the window")
                open_menu_item(w, "File", "Export mixdown…")
                window = w.node("window", "Export")
                self.assertIsNotNone(Window.find(w.tree(), "heading", "PROCESSING", within=window))
                about = w.node("label", key="about", within=window)["value"]
                w.screenshot(os.environ.get("EDITORS_SHOT_EXPORT_WINDOW"))
                # The save dialog starts in the project's folder with the suggested name; a name
                # without its extension gets ".wav".
                w.click(w.node("button", "Export…", within=window))
                self.assertEqual(w.node("text field", "File name")["value"], "Scripted project.wav")
                self.assertIsNotNone(Window.find(w.tree(), "label", folder))
                w.type_into("mix", name="File name")
                w.key("Return")
                w.wait_for(lambda t: os.path.exists(out), what="the exported file")
                w.screenshot(os.environ.get("EDITORS_SHOT_EXPORT"))
                w.click_until(w.node("button", "OK", within=w.node("window", contains="Notice")),
                              lambda t: Window.find(t, "window", contains="Notice") is None, "the notice closed")
                exported = open(out, "rb").read()
                with open(out, "r+b") as f:  # marked, to tell the old file from a new export
                    f.seek(100)
                    f.write(b"\x7f")
                marked = open(out, "rb").read()
                # The same name again asks first; Cancel goes back to the dialog and keeps the file.
                # The save dialog closed with the export; Cancel brings it back for the second answer.
                for answer in ("Cancel", "Replace"):
                    if answer == "Cancel":
                        w.wait_for(lambda t: Window.find(t, "text field", "File name") is None, what="the dialog closed")
                        open_menu_item(w, "File", "Export mixdown…")
                        w.click(w.node("button", "Export…", within=w.node("window", "Export")))
                    w.type_into("mix.wav", name="File name")
                    w.key("Return")
                    question = w.node("window", "Replace file?")
                    self.assertIsNotNone(Window.find(w.tree(), "label", "mix.wav already exists. Replace it?"))
                    if answer == "Cancel":
                        w.screenshot(os.environ.get("EDITORS_SHOT_EXPORT_REPLACE"))
                    w.click_until(w.node("button", answer, within=question),
                                  lambda t: Window.find(t, "window", "Replace file?") is None, "the question gone")
                    if answer == "Cancel":
                        w.node("text field", "File name")  # the dialog is back
                        with open(out, "rb") as f:
                            self.assertEqual(f.read(), marked)
                w.wait_for(lambda t: open(out, "rb").read() == exported, what="the file replaced")
            size = os.path.getsize(out)
            self.assertEqual(about, "%.1f MB" % (size / 1e6))
            self.assertEqual(size, 68 + round(1.75 * 48000) * 2 * 3)
            reference = os.path.join(folder, "render.wav")
            subprocess.run([ORVO, "render", project, reference, "1.75", "--format", "pcm24"], check=True,
                           capture_output=True, cwd=folder)
            with open(out, "rb") as a, open(reference, "rb") as b:
                self.assertEqual(a.read(), b.read())

    def test_audio_browser_lists_a_chosen_folder_sorted_and_filtered(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder, 'add_track("One");')
            sounds = os.path.join(folder, "sounds")
            os.makedirs(os.path.join(sounds, "Drums"))
            for name in ("bass.wav", "Alpha.WAV", "readme.txt", "film.mp4"):
                open(os.path.join(sounds, name), "wb").close()
            with Window(SONAVEL, ORVO, project=project) as w:
                open_menu_item(w, "Window", "Audio browser")
                w.click(w.node("button", "Folder…"))
                dialog = w.node("window", "Audio browser folder")
                w.type_into(sounds, name="Folder", within=dialog)
                w.key("Return")
                browser = w.node("window", "Audio browser")
                tree = w.wait_for(lambda t: Window.find(t, "list row", "bass.wav") is not None, what="the listing")
                prefix = browser["id"] + "/"
                rows = [n["name"] for n in tree["nodes"] if n["role"] == "list row" and n["id"].startswith(prefix)]
                self.assertEqual(rows, ["▸ Drums", "Alpha.WAV", "bass.wav"])
                self.assertEqual(Window.find(tree, "text field", "Folder", within=browser)["value"], sounds)
                w.type_into("BA", name="Filter audio…", within=browser)
                w.wait_for(lambda t: Window.find(t, "list row", "Alpha.WAV") is None, what="the filtered list")
                self.assertIsNotNone(Window.find(w.tree(), "list row", "bass.wav"))
                w.screenshot(os.environ.get("EDITORS_SHOT_BROWSER"))

    def test_console_runs_a_script_and_shows_its_output_and_error(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder, 'add_track("One");')
            with Window(SONAVEL, ORVO, project=project) as w:
                open_menu_item(w, "Window", "Rhai console")
                w.type_into('print("hello from the console"); throw "broken on purpose";', name="Script")
                w.click(w.node("button", "Run · Ctrl+Enter"))
                tree = w.wait_for(lambda t: Window.find(t, "label", contains="broken on purpose") is not None,
                                  what="the error line")
                self.assertIsNotNone(Window.find(tree, "label", "hello from the console"))
                self.assertTrue(Window.find(tree, "label", contains="broken on purpose")["name"].startswith("Error:"))
                w.screenshot(os.environ.get("EDITORS_SHOT_CONSOLE"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
