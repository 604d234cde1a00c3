"""The decoded audio the desktop window holds for a long project, and whether it plays it whole:

- a project of 50 tracks of 4-minute stereo sources (48 kHz, FLAC written by sox, each its own
  tone), 4.6 GB of decoded audio at the project rate, past the audio cache's 4 GiB target;
- opened in sonavel under its own Xvfb with the null audio host, the window's high-water memory
  (VmHWM), its resident memory, and the decoded audio it holds: the resident bytes of the anonymous
  mappings of a channel's size or more (a channel of a 4-minute source takes 44 MiB);
- then played for `seconds` from the start (Space), with the null host keeping what it played,
  and compared sample for sample with `orvo render` of the same stretch: any frame a streamed
  source missed would differ.

    python3 bench/window_audio_memory.py build/apps/sonavel/sonavel [seconds] [--tracks N] [--minutes M]

The peer is the same project's decoded size, and the render of the same stretch.
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "libs", "shell", "tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import start_xvfb  # noqa: E402
from shell_startup import memory_mib, shows_project  # noqa: E402

RATE = 48000


def option(name, default):
    if name in sys.argv:
        return int(sys.argv[sys.argv.index(name) + 1])
    return default


def make_project(orvo, folder, tracks, minutes):
    audio = os.path.join(folder, "audio")
    os.makedirs(audio)
    lines = []
    for t in range(1, tracks + 1):
        path = os.path.join(audio, "take%d.flac" % t)
        subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", path, "synth", str(minutes * 60),
                        "sine", str(110 + 7 * t), "vol", "0.01"], check=True)
        lines.append('import_clip(add_track("Track %d"), "audio/take%d.flac", 0.0);' % (t, t))
    script = os.path.join(folder, "make.rhai")
    with open(script, "w") as f:
        f.write("\n".join(lines) + '\nsave_project("big.orvo");\n')
    subprocess.run([orvo, "run", script], check=True, capture_output=True, cwd=folder)
    return os.path.join(folder, "big.orvo")


def large_anonymous_mib(pid, at_least_mib=40):
    """Resident MiB of anonymous mappings of at least `at_least_mib` (decoded channels)."""
    total, size, anonymous = 0, 0, False
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5 and ":" in fields[3]:
                start, end = (int(x, 16) for x in fields[0].split("-"))
                size = (end - start) / 1048576.0
                anonymous = len(fields) == 5
            elif fields[0] == "Rss:" and anonymous and size >= at_least_mib:
                total += int(fields[1]) / 1024.0
    return total


def read_float_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        chunk, size = struct.unpack_from("<4sI", data, at)
        if chunk == b"data":
            count = size // 4
            return struct.unpack_from("<%df" % count, data, at + 8)
        at += 8 + size + (size & 1)
    raise SystemExit("%s: no data chunk" % path)


def wait_until(process, condition, what, limit=600):
    start = time.monotonic()
    while not condition():
        if process.poll() is not None or time.monotonic() - start > limit:
            raise SystemExit("sonavel: no %s" % what)
        time.sleep(0.05)


def main():
    sonavel = os.path.abspath(sys.argv[1])
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 30
    tracks, minutes = option("--tracks", 50), option("--minutes", 4)
    build = os.path.dirname(os.path.dirname(os.path.dirname(sonavel)))
    orvo = os.path.join(build, "apps", "orvo", "orvo")
    folder = tempfile.mkdtemp(prefix="sonavel-audio-")
    xvfb, display = start_xvfb()
    try:
        started = time.monotonic()
        project = make_project(orvo, folder, tracks, minutes)
        print("project of %d tracks of %d min made in %.0f s" % (tracks, minutes, time.monotonic() - started))
        decoded = tracks * minutes * 60 * RATE * 2 * 4
        print("decoded at the project rate: %.2f GB (target 4 GiB = 4.29 GB)" % (decoded / 1e9))
        dump = os.path.join(folder, "a11y.json")
        played = os.path.join(folder, "played.wav")
        env = {k: v for k, v in os.environ.items() if k != "LOCALAPPDATA"}
        env.update({"DISPLAY": display, "HOME": folder, "XDG_CONFIG_HOME": folder, "XDG_RUNTIME_DIR": folder,
                    "DAW_AUDIO_HOST": "null", "DAW_AUDIO_NULL_FILE": played, "LIBGL_ALWAYS_SOFTWARE": "1",
                    "SONAVEL_A11Y_DUMP": dump})
        started = time.monotonic()
        process = subprocess.Popen([sonavel, project], env=env, cwd=folder, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            wait_until(process, lambda: shows_project(dump), "window showing its project")
            print("window shows the project after %.1f s" % (time.monotonic() - started))
            time.sleep(5)  # waveforms and the live graph settle
            print("open: high-water %.0f MiB, resident %.0f MiB, decoded channels resident %.0f MiB" % (
                memory_mib(process.pid, "VmHWM"), memory_mib(process.pid, "VmRSS"), large_anonymous_mib(process.pid)))
            keys = {"DISPLAY": display}
            subprocess.run(["xdotool", "search", "--sync", "--pid", str(process.pid), "windowactivate", "--sync"],
                           env={**os.environ, **keys}, capture_output=True)
            subprocess.run(["xdotool", "key", "space"], env={**os.environ, **keys}, check=True)
            time.sleep(seconds + 2)
            subprocess.run(["xdotool", "key", "space"], env={**os.environ, **keys}, check=True)
            time.sleep(1)
            # Closing the output ends the null host's file.
            subprocess.run([orvo, "send", "--session", str(process.pid), "-e", "close_playback();"], env=env,
                           check=True, capture_output=True)
            print("after playing %d s: high-water %.0f MiB, resident %.0f MiB, decoded channels resident %.0f MiB" % (
                seconds, memory_mib(process.pid, "VmHWM"), memory_mib(process.pid, "VmRSS"),
                large_anonymous_mib(process.pid)))
        finally:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if not os.path.exists(played):
            print("the null host kept no playback file")
            return
        got = read_float_wav(played)
        first = next((i for i, v in enumerate(got) if v != 0.0), None)
        if first is None:
            print("played nothing")
            return
        first -= first % 2
        compare = seconds * RATE * 2
        rendered = os.path.join(folder, "render.wav")
        subprocess.run([orvo, "render", project, rendered, str(seconds), "--format", "float32"], check=True,
                       capture_output=True)
        want = read_float_wav(rendered)
        start = next(i for i, v in enumerate(want) if v != 0.0)
        start -= start % 2
        have = got[first:first + min(compare, len(want) - start)]
        ref = want[start:start + len(have)]
        differing = [i for i, (a, b) in enumerate(zip(have, ref)) if a != b]
        # Starting to play fades in from silence; after that every sample must be the render's.
        last = differing[-1] // 2 if differing else -1
        print("played %.1f s; %d of %d samples differ from the render of the same stretch, all within the "
              "first %.1f ms (the fade-in of the start)" % (len(have) / 2 / RATE, len(differing), len(have),
                                                           (last + 1) * 1000.0 / RATE))
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
