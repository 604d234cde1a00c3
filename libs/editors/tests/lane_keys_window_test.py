"""Delete beside the note editors in the real window: with the MIDI editor's tab current and a track's
automation lane showing above it, Delete goes to whichever of the two was pressed last. A point
clicked in the lane is deleted from the lane, and the notes stay; a note clicked in the piano roll
is deleted from the clip, and the lane stays. Read back from the project the window holds."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import Window  # noqa: E402
from editors_window_test import make_project  # noqa: E402

SONAVEL, ORVO = sys.argv[1], sys.argv[2]


def volume_times(project):
    lanes = project["tracks"][0].get("automation", {})
    points = lanes.get("volume", []) if isinstance(lanes, dict) else []
    return [p["time_sec"] if isinstance(p, dict) else p[0] for p in points]


def note_count(project):
    return sum(c["notes"] for c in project["tracks"][0].get("midi_clips", []))


class LaneKeysBesideTheEditors(unittest.TestCase):
    def test_delete_goes_to_the_lane_or_the_piano_roll_whichever_was_pressed_last(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder, 'let t = add_track("Keys");\nlet c = add_midi_clip(t, 0.0, 4.0);\n'
                                           'add_midi_note(c, 0.5, 0.5, 60, 100);\nadd_midi_note(c, 2.0, 0.5, 64, 100);\n'
                                           'add_mixer_point(t, "volume", 0.5, -12.0);\n'
                                           'add_mixer_point(t, "volume", 3.0, 0.0);')
            with Window(SONAVEL, ORVO, project=project) as w:
                tree = w.wait_for(lambda t: any(n["role"] == "clip" for n in t["nodes"]), what="the MIDI clip drawn")
                clip = next(n for n in tree["nodes"] if n["role"] == "clip")
                w.double_click(w.centre(clip), lambda t: Window.find(t, "panel", "Notes") is not None)
                self.assertIn("selected", w.node("tab", "MIDI editor")["states"])
                w.click(w.node("check box", "Automation lane"))
                w.node("group", "Automation lane")
                notes = note_count(w.project_state())
                self.assertEqual(notes, 2)
                self.assertEqual(volume_times(w.project_state()), [0.5, 3.0])

                # A note pressed in the piano roll has the key: the note goes, the lane stays.
                w.click(w.node("clip", "C4 0.500 s"))
                w.wait_for(lambda t: "selected" in Window.find(t, "clip", "C4 0.500 s")["states"], what="C4 selected")
                w.key("Delete")
                w.wait_for(lambda t: Window.find(t, "clip", "C4 0.500 s") is None, what="C4 deleted")
                self.assertEqual(volume_times(w.project_state()), [0.5, 3.0])
                self.assertEqual(note_count(w.project_state()), notes - 1)

                # A lane point pressed since has it: the point goes, the notes stay.
                w.wait_frames(2)
                point = [n for n in w.tree()["nodes"] if n["role"] == "button" and n["name"] == "Automation point"][0]
                w.click(point)
                w.wait_frames(2)
                w.key("Delete")
                w.wait_for(lambda t: volume_times(w.project_state()) == [3.0], what="the first volume point deleted")
                self.assertIsNotNone(Window.find(w.tree(), "clip", "E4 2.000 s"))
                self.assertEqual(note_count(w.project_state()), notes - 1)
                w.screenshot(os.environ.get("EDITORS_SHOT_LANE_KEYS"))

                # Back in the piano roll, the key is the editor's again.
                w.click(w.node("clip", "E4 2.000 s"))
                w.wait_for(lambda t: "selected" in Window.find(t, "clip", "E4 2.000 s")["states"], what="E4 selected")
                w.key("Delete")
                w.wait_for(lambda t: Window.find(t, "clip", "E4 2.000 s") is None, what="E4 deleted")
                self.assertEqual(volume_times(w.project_state()), [3.0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
