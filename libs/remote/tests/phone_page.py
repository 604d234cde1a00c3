"""The phone page in headless Chromium, driven through its DevTools protocol: opened from the
QR code's kind of address (the code after "#"), it pairs, shows the project's name, and a tap on
play reaches the bridge (whose answer, that there is nothing to play, comes back as a toast); a
drag on a pan control pans the track; the inserts' add button asks for the plug-in list; a wrong
code shows the pairing screen's error. The page's laws and layouts are checked against a table.
In Russian (from the browser's language before pairing, from the welcome after it) no tab, mode
or sheet names or shows a Latin word but names. Saves a screenshot beside the build.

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


# Latin words a Russian page keeps: names (the product's, the QR code's, the tempo's unit) and note
# names such as C4 or F#-1.
KEPT_NAMES = {"Sonavel", "Plovatek", "QR", "BPM"}
NOTE_NAME = re.compile(r"(?<![A-Za-z])[A-G]#?-?[0-9]+")
LATIN_WORD = re.compile(r"[A-Za-z]+")


def latin_words(text, kept):
    return {w for w in LATIN_WORD.findall(NOTE_NAME.sub(" ", text)) if w not in kept}


async def english_left(page, kept):
    """The Latin words in what the page names for a screen reader (names, descriptions and values
    of its elements), and in the text it shows, where the mixer's marks M and S are kept too."""
    named = set()
    for node in (await page.call("Accessibility.getFullAXTree"))["nodes"]:
        if node.get("ignored") or node.get("role", {}).get("value") in ("StaticText", "InlineTextBox"):
            continue  # their text is in what the page shows
        for field in ("name", "description", "value"):
            text = node.get(field, {}).get("value")
            if isinstance(text, str):
                named |= latin_words(text, kept)
    return named | latin_words(await page.eval("document.body.innerText"), kept | {"M", "S"})


async def open_russian(devtools, url):
    """A page whose browser speaks Russian."""
    page = await open_page(devtools, "about:blank")
    agent = await page.eval("navigator.userAgent")
    await page.call("Emulation.setUserAgentOverride", userAgent=agent, acceptLanguage="ru-RU,ru")
    await page.call("Page.navigate", url=url)
    return page


async def upright_phone_shows_every_tab(page):
    """On a phone held upright (390 px wide) every tab shows whole, on two rows where its words
    are long, and a toast stands above them."""
    await page.call("Emulation.setDeviceMetricsOverride", width=390, height=844, deviceScaleFactor=1, mobile=True)
    await page.tap("play")
    await page.wait_for("document.getElementById('tabs').getBoundingClientRect().top > innerHeight / 2", "the tabs below")
    await page.wait_for("document.getElementById('toast').classList.contains('on')", "the toast")
    cut = await page.eval("[...document.querySelectorAll('#tabs button')].filter((b) => { const r = b.getBoundingClientRect();"
                          " return r.right > innerWidth + 0.5 || r.left < -0.5 || b.scrollWidth > b.clientWidth + 1; })"
                          ".map((b) => b.textContent)")
    assert cut == [], "tabs cut at 390 px: %r" % cut
    # The page places its toast from the resize that the new metrics fire, which a loaded browser may
    # run a frame after the tabs have moved: the toast must stand above them while it shows.
    await page.wait_for("document.getElementById('toast').classList.contains('on') && "
                        "document.getElementById('toast').getBoundingClientRect().bottom <= "
                        "document.getElementById('tabs').getBoundingClientRect().top", "the toast above the tabs")
    await page.call("Emulation.clearDeviceMetricsOverride")


async def run_russian(server_port, devtools):
    english = {}
    bad = await open_russian(devtools, f"http://127.0.0.1:{server_port}/#9999")
    await bad.wait_for("document.getElementById('pairError').textContent.startsWith('Неверный код')", "Russian denial")
    english["pairing"] = await english_left(bad, KEPT_NAMES)

    page = await open_russian(devtools, f"http://127.0.0.1:{server_port}/#4321")
    await page.wait_for("state !== null && document.documentElement.lang === 'ru'", "paired in Russian")
    kept = KEPT_NAMES | set(LATIN_WORD.findall(await page.eval("state.project")))  # the project's own name
    sheet_open = "document.getElementById('sheet').classList.contains('on')"

    async def look(view, *taps, ready="true", click=None):
        if await page.eval(sheet_open):  # a tap outside it closes the sheet
            await page.call("Input.dispatchMouseEvent", type="mousePressed", x=2, y=2, button="left", clickCount=1)
            await page.call("Input.dispatchMouseEvent", type="mouseReleased", x=2, y=2, button="left", clickCount=1)
            await page.wait_for("!" + sheet_open, "the sheet closed")
        for element_id in taps:
            await page.tap(element_id)
        if click:  # a button found by its text
            await page.eval(f"[...document.querySelectorAll('button')].find((b) => b.textContent === {json.dumps(click)}).click()")
        await page.wait_for(ready, view)
        english[view] = await english_left(page, kept)

    await look("keys", "btn-keys")
    await look("pads", "btn-pads")
    await look("pad sheet", "padEdit", "padGrid", ready=sheet_open)
    await look("mixer faders", "btn-mixer", "mixFaders", ready="document.querySelector('#strips .fader') !== null")
    await look("mixer inserts", "mixInserts", ready="document.querySelector('#strips .item, #strips button') !== null")
    await look("plug-in catalogue", click="+ Добавить плагин", ready=sheet_open + " && catalog !== null")
    await look("mixer sends", "mixSends")
    await look("new send", click="+ Добавить посыл", ready=sheet_open)
    await look("timeline", "btn-timeline")
    await look("plug-in window", "btn-plugin", "modeWindow")
    await look("plug-in parameters", "modeParams")
    await look("video", "btn-video")
    left = {view: words for view, words in english.items() if words}
    assert not left, left
    await upright_phone_shows_every_tab(page)
    # The pads' canvas, which no screen reader reads, names the drums in Russian too.
    assert await page.eval("[36, 42, 61].map((n) => defaultPad(n - 36).name).join(', ')") == "Бочка, Хай-хэт закр., Бонго низкий"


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
    await upright_phone_shows_every_tab(good)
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
    russian = subprocess.Popen([HARNESS, "--short", "--code", "4321", "--lang", "ru", "--track", "Бас"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    profile = tempfile.mkdtemp(prefix="phone-page-")
    chrome = None
    try:
        server_port = int(harness.stdout.readline().split()[1])
        russian_port = int(russian.stdout.readline().split()[1])
        chrome = subprocess.Popen(
            ["/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--remote-debugging-port=0", "--remote-allow-origins=*", f"--user-data-dir={profile}",
             "--window-size=900,600", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        devtools = devtools_port(chrome)
        asyncio.run(run(server_port, devtools))
        asyncio.run(run_russian(russian_port, devtools))
    finally:
        if chrome:
            chrome.terminate()
            chrome.wait(timeout=LIMIT)
        for h in (harness, russian):
            h.stdin.close()
            h.wait(timeout=LIMIT)
        shutil.rmtree(profile, ignore_errors=True)
    print("ok")


main()
