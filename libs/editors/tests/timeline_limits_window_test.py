"""Times typed into the window's editors that the timeline cannot hold, as a person types them:
the clip window's start and length, and the Time Warp table's length. Each is refused in the
window's notice with the limit in the words the script functions use (in Russian in the Russian
window), and the saved project holds the clip as it was. The Time Warp table's length is held to
twice the sound's length, which refuses a far one first."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "tests"))
from window_driver import Window, WindowError  # noqa: E402
from window_fixtures import ctrl_click, dismiss_notice, notice_text, open_menu, translation_pairs  # noqa: E402

SONAVEL, ORVO = sys.argv[1], sys.argv[2]
SHOTS = os.environ.get("TIMELINE_LIMITS_SCREENSHOTS")  # a folder to keep the pictures in
HELD = "the timeline holds 187649984473 s at 48000 Hz"


def tone_project(folder):
    """Track "Voice" holding the clip "tone": a 2 s sine from 0.25 s."""
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", os.path.join(folder, "tone.wav"), "synth", "2",
                    "sine", "440", "vol", "0.3"], check=True)
    with open(os.path.join(folder, "make.rhai"), "w", encoding="utf-8") as f:
        f.write('let t = add_track("Voice");\nimport_clip(t, "tone.wav", 0.25);\nsave_project("song.orvo");\n')
    subprocess.run([ORVO, "run", "make.rhai"], check=True, capture_output=True, cwd=folder)
    return os.path.join(folder, "song.orvo")


class Editors:
    def __init__(self, folder, language):
        self.folder = folder
        self.pairs = translation_pairs() if language == "ru" else {}
        self.w = Window(SONAVEL, ORVO, project=tone_project(folder), language=language)

    def tr(self, english):
        return self.pairs.get(english, english)

    def __enter__(self):
        self.w.__enter__()
        return self

    def __exit__(self, *exc):
        return self.w.__exit__(*exc)

    def open_menu_item(self, menu, item):
        w = self.w
        open_menu(w, lambda: w.click(w.node("menu", self.tr(menu))), self.tr(item))
        w.wait_frames(3)

    def type_number(self, role, name, text):
        """Ctrl+click turns the number field into a text field: the text typed, then Return."""
        w = self.w
        ctrl_click(w, w.node(role, self.tr(name)))
        w.xdotool("keydown", "ctrl+a")  # held over frames: the toolkit reads held keys once a frame
        w.wait_frames(2)
        w.xdotool("keyup", "ctrl+a")
        w.focus()
        w.xdotool("type", "--delay", 30, "--", text)  # "-1" is no option of xdotool's
        w.key("Return")
        w.wait_frames(2)

    def saved_clip(self):
        out = os.path.join(self.folder, "saved.orvo")
        self.w.send('save_project("%s");' % out)
        clip = self.w.snapshot(out)["tracks"][0]["clips"][0]
        return clip["start_sec"], clip["duration_sec"], clip["offset_sec"], clip.get("warp")

    def notice(self):
        return notice_text(self.w, self.tr("Sonavel · Notice"))

    def dismiss(self):
        dismiss_notice(self.w, self.tr("Sonavel · Notice"), self.tr("OK"))

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.w.wait_frames(3)
            self.w.screenshot(os.path.join(SHOTS, name + ".png"))


class TypedTimes(unittest.TestCase):
    def clip_window_refuses(self, language):
        held = HELD if language == "en" else "шкала времени вмещает 187649984473 с при 48000 Гц"
        with tempfile.TemporaryDirectory() as folder, Editors(folder, language) as e:
            w = e.w
            w.click(w.node("clip", "tone"))
            e.open_menu_item("Window", "Clip")
            kept = e.saved_clip()
            # The fields take digits, signs and exponents only: "nan" and "inf" cannot be typed there.
            for start, duration in (("1e18", "2"), ("0.25", "1e300"), ("-1", "2"), ("0.25", "-2")):
                e.type_number("text field", "Start (s)", start)
                e.type_number("text field", "Duration (s)", duration)
                w.click(w.node("button", e.tr("Apply")))
                said = e.notice()
                if "e" in start + duration:
                    self.assertIn(held, said)
                    self.assertIn("«tone»" if language == "ru" else '"tone"', said)
                if language == "ru":
                    self.assertTrue(said.startswith(e.tr("The clip was not trimmed: {}").split("{}")[0]), said)
                e.shot("%s clip window %s %s" % (language, start, duration))
                e.dismiss()
                self.assertEqual(e.saved_clip(), kept, (start, duration))
            # a time the timeline holds is taken as before
            e.type_number("text field", "Start (s)", "1.5")
            e.type_number("text field", "Duration (s)", "2")
            w.click(w.node("button", e.tr("Apply")))
            w.wait_for(lambda t: e.saved_clip()[0] == 1.5, what="the clip at 1.5 s")

    def test_the_clip_window_refuses_a_start_or_length_past_the_timeline(self):
        self.clip_window_refuses("en")

    def test_the_russian_clip_window_refuses_in_russian(self):
        self.clip_window_refuses("ru")

    def test_the_time_warp_table_refuses_a_length_it_cannot_stretch_to(self):
        with tempfile.TemporaryDirectory() as folder, Editors(folder, "en") as e:
            w = e.w
            kept = e.saved_clip()
            e.open_menu_item("Window", "Note editors")
            for toggle in ("Pitch Tune", "Time Warp mode"):
                w.click(w.node("toggle", toggle))
                w.wait_for(lambda t: Window.find(t, "toggle", toggle)["value"] == "on", what=toggle)
            # A clip plays at most twice as long as its sound: that rule refuses the length first.
            e.type_number("slider", "Duration", "1e300")
            said = e.notice()
            self.assertIn("stretch 0.5..2", said)
            e.shot("time warp 1e300")
            e.dismiss()
            self.assertEqual(e.saved_clip(), kept)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
