"""The A/B set strip in the real window: a set made by a script shows a button per variant;
clicking one, or Alt with its number, plays it (lit, with the position and Stop), Stop stops it and the close button
drops the set and the strip with it."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "tests"))
from window_driver import Window  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_fixtures import tone_project  # noqa: E402

SONAVEL, ORVO = sys.argv[1], sys.argv[2]
PICTURES = os.environ.get("EDITORS_PICTURES")


def strip(tree):
    return Window.find(tree, "panel", key="ab-set-strip")


def variant(tree, prefix):
    for node in tree["nodes"]:
        if node["role"] == "button" and node["id"].startswith("ab-set-strip/") and node["name"].startswith(prefix):
            return node
    return None


class AbSetStrip(unittest.TestCase):
    def test_variants_play_stop_and_the_set_closes(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=tone_project(ORVO, folder, 6)) as w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project screen")
                self.assertIsNone(strip(w.tree()))
                w.send('ab_compare([#{name: "mix"}, #{name: "quiet", edit: || set_gain(track_ids()[0], -12.0)}], '
                       '#{start: 1.0, end: 5.0});')
                w.wait_for(lambda t: strip(t) and variant(t, "2 quiet"), what="the strip with its variants")
                tree = w.tree()
                self.assertIsNotNone(variant(tree, "1 mix +0.0 dB"))
                self.assertTrue(variant(tree, "2 quiet +1").get("name").endswith(" dB"))  # matched up by about 12 dB
                self.assertIsNotNone(Window.find(tree, "label", contains="1.0–5.0 s · matched by", within="ab-set-strip"))
                self.assertIsNone(Window.find(tree, "button", "Stop", within="ab-set-strip"))

                w.click(variant(tree, "2 quiet"))
                w.wait_for(lambda t: variant(t, "2 quiet")["value"] == "playing" and Window.find(t, "button", "Stop", within="ab-set-strip"),
                           what="the second variant playing")
                self.assertEqual(variant(w.tree(), "1 mix")["value"], "")
                if PICTURES:
                    os.makedirs(PICTURES, exist_ok=True)
                    w.screenshot(copy_to=os.path.join(PICTURES, "ab-strip.png"))

                w.click(w.node("button", "Stop", within="ab-set-strip"))
                w.wait_for(lambda t: not Window.find(t, "button", "Stop", within="ab-set-strip") and variant(t, "2 quiet")["value"] == "",
                           what="the audition stopped")
                # Alt and a variant's number plays it too.
                w.key("alt+1")
                w.wait_for(lambda t: variant(t, "1 mix")["value"] == "playing", what="Alt+1 playing the first variant")
                w.click(w.node("button", "Stop", within="ab-set-strip"))
                w.wait_for(lambda t: not Window.find(t, "button", "Stop", within="ab-set-strip"), what="stopped again")
                w.click(w.node("button", "✕", within="ab-set-strip"))
                w.wait_for(lambda t: strip(t) is None, what="the strip gone with the set")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
