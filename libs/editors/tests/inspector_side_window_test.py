"""The audio editor's side panel in the inspector of the real window: the inspector's sample editor
card opens the audio editor's tab in Time Warp, and while that tab is current the inspector widens
and holds the "TIME WARP" card with the warp points table, whose typed time reaches the saved
project, or in Pitch Tune the Pitch Tune card (its header rows, undo and redo, the note editor's
toolbar, and the note side panel once the notes are found); the editor then has no copy of its
own, and has it back in a column at its right while the inspector is hidden. Torn off into a
window of its own, the audio editor leaves the side panel to the inspector in the same way."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import Window  # noqa: E402
from editors_window_test import saved_warp, tear_off_tab, tone_clip_project, type_number  # noqa: E402

SONAVEL, ORVO = sys.argv[1], sys.argv[2]


def count(tree, role, name):
    return sum(1 for n in tree["nodes"] if n["role"] == role and n["name"] == name)


class InspectorSideContent(unittest.TestCase):
    def test_time_warp_and_pitch_tune_sit_in_the_inspector_while_the_audio_tab_is_current(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=tone_clip_project(folder, 2.0)) as w:
                self.assertEqual(w.node("panel", key="inspector")["rect"][2], 270)
                w.click(w.node("clip", "tone"))
                card_button = w.node("button", "Time Warp", within="inspector")  # the sample editor card
                w.screenshot(os.environ.get("EDITORS_SHOT_INSPECTOR_SAMPLE_EDITOR"))
                w.click(card_button)
                w.node("tab", "Time Warp")
                inspector = w.node("panel", key="inspector")
                self.assertEqual(inspector["rect"][2], 300)
                w.node("heading", "TIME WARP", within=inspector)
                self.assertIn("disabled", w.node("button", "Undo", within=inspector)["states"])  # nothing to undo yet
                self.assertEqual(count(w.tree(), "slider", "Duration"), 1)  # the editor draws no second copy
                # Clicks a loaded machine lets slip are clicked again, as a person would.
                w.click_until(w.node("combo box", "Warp point: 0", within=inspector),
                              lambda t: Window.find(t, "list row", "Point 1") is not None, "the list of points")
                w.click_until(w.node("list row", "Point 1"),
                              lambda t: Window.find(t, "combo box", "Warp point: 1") is not None, "point 1 chosen")
                type_number(w, w.node("slider", "Time", within=inspector), "2.5")
                w.wait_for(lambda t: saved_warp(w, folder) == [[0.0, 0.0], [2.0, 2.5]], what="the typed time saved")
                w.screenshot(os.environ.get("EDITORS_SHOT_INSPECTOR_TIME_WARP"))

                # With the inspector hidden the editor shows the same table in a column of its own.
                w.key("alt+i")
                w.wait_for(lambda t: Window.find(t, "panel", key="inspector") is None, what="the inspector hidden")
                self.assertEqual(w.node("slider", "Time")["value"], "2.500000")
                self.assertEqual(count(w.tree(), "slider", "Duration"), 1)
                w.key("alt+i")
                w.node("heading", "TIME WARP", within="inspector")

                # Pitch Tune: the header rows and the toolbar, then the note side panel once the
                # notes are found.
                w.click(w.node("toggle", "Time Warp mode"))
                w.node("label", "Pitch Tune", within="inspector")
                tree = w.node("toggle", "Voice · formants", within="inspector") and w.tree()
                self.assertEqual(count(tree, "toggle", "Voice · formants"), 1)
                self.assertEqual(count(tree, "button", "Detect notes"), 1)
                w.click(w.node("button", "Detect notes", within="inspector"))
                w.wait_for(lambda t: Window.find(t, "clip", "Pitch note 0") is not None, what="the detected notes")
                w.node("button", "Apply quantize", within="inspector")
                w.screenshot(os.environ.get("EDITORS_SHOT_INSPECTOR_PITCH_TUNE"))

                # Back on the project tab the inspector narrows and the side content goes.
                w.click(w.node("tab", "Project"))
                w.wait_for(lambda t: Window.find(t, "label", "Pitch Tune", within="inspector") is None,
                           what="the side content gone")
                self.assertEqual(w.node("panel", key="inspector")["rect"][2], 270)

                # Torn off into a window of its own, the audio editor leaves its side panel to the
                # inspector, which widens again; with the inspector hidden the window has it back.
                tear_off_tab(w, "Pitch Tune")
                w.wait_for(lambda t: Window.find(t, "tab", "Pitch Tune") is None, what="the tab torn off")
                w.wait_for(lambda t: t and Window.find(t, "clip", "Pitch note 0") is not None
                           and Window.find(t, "button", "Detect notes") is None, what="the torn-off editor", window="tab-2")
                w.wait_for(lambda t: Window.find(t, "button", "Detect notes", within="inspector") is not None
                           and Window.find(t, "panel", key="inspector")["rect"][2] == 300, what="the side panel in the inspector")
                w.key("alt+i")
                w.wait_for(lambda t: Window.find(t, "panel", key="inspector") is None, what="the inspector hidden")
                w.wait_for(lambda t: t and Window.find(t, "button", "Detect notes") is not None,
                           what="the side panel back in the torn-off window", window="tab-2")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
