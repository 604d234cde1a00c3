"""The phone page in headless Chromium, driven through its DevTools protocol: opened from the
QR code's kind of address (the code after "#"), it pairs, shows the project's name, and a tap on
play reaches the bridge (whose answer, that there is nothing to play, comes back as a toast); a
drag on a pan control pans the track; the inserts' add button asks for the plug-in list; a wrong
code shows the pairing screen's error. The page's laws and layouts are checked against a table.
Saves a screenshot beside the build.

usage: phone_page.py <remote_harness> <screenshot.png>
"""
import asyncio
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

import websockets

HARNESS, SCREENSHOT = sys.argv[1], sys.argv[2]
LIMIT = 60.0


class Page:
    def __init__(self, ws):
        self.ws, self.next_id = ws, 0

    async def call(self, method, **params):
        self.next_id += 1
        my_id = self.next_id
        await self.ws.send(json.dumps({"id": my_id, "method": method, "params": params}))
        while True:
            reply = json.loads(await asyncio.wait_for(self.ws.recv(), LIMIT))
            if reply.get("id") == my_id:
                if "error" in reply:
                    raise RuntimeError(reply["error"])
                return reply["result"]

    async def eval(self, expression):
        result = await self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result["result"].get("value")

    async def wait_for(self, expression, what):
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            if await self.eval(expression):
                return
            await asyncio.sleep(0.05)
        raise AssertionError("not reached: " + what)

    async def centre(self, selector):
        return await self.eval(f"(() => {{ const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();"
                               f" return [r.x + r.width / 2, r.y + r.height / 2]; }})()")

    async def tap(self, element_id, dx=0):
        """A press at the element's centre and a release `dx` pixels to the right of it."""
        x, y = await self.centre("#" + element_id)
        await self.call("Input.dispatchMouseEvent", type="mousePressed", x=x, y=y, button="left", clickCount=1)
        if dx:
            await self.call("Input.dispatchMouseEvent", type="mouseMoved", x=x + dx, y=y, button="left")
        await self.call("Input.dispatchMouseEvent", type="mouseReleased", x=x + dx, y=y, button="left", clickCount=1)


# The page's own laws and layouts, each expression with the value it must give.
PURE = [
    ("Math.abs(faderGain(100 / 127)) < 1e-9", True),  # 0 dB at 100/127 of the travel
    ("gainText(faderGain(0))", "−∞"),
    ("gainText(Math.round(faderGain(1) * 10) / 10)", "+4.2"),
    ("meterFraction(1)", 60 / 66),
    ("panValue(0.75)", 0.5),
    ("keyboardLayout(14 * 38, 2, 4, true).map((r) => r.low)", [84, 60]),  # two rows: the upper one continues
    ("keyboardLayout(2000, 6, 8, false)[0].keys.at(-1).note", 127),  # nothing above 127
    ("clockText(5.3) + ' ' + clockText(720)", "0:05.3 12:00.0"),
    ("barsText(2.0, {tempo: 120, unit: 4, beats: 4, offset: 0})", "2.1"),
    ("nextPartStart([{start: 0}, {start: 8}], 8)", 8),  # at the last part's start: stays
    ("previousPartStart([{start: 0}, {start: 8}], 8.3)", 0),  # just after a part's start: the one before
    ("JSON.stringify(defaultPad(0))", '{"note":36,"name":"Kick","color":"#ff922e"}'),
    ("padGridLayout(880, 352, 2).cols + 'x' + padGridLayout(880, 352, 2).rows", "10x5"),
]


def devtools_port(chrome):
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        line = chrome.stderr.readline()
        found = re.search(r"DevTools listening on ws://127\.0\.0\.1:(\d+)/", line)
        if found:
            return int(found.group(1))
    raise AssertionError("chromium gave no DevTools address")


async def open_page(port, url):
    request = urllib.request.Request(f"http://127.0.0.1:{port}/json/new?{urllib.parse.quote(url, safe=':/')}", method="PUT")
    with urllib.request.urlopen(request, timeout=LIMIT) as r:
        target = json.loads(r.read())
    ws = await websockets.connect(target["webSocketDebuggerUrl"], max_size=None)
    page = Page(ws)
    await page.call("Runtime.enable")
    return page


async def run(server_port, devtools):
    good = await open_page(devtools, f"http://127.0.0.1:{server_port}/#1234")
    await good.wait_for("document.getElementById('app').classList.contains('on')", "paired")
    await good.wait_for("document.getElementById('project').textContent === 'Untitled session'", "project name")
    assert await good.eval("location.hash") == "", "the code stays in the address bar"
    for expression, expected in PURE:
        got = await good.eval(expression)
        assert got == expected, (expression, got, expected)
    await good.tap("btn-mixer")
    await good.wait_for("document.querySelector('#strips [data-id=\"1\"] .title') !== null", "a mixer strip")
    await good.tap("play")
    await good.wait_for("document.getElementById('toast').textContent === 'Import audio before starting playback.'",
                        "the bridge's answer to play")
    # A track name that looks like markup stays text.
    assert await good.eval("document.querySelector('#strips [data-id=\"1\"] .title').textContent") == "<b>Bass</b>"
    assert await good.eval("document.querySelector('#strips b') === null")
    # A drag to the right pans the track (the bridge's state comes back with it).
    x, y = await good.centre('#strips [data-id="1"] .pan')
    await good.call("Input.dispatchMouseEvent", type="mousePressed", x=x, y=y, button="left", clickCount=1)
    await good.call("Input.dispatchMouseEvent", type="mouseMoved", x=x + 30, y=y, button="left")
    await good.call("Input.dispatchMouseEvent", type="mouseReleased", x=x + 30, y=y, button="left", clickCount=1)
    await good.wait_for("state.tracks[0].pan > 0.3", "the track panned")
    shot = await good.call("Page.captureScreenshot", format="png")
    temporary = SCREENSHOT + ".tmp"
    with open(temporary, "wb") as f:
        f.write(base64.b64decode(shot["data"]))
    os.replace(temporary, SCREENSHOT)

    # The inserts' add button opens the catalogue sheet, which asks for the list and shows it.
    await good.tap("mixInserts")
    await good.wait_for("[...document.querySelectorAll('#strips button')].some((b) => b.textContent === '+ Add plugin')", "add")
    await good.eval("[...document.querySelectorAll('#strips button')].find((b) => b.textContent === '+ Add plugin').click()")
    await good.wait_for("catalog !== null && !document.getElementById('sheet').textContent.includes('Reading')", "catalogue")

    bad = await open_page(devtools, f"http://127.0.0.1:{server_port}/#9999")
    await bad.wait_for("document.getElementById('pairError').textContent.startsWith('Wrong code')", "wrong code text")
    assert await bad.eval("document.getElementById('pair').style.display") == "flex"


def main():
    harness = subprocess.Popen([HARNESS, "--short", "--code", "1234", "--track", "<b>Bass</b>"], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
    profile = tempfile.mkdtemp(prefix="phone-page-")
    chrome = None
    try:
        server_port = int(harness.stdout.readline().split()[1])
        chrome = subprocess.Popen(
            ["/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--remote-debugging-port=0", "--remote-allow-origins=*", f"--user-data-dir={profile}",
             "--window-size=900,600", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        asyncio.run(run(server_port, devtools_port(chrome)))
    finally:
        if chrome:
            chrome.terminate()
            chrome.wait(timeout=LIMIT)
        harness.stdin.close()
        harness.wait(timeout=LIMIT)
        shutil.rmtree(profile, ignore_errors=True)
    print("ok")


main()
