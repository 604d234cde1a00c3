"""The arrange view in the real window: clip drags land on the grid, Escape cancels a drag, a fade
handle sets the fade, H and G zoom, a ruler click seeks, M mutes, a click in an automation lane
adds a point that is saved, undo after each gesture restores the project exactly, and a take being
recorded grows on its track, and the clip information line sets the volume of the selected clips. The project has eight tracks of generated audio and a volume lane."""
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

SONAVEL, ORVO = sys.argv[1], sys.argv[2]
from window_driver import Budget, Window  # noqa: E402

PICTURES = os.environ.get("ARRANGE_SCREENSHOTS")


def write_tone(path, freq, seconds=6.0, rate=48000):
    frames = int(seconds * rate)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        data = bytearray()
        for i in range(frames):
            env = 0.3 + 0.6 * abs(math.sin(math.pi * i / rate * 0.7))
            left = int(32767 * 0.8 * env * math.sin(2 * math.pi * freq * i / rate))
            right = int(32767 * 0.6 * env * math.sin(2 * math.pi * freq * 1.5 * i / rate))
            data += struct.pack("<hh", left, right)
        w.writeframes(bytes(data))


class ArrangeView(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="arrange-test-")
        names = []
        for i in range(8):
            name = "take%d.wav" % (i + 1)
            write_tone(os.path.join(cls.folder, name), 55.0 * (i + 1), seconds=4.0 + i * 0.5)
            names.append('"%s"' % name)
        script = os.path.join(cls.folder, "make.rhai")
        with open(script, "w", encoding="utf-8") as f:
            f.write("import_files([%s]);\n" % ", ".join(names))
            f.write('let t = track_ids()[0];\n')
            f.write('add_mixer_point(t, "volume", 0.5, -12.0);\n')
            f.write('add_mixer_point(t, "volume", 3.0, 0.0);\n')
            f.write('save_project("song.orvo");\n')
        subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=cls.folder)
        cls.project = os.path.join(cls.folder, "song.orvo")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    # ---- helpers
    def open(self):
        w = Window(SONAVEL, ORVO, project=self.project)
        w.__enter__()
        self.addCleanup(w.close)
        # Seven rows fit below the clip information line; the eighth lies below the fold.
        w.wait_for(lambda t: t["screen"] == "project" and len([n for n in t["nodes"] if n["role"] == "clip"]) >= 7,
                   what="the clips drawn")
        return w

    def snapshot(self, w):
        return w.project_state()

    def wait_read(self, w, read, condition, what):
        """Reads until what is read satisfies the condition; returns it."""
        budget = Budget(60)
        last = None
        while not budget.expired():
            last = read()
            if condition(last):
                return last
            w.wait_frames(2)
        self.fail("timed out waiting for %s; last read:\n%s" % (what, json.dumps(last)[:3000]))

    def wait_project(self, w, condition, what):
        """Waits until the live project satisfies the condition; returns it."""
        return self.wait_read(w, lambda: self.snapshot(w), condition, what)

    def undo_restores(self, w, before):
        w.send("undo();")
        self.wait_project(w, lambda p: p == before, "undo to restore the project")

    def zoom(self, w):
        return float(w.node("label", "Zoom")["value"].split()[0])

    @staticmethod
    def clips(project):
        return [c for t in project["tracks"] for c in t["clips"]]

    @staticmethod
    def press_and_drag(w, start, end, steps=8):
        """A drag whose press is seen at its start: a frame passes with the button down there
        before the pointer moves (a short first step could otherwise arrive with the press)."""
        w.move_to(*start)
        w.wait_frames(1)
        w.xdotool("mousedown", 1)
        w.wait_frames(2)
        for i in range(1, steps + 1):
            w.move_to(start[0] + (end[0] - start[0]) * i / steps, start[1] + (end[1] - start[1]) * i / steps)
            w.wait_frames(1)
        w.xdotool("mouseup", 1)

    def picture(self, w, name):
        if PICTURES:
            os.makedirs(PICTURES, exist_ok=True)
            w.wait_frames(3)
            w.screenshot(copy_to=os.path.join(PICTURES, name))

    # ---- tests
    def test_clip_drag_lands_on_the_snapped_start_and_undo_restores(self):
        w = self.open()
        self.picture(w, "arrange-eight-tracks.png")
        before = self.snapshot(w)
        clip = w.node("clip")
        x, y, cw, ch = clip["rect"]
        pps = self.zoom(w)
        start = (int(x + cw / 2), int(y + ch / 2))
        w.drag(start, (start[0] + int(2.3 * pps), start[1]))
        after = self.wait_project(w, lambda p: self.clips(p)[0]["start_sec"] != 0, "the clip to move")
        # 24 points a second with the adaptive grid at 120 BPM: the grid step is two quarters (1 s).
        self.assertEqual(self.clips(after)[0]["start_sec"], 2.0)
        self.undo_restores(w, before)

    def test_a_midi_clip_asked_for_on_an_audio_track_goes_onto_a_new_instrument_track(self):
        w = self.open()
        before = self.snapshot(w)
        audio = before["tracks"][0]
        w.click(w.node("track", audio["name"]))
        w.click(w.node("button", "MIDI clip"))
        after = self.wait_project(w, lambda p: len(p["tracks"]) == len(before["tracks"]) + 1, "the new track")
        # The audio track keeps its audio uncovered; the clip lies on the track below it.
        self.assertEqual(after["tracks"][0], audio)
        made = after["tracks"][1]
        self.assertEqual(made["name"], "Instrument 1")
        self.assertEqual([c["name"] for c in made["midi_clips"]], ["MIDI"])
        self.assertIn("Instrument 1", w.node("label", contains="keeps its audio uncovered")["name"])
        self.undo_restores(w, before)

    def test_escape_cancels_a_drag(self):
        w = self.open()
        before = self.snapshot(w)
        clip = w.node("clip")
        x, y, cw, ch = clip["rect"]
        w.move_to(x + cw / 2, y + ch / 2)
        w.wait_frames(1)
        w.xdotool("mousedown", 1)
        for step in range(1, 6):
            w.move_to(x + cw / 2 + step * 12, y + ch / 2)
            w.wait_frames(1)
        w.key("Escape")
        w.wait_frames(2)
        w.xdotool("mouseup", 1)
        w.wait_frames(4)
        self.assertEqual(self.snapshot(w), before)

    def test_fade_handle_drag_sets_the_fade(self):
        w = self.open()
        before = self.snapshot(w)
        clip_id = self.clips(before)[0]["id"]

        def fade_in():
            return float(w.send("print(clip_fades(%d).fade_in)" % clip_id).split()[0])
        handle = w.node("button", "Fade in")
        cx, cy = w.centre(handle)
        w.drag((cx, cy), (cx + 48, cy))
        w.wait_for(lambda t: fade_in() > 0, what="a fade in")
        self.assertAlmostEqual(fade_in(), 53 / self.zoom(w), delta=0.05)
        self.undo_restores(w, before)

    def test_h_and_g_zoom_in_steps(self):
        w = self.open()
        self.assertEqual(self.zoom(w), 24)
        w.key("h")
        w.wait_for(lambda t: Window.find(t, "label", "Zoom")["value"] == "30 px/s", what="zoom 30")
        w.key("g")
        w.wait_for(lambda t: Window.find(t, "label", "Zoom")["value"] == "24 px/s", what="zoom 24")
        # With Shift the same keys change the track heights, not the time zoom.
        w.key("shift+h")
        w.wait_for(lambda t: Window.find(t, "track", "take1")["rect"][3] == 77.5, what="rows 77.5 high")
        self.assertEqual(self.zoom(w), 24)

    def test_ruler_click_seeks(self):
        w = self.open()
        ruler = w.node("slider", "Ruler")
        lanes = w.node("label", "Zoom")
        x0 = lanes["rect"][0]
        y = ruler["rect"][1] + ruler["rect"][3] / 2
        w.move_to(x0 + 2.5 * self.zoom(w), y)
        w.wait_frames(1)
        w.xdotool("click", 1)
        w.wait_for(lambda t: abs(float(Window.find(t, "label", "Playhead")["value"]) - 2.5) < 0.05,
                   what="the playhead at 2.5 s")

    def test_a_click_on_a_track_name_renames_it_in_place(self):
        w = self.open()
        before = self.snapshot(w)
        x, y, hw, hh = w.node("track", "take1")["rect"]

        def rename(text, key):
            w.move_to(x + 60, y + 20)
            w.wait_frames(1)
            w.xdotool("click", 1)
            w.wait_for(lambda t: "focused" in (Window.find(t, "text field", "Rename track") or {}).get("states", []),
                       what="the name field focused")
            w.type_over(text, lambda t: Window.find(t, "text field", "Rename track")["value"], "the typed name")
            w.key(key)
            w.wait_for(lambda t: Window.find(t, "text field", "Rename track") is None, what="the field to close")
        # Escape leaves the name as it was.
        rename("Nothing", "Escape")
        self.assertEqual(self.snapshot(w), before)
        # Return commits the trimmed name: one command, one undo step.
        rename("  Kick drum ", "Return")
        self.wait_project(w, lambda p: p["tracks"][0]["name"] == "Kick drum", "the track renamed")
        w.node("track", "Kick drum")
        self.undo_restores(w, before)

    def test_mute_button_mutes_and_undo_restores(self):
        w = self.open()
        before = self.snapshot(w)
        w.click(w.node("check box", "Muted"))
        self.wait_project(w, lambda p: p["tracks"][0]["muted"], "the first track muted")
        self.undo_restores(w, before)

    def test_automation_point_added_by_mouse_is_saved(self):
        w = self.open()
        w.click(w.node("check box", "Automation lane"))
        lane = w.node("group", "Automation lane")
        self.picture(w, "arrange-automation-lane.png")
        self.assertIsNotNone(w.node("combo box", "Automation: Volume"))  # the lane header names it
        before = self.snapshot(w)
        x, y, lw, lh = lane["rect"]
        # A click on the line adds a point: after the last point (0 dB at 3 s) the line runs flat
        # at 0 dB, five sixths up the plot (below the 16-point name band, 3 points above the bottom).
        plot_top, plot_bottom = y + 16, y + lh - 3
        w.move_to(x + 4.0 * self.zoom(w), plot_bottom - (plot_bottom - plot_top) * 60 / 72)
        w.wait_frames(1)
        w.xdotool("click", 1)

        def three_points(p):
            lanes = p["tracks"][0].get("automation", {})
            return any(len(points) == 3 for points in lanes.values()) if isinstance(lanes, dict) else False
        self.wait_project(w, three_points, "a third volume point")
        saved = os.path.join(self.folder, "saved.orvo")
        w.send('save_project("%s");' % saved)
        self.assertIn("4.0", json.dumps(w.snapshot(saved)))
        self.undo_restores(w, before)
        # The curve handle between the two points, dragged up, bends the segment; the saved
        # project keeps the curve.
        hx, hy = w.centre(w.node("slider", "Curve handle"))
        self.press_and_drag(w, (int(hx), int(hy)), (int(hx), int(hy) - 8))
        w.wait_for(lambda t: Window.find(t, "slider", "Curve handle") is not None
                   and Window.find(t, "slider", "Curve handle")["value"] not in ("0.00", "-0.00"), what="the bent segment")
        w.send('save_project("%s");' % saved)
        with open(saved, encoding="utf-8") as f:
            self.assertIn("curve", f.read())
        self.undo_restores(w, before)
        # A click selects the first point, Shift+click adds the second, and Delete removes both
        # as one edit.
        w.wait_frames(2)
        points = [n for n in w.tree()["nodes"] if n["role"] == "button" and n["name"] == "Automation point"]
        self.assertEqual(len(points), 2)
        w.click(points[0])
        w.wait_frames(2)
        w.move_to(*w.centre(points[1]))
        w.xdotool("keydown", "shift")
        w.wait_frames(2)
        w.xdotool("click", 1)
        w.wait_frames(2)
        w.xdotool("keyup", "shift")
        w.wait_frames(2)
        w.key("Delete")

        def no_points(p):
            lanes = p["tracks"][0].get("automation", {})
            return not any(lanes.values()) if isinstance(lanes, dict) else not lanes
        self.wait_project(w, no_points, "both volume points deleted")
        w.send('save_project("%s");' % saved)
        self.assertTrue(no_points(w.snapshot(saved)))
        self.undo_restores(w, before)
        # A box drawn from the empty top left corner past the second point selects both.
        bx, by = w.centre(points[1])
        self.press_and_drag(w, (int(x + 3), int(plot_top + 2)), (bx + 12, int(plot_bottom - 1)))
        w.wait_frames(2)  # the release is seen before the key
        w.key("Delete")
        self.wait_project(w, no_points, "both boxed points deleted")
        self.undo_restores(w, before)
        # Dragging one of the boxed points moves both.
        self.press_and_drag(w, (int(x + 3), int(plot_top + 2)), (bx + 12, int(plot_bottom - 1)))
        w.wait_frames(2)
        self.press_and_drag(w, w.centre(points[0]), (w.centre(points[0])[0] + 20, w.centre(points[0])[1]))

        def both_later(p):
            lanes = p["tracks"][0].get("automation", {})
            lists = [v for v in lanes.values() if v] if isinstance(lanes, dict) else []
            times = [q["time_sec"] if isinstance(q, dict) else q[0] for q in lists[0]] if lists else []
            return len(times) == 2 and times[0] > 0.6 and times[1] > 3.1
        self.wait_project(w, both_later, "both selected points moved")
        self.undo_restores(w, before)
        self.copy_cut_paste_and_draw(w, before, lane)
        # The header's menu button chooses what the lane shows; "×" hides it.
        w.click(w.node("combo box", "Automation: Volume"))
        w.click(w.node("menu item", "Pan"))
        w.wait_for(lambda t: Window.find(t, "group", "Automation lane")["value"] == "Pan", what="the pan lane")
        self.picture(w, "arrange-pan-lane-header.png")
        w.click(w.node("button", "Hide the lane (the automation stays)"))
        w.wait_for(lambda t: Window.find(t, "group", "Automation lane") is None, what="the lane hidden")

    @staticmethod
    def volume_points(p):
        lanes = p["tracks"][0].get("automation", {})
        lists = [v for v in lanes.values() if v] if isinstance(lanes, dict) else []
        return [(q["time_sec"], q["value"]) if isinstance(q, dict) else (q[0], q[1]) for q in lists[0]] if lists else []

    def seek_by_ruler(self, w, seconds):
        ruler = w.node("slider", "Ruler")
        w.move_to(w.node("label", "Zoom")["rect"][0] + seconds * self.zoom(w), ruler["rect"][1] + ruler["rect"][3] / 2)
        w.wait_frames(1)
        w.xdotool("click", 1)
        w.wait_for(lambda t: abs(float(Window.find(t, "label", "Playhead")["value"]) - seconds) < 0.01,
                   what="the playhead at %g s" % seconds)

    def copy_cut_paste_and_draw(self, w, before, lane):
        """The focused lane's keys copy, cut and paste its selected points at the playhead, and an
        Alt drag draws a stroke that replaces the points under it; read back from the saved project."""
        x, y, lw, lh = lane["rect"]
        plot_top, plot_bottom = y + 16, y + lh - 3
        saved = os.path.join(self.folder, "keys.orvo")
        points = [n for n in w.tree()["nodes"] if n["role"] == "button" and n["name"] == "Automation point"]
        bx = w.centre(points[1])[0]

        def box_both():
            self.press_and_drag(w, (int(x + 3), int(plot_top + 2)), (bx + 12, int(plot_bottom - 1)))
            w.wait_frames(2)  # the release is seen before the key
        # Copy, then paste at the playhead (5 s, on the grid): the pair keeps its 2.5 s spacing.
        box_both()
        w.key("ctrl+c")
        self.seek_by_ruler(w, 5.0)
        w.key("ctrl+v")
        pasted = [(0.5, -12.0), (3.0, 0.0), (5.0, -12.0), (7.5, 0.0)]
        self.wait_project(w, lambda p: self.volume_points(p) == pasted, "the copied points pasted at 5 s")
        w.send('save_project("%s");' % saved)
        self.assertEqual(self.volume_points(w.snapshot(saved)), pasted)
        self.undo_restores(w, before)
        # Cut takes the points away as one edit; pasting brings them back at the playhead.
        box_both()
        w.key("ctrl+x")
        self.wait_project(w, lambda p: self.volume_points(p) == [], "the points cut")
        w.key("ctrl+v")
        self.wait_project(w, lambda p: self.volume_points(p) == [(5.0, -12.0), (7.5, 0.0)], "the cut points pasted")
        w.send("undo();")
        self.wait_project(w, lambda p: self.volume_points(p) == [], "undo of the paste")
        self.undo_restores(w, before)
        # Alt held: the pencil shows over the lane, and a drag draws a V from 4 s to 6 s that
        # keeps the points before it.
        zoom = self.zoom(w)
        at = lambda seconds, fraction: (int(x + seconds * zoom), int(plot_bottom - (plot_bottom - plot_top) * fraction))
        # The system pointer gives way to the pencil over the line, and anywhere while Alt is held.
        w.move_to(*at(4.0, 0.3))
        w.wait_frames(2)
        arrow = w.pointer_image()
        w.move_to(*at(4.0, 0.8))
        hidden = w.wait_for_pointer(lambda p: p != arrow, "hidden over the line")
        w.move_to(*at(4.0, 0.3))
        w.wait_for_pointer(lambda p: p == arrow, "the arrow again away from the line")
        w.xdotool("keydown", "alt")
        try:
            w.wait_for_pointer(lambda p: p == hidden, "hidden while Alt is held")
            w.move_to(*at(4.0, 0.8))
            w.wait_frames(2)
            self.picture(w, "arrange-lane-pencil.png")
            w.xdotool("mousedown", 1)
            w.wait_frames(2)
            for i in range(1, 21):
                t = 4.0 + i * 0.1
                w.move_to(*at(t, 0.8 - 0.6 * (1 - abs(t - 5.0))))
                w.wait_frames(1)
            w.xdotool("mouseup", 1)
            w.wait_frames(2)
        finally:
            w.xdotool("keyup", "alt")

        def drawn(p):
            pts = self.volume_points(p)
            return len(pts) >= 5 and pts[:2] == [(0.5, -12.0), (3.0, 0.0)]
        self.wait_project(w, drawn, "the drawn V")
        w.send('save_project("%s");' % saved)
        pts = self.volume_points(w.snapshot(saved))
        self.assertTrue(drawn(w.snapshot(saved)), pts)
        stroke = pts[2:]
        self.assertTrue(all(3.9 < t < 6.1 for t, _ in stroke), stroke)
        low = min(stroke, key=lambda q: q[1])
        self.assertAlmostEqual(low[0], 5.0, delta=0.15)  # the V's bottom, drawn in the middle
        self.assertLess(low[1], max(v for _, v in stroke) - 20)
        self.picture(w, "arrange-lane-drawn.png")
        self.undo_restores(w, before)

    def test_stretch_tool_drags_a_clip_edge_to_a_new_length(self):
        w = self.open()
        before = self.snapshot(w)
        first = self.clips(before)[0]
        w.key("1")  # the time-stretch tool
        w.wait_frames(2)
        x, y, cw, ch = w.node("clip")["rect"]
        edge = (int(x + cw - 2), int(y + ch / 2))
        self.press_and_drag(w, edge, (edge[0] + int(2.2 * self.zoom(w)), edge[1]))
        after = self.wait_project(w, lambda p: self.clips(p)[0]["duration_sec"] != first["duration_sec"],
                                  "the clip to stretch")
        # The end snaps to the whole second after 4 s + 2.2 s; the start and the source stay.
        stretched = self.clips(after)[0]
        self.assertEqual(stretched["duration_sec"], 6.0)
        self.assertEqual(stretched["start_sec"], first["start_sec"])
        saved = os.path.join(self.folder, "stretched.orvo")
        w.send('save_project("%s");' % saved)
        clip = [c for t in w.snapshot(saved)["tracks"] for c in t["clips"]][0]
        self.assertEqual(clip["duration_sec"], 6.0)
        self.assertEqual(clip["warp"], [[0.0, 0.0], [4.0, 6.0]])  # four seconds of source over six
        self.picture(w, "arrange-stretched-clip.png")
        self.undo_restores(w, before)

    def test_scissors_and_mute_tools_act_on_a_clicked_clip(self):
        w = self.open()
        before = self.snapshot(w)
        w.key("3")  # the scissors
        w.wait_frames(2)
        x, y, cw, ch = w.node("clip")["rect"]
        at = (int(x + 2.3 * self.zoom(w)), int(y + ch / 2))
        w.move_to(*at)
        # The cut line shows where the click will cut: on the grid, not under the pointer.
        line = w.wait_for(lambda t: Window.find(t, "label", "Cut line"), what="the cut line")
        self.assertEqual(float(Window.find(line, "label", "Cut line")["value"]), 2.0)
        w.xdotool("click", 1)
        split = self.wait_project(w, lambda p: len(p["tracks"][0]["clips"]) == 2, "the clip cut in two")
        self.assertEqual([(c["start_sec"], c["duration_sec"]) for c in split["tracks"][0]["clips"]], [(0.0, 2.0), (2.0, 2.0)])
        self.picture(w, "arrange-scissors.png")
        self.undo_restores(w, before)
        w.key("7")  # the mute tool
        w.wait_frames(2)
        w.click(w.node("clip", "take2"))
        muted = self.wait_project(w, lambda p: p["tracks"][1]["clips"][0].get("muted"), "the second clip muted")
        self.assertFalse(muted["tracks"][0]["clips"][0].get("muted", False))
        self.undo_restores(w, before)

    def test_a_file_dragged_from_the_audio_browser_lands_on_the_track_under_it(self):
        w = self.open()
        before = self.snapshot(w)
        w.click(w.node("menu", "Window"))
        w.click(w.node("menu item", "Audio browser"))
        w.type_into(self.folder, name="Folder")
        w.click(w.node("button", "Go"))
        row = w.node("list row", "take1.wav")
        # Onto the second track, 25.3 s in (right of the browser): the grid there is one second wide.
        track = w.node("track", "take2")
        lanes_left = track["rect"][0] + track["rect"][2]
        first = w.node("clip", "take1")
        origin = first["rect"][0]  # the first clip starts at 0 s
        end = (int(origin + 25.3 * self.zoom(w)), int(track["rect"][1] + track["rect"][3] / 2))
        self.assertGreater(end[0], lanes_left)
        self.press_and_drag(w, w.centre(row), end, steps=12)
        after = self.wait_project(w, lambda p: len(p["tracks"][1]["clips"]) == 2, "the file on the second track")
        self.assertEqual(after["tracks"][1]["clips"][1]["start_sec"], 25.0)
        self.assertEqual(len(after["tracks"]), len(before["tracks"]))
        self.picture(w, "arrange-browser-drop.png")
        self.undo_restores(w, before)

    def test_track_list_edge_and_the_empty_project_hint(self):
        w = self.open()
        edge = w.node("slider", "Track list width")
        x, y = w.centre(edge)
        # Widening stops at 640 points, narrowing at 150.
        for to, width in ((x + 600, "640"), (max(x - 600, 1), "150")):
            self.press_and_drag(w, (x, y), (to, y))
            w.wait_frames(3)  # the release reaches the toolkit before the next press (it reads buttons once a frame)
            edge = w.wait_for(lambda t: Window.find(t, "slider", "Track list width")["value"] == width,
                              what="the track list %s points wide" % width)
            x, y = w.centre(Window.find(edge, "slider", "Track list width"))
        # Without tracks the arrange tells how to begin; a track added takes the hint away.
        before = self.snapshot(w)
        w.send("for t in track_ids() { remove_track(t); }")
        w.wait_for(lambda t: Window.find(t, "label", "Your next session starts here") is not None, what="the hint")
        self.picture(w, "arrange-empty-project.png")
        w.send("for i in 0..8 { undo(); }")  # one step a track
        self.wait_project(w, lambda p: p == before, "undo to bring the tracks back")
        w.wait_for(lambda t: Window.find(t, "label", "Your next session starts here") is None, what="the hint gone")

    def test_track_height_control_raises_every_row(self):
        w = self.open()
        control = w.node("slider", "Track height")
        self.assertEqual(control["value"], "62")
        row = w.node("track", "take1")["rect"][3]
        x, y = w.centre(control)
        self.press_and_drag(w, (x, y), (x, y + 20))  # the slider grows downwards
        w.wait_for(lambda t: float(Window.find(t, "slider", "Track height")["value"]) > 62, what="taller rows")
        w.wait_for(lambda t: Window.find(t, "track", "take1")["rect"][3] > row, what="the first row taller")
        self.picture(w, "arrange-track-height.png")

    def test_waveform_size_slider_magnifies_the_waveforms_and_is_saved_on_release(self):
        w = self.open()
        control = w.node("slider", "Waveform size")
        self.assertEqual(control["value"], "×1.0")
        x, y, width, height = control["rect"]
        # Pressed at the track's middle, dragged above its top: ×64, written once on release.
        self.press_and_drag(w, (int(x + width / 2), int(y + height / 2)), (int(x + width / 2), int(y - 40)), steps=4)
        w.wait_for(lambda t: Window.find(t, "slider", "Waveform size")["value"] == "×64.0", what="the largest size")
        settings = os.path.join(w.home, ".config", "Plovatek Sonavel", "settings.txt")

        def settings_text():
            if not os.path.exists(settings):
                return ""
            with open(settings, encoding="utf-8") as f:
                return f.read()
        self.wait_read(w, settings_text, lambda text: "wave_zoom\t64.00\n" in text, "the size in the settings file")
        self.picture(w, "arrange-waveform-size.png")
        # A double click gives ×1 back.
        w.double_click(w.centre(w.node("slider", "Waveform size")),
                       lambda t: Window.find(t, "slider", "Waveform size")["value"] == "×1.0")

    def test_scroll_and_zoom_bars_scroll_the_view_and_zoom_time_and_rows(self):
        w = self.open()

        def part(suffix):
            return w.wait_for(lambda t: any(n["id"].endswith(suffix) for n in t["nodes"]),
                              what="the bar's " + suffix)["nodes"][[n["id"].endswith(suffix) for n in w.tree()["nodes"]].index(True)]

        # The time bar's plus button: one twelfth further along the zoom scale, around the lanes' middle.
        w.click(part("time-bar-plus"))
        w.wait_for(lambda t: abs(float(Window.find(t, "label", "Zoom")["value"].split()[0]) - 88.24) < 0.1,
                   what="the zoom a twelfth further in")
        # The middle of the lanes stayed at its time, past the clips' ends; the thumb dragged to the
        # start brings them back.
        self.assertIsNone(Window.find(w.tree(), "clip", "take1"))
        x, y = w.centre(w.node("slider", "Horizontal scroll"))
        self.press_and_drag(w, (x, y), (x - 600, y))
        lanes = w.node("label", "Zoom")["rect"]
        w.wait_for(lambda t: Window.find(t, "clip", "take1")["rect"][0] == lanes[0], what="the first clip at the lanes' start")
        # The rows' thumb dragged down scrolls the rows up.
        top = w.node("track", "take2")["rect"][1]
        x, y = w.centre(w.node("slider", "Vertical scroll"))
        self.press_and_drag(w, (x, y), (x, y + 60))
        w.wait_for(lambda t: Window.find(t, "track", "take2")["rect"][1] < top - 20, what="the rows scrolled up")
        self.picture(w, "arrange-scroll-bars.png")
        # The time bar's slider sets the zoom where it is pressed: at its start, the widest view.
        slider = w.node("slider", "Time zoom")
        sx, sy, sw, sh = slider["rect"]
        self.press_and_drag(w, (int(sx + sw / 2), int(sy + sh / 2)), (int(sx - 20), int(sy + sh / 2)), steps=4)
        w.wait_for(lambda t: Window.find(t, "label", "Zoom")["value"] == "0.25 px/s", what="the widest zoom")

    def menu_choice(self, w, node, item, x=None, y=None):
        """Opens the context menu with a secondary click on a node (or at a point) and clicks an item."""
        if x is None:
            x, y = w.centre(node)
        w.move_to(x, y)
        w.wait_frames(1)
        w.xdotool("click", 3)
        w.click(w.node("menu item", item))

    def test_context_menus_add_tracks_and_remove_a_marker(self):
        w = self.open()
        before = self.snapshot(w)
        # On the first track's header: the new track goes right after it.
        self.menu_choice(w, w.node("track", "take1"), "Add Audio Track")
        added = self.wait_project(w, lambda p: len(p["tracks"]) == 9, "a ninth track")
        self.assertEqual(added["tracks"][1]["name"], "Audio 01")
        # Below the last track (scrolled into view): the empty area's menu holds the add items.
        lanes = w.node("label", "Zoom")
        x, y, lw, lh = lanes["rect"]
        w.move_to(x + lw / 2, y + lh / 2)
        w.wait_frames(1)
        for _ in range(6):
            w.xdotool("click", 5)
            w.wait_frames(1)
        w.wait_for(lambda t: Window.find(t, "track", "take8") is not None, what="the last track in view")
        self.menu_choice(w, None, "Add Folder Track", x + lw / 2, y + lh - 12)
        folder = self.wait_project(w, lambda p: len(p["tracks"]) == 10, "a tenth track")
        made = [t for t in folder["tracks"] if t["name"] == "Folder 01"]
        self.assertEqual([t["kind"] for t in made], ["folder"])
        # The folder follows the selected first track: back to the top to see it.
        w.move_to(x + lw / 2, y + lh / 2)
        w.wait_frames(1)
        for _ in range(12):
            w.xdotool("click", 4)
            w.wait_frames(1)
        w.node("label", "Empty folder: drag tracks onto its header")
        self.picture(w, "arrange-track-menu.png")
        w.send("undo(); undo();")
        self.wait_project(w, lambda p: p == before, "two undos to restore the project")

        # A marker's menu removes it.
        w.click(w.node("button", "+ Marker"))
        self.wait_project(w, lambda p: len(p["project"]["parts"]) == 1, "a marker")
        self.menu_choice(w, w.node("button", "Part 1"), "Remove the marker")
        self.wait_project(w, lambda p: len(p["project"]["parts"]) == 0, "the marker removed")

    def test_a_double_click_on_a_marker_renames_its_part(self):
        w = self.open()
        w.click(w.node("button", "+ Marker"))
        self.wait_project(w, lambda p: len(p["project"]["parts"]) == 1, "a marker")
        field = lambda t: Window.find(t, "text field", "Part name")
        marker = w.node("button", "Part 1")
        point = (marker["rect"][0] + 6, marker["rect"][1] + marker["rect"][3] / 2)
        # The field has the focus at once, so typing edits the name straight away.
        w.double_click(point, lambda t: field(t) is not None, what="the part name dialog")
        w.wait_for(lambda t: "focused" in field(t).get("states", []), what="the part name field focused")
        w.type_over("  Chorus ", lambda t: field(t)["value"], "the typed name")
        w.key("Return")
        self.wait_project(w, lambda p: [x["name"] for x in p["project"]["parts"]] == ["Chorus"], "the part renamed, trimmed")
        w.wait_for(lambda t: field(t) is None, what="the dialog closed")
        # Only spaces and OK: the dialog closes and the part keeps its name.
        marker = w.node("button", "Chorus")
        w.double_click((marker["rect"][0] + 6, marker["rect"][1] + marker["rect"][3] / 2), lambda t: field(t) is not None,
                       what="the dialog again")
        w.wait_for(lambda t: "focused" in field(t).get("states", []), what="the part name field focused again")
        w.type_over("   ", lambda t: field(t)["value"], "the spaces")
        self.picture(w, "arrange-part-rename.png")
        w.click(w.node("button", "OK"))
        w.wait_for(lambda t: field(t) is None, what="the dialog closed by OK")
        self.assertEqual([x["name"] for x in self.snapshot(w)["project"]["parts"]], ["Chorus"])
        # The dialog closes by itself when its part goes away while it is open.
        marker = w.node("button", "Chorus")
        w.double_click((marker["rect"][0] + 6, marker["rect"][1] + marker["rect"][3] / 2), lambda t: field(t) is not None,
                       what="the dialog again")
        w.send("undo(); undo();")
        self.wait_project(w, lambda p: len(p["project"]["parts"]) == 0, "the marker undone")
        w.wait_for(lambda t: field(t) is None, what="the dialog closed with its part gone")

    def test_take_lanes_show_overlapping_clips_and_a_chosen_take_goes_on_top(self):
        w = self.open()
        w.send("move_clip(2, 1, 1.0);")  # the second track's clip over the first one's

        def take_order(p):
            return [c["id"] for c in p["tracks"][0]["clips"]]
        before = self.wait_project(w, lambda p: take_order(p) == [1, 2], "two takes on the first track")
        w.click(w.node("check box", "Takes"))
        # The smaller clip number takes the upper lane: clip 1 is Take 1, clip 2 (heard) Take 2.
        take = w.node("button", "Take 1")
        self.assertEqual(take["value"], "take1")
        w.click(take)
        w.wait_for(lambda t: "selected" in Window.find(t, "button", "Take 1")["states"],
                   what="the take selected")
        self.picture(w, "arrange-take-lanes.png")
        self.menu_choice(w, take, "Play this take (bring to top)")
        self.wait_project(w, lambda p: take_order(p) == [2, 1], "the first take on top")
        self.undo_restores(w, before)

    def test_a_take_being_recorded_grows_on_its_track_and_becomes_a_clip(self):
        w = self.open()
        tracks = self.snapshot(w)["tracks"]
        # The song ends far ahead, so the take does not stop at its end while the test looks.
        last = tracks[-1]["clips"][0]["id"]
        w.send("move_clip(%d, %d, 120.0);" % (last, tracks[-1]["id"]))
        self.wait_project(w, lambda p: p["tracks"][-1]["clips"][0]["start_sec"] == 120.0, "the song made longer")
        w.send("open_playback(); open_audio_input(0); set_live_track(%d); record_audio(true); play();" % tracks[0]["id"])

        def overlay_length(t):
            node = Window.find(t, "clip", "Recording…")
            return float(node["value"].split(",")[1].split()[0]) if node else 0.0
        w.wait_for(lambda t: overlay_length(t) > 0.5, what="the live take drawn")
        # It lies on the first track's row and keeps growing while the take runs.
        row = w.node("track", "take1")["rect"]
        box = w.node("clip", "Recording…")["rect"]
        self.assertTrue(row[1] <= box[1] and box[1] + box[3] <= row[1] + row[3])
        grown = overlay_length(w.tree())
        w.wait_for(lambda t: overlay_length(t) > grown + 0.5, what="the live take to grow")
        self.picture(w, "arrange-recording.png")
        w.send("stop(); record_audio(false);")
        w.wait_for(lambda t: Window.find(t, "clip", "Recording…") is None, what="the overlay gone")
        self.wait_project(w, lambda p: len(p["tracks"][0]["clips"]) == 2, "the take kept as a clip")

    @staticmethod
    def send_level(project):
        return project["tracks"][0]["sends"][0]["level_db"]

    def make_song_long(self, w):
        """Moves the last clip two minutes on, so that the song keeps playing; the tracks before."""
        tracks = self.snapshot(w)["tracks"]
        last = tracks[-1]["clips"][0]["id"]
        w.send("move_clip(%d, %d, 120.0);" % (last, tracks[-1]["id"]))
        self.wait_project(w, lambda p: p["tracks"][-1]["clips"][0]["start_sec"] == 120.0, "the song made longer")
        return tracks

    @staticmethod
    def playhead(tree):
        return float(Window.find(tree, "label", "Playhead")["value"])

    def test_an_input_chosen_while_playing_plays_on_and_the_live_track_follows_the_selection(self):
        w = self.open()
        first, second = [t["name"] for t in self.make_song_long(w)[:2]]
        w.click(w.node("button", "Play"))
        w.wait_for(lambda t: self.playhead(t) > 0.3, what="the playhead moving")
        w.click(w.node("track", first))
        inspector = w.node("panel", "Inspector")
        w.click(w.node("combo box", "Audio input: None", within=inspector))
        w.click(w.node("list row", "Null audio device"))

        def live_is(name):
            w.wait_for(lambda t: Window.find(t, "label", "Live track")["value"] == "\u2192 " + name,
                       what="the live track %s" % name)
        live_is(first)
        # The transport plays on through the input's opening.
        chosen = self.playhead(w.tree())
        w.wait_for(lambda t: self.playhead(t) > chosen + 0.5, what="the playhead moving on")
        self.assertIsNotNone(Window.find(w.tree(), "button", "Pause"), "the transport playing")
        # A track selected in the arrange view becomes the live track, and so does the first again.
        w.click(w.node("track", second))
        live_is(second)
        w.click(w.node("track", first))
        live_is(first)

    def drag_level_while_playing(self, writing, control="Volume", moved=None):
        """A window playing a long song whose first track's control (its volume, or its send to an
        effect bus) was dragged down and is still held; moved(project) tells that the control moved."""
        w = self.open()
        tracks = self.make_song_long(w)
        if control == "Send to Verb":
            w.send('set_send(%d, add_fx_track("Verb"), 0.0);' % tracks[0]["id"])
            self.wait_project(w, lambda p: len(p["tracks"][0]["sends"]) == 1, "the send to the effect bus")
        if writing:
            w.click(w.node("check box", "Write automation"))  # the first track's
            w.wait_for(lambda t: Window.find(t, "check box", "Write automation")["value"] == "on", what="the track writing")
        w.send("open_playback(); play();")
        w.wait_for(lambda t: float(Window.find(t, "label", "Playhead")["value"]) > 0.3, what="the playhead moving")
        def found(t):
            return next((n for n in t["nodes"] if n["role"] == "slider" and n["name"].startswith(control)
                         and n["name"].endswith("(take1)")), None)
        w.wait_for(found, what="the %s control" % control)
        # The inspector scrolls a control below its fold into view.
        panel = w.node("panel", "Inspector")["rect"]
        w.move_to(panel[0] + panel[2] / 2, panel[1] + panel[3] / 2)
        for _ in range(40):
            top, height = found(w.tree())["rect"][1], found(w.tree())["rect"][3]
            if panel[1] <= top and top + height <= panel[1] + panel[3]:
                break
            w.xdotool("click", 5)
            w.wait_frames(2)
        x, y = w.centre(found(w.tree()))
        w.move_to(x, y)
        w.wait_frames(1)
        w.xdotool("mousedown", 1)
        w.wait_frames(2)
        for i in range(1, 9):
            w.move_to(x - 8 * i, y)
            w.wait_frames(1)
        # The track follows the held control before it is let go, written or not.
        moved = moved or (lambda p: p["tracks"][0]["volume_db"] < 0)
        self.wait_project(w, moved, "the level to move while held")
        return w

    def test_a_level_dragged_while_writing_automation_moves_the_track_and_becomes_a_pass(self):
        w = self.drag_level_while_playing(writing=True)
        w.xdotool("mouseup", 1)
        w.send("stop();")
        after = self.wait_project(w, lambda p: len(p["tracks"][0]["automation"]["volume"]) > 2, "the pass in the lane")
        volume = after["tracks"][0]["automation"]["volume"]
        self.assertTrue(any(v < 0 and t > 0.3 for t, v in volume), volume)

    def test_a_level_dragged_while_playing_moves_the_track_as_it_goes_in_one_undo_step(self):
        w = self.drag_level_while_playing(writing=False)
        w.xdotool("mouseup", 1)
        let_go = self.wait_project(w, lambda p: p["tracks"][0]["volume_db"] < 0, "the level let go")
        self.assertEqual(let_go["tracks"][0]["automation"]["volume"], [[0.5, -12.0], [3.0, 0.0]], "the lane as it was")
        w.send("stop(); undo();")
        self.wait_project(w, lambda p: p["tracks"][0]["volume_db"] == 0, "one undo to take the whole drag back")

    def test_a_send_dragged_while_playing_moves_its_level_as_it_goes_in_one_undo_step(self):
        w = self.drag_level_while_playing(writing=False, control="Send to Verb", moved=lambda p: self.send_level(p) < 0)
        w.xdotool("mouseup", 1)
        w.send("stop();")
        let_go = self.snapshot(w)
        self.assertLess(self.send_level(let_go), 0)
        self.assertEqual(let_go["tracks"][0]["volume_db"], 0.0, "the track's own level untouched")
        self.assertEqual(let_go["tracks"][0]["automation"], {"volume": [[0.5, -12.0], [3.0, 0.0]]}, "no lane written")
        w.send("undo();")
        self.wait_project(w, lambda p: self.send_level(p) == 0, "one undo to take the whole drag back")

    def video_clip(self, w):
        """(track name, start, length, fade in) of the one video clip, read from the saved project."""
        path = os.path.join(self.folder, "video-saved.orvo")
        w.send('save_project("%s");' % path)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for track in re.split(r"\n {12}\(\n {16}id: ", text)[1:]:
            if "video_clips: [" not in track:
                continue
            clip = track[track.index("video_clips: ["):]

            def number(key):
                found = re.search(key + r": ([-0-9.e]+)", clip)
                return float(found.group(1)) if found else 0.0
            return (re.search(r'name: "([^"]*)"', track).group(1), number("timeline_start_sec"), number("duration_sec"),
                    number("fade_in_sec"))
        return None

    def wait_video(self, w, condition, what):
        return self.wait_read(w, lambda: self.video_clip(w), condition, what)

    def open_video_project(self, stem, script):
        """A window on a project that a script made with a 4-second film named `stem`.mp4."""
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=4",
                        "-pix_fmt", "yuv420p", os.path.join(self.folder, stem + ".mp4")], check=True)
        path = os.path.join(self.folder, stem + ".rhai")
        with open(path, "w", encoding="utf-8") as f:
            f.write(script + 'save_project("%s.orvo");\n' % stem)
        subprocess.run([ORVO, "run", path], check=True, capture_output=True, cwd=self.folder)
        w = Window(SONAVEL, ORVO, project=os.path.join(self.folder, stem + ".orvo"))
        w.__enter__()
        self.addCleanup(w.close)
        return w

    def test_video_clips_move_trim_fade_change_track_and_open_the_video_window(self):
        w = self.open_video_project("movie", 'import_video("movie.mp4", 1.0, false);\nadd_video_track("Video 2");\n')
        w.wait_for(lambda t: Window.find(t, "clip", "movie") is not None, what="the video clip")
        original = self.video_clip(w)
        self.assertEqual(original, ("Video", 1.0, 4.0, 0.0))
        pps = self.zoom(w)
        # The pictures arrive from their worker and fill every tile.
        w.wait_for(lambda t: (lambda v: v.split()[0] == v.split()[2] != "0")(Window.find(t, "image", "Video pictures")["value"]),
                   what="the clip's pictures")
        self.picture(w, "arrange-video-rows.png")

        def back(what):
            w.send("undo();")
            self.wait_video(w, lambda c: c == original, "undo of " + what)
            w.wait_for(lambda t: Window.find(t, "clip", "movie")["value"] == "1.000 s, 4.000 s", what="the clip redrawn")
            w.wait_frames(3)

        # The body moves on the grid.
        x, y, cw, ch = w.node("clip", "movie")["rect"]
        middle = (int(x + cw / 2), int(y + ch / 2))
        self.press_and_drag(w, middle, (middle[0] + int(2.3 * pps), middle[1]))
        self.assertEqual(self.wait_video(w, lambda c: c[1] != 1.0, "the clip moved"), ("Video", 3.0, 4.0, 0.0))
        back("the move")
        # The right edge trims it.
        edge = (int(x + cw - 2), int(y + ch / 2))
        self.press_and_drag(w, edge, (edge[0] - int(1.2 * pps), edge[1]))
        self.assertEqual(self.wait_video(w, lambda c: c[2] != 4.0, "the clip trimmed"), ("Video", 1.0, 3.0, 0.0))
        back("the trim")
        # The fade-in handle sets its fade as on an audio clip.
        handle = w.centre(w.node("button", "Fade in"))
        self.press_and_drag(w, (int(handle[0]), int(handle[1])), (int(handle[0] + pps), int(handle[1])))
        faded = self.wait_video(w, lambda c: c[3] > 0, "the fade in")
        self.assertAlmostEqual(faded[3], 1.0, delta=0.3)
        back("the fade")
        # Dragged onto the other video track's row it moves there, keeping its start.
        row = w.node("track", "Video 2")["rect"]
        self.press_and_drag(w, middle, (middle[0], int(row[1] + row[3] / 2)))
        self.assertEqual(self.wait_video(w, lambda c: c[0] != "Video", "the clip on the other track"), ("Video 2", 1.0, 4.0, 0.0))
        back("the change of track")
        # A double-click opens the video window.
        w.double_click(middle, lambda t: t is not None, what="the video window", window="video")

    def test_video_clip_menu_colours_cross_fades_converts_opens_the_video_window_and_deletes(self):
        # The second clip lies over the first one's last two seconds.
        w = self.open_video_project("menu-movie", 'let v = import_video("menu-movie.mp4", 1.0, false);\n'
                                                  'import_video_to(v.track, "menu-movie.mp4", 3.0, false);\n')
        w.wait_for(lambda t: len([n for n in t["nodes"] if n["role"] == "clip" and n["name"] == "menu-movie"]) == 2,
                   what="both video clips")

        def saved():
            path = os.path.join(self.folder, "video-menu-saved.orvo")
            w.send('save_project("%s");' % path)
            with open(path, encoding="utf-8") as f:
                return f.read()

        def wait_saved(condition, what):
            return self.wait_read(w, saved, condition, what)

        def clips():
            return sorted((n for n in w.tree()["nodes"] if n["role"] == "clip" and n["name"] == "menu-movie"),
                          key=lambda n: n["rect"][0])

        def open_menu_on_second():
            x, y, cw, ch = clips()[1]["rect"]
            w.move_to(x + cw * 0.75, y + ch / 2)  # right of the first clip's end
            w.wait_frames(1)
            w.xdotool("click", 3)
            return w.node("menu item", "Video window (F8)")

        before = saved()
        self.assertIn("video_clips: [\n", before)
        # The colour chooser paints the clip.
        open_menu_on_second()
        self.picture(w, "arrange-video-clip-menu.png")
        w.click(w.node("menu", "Color"))
        w.click(w.node("menu item", "Red"))
        wait_saved(lambda t: re.search(r"clip_colors: \{\s*\(2\): \(232, 92, 92\)", t), "the second clip red")
        w.send("undo();")
        wait_saved(lambda t: t == before, "undo of the colour")
        # The cross-fade makes the overlap the fade in.
        open_menu_on_second()
        w.click(w.node("menu item", "Cross-fade from the clip before"))
        wait_saved(lambda t: "fade_in_sec: 2.0," in t, "the cross-fade")
        w.send("undo();")
        wait_saved(lambda t: t == before, "undo of the cross-fade")
        # Converted, the source gets its proxy and the menu no longer offers converting.
        open_menu_on_second()
        w.click(w.node("menu item", "Convert to Sonavel format"))
        wait_saved(lambda t: "proxy:" in t, "the converted source")
        w.wait_for(lambda t: Window.find(t, "menu item", "Video window (F8)") is None, what="the menu closed")
        open_menu_on_second()
        self.assertIsNone(Window.find(w.tree(), "menu item", "Convert to Sonavel format"))
        w.key("Escape")
        w.wait_for(lambda t: Window.find(t, "menu item", "Video window (F8)") is None, what="the menu closed")
        # Both clips selected, deleting from one menu removes both.
        converted = saved()
        first, second = clips()
        w.move_to(first["rect"][0] + first["rect"][2] * 0.25, first["rect"][1] + first["rect"][3] / 2)
        w.wait_frames(1)
        w.xdotool("click", 1)
        # Shift is held until the click has ended, as a hand holds it: the release reads it too.
        w.xdotool("keydown", "shift")
        w.click(second)
        w.wait_frames(2)
        w.xdotool("keyup", "shift")
        w.wait_frames(2)
        w.wait_for(lambda t: all("selected" in n["states"] for n in t["nodes"] if n["role"] == "clip"),
                   what="both clips selected")
        open_menu_on_second()
        w.click(w.node("menu item", "Delete"))
        wait_saved(lambda t: "video_clips: [" not in t, "both clips deleted")
        w.send("undo();")
        wait_saved(lambda t: t == converted, "undo of the deletion")
        # The video window opens with the focus.
        open_menu_on_second()
        w.native_window()  # the main window's id, before the video window's opens
        w.click(w.node("menu item", "Video window (F8)"))
        title = "Video \u2014 Plovatek Sonavel"
        w.wait_for(lambda t: w.own_window(title) and w.xdotool("getwindowfocus") == w.own_window(title),
                   what="the focused video window")

    def test_info_line_sets_the_volume_of_every_selected_clip(self):
        w = self.open()
        w.node("label", "No object selected")  # the line is shown from the start
        before = self.snapshot(w)
        clips = [n for n in w.tree()["nodes"] if n["role"] == "clip"]
        w.click(clips[0])
        w.wait_for(lambda t: Window.find(t, "label", "Audio event") is not None, what="the line showing the clip")
        # A rubber band from the empty lane right of the first clip over the second one.
        (x1, y1), (x2, y2) = w.centre(clips[0]), w.centre(clips[1])
        self.press_and_drag(w, (x1 + 200, y1), (x2, y2))
        w.node("label", "(+1 selected)")
        self.assertEqual(w.node("slider", "Volume")["value"], "0.0 dB")
        self.assertEqual(w.node("slider", "Transpose")["value"], "0")
        # Dragging the field to the right raises the volume of both clips alike, in one command.
        x, y = w.centre(w.node("slider", "Volume"))
        self.press_and_drag(w, (x, y), (x + 60, y))

        def gains(p):
            return [c["gain_db"] for c in self.clips(p)]
        after = self.wait_project(w, lambda p: gains(p)[0] > 0, "the first clip louder")
        self.assertEqual(gains(after)[1], gains(after)[0])
        self.assertEqual(gains(after)[2:], gains(before)[2:])
        shown = "%.1f dB" % gains(after)[0]
        w.wait_for(lambda t: Window.find(t, "slider", "Volume")["value"] == shown, what="the field showing the new volume")
        self.picture(w, "arrange-info-line.png")
        self.undo_restores(w, before)

    def test_clip_menu_colours_then_deletes_an_audio_clip(self):
        w = self.open()
        before = self.snapshot(w)
        clip = w.node("clip", "take2")
        self.menu_choice_in(w, clip, "Color", "menu item", "Red")
        coloured = self.wait_project(w, lambda p: any(c.get("color", "").lower() == "#e85c5c" for c in self.clips(p)),
                                     "the clicked clip coloured")
        self.assertEqual(len([c for c in self.clips(coloured) if "color" in c]), 1)
        self.menu_choice(w, w.node("clip", "take2"), "Delete")
        # The emptied track lists no clips at all.
        count = lambda p: sum(len(t.get("clips", [])) for t in p["tracks"])  # noqa: E731
        self.wait_project(w, lambda p: count(p) == count(before) - 1, "the clip deleted")

    def menu_choice_in(self, w, node, submenu, role, item):
        """Opens the context menu on a node, then a submenu, and clicks an entry of it."""
        w.move_to(*w.centre(node))
        w.wait_frames(1)
        w.xdotool("click", 3)
        w.click(w.node("menu", submenu))
        w.click(w.node(role, item))

    def test_track_headers_dragged_reorder_tracks_and_move_them_into_and_out_of_a_folder(self):
        w = self.open()
        before = self.snapshot(w)

        def names(p):
            return [t["name"] for t in p["tracks"]]

        def grip(name):
            """A point on the header's name line, clear of its buttons."""
            x, y, hw, hh = w.node("track", name)["rect"]
            return int(x + hw / 2), int(y + 12)

        # Onto another track's header: right after that track.
        self.press_and_drag(w, grip("take3"), grip("take1"))
        moved = self.wait_project(w, lambda p: names(p) != names(before), "the third track moved")
        self.assertEqual(names(moved)[:4], ["take1", "take3", "take2", "take4"])
        self.undo_restores(w, before)
        # Onto a folder's header: into the folder; onto the empty list below the rows: out again.
        w.send('let f = add_folder_track("Box"); move_track(f, 0);')
        w.node("track", "Box")
        self.press_and_drag(w, grip("take2"), grip("Box"))
        inside = self.wait_project(w, lambda p: any("parent" in t for t in p["tracks"]), "the track in the folder")
        box = next(t for t in inside["tracks"] if t["name"] == "Box")
        self.assertEqual([t["name"] for t in inside["tracks"] if t.get("parent") == box["id"]], ["take2"])
        # Lower rows bring the empty list below the last one into view.
        low = lambda t: (lambda n: n is not None and n["rect"][3] < 45)(Window.find(t, "track", "take8"))
        w.key("shift+g", "shift+g")
        for _ in range(4):  # a key lost under load is pressed again, as a person would
            try:
                w.wait_for(low, what="every row in view", limit=8)
                break
            except Exception:
                w.key("shift+g")
        w.wait_for(low, what="every row in view")
        last = w.node("track", "take8")["rect"]
        self.press_and_drag(w, grip("take2"), (int(last[0] + last[2] / 2), int(last[1] + last[3] + 30)))
        self.wait_project(w, lambda p: not any("parent" in t for t in p["tracks"]), "the track out of its folder")

    def test_track_menu_colours_a_track_and_chooses_its_automation_lane(self):
        w = self.open()
        before = self.snapshot(w)
        header = w.node("track", "take2")
        w.move_to(*w.centre(header))
        w.wait_frames(1)
        w.xdotool("click", 3)
        w.click(w.node("menu", "Track Color"))
        w.click(w.node("menu item", "Red"))
        coloured = self.wait_project(w, lambda p: "color" in p["tracks"][1], "the second track coloured")
        self.assertEqual(coloured["tracks"][1]["color"].lower(), "#e85c5c")
        self.undo_restores(w, before)
        # The lane menu shows the chosen target under the track; choosing it again hides it.
        for shown in (True, False):
            w.move_to(*w.centre(w.node("track", "take2")))
            w.wait_frames(1)
            w.xdotool("click", 3)
            w.click(w.node("menu", "Automation"))
            w.click(w.node("menu item", "Pan"))
            if shown:
                lane = w.node("group", "Automation lane")
                self.assertEqual(lane["value"], "Pan")
                self.picture(w, "arrange-pan-lane.png")
            else:
                w.wait_for(lambda t: Window.find(t, "group", "Automation lane") is None, what="the lane hidden")

    def test_grips_handles_and_the_pin_are_listed_by_their_identities(self):
        w = self.open()
        header = w.node("track", "take2")
        track = header["id"].rsplit("track-", 1)[1]
        tree = w.tree()

        def by_id(t, key):
            return next((n for n in t["nodes"] if n["id"].endswith("/" + key) or n["id"] == key), None)
        for key, role in (("ruler-seek", "slider"), ("ruler-edge", "slider"), ("track-height " + track, "slider"),
                          ("track-toggle %s 0" % track, "check box"), ("track-automation-lane " + track, "check box")):
            node = by_id(tree, key)
            self.assertIsNotNone(node, key)
            self.assertEqual(node["role"], role, key)
        # A pinned track shows its pin, which unpins it.
        self.assertIsNone(by_id(tree, "track-pin " + track))
        w.move_to(*w.centre(header))
        w.wait_frames(1)
        w.xdotool("click", 3)
        w.click(w.node("menu item", "Pin to the top"))
        pin = w.wait_for(lambda t: by_id(t, "track-pin " + track), what="the pin of the pinned track")
        self.assertEqual(by_id(pin, "track-pin " + track)["name"], "Pinned to the top: click to unpin")
        w.click(by_id(pin, "track-pin " + track))
        w.wait_for(lambda t: by_id(t, "track-pin " + track) is None, what="the track unpinned")

    def test_the_lane_menu_lists_an_instruments_parameters_in_a_scroll_area(self):
        w = self.open()
        w.pick_instrument("plovatek synth", "Plovatek Synth")  # the built-in synthesizer
        self.wait_project(w, lambda p: (p["tracks"][0].get("instrument") or {}).get("name") == "Plovatek Synth",
                          "the synth on the first track")
        w.wait_for(lambda t: Window.find(t, "window", "Plovatek Synth \u00b7 take1") is not None, what="the synth's window")
        # The header's left end, beside the synth's window.
        header = w.node("track", "take1")
        w.move_to(header["rect"][0] + 12, header["rect"][1] + 10)
        w.wait_frames(1)
        w.xdotool("click", 3)
        w.click(w.node("menu", "Automation"))
        w.click(w.node("menu", "Plovatek Synth"))
        names = ("Osc 1 Wave", "Voices")

        def entries(t):
            return {n["name"]: n["rect"] for n in t["nodes"] if n["role"] == "menu item" and n["name"] in names}
        # A new menu settles its place over a frame or two: the entries are read once they stay put.
        seen = []

        def settled(t):
            if not seen or seen[-1][0] != t["frame"]:
                seen.append((t["frame"], entries(t)))
            return len(seen[-1][1]) == 2 and len(seen) >= 2 and seen[-1][1] == seen[-2][1]
        w.wait_for(settled, what="the synth's parameters in place")
        # The list is a scroll area 360 points high: the first entry shows, a later one lies below it.
        first, later = seen[-1][1]["Osc 1 Wave"], seen[-1][1]["Voices"]
        self.assertGreater(later[1], first[1] + 360)
        self.picture(w, "arrange-lane-param-submenu.png")
        # The wheel over the list brings the later entries up; clicking one shows its lane.
        w.move_to(first[0] + 40, first[1] + 150)
        w.wait_frames(2)

        def in_view(t):
            rect = entries(t).get("Voices")
            return rect is not None and rect[1] >= first[1] and rect[1] + rect[3] <= first[1] + 360
        for _ in range(30):  # one notch at a time: a notch moves the list less than its height
            tree = w.tree()
            if in_view(tree):
                break
            w.xdotool("click", "5")
            w.wait_frames(2)
        tree = w.wait_for(in_view, what="the later parameters scrolled into the list")
        self.picture(w, "arrange-lane-param-submenu-scrolled.png")
        voices = entries(tree)["Voices"]
        w.move_to(voices[0] + 30, voices[1] + voices[3] / 2)
        w.wait_frames(2)
        w.xdotool("click", 1)
        w.wait_for(lambda t: (Window.find(t, "group", "Automation lane") or {}).get("value") == "Voices \u00b7 Plovatek Synth"
                   and Window.find(t, "menu item", "Osc 1 Wave") is None, what="the Voices lane shown and the menu closed")
        self.picture(w, "arrange-lane-synth-voices.png")

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
