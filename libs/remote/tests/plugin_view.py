"""A phone watches a plug-in's window: on a display of the test's own (Xvfb), the phone asks to
view the test gain's editor; the window opens it hidden for the phone, and PNG pictures of it
arrive, marked with the insert; leaving the view closes the editor again. A view of an insert
without a window gets the "missing" notice; video without video clips the "empty" one.

usage: plugin_view.py <remote_harness> <orvo_plugin_host> <test plug-in bundle>
"""
import asyncio
import json
import os
import struct
import subprocess
import sys
import time
import zlib

from phone_client import LIMIT, next_message, pair

HARNESS, HOST, BUNDLE = sys.argv[1], sys.argv[2], sys.argv[3]
TITLE = "Test Gain \u2014 Bass"


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24"],
                            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    assert number, "Xvfb gave no display"
    return xvfb, ":" + number


def png_pixels(png):
    """Width, height and rows of RGB bytes of an 8-bit RGB PNG whose rows use the Sub filter."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at, data, width, height = 8, b"", 0, 0
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2)
        elif kind == b"IDAT":
            data += body
        at += 12 + length
    raw = zlib.decompress(data)
    rows, stride = [], width * 3 + 1
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 1, "every row is Sub-filtered"
        row = bytearray(line[1:])
        for i in range(3, len(row)):
            row[i] = (row[i] + row[i - 3]) & 0xFF
        rows.append(bytes(row))
    return width, height, rows


def window_listed(display):
    out = subprocess.run(["xwininfo", "-root", "-tree"], env={**os.environ, "DISPLAY": display},
                         capture_output=True, text=True).stdout
    return TITLE in out


def is_json(kind):
    return lambda m: isinstance(m, str) and json.loads(m)["t"] == kind


async def run(port, display):
    ws, reply = await pair(port, "1234")
    assert reply["t"] == "welcome"
    state = json.loads(await next_message(ws, lambda m: is_json("state")(m) and json.loads(m)["tracks"]
                                          and json.loads(m)["tracks"][0]["inserts"]))
    insert = state["tracks"][0]["inserts"][0]["id"]

    await ws.send(json.dumps({"t": "view", "insert": insert, "w": 1280}))
    picture = await next_message(ws, lambda m: isinstance(m, bytes))
    assert struct.unpack("<I", picture[:4])[0] == insert & 0xFFFFFFFF
    width, height, rows = png_pixels(picture[4:])
    assert width > 0 and height > 0
    middle = rows[height // 2][width // 2 * 3:width // 2 * 3 + 3]
    assert middle == bytes([0x30, 0x60, 0xA0]), middle.hex()  # the test gain's editor colour
    assert window_listed(display)

    await ws.send(json.dumps({"t": "view", "insert": None}))
    deadline = time.monotonic() + LIMIT
    while window_listed(display):  # closed again: it was opened for the phone only
        assert time.monotonic() < deadline, "the editor stayed open"
        await asyncio.sleep(0.05)

    await ws.send(json.dumps({"t": "view", "insert": 999999, "w": 640}))
    notice = json.loads(await next_message(ws, lambda m: is_json("view")(m)))
    assert notice == {"insert": 999999, "missing": True, "t": "view"}, notice
    await ws.send(json.dumps({"t": "video", "w": 320}))
    notice = json.loads(await next_message(ws, is_json("video")))
    assert notice == {"empty": True, "t": "video"}, notice
    await ws.close()


def main():
    xvfb, display = start_xvfb()
    harness = None
    try:
        env = {**os.environ, "DISPLAY": display, "ORVO_PLUGIN_HOST": HOST, "CLAP_PATH": os.path.dirname(BUNDLE)}
        harness = subprocess.Popen([HARNESS, "--short", "--code", "1234", "--track", "Bass", "--plugin", BUNDLE,
                                    "org.orvo.test.gain"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                   env=env)
        port = int(harness.stdout.readline().split()[1])
        asyncio.run(run(port, display))
    finally:
        if harness:
            harness.stdin.close()
            harness.wait(timeout=LIMIT)
        xvfb.terminate()
        xvfb.wait(timeout=LIMIT)
    print("ok")


main()
