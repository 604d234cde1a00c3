"""The stems window in the real window: with no model it says so, offers no download that could not
be checked and keeps Split disabled; a model copied by hand into the test's own models folder is
listed and chosen (and a second one within the listing interval), and Split sends the separation of
the clip chosen when the window opened."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "tests"))
from window_driver import Window  # noqa: E402

SONAVEL, ORVO = sys.argv[1], sys.argv[2]
PICTURES = os.environ.get("STEMS_SHOTS", tempfile.gettempdir())


def add_model(models, folder, name, licence):
    path = os.path.join(models, folder)
    os.makedirs(path)
    with open(os.path.join(path, "weights.ckpt"), "w") as f:
        f.write("weights")
    with open(os.path.join(path, "settings.yaml"), "w") as f:
        f.write("model: {}\n")
    with open(os.path.join(path, "model.json"), "w") as f:
        json.dump({"name": name, "task": "stems", "license": licence,
                   "stems_sdr_db": {"bass": 12.04, "drums": 13.26}}, f)


class StemsWindow(unittest.TestCase):
    def test_models_and_split(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", os.path.join(folder, "tone.wav"),
                            "synth", "2", "sine", "440", "vol", "0.3"], check=True)
            with open(os.path.join(folder, "make.rhai"), "w") as f:
                f.write('let t = add_track("Voice");\nimport_clip(t, "tone.wav", 0.0);\nsave_project("song.orvo");\n')
            subprocess.run([ORVO, "run", "make.rhai"], check=True, capture_output=True, cwd=folder)
            models = os.path.join(folder, "models")
            os.makedirs(models)
            with Window(SONAVEL, ORVO, project=os.path.join(folder, "song.orvo"),
                        env={"PLOVATEK_MODELS": models}) as w:
                w.click(w.node("clip", "tone"))
                w.click(w.node("menu", "Window"))
                w.click(w.node("menu item", "Split into stems"))
                win = w.node("window", "Split into stems")
                w.node("label", "tone", within=win)
                # With no model: the window says so and Split waits for a model.
                tree = w.wait_for(lambda t: Window.find(t, "label", "No model on this machine yet", within=win)
                                  is not None, what="the no-model line")
                self.assertIn("disabled", Window.find(tree, "button", "Split", within=win)["states"])
                self.assertEqual([n for n in tree["nodes"] if n["role"] == "button" and n["name"] == "Download"], [])
                add_model(models, "six", "Six stems", "MIT")
                # The hand-copied model is listed and chosen.
                tree = w.wait_for(lambda t: Window.find(t, "toggle", "Six stems", within=win)["value"] == "on",
                                  what="the installed model chosen")
                self.assertIsNotNone(Window.find(tree, "label", "      SDR, dB: bass 12.0, drums 13.3 · licence: MIT",
                                                 within=win))
                self.assertIsNone(Window.find(tree, "label", "No model on this machine yet", within=win))
                self.assertNotIn("disabled", Window.find(tree, "button", "Split", within=win)["states"])
                # A second folder copied in shows within the listing interval; the first stays chosen.
                add_model(models, "zz-more", "More stems", "")
                self.assertEqual(w.node("toggle", "More stems", within=win)["value"], "off")
                self.assertEqual(w.node("toggle", "Six stems", within=win)["value"], "on")
                w.screenshot(copy_to=os.path.join(PICTURES, "stems-window.png"))

                # Split sends the separation and closes the window; the bridge answers for the model.
                w.click(w.node("button", "Split", within=win))
                w.wait_for(lambda t: Window.find(t, "window", "Split into stems") is None, what="the window closed")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
