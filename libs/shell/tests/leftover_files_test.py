"""What writers leave behind and what they never touch: the user's own files that only look like
temporaries, new and days old, survive saves, exports, renders and imports by the command line and
by the window, and an open in the window; a writer killed half-way leaves nothing once the same
command has run again."""
import math
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

from window_driver import Window

SONAVEL, ORVO = sys.argv[1], sys.argv[2]
THREE_DAYS = 3 * 24 * 3600


def ended_process():
    """The ID of a process that has ended: a name claiming it claims a writer that is gone."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def write_tone(path, seconds, channels=2):
    frames = int(48000 * seconds)
    one = [int(8000 * math.sin(2 * math.pi * 440 * i / 48000)) for i in range(480)]
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(struct.pack("<%dh" % (channels * frames),
                                  *[one[i % 480] for i in range(frames) for _ in range(channels)]))


def plant_look_alikes(folder):
    """The user's own files named like temporaries of other files, each kind new and old."""
    dead = ended_process()
    planted = {
        "Interview.partial.2024": 0, "Interview.partial.2023": THREE_DAYS,
        "Notes.partial.12345": 0, "Notes.partial.%d" % dead: THREE_DAYS,
        "Vocal.tmp-%d-2" % dead: 0, "Vocal.tmp-%d-3" % dead: THREE_DAYS,
        "Interview.partial.abcdef": 0, "Interview.partial.ghijkl": THREE_DAYS,
        "mix.tmp-%d-2" % dead: 0, "mix.tmp-%d-3" % dead: THREE_DAYS,
        "tone.wav.partial": THREE_DAYS, ".sound-Ab12Cd": THREE_DAYS,
    }
    os.makedirs(folder, exist_ok=True)
    now = time.time()
    for name, age in planted.items():
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write("the user's own " + name)
        os.utime(path, (now - age, now - age))
    return [os.path.join(folder, name) for name in planted]


def orvo(*args, cwd, file_limit=None):
    """Runs orvo; with `file_limit` the kernel ends it (SIGXFSZ, which it does not handle) at the
    first write past that many bytes: a writer killed in the middle of its file as by kill -9,
    but at a moment the test knows rather than one it would have to catch."""
    def limit():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))
    # Work folders of the system's temporary folder are looked at in one of the test's own.
    env = dict(os.environ, TMPDIR=os.path.join(cwd, "tmp"))
    os.makedirs(env["TMPDIR"], exist_ok=True)
    return subprocess.run([ORVO] + list(args), cwd=cwd, env=env, capture_output=True, timeout=600,
                          preexec_fn=limit if file_limit else None)


def files_in(folder):
    return {os.path.relpath(os.path.join(root, name), folder) for root, _, names in os.walk(folder) for name in names}


class Leftovers(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="leftovers-")
        self.addCleanup(shutil.rmtree, self.work, True)
        write_tone(os.path.join(self.work, "tone.wav"), 2.0)
        with open(os.path.join(self.work, "make.rhai"), "w") as f:
            f.write('import_files(["tone.wav"]);\nsave_project("song.orvo");\nexport_dawproject("song.dawproject");\n')
        made = orvo("run", "make.rhai", cwd=self.work)
        self.assertEqual(made.returncode, 0, made.stderr)

    def test_look_alikes_survive_writes_imports_and_an_open_in_the_window(self):
        kept = plant_look_alikes(self.work) + plant_look_alikes(os.path.join(self.work, "Audio"))
        before = files_in(self.work)
        for args in (["render", "song.orvo", "mix.wav"], ["snapshot", "song.dawproject", "snap.json"],
                     ["eq", "song.orvo", "1", "off"]):
            run = orvo(*args, cwd=self.work)
            self.assertEqual(run.returncode, 0, (args, run.stderr))
        song = os.path.join(self.work, "song.orvo")
        with Window(SONAVEL, ORVO, project=song) as w:
            w.wait_for(lambda t: t["screen"] == "project", what="the project screen")
            w.send('save_project("%s"); export_dawproject("%s"); render_wav("%s");' % (
                song, os.path.join(self.work, "again.dawproject"), os.path.join(self.work, "again.wav")))
        self.assertEqual([p for p in kept if not os.path.exists(p)], [])
        self.assertEqual(sorted(files_in(self.work) - before),
                         ["Audio/tone.wav", "again.dawproject", "again.wav", "mix.wav", "snap.json"])

    def test_a_killed_writer_leaves_nothing_once_the_command_runs_again(self):
        write_tone(os.path.join(self.work, "voice.wav"), 1.0, channels=1)
        for name, body in (("export.rhai", 'export_dawproject("song.dawproject");'),
                           ("mix.rhai", 'export_mix("mix.flac");')):
            with open(os.path.join(self.work, name), "w") as f:
                f.write('load_project("song.orvo");\n%s\n' % body)
        pitch = {"pitch/pitch.csv", "pitch/notes.csv", "pitch/pitch.svg", "pitch/README.txt"}
        cases = [
            # (command, what it writes, what the kill leaves, the bytes a file may take before it)
            (["render", "song.orvo", "mix.wav"], {"mix.wav"}, ".orvo-export-", 65536),
            (["snapshot", "song.dawproject", "snap.json"], {"snap.json", "Audio/tone.wav"}, "Audio/.orvo-import-", 65536),
            (["run", "export.rhai"], set(), "song.dawproject.partial.", 4096),
            (["eq", "song.orvo", "1", "off"], set(), "song.orvo.tmp-", 512),
            (["run", "mix.rhai"], {"mix.flac"}, "tmp/sonavel-mix-", 65536),
            (["analyze-pitch", "voice.wav", "pitch"], pitch, ".orvo-pitch-", 1024),
        ]
        for args, writes, left, limit in cases:
            before = files_in(self.work)
            killed = orvo(*args, cwd=self.work, file_limit=limit)
            self.assertEqual(killed.returncode, -signal.SIGXFSZ, (args, killed.stderr))
            leftovers = files_in(self.work) - before
            self.assertTrue(leftovers and all(name.startswith(left) for name in leftovers), (args, leftovers))
            again = orvo(*args, cwd=self.work)
            self.assertEqual(again.returncode, 0, (args, again.stderr))
            self.assertEqual(files_in(self.work) - before, writes, args)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
