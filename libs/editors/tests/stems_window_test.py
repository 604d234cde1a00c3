"""The stems window in the real window: with no model it says so, offers both catalogue models with
Download and keeps Split disabled; a model copied by hand into the test's own models folder is
listed and chosen (and a second one within the listing interval) and its catalogue row gives way;
a download shows its progress and Cancel; a cancelled one goes back to its Download button without
a notice, one that cannot reach the network ends in a notice that names the file and says why,
and neither leaves a model folder; and
Split sends the separation of the clip chosen when the window opened."""
import json
import os
import shutil
import socket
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


VOCALS = "Vocals - Mel-Band RoFormer (KimberleyJSN)"
SIX = "6 stems - BS-RoFormer SW (jarredou)"
VOCALS_SETTINGS = ("https://raw.githubusercontent.com/ZFTurbo/Music-Source-Separation-Training/"
                   "4a9f4d74ba06fb271fdc92c5c6528dfb79fc90bd/configs/KimberleyJensen/"
                   "config_vocals_mel_band_roformer_kj.yaml")


def downloads(tree, win):
    return [n for n in tree["nodes"] if n["role"] == "button" and n["name"] == "Download"
            and n["id"].startswith(win["id"] + "/")]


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
            # Every address the download tries goes through a proxy on this machine, so nothing is
            # ever fetched, whether or not the machine has a network: first a port that takes the
            # connection and never answers (the download runs until it is cancelled), then, once
            # it is closed, a port that refuses.
            proxy = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            proxy.bind(("127.0.0.1", 0))
            proxy.listen(8)
            self.addCleanup(proxy.close)
            address = "http://127.0.0.1:%d" % proxy.getsockname()[1]
            offline = {"PLOVATEK_MODELS": models, "https_proxy": address, "HTTPS_PROXY": address, "all_proxy": address,
                       "no_proxy": "", "NO_PROXY": ""}
            with Window(SONAVEL, ORVO, project=os.path.join(folder, "song.orvo"), env=offline) as w:
                w.click(w.node("clip", "tone"))
                w.click(w.node("menu", "Window"))
                w.click(w.node("menu item", "Split into stems"))
                win = w.node("window", "Split into stems")
                w.node("label", "tone", within=win)
                # With no model: the window says so, both catalogue models offer their download and
                # Split waits for a model.
                tree = w.wait_for(lambda t: Window.find(t, "label", "No model on this machine yet", within=win)
                                  is not None and len(downloads(t, win)) == 2, what="the no-model line and two downloads")
                self.assertIn("disabled", Window.find(tree, "button", "Split", within=win)["states"])
                for title, size in ((VOCALS, "912 MB · MIT"), (SIX, "699 MB · MIT (as marked by the page that hosts it)")):
                    self.assertIsNotNone(Window.find(tree, "label", title, within=win), title)
                    self.assertIsNotNone(Window.find(tree, "label", size, within=win), size)
                w.screenshot(copy_to=os.path.join(PICTURES, "stems-window-catalogue.png"))

                # A download that gets no answer shows its progress and Cancel in its own row; Cancel
                # ends it, with no notice, and leaves no model folder.
                w.click(downloads(tree, win)[0])
                tree = w.wait_for(lambda t: Window.find(t, "button", "Cancel", within=win) is not None,
                                  what="the download's Cancel")
                self.assertEqual(Window.find(tree, "progress bar", "tal-vocals", within=win)["value"], "0 %")
                self.assertEqual(len(downloads(tree, win)), 1)
                w.screenshot(copy_to=os.path.join(PICTURES, "stems-downloading.png"))
                w.click(Window.find(tree, "button", "Cancel", within=win))
                tree = w.wait_for(lambda t: len(downloads(t, win)) == 2, what="two downloads again")
                self.assertIsNone(Window.find(tree, "window", "Sonavel · Notice"))
                self.assertEqual(os.listdir(models), [])
                proxy.close()

                add_model(models, "sw-6stem", "Six stems", "MIT")
                # The hand-copied model is listed and chosen; only the vocals row offers a download.
                tree = w.wait_for(lambda t: Window.find(t, "toggle", "Six stems", within=win)["value"] == "on",
                                  what="the installed model chosen")
                self.assertIsNotNone(Window.find(tree, "label", "      SDR, dB: bass 12.0, drums 13.3 · licence: MIT",
                                                 within=win))
                self.assertIsNone(Window.find(tree, "label", "No model on this machine yet", within=win))
                self.assertIsNotNone(Window.find(tree, "label", VOCALS, within=win))
                self.assertIsNone(Window.find(tree, "label", SIX, within=win))
                self.assertEqual(len(downloads(tree, win)), 1)
                self.assertNotIn("disabled", Window.find(tree, "button", "Split", within=win)["states"])
                # A second folder copied in shows within the listing interval; the first stays chosen.
                add_model(models, "zz-more", "More stems", "")
                self.assertEqual(w.node("toggle", "More stems", within=win)["value"], "off")
                self.assertEqual(w.node("toggle", "Six stems", within=win)["value"], "on")
                w.screenshot(copy_to=os.path.join(PICTURES, "stems-window.png"))

                # The download fails on its first file, the settings, which the notice names with
                # the reason curl gave, and leaves no folder for the model.
                w.click(w.node("button", "Download", within=win))
                notice = w.node("label", contains="Download failed: ", within=w.node("window", "Sonavel · Notice"))
                self.assertEqual(notice["name"], "Download failed: %s: the server could not be reached"
                                 % VOCALS_SETTINGS.rsplit("/", 1)[1])
                w.screenshot(copy_to=os.path.join(PICTURES, "stems-download-failed.png"))
                w.click(w.node("button", "OK"))
                w.wait_for(lambda t: Window.find(t, "window", "Sonavel · Notice") is None, what="the notice closed")
                w.node("button", "Download", within=win)
                self.assertEqual(sorted(os.listdir(models)), ["sw-6stem", "zz-more"])

                # Split sends the separation and closes the window; the bridge answers for the model.
                w.click(w.node("button", "Split", within=win))
                w.wait_for(lambda t: Window.find(t, "window", "Split into stems") is None, what="the window closed")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
