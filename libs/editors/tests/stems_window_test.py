"""The stems window in the real window: with no model both catalogue rows offer a download and
Split is disabled; a model copied by hand into the models folder is listed and chosen (and a second
one within the listing interval), its catalogue row gives way while the other row
offers its download, a download that the catalogue cannot serve ends in the failure notice, and
Split sends the separation of the clip chosen when the window opened."""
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
    def test_models_downloads_and_split(self):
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
                # With no model: both catalogue rows offer their download and Split waits for a model.
                w.node("label", "No model on this machine yet", within=win)
                tree = w.wait_for(lambda t: len([n for n in t["nodes"] if n["role"] == "button"
                                                 and n["name"] == "Download"]) == 2, what="two Download buttons")
                self.assertIn("disabled", Window.find(tree, "button", "Split", within=win)["states"])
                add_model(models, "sw-6stem", "Six stems", "MIT")
                # The hand-copied model is listed and chosen; only the vocals row offers a download.
                tree = w.wait_for(lambda t: Window.find(t, "toggle", "Six stems", within=win)["value"] == "on",
                                  what="the installed model chosen")
                self.assertIsNotNone(Window.find(tree, "label", "      SDR, dB: bass 12.0, drums 13.3 · licence: MIT",
                                                 within=win))
                self.assertIsNone(Window.find(tree, "label", "No model on this machine yet", within=win))
                self.assertIsNotNone(Window.find(tree, "label", "Vocals - Mel-Band RoFormer", within=win))
                self.assertIsNone(Window.find(tree, "label", "6 stems - BS-RoFormer SW", within=win))
                self.assertEqual(len([n for n in tree["nodes"] if n["role"] == "button" and n["name"] == "Download"]), 1)
                self.assertNotIn("disabled", Window.find(tree, "button", "Split", within=win)["states"])
                # A second folder copied in shows within the listing interval.
                add_model(models, "zz-more", "More stems", "")
                w.node("toggle", "More stems", within=win)
                w.screenshot(copy_to=os.path.join(PICTURES, "stems-window.png"))

                # This machine's catalogue holds no verified address: the download fails with the store's text.
                w.click(w.node("button", "Download", within=win))
                notice = w.node("label", contains="Download failed: ", within=w.node("window", "Sonavel · Notice"))
                self.assertIn("no verified address", notice["name"])
                w.screenshot(copy_to=os.path.join(PICTURES, "stems-download-failed.png"))
                w.click(w.node("button", "OK"))
                w.wait_for(lambda t: Window.find(t, "window", "Sonavel · Notice") is None, what="the notice closed")
                w.node("button", "Download", within=win)

                # Split sends the separation and closes the window; the bridge answers for the model.
                w.click(w.node("button", "Split", within=win))
                w.wait_for(lambda t: Window.find(t, "window", "Split into stems") is None, what="the window closed")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
