"""The window's control sockets under a crowd and after kills: a cancel ends a script's sleep and
the next request is served at once; many clients coming and going at once, and idle clients on
the shared socket, delay no request; a starting window and `orvo sessions` remove the sockets of
killed windows and nothing else; a project opened by a script brings its import warnings into
that script's reply and no later one."""
import json
import shutil
import math
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import wave
import zipfile

from window_driver import Window

SONAVEL, ORVO = sys.argv[1], sys.argv[2]


def exchange(path, script, limit=60.0):
    """One request on a control socket by its path: (status byte, reply text)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(limit)
        s.connect(path)
        body = script.encode("utf-8")
        s.sendall(struct.pack("<I", len(body)) + body)
        reply = b""
        while len(reply) < 5 or len(reply) < 5 + struct.unpack("<I", reply[1:5])[0]:
            chunk = s.recv(65536)
            if not chunk:
                raise AssertionError("the window closed the connection after %r" % reply)
            reply += chunk
        return reply[0], reply[5:].decode("utf-8")


def ended_process():
    """The ID of a process that has ended, as a killed window's."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def stale_socket(path):
    """A socket file nothing listens on."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    s.close()


def write_tone(path):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(struct.pack("<9600h", *[int(8000 * math.sin(i / 20)) for i in range(9600)]))


def float_wav_with_nan():
    """A stereo 32-bit float WAV whose samples hold a NaN."""
    samples = [0.25, -0.25] * 2000
    samples[1001] = float("nan")
    data = struct.pack("<%df" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 3, 2, 48000, 48000 * 8, 8, 32)
    return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" +
            b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)


class ControlSockets(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="control-sockets-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def runtime_of(self, w):
        return w.env["XDG_RUNTIME_DIR"]

    def test_a_cancel_ends_a_sleep_and_the_next_request_is_served(self):
        with Window(SONAVEL, ORVO) as w:
            w.wait_for(lambda t: t["screen"] == "start", what="the start screen")
            sleeper = subprocess.Popen([ORVO, "send", "--session", str(w.process.pid), "-e", "sleep_ms(600000); 7"],
                                       env=w.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                # The sleep holds the session; `orvo cancel` finds it as it finds a render.
                w.wait_for(lambda t: w.orvo_run("cancel", "--session", w.process.pid)[1] == "Render cancelled\n",
                           what="the sleep to take the cancel")
                out, err = sleeper.communicate(timeout=w.limit)
            finally:
                if sleeper.poll() is None:
                    sleeper.kill()
                    sleeper.wait()
            self.assertEqual(sleeper.returncode, 1, err)
            self.assertTrue(out.decode().startswith("Error: sleep_ms was cancelled"), out)
            self.assertEqual(w.send("1 + 2"), "3\n")
            self.assertEqual(w.orvo_run("cancel", "--session", w.process.pid)[1], "No render is running\n")

    def test_a_crowd_of_clients_and_idle_ones_on_the_shared_socket_delay_no_request(self):
        with Window(SONAVEL, ORVO) as w:
            w.wait_for(lambda t: t["screen"] == "start", what="the start screen")
            shared = os.path.join(self.runtime_of(w), "plovatek-sonavel")
            own = os.path.join(self.runtime_of(w), "plovatek-sonavel-%d" % w.process.pid)
            w.wait_for(lambda t: os.path.exists(shared), what="the window to hold the shared socket")
            # Idle clients on the shared socket never send their request; served one after
            # another, each would hold the next request up for the time a client has to send.
            idle = []
            for _ in range(10):
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(shared)
                idle.append(s)
            try:
                self.assertEqual(exchange(shared, "40 + 2"), (0, "42"))
                refused = []

                def come_and_go():
                    for _ in range(25):
                        try:
                            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                                s.settimeout(w.limit)
                                s.connect(own)
                        except OSError as e:
                            refused.append(e)
                crowd = [threading.Thread(target=come_and_go) for _ in range(32)]
                for t in crowd:
                    t.start()
                replies = [w.orvo_run("send", "--session", w.process.pid, "-e", "40 + %d" % i)[1] for i in range(5)]
                for t in crowd:
                    t.join()
                self.assertEqual(replies, ["%d\n" % (40 + i) for i in range(5)])
                self.assertEqual(refused, [])
                self.assertEqual(exchange(shared, "1 + 2"), (0, "3"))
            finally:
                for s in idle:
                    s.close()

    def test_sockets_of_killed_windows_go_at_the_next_start_and_at_sessions(self):
        # One runtime folder for both windows, outlasting the first.
        runtime = os.path.join(self.work, "run")
        os.mkdir(runtime, 0o700)
        with Window(SONAVEL, ORVO, env={"XDG_RUNTIME_DIR": runtime}) as first:
            first.wait_for(lambda t: t["screen"] == "start", what="the first window's start screen")
            killed = "plovatek-sonavel-%d" % first.process.pid
            first.process.kill()
            first.process.wait()
        self.assertIn(killed, os.listdir(runtime))
        # What a starting window must leave: another user's socket, files that are no sockets, a
        # link, names of no window, and a socket whose process runs.
        gone = [ended_process() for _ in range(4)]
        stale_socket(os.path.join(runtime, "plovatek-sonavel-%d" % gone[0]))
        kept = ["plovatek-sonavel-%d" % gone[1], "plovatek-sonavel-%d" % gone[2], "plovatek-sonavel-x",
                "plovatek-sonavel-%d" % os.getpid(), "notes"]
        with open(os.path.join(runtime, kept[0]), "w") as f:
            f.write("not a socket")
        os.symlink(os.path.join(runtime, killed), os.path.join(runtime, kept[1]))
        stale_socket(os.path.join(runtime, kept[2]))
        stale_socket(os.path.join(runtime, kept[3]))
        os.mkdir(os.path.join(runtime, kept[4]))
        if os.geteuid() == 0:
            kept.append("plovatek-sonavel-%d" % gone[3])
            stale_socket(os.path.join(runtime, kept[-1]))
            os.lchown(os.path.join(runtime, kept[-1]), 12345, 12345)

        with Window(SONAVEL, ORVO, env={"XDG_RUNTIME_DIR": runtime}) as second:
            second.wait_for(lambda t: t["screen"] == "start", what="the second window's start screen")
            own = "plovatek-sonavel-%d" % second.process.pid
            self.assertEqual(second.send("1"), "1\n")
            self.assertEqual(sorted(set(os.listdir(runtime)) - {"plovatek-sonavel"}), sorted(kept + [own]))
            second.process.kill()
            second.process.wait()
            sessions = subprocess.run([ORVO, "sessions", "--json"], env=second.env, capture_output=True,
                                      timeout=second.limit)
            self.assertEqual(json.loads(sessions.stdout), [])
            self.assertNotIn(own, os.listdir(runtime))
            self.assertEqual(sorted(set(os.listdir(runtime)) - {"plovatek-sonavel"}), sorted(kept))

    def test_an_opened_projects_import_warnings_come_in_its_own_reply_only(self):
        write_tone(os.path.join(self.work, "a.wav"))
        with open(os.path.join(self.work, "make.rhai"), "w") as f:
            f.write('import_files(["a.wav"]);\nexport_dawproject("good.dawproject");\n')
        made = subprocess.run([ORVO, "run", "make.rhai"], cwd=self.work, capture_output=True, timeout=120)
        self.assertEqual(made.returncode, 0, made.stderr)
        bad = os.path.join(self.work, "x.dawproject")
        with zipfile.ZipFile(os.path.join(self.work, "good.dawproject")) as source, \
                zipfile.ZipFile(bad, "w") as target:
            audio = [name for name in source.namelist() if name.endswith("a.wav")]
            self.assertEqual(len(audio), 1, source.namelist())
            for name in source.namelist():
                target.writestr(name, float_wav_with_nan() if name in audio else source.read(name))
        warning = "Warning: %s: audio import failed: audio contains NaN or infinity" % audio[0]

        with Window(SONAVEL, ORVO) as w:
            w.wait_for(lambda t: t["screen"] == "start", what="the start screen")
            opened = w.send('open_project("%s")' % bad)
            self.assertEqual(opened, "Opened %s\n%s\nOK\n" % (bad, warning))
            self.assertEqual(w.send("40 + 2"), "42\n")
        # Opened by the window itself, the warning is the window's notice, not the next reply's.
        with Window(SONAVEL, ORVO, project=bad) as w:
            w.wait_for(lambda t: t["screen"] == "project" and Window.find(t, contains="audio contains NaN"),
                       what="the notice with the import's warning")
            self.assertEqual(w.send("40 + 2"), "42\n")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
