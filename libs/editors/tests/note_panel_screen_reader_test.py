"""The Pitch Tune side panel through a screen reader's client on the real accessibility bus: the
SELECTED NOTE Shift field and the SHAPE sliders offer their ranges and take values set over
AT-SPI as edits of the focused note, read back from the saved project; a slider the clip's
algorithm disables takes none.

Run under bus_session.py. Usage: note_panel_screen_reader_test.py <sonavel> <orvo>
"""
import os
import sys
import tempfile
import unittest

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "hearing", "tests"))
from editors_window_test import ORVO, SONAVEL, detect_in_pitch_tune, save, sung_project, switch_on  # noqa: E402
from screen_reader_test import children, find, wait_for  # noqa: E402
from window_driver import Window, WindowError  # noqa: E402


class NotePanelScreenReader(unittest.TestCase):
    def test_shift_and_shape_values_set_over_the_bus_reach_the_focused_note(self):
        if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
            raise WindowError("run this under bus_session.py")
        with tempfile.TemporaryDirectory() as folder, Window(SONAVEL, ORVO, project=sung_project(folder)) as w:
            detect_in_pitch_tune(w)
            switch_on(w, "toggle", "Spectral")  # which leaves only Volume of the shape values
            x, y, width, height = w.node("clip", "Pitch note 0")["rect"]
            w.move_to(int(x + width * 0.5), int(y + height * 0.25))  # the upper half focuses the note
            w.wait_frames(1)
            w.xdotool("click", 1)
            w.wait_for(lambda t: Window.find(t, "label", "No note selected") is None, what="the note focused")
            clip = wait_for("the spectral clip", lambda: next(
                (c for c in [w.snapshot(save(w, folder))["tracks"][0]["clips"][0]] if c["algorithm"] == "spectral"), None))
            if clip["edited_notes"] != 0:
                raise WindowError("the clip before the edits: %r" % clip)

            def application():
                return next((a for a in children(pyatspi.Registry.getDesktop(0)) if a is not None and a.name == "sonavel"), None)

            app = wait_for("the program on the accessibility bus", application)
            frame = wait_for("its window", lambda: app.childCount > 0 and app.getChildAtIndex(0))

            def slider(name):
                return wait_for("the %s slider" % name, lambda: find(frame, pyatspi.ROLE_SLIDER, name)).queryValue()

            def notes():
                """(shift, straighten, gain) of each stored note."""
                out = w.send('for n in pitch_notes(%d) { print(`${n[3]} ${n[4]} ${n[8]}`); }' % clip["id"])
                return [[float(v) for v in line.split()] for line in out.splitlines() if len(line.split()) == 3]

            # Straighten needs the voice algorithm: disabled now, it takes no value.
            straighten = wait_for("the Straighten slider", lambda: find(frame, pyatspi.ROLE_SLIDER, "Straighten"))
            if straighten.getState().contains(pyatspi.STATE_ENABLED):
                raise WindowError("Straighten is enabled on a spectral clip")
            straighten.queryValue().currentValue = 50.0
            w.wait_frames(3)  # the frames the request lives for

            # Volume, in tenths of a decibel as the slider counts: -300 is -30 dB on the focused note.
            volume = slider("Volume")
            if (volume.minimumValue, volume.maximumValue, volume.currentValue) != (-600.0, 120.0, 0.0):
                raise WindowError("Volume reads %r" % ((volume.minimumValue, volume.maximumValue, volume.currentValue),))
            volume.currentValue = -300.0
            w.wait_for(lambda t: Window.find(t, "slider", "Volume")["value"] == "-30.0 dB", what="the volume at -30 dB")
            wait_for("the note at -30 dB", lambda: notes()[0][2] == -30.0)

            # The Shift field, in cents: the note sounds 50 cents sharp.
            shift = slider("Shift")
            if (shift.minimumValue, shift.maximumValue, shift.currentValue) != (-1200.0, 1200.0, 0.0):
                raise WindowError("Shift reads %r" % ((shift.minimumValue, shift.maximumValue, shift.currentValue),))
            shift.currentValue = 50.0
            # The detected note lies within a cent of A3, so 50 cents up reads from either side of the half step.
            up = ("A3 +50¢", "A♯3 -50¢")
            w.wait_for(lambda t: Window.find(t, "clip", "Pitch note 0")["value"] in up, what="the note 50 cents up")
            wait_for("the focused note read with its new pitch", lambda: getattr(
                find(frame, pyatspi.ROLE_LABEL, "Note 1"), "description", None) in up)
            wait_for("the stored shift", lambda: notes()[0][0] == 50.0)

            clip = w.snapshot(save(w, folder))["tracks"][0]["clips"][0]
            if clip["edited_notes"] != 1:
                raise WindowError("%d notes edited, not only the focused one" % clip["edited_notes"])
            if [n[1] for n in notes()] != [0.0] * len(notes()):
                raise WindowError("the disabled Straighten slider took a value: %r" % notes())
            w.screenshot(os.environ.get("EDITORS_SHOT_NOTE_PANEL_READER"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
