"""Start-up of the desktop window to its first drawn frame: starts sonavel under its own Xvfb
(Mesa's software GL) with the accessibility dump, and takes the time from the process start to
the dump of frame 1 (written right after the first frame is drawn). Prints each run and the
median.

    python3 bench/shell_startup.py build/apps/sonavel/sonavel [runs]
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "libs", "shell", "tests"))
from window_driver import start_xvfb  # noqa: E402


def one_run(sonavel, display):
    folder = tempfile.mkdtemp(prefix="sonavel-startup-")
    try:
        dump = os.path.join(folder, "a11y.json")
        env = {k: v for k, v in os.environ.items() if k != "LOCALAPPDATA"}
        env.update({"DISPLAY": display, "HOME": folder, "XDG_CONFIG_HOME": folder, "XDG_RUNTIME_DIR": folder,
                    "DAW_AUDIO_HOST": "null", "LIBGL_ALWAYS_SOFTWARE": "1", "SONAVEL_A11Y_DUMP": dump})
        start = time.monotonic()
        process = subprocess.Popen([sonavel], env=env, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            while not os.path.exists(dump):
                if process.poll() is not None or time.monotonic() - start > 60:
                    raise SystemExit("sonavel did not draw a frame")
                time.sleep(0.001)
            return time.monotonic() - start
        finally:
            process.send_signal(signal.SIGTERM)
            process.wait()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    sonavel = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    xvfb, display = start_xvfb()
    try:
        times = [one_run(sonavel, display) for _ in range(runs)]
    finally:
        xvfb.kill()
        xvfb.wait()
    for t in times:
        print("first frame after %.0f ms" % (t * 1000))
    print("median %.0f ms over %d runs" % (statistics.median(times) * 1000, runs))


if __name__ == "__main__":
    main()
