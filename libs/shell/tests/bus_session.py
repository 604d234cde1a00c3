"""Runs a command on a session bus of its own, with an accessibility bus of its own.

The accessibility bus launcher puts its socket in the user's runtime folder, or in ~/.cache
without one, under a name that is the same for every session: two tests run side by side would
take over each other's bus, and their screen reader clients would lose the window or fail to
connect at all. Each run here gets a fresh runtime folder, and no display of the desktop the
tests were started from, whose root window may name that desktop's accessibility bus.

Usage: bus_session.py <command> [args...]
"""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: bus_session.py <command> [args...]")
    runtime = tempfile.mkdtemp(prefix="daw-bus-")  # made 0700, as a runtime folder must be
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS")}
    env["XDG_RUNTIME_DIR"] = runtime
    try:
        result = subprocess.run(["dbus-run-session", "--"] + sys.argv[1:], env=env)
    finally:
        shutil.rmtree(runtime, ignore_errors=True)
    sys.exit(result.returncode if result.returncode >= 0 else 128 - result.returncode)


if __name__ == "__main__":
    main()
