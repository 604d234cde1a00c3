"""Values typed into the built-in synthesizer's window, as a person types them: Ctrl+click on a
parameter's slider, the text, Return. A text in the parameter's own unit sets it; a word, another
unit or a number with anything else after it is refused with the reason in the window's notice,
the project as it was; in the Russian window, in Russian."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "editors", "tests"))
from window_driver import Window, WindowError  # noqa: E402
from window_fixtures import ctrl_click, dismiss_notice, notice_text, translation_pairs  # noqa: E402

SONAVEL, ORVO = sys.argv[1], sys.argv[2]
SHOTS = os.environ.get("TYPED_VALUES_SCREENSHOTS")  # a folder to keep the pictures in


def synth_project(folder):
    with open(os.path.join(folder, "make.rhai"), "w", encoding="utf-8") as f:
        f.write('set_instrument(add_track("Keys"), "builtin:synth");\nsave_project("song.orvo");\n')
    subprocess.run([ORVO, "run", "make.rhai"], check=True, capture_output=True, cwd=folder)
    return os.path.join(folder, "song.orvo")


class SynthWindow:
    """The window on the synth project with the synthesizer's window open."""

    def __init__(self, language):
        self.folder = tempfile.mkdtemp(prefix="typed-values-")
        self.project = synth_project(self.folder)
        self.language = language
        self.pairs = translation_pairs() if language == "ru" else {}
        self.w = Window(SONAVEL, ORVO, project=self.project, language=language)

    def tr(self, english):
        return self.pairs.get(english, english)

    def __enter__(self):
        w = self.w.__enter__()
        w.wait_for(lambda t: t["screen"] == "project", what="the project")
        w.key("F3")
        found = w.wait_for(lambda t: next((n for n in t["nodes"] if n["id"].startswith("mixer/slot-edit")), None),
                           what="the instrument's window button")
        w.click(next(n for n in found["nodes"] if n["id"].startswith("mixer/slot-edit")))
        w.node("slider", self.tr("Cutoff"))
        return self

    def __exit__(self, *exc):
        return self.w.__exit__(*exc)

    def value(self, name):
        return self.w.node("slider", self.tr(name))["value"]

    def scroll_to(self, name):
        """Turns the wheel over the synthesizer's window until the parameter's slider is drawn."""
        w = self.w
        for _ in range(40):
            tree = w.tree()
            box = Window.find(tree, "window", contains="Plovatek Synth")
            node = Window.find(tree, "slider", self.tr(name))
            bx, by, bw, bh = box["rect"]
            below = node is None or node["rect"][1] + node["rect"][3] > by + bh - 12
            above = node is not None and node["rect"][1] < by + 130
            if node is not None and not below and not above:
                return w.node("slider", self.tr(name))
            w.move_to(bx + bw / 2, by + bh * 0.75)
            w.wait_frames(1)
            w.xdotool("click", "4" if above else "5")
            w.wait_frames(2)
        raise WindowError("the slider %s is never drawn" % name)

    def type_value(self, name, text):
        """Ctrl+click on the slider opens its text field; the text replaces the shown one."""
        w = self.w
        slider = self.scroll_to(name)
        for attempt in range(3):
            ctrl_click(w, slider)
            try:
                w.wait_for(lambda t: Window.find(t, "text field", self.tr(name)) is not None, limit=10,
                           what="the text field of %s" % name)
                break
            except WindowError:
                if attempt == 2:
                    raise
        w.type_over(text, lambda t: Window.find(t, "text field", self.tr(name))["value"], what=text)
        w.key("Return")
        w.wait_for(lambda t: Window.find(t, "text field", self.tr(name)) is None, what="the field closed")

    def notice(self):
        return notice_text(self.w, self.tr("Sonavel · Notice"))

    def dismiss(self):
        dismiss_notice(self.w, self.tr("Sonavel · Notice"), self.tr("OK"))

    def state(self):
        """What an undo would take back: the project as the script host sees it."""
        return self.w.project_state()

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.w.wait_frames(3)
            self.w.screenshot(os.path.join(SHOTS, name + ".png"))


REFUSED = [("Cutoff", "12 apples"), ("Cutoff", "abc"), ("Cutoff", "3000 apples"), ("Cutoff", "1500 dB"),
           ("Cutoff", "2 s"), ("Amp Attack", "12 apples")]
TAKEN = [("Cutoff", "3000 Hz", "3.00 kHz"), ("Cutoff", "3 kHz", "3.00 kHz"), ("Cutoff", "2k", "2.00 kHz"),
         ("Cutoff", "50000", "20.00 kHz"), ("Amp Attack", "250 ms", "250 ms")]


class TypedSynthValues(unittest.TestCase):
    def test_a_text_in_another_unit_is_refused_and_one_in_the_parameters_own_is_taken(self):
        with SynthWindow("en") as s:
            for name, text in REFUSED:
                s.scroll_to(name)
                before, kept = s.value(name), s.state()
                s.type_value(name, text)
                said = s.notice()
                self.assertIn('"%s"' % text, said)
                self.assertTrue(said.startswith("The parameter did not change") or said.startswith(name), said)
                s.shot("refused %s %s" % (name, text))
                s.dismiss()
                self.assertEqual(s.value(name), before, text)
                self.assertEqual(s.state(), kept, text)
            for name, text, shown in TAKEN:
                s.type_value(name, text)
                s.w.wait_for(lambda t: s.value(name) == shown, what="%s showing %s" % (name, shown))
            s.shot("taken")

    def test_the_russian_window_refuses_in_russian_and_shows_the_value_in_its_units(self):
        # The window reads its own unit symbols ("3 кГц") as the instrument's: a unit test holds
        # that, as xdotool cannot type letters the keyboard map lacks reliably.
        with SynthWindow("ru") as s:
            before, kept = s.value("Cutoff"), s.state()
            s.type_value("Cutoff", "12 apples")
            said = s.notice()
            self.assertTrue(said.startswith(s.tr("The parameter did not change: {}").split("{}")[0]), said)
            self.assertIn("не может быть «12 apples»", said)
            s.shot("refused in Russian")
            s.dismiss()
            self.assertEqual(s.value("Cutoff"), before)
            self.assertEqual(s.state(), kept)
            s.type_value("Cutoff", "3 kHz")
            s.w.wait_for(lambda t: s.value("Cutoff") == s.tr("{} kHz").replace("{}", "3.00"), what="the cutoff at 3 kHz")
            s.type_value("Amp Attack", "250 ms")
            s.w.wait_for(lambda t: s.value("Amp Attack") == s.tr("{} ms").replace("{}", "250"), what="the attack at 250 ms")
            s.shot("taken in Russian")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
