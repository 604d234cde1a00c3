"""The phone remote's server with real clients on loopback: curl for the HTTP routes, a raw
socket for the handshake, a WebSocket client for pairing, lock-outs, state and commands, idle
sockets for the slots, and oscsend for OSC. Runs remote_harness (the server in front of the bridge without a window).

usage: clients.py <remote_harness>
"""
import asyncio
import json
import socket
import subprocess
import sys
import time

import websockets

from phone_client import next_message, pair

HARNESS = sys.argv[1]
LIMIT = 30.0  # seconds: a generous bound on every wait for a condition


class Harness:
    def __init__(self, *args, short=True):
        self.proc = subprocess.Popen([HARNESS, *(["--short"] if short else []), "--code", "1234", *args],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.read_ready_line()

    def read_ready_line(self):
        line = self.proc.stdout.readline().split()
        assert line[0] == "port", line
        self.port = int(line[1])
        self.page_url = line[5]
        self.secret = line[7]

    def new_code(self, code):
        """Starts the server again with this code, as the window's "New code" does."""
        self.proc.stdin.write(f"code {code}\n")
        self.proc.stdin.flush()
        self.read_ready_line()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=LIMIT)


def curl(port, path, *extra):
    out = subprocess.run(["curl", "-s", "-m", "10", "-o", "-", "-w", "\n%{http_code} %{content_type}", *extra,
                          f"http://127.0.0.1:{port}{path}"], capture_output=True, text=False, check=False).stdout
    body, _, tail = out.rpartition(b"\n")
    code, _, ctype = tail.decode().partition(" ")
    return int(code), ctype, body


def check_http(port):
    for path, code, ctype, body_start in [
        ("/", 200, "text/html; charset=utf-8", b"<!doctype html>"),
        ("/index.html?v=2", 200, "text/html; charset=utf-8", b"<!doctype html>"),
        ("/manifest.json", 200, "application/manifest+json", b'{"name":"Sonavel Remote"'),
        ("/logo.png", 200, "image/png", b"\x89PNG"),
        ("/font.ttf", 200, "font/ttf", b"\x00\x01\x00\x00"),
        ("/Index.html", 404, "text/plain", b"not found"),
        ("/../etc/passwd", 404, "text/plain", b"not found"),
        ("/ws", 404, "text/plain", b"not found"),
    ]:
        got = curl(port, path, "--path-as-is")
        assert got[0] == code and got[1] == ctype and got[2].startswith(body_start), (path, got[:2], got[2][:40])
    assert curl(port, "/", "-X", "HEAD")[:2] == (405, "text/plain")
    got = curl(port, "/", "-X", "POST", "-d", "x")
    assert got[0] == 405 and got[2] == b"", got
    upgrade = ["-H", "Connection: Upgrade", "-H", "Upgrade: WebSocket", "-H", "Sec-WebSocket-Key: x"]
    assert curl(port, "/ws?x=1", *upgrade)[0] == 404
    assert curl(port, "/ws", *upgrade, "-H", "Origin: http://evil.example", "-H", f"Host: 127.0.0.1:{port}")[0] == 403
    # A name rebound to this machine: refused on every route, also with an origin that matches it.
    rebound = f"evil.example:{port}"
    for path in ["/", "/manifest.json", "/nothing"]:
        assert curl(port, path, "-H", f"Host: {rebound}")[:2] == (403, "text/plain"), path
    assert curl(port, "/ws", *upgrade, "-H", f"Origin: http://{rebound}", "-H", f"Host: {rebound}")[0] == 403
    assert curl(port, "/", "-H", f"Host: localhost:{port}")[0] == 200
    got = curl(port, "/", "-D", "-")
    assert b"Content-Security-Policy: frame-ancestors 'none'" in got[2], got[2][:300]


def raw_exchange(port, data):
    with socket.create_connection(("127.0.0.1", port), timeout=LIMIT) as s:
        s.sendall(data)
        chunks = []
        while True:
            try:
                chunk = s.recv(4096)
            except ConnectionResetError:  # closed with our bytes unread: no answer either
                break
            if not chunk:
                break
            chunks.append(chunk)
            if b"\r\n\r\n" in b"".join(chunks) and data.startswith(b"GET /ws"):
                break
        return b"".join(chunks)


def check_handshake_and_refusals(port):
    answer = raw_exchange(port, f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUPGRADE: websocket\r\n".encode() +
                                b"SEC-WEBSOCKET-KEY:  dGhlIHNhbXBsZSBub25jZQ== \r\n\r\n")
    assert answer == (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      b"Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"), answer
    # A TLS hello and an overlong head get no answer: the connection just closes.
    assert raw_exchange(port, b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + b"\x00" * 64) == b""
    assert raw_exchange(port, b"GET / HTTP/1.1\r\nX: " + b"a" * 9000) == b""


async def wait_message(ws, predicate):
    """The first JSON message for which the predicate holds, and its text."""
    text = await next_message(ws, lambda m: predicate(json.loads(m)))
    return json.loads(text), text


def track(state, name):
    """The named track's row; empty in a state sent before the project has come."""
    return next((t for t in state["tracks"] if t["name"] == name), {})


async def check_pairing_and_commands(port):
    ws, reply = await pair(port, 1234)  # a number is not a code
    assert reply == {"t": "denied"}, reply
    await ws.close()
    ws, reply = await pair(port, "  1234 ")
    assert reply.keys() == {"lang", "t", "token"} and reply["lang"] == "en" and reply["t"] == "welcome", reply
    assert len(reply["token"]) == 32, reply
    # Every published message at once, in the order of first publication.
    kinds = [json.loads(await asyncio.wait_for(ws.recv(), LIMIT))["t"] for _ in range(3)]
    assert kinds == ["state", "arrange", "params"], kinds

    await ws.send(json.dumps({"t": "fader", "track": 1, "db": -6}))
    await ws.send(json.dumps({"t": "mute", "track": 1, "on": True}))
    _, text = await wait_message(ws, lambda m: m["t"] == "state" and track(m, "Bass").get("mute"))
    assert '"db":-6.0' in text and '"name":"Bass"' in text, text
    await ws.send(json.dumps({"t": "play"}))
    await wait_message(ws, lambda m: m["t"] == "state" and m["error"] == "Import audio before starting playback.")
    await ws.send(json.dumps({"t": "undo"}))
    await wait_message(ws, lambda m: m["t"] == "state" and track(m, "Bass").get("mute") is False)
    await ws.send(json.dumps({"t": "watch", "insert": 9}))
    params, _ = await wait_message(ws, lambda m: m["t"] == "params" and m["insert"] == 9)
    assert params == {"insert": 9, "loaded": False, "params": [], "t": "params"}, params
    # The mixer's limits: a value past an end stops there; a refusal reaches the phone as the error.
    await ws.send(json.dumps({"t": "fader", "track": 1, "db": 60}))
    await wait_message(ws, lambda m: m["t"] == "state" and track(m, "Bass").get("db") == 24)
    await ws.send(json.dumps({"t": "pan", "track": 1, "v": -7}))
    await wait_message(ws, lambda m: m["t"] == "state" and track(m, "Bass").get("pan") == -1)
    for message, error in [({"t": "pan", "track": 0, "v": 0.5}, "the master has no pan"),
                           ({"t": "fader", "track": 42, "db": -3}, "track 42 not found")]:
        await ws.send(json.dumps(message))
        await wait_message(ws, lambda m: m["t"] == "state" and m["error"] == error)
    pong = await ws.ping(b"abc")
    await asyncio.wait_for(pong, LIMIT)
    await ws.close()


async def check_lockout(port, secret):
    """Wrong codes lock out the address they come from; a clean address, the QR secret and a
    token still pair."""
    ws, reply = await pair(port, "1234")
    token = reply["token"]
    await ws.close()
    for _ in range(10):
        ws, reply = await pair(port, "0000")
        assert reply == {"t": "denied"}
        await ws.close()
    ws, reply = await pair(port, "1234")
    assert reply == {"t": "denied"}, "the right code pairs from a locked-out address"
    await ws.close()
    ws, reply = await pair(port, "1234", local_addr=("127.0.0.2", 0))
    assert reply["t"] == "welcome", "the right code from a clean address is refused"
    await ws.close()
    for hello in [{"t": "hello", "code": secret}, {"t": "hello", "token": token}]:
        ws, reply = await pair(port, None, hello=hello)
        assert reply["t"] == "welcome", hello
        await ws.close()
    ws, reply = await pair(port, None, hello={"t": "hello", "token": "0" * 32}, local_addr=("127.0.0.3", 0))
    assert reply == {"t": "denied"}
    await ws.close()
    deadline = time.monotonic() + LIMIT
    while True:  # the short lock-out ends
        ws, reply = await pair(port, "1234")
        await ws.close()
        if reply["t"] == "welcome":
            break
        assert time.monotonic() < deadline, "still locked"


async def check_origin(port):
    try:
        await websockets.connect(f"ws://127.0.0.1:{port}/ws", origin="http://evil.example")
        raise AssertionError("a foreign origin was upgraded")
    except websockets.exceptions.InvalidStatusCode as e:
        assert e.status_code == 403
    ws, reply = await pair(port, "1234", origin=f"http://127.0.0.1:{port}")
    assert reply["t"] == "welcome"
    await ws.close()


def check_idle_slots_give_way(port):
    """Idle connections hold at most 8 slots per address and 32 in all; past them the one silent
    longest is closed and the newcomer is served."""
    def idle_from(address, count):
        return [socket.create_connection(("127.0.0.1", port), timeout=LIMIT, source_address=(address, 0))
                for _ in range(count)]

    def closed(s):
        try:
            return s.recv(16) == b""
        except ConnectionResetError:
            return True

    idle = idle_from("127.0.0.1", 8)
    try:
        assert curl(port, "/manifest.json", "--interface", "127.0.0.1")[0] == 200, "a ninth from one address"
        assert closed(idle[0]), "the oldest of one address kept its slot"
        idle += idle_from("127.0.0.1", 1)
        for n in range(2, 5):
            idle += idle_from(f"127.0.0.{n}", 8)

        async def phone():
            ws, reply = await pair(port, "1234", local_addr=("127.0.0.5", 0))
            await ws.close()
            return reply
        assert asyncio.run(phone())["t"] == "welcome", "a phone found every slot held by idle sockets"
        assert closed(idle[1]), "the oldest of all kept its slot"
    finally:
        for s in idle:
            s.close()


def raw_pairing(port, source, hello):
    """One pairing over a plain socket from the address `source`: the server's first message, or
    None when the connection closed without one (it gave its slot to a newcomer)."""
    import os
    import struct
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=LIMIT, source_address=(source, 0)) as s:
            s.sendall(f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n".encode())
            received = b""
            while b"\r\n\r\n" not in received:
                chunk = s.recv(4096)
                if not chunk:
                    return None
                received += chunk
            assert received.startswith(b"HTTP/1.1 101 "), received
            payload, mask = json.dumps(hello).encode(), os.urandom(4)
            s.sendall(bytes([0x81, 0x80 | len(payload)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
            received = received.partition(b"\r\n\r\n")[2]
            while len(received) < 2 or len(received) < 2 + received[1]:
                chunk = s.recv(4096)
                if not chunk:
                    return None
                received += chunk
            return json.loads(received[2:2 + received[1]])
    except (ConnectionResetError, BrokenPipeError):
        return None


class Flood:
    """Threads that send wrong codes as fast as the server answers, each connection from another
    loopback address (never 127.0.0.x, the owner's)."""

    def __init__(self, port, workers):
        import random
        import threading
        self.port, self.lock, self.stop = port, threading.Lock(), threading.Event()
        self.denied = self.closed = self.open = 0
        self.random = random.Random(66)
        self.threads = [threading.Thread(target=self.work, daemon=True) for _ in range(workers)]
        for t in self.threads:
            t.start()

    def count(self, **changes):
        with self.lock:
            for name, change in changes.items():
                setattr(self, name, getattr(self, name) + change)

    def work(self):
        while not self.stop.is_set():
            with self.lock:
                source = f"127.{self.random.randint(1, 254)}.{self.random.randint(0, 255)}.{self.random.randint(1, 254)}"
            self.count(open=1)
            reply = raw_pairing(self.port, source, {"t": "hello", "code": "0000"})
            self.count(open=-1)
            assert reply in (None, {"t": "denied"}), reply
            self.count(**({"denied": 1} if reply else {"closed": 1}))

    def wait_until(self, condition, what):
        deadline = time.monotonic() + LIMIT
        while not condition():
            assert time.monotonic() < deadline, what
            time.sleep(0.05)

    def end(self):
        self.stop.set()
        for t in self.threads:
            t.join(LIMIT)


async def check_owner_through_a_flood(h):
    """While threads send wrong codes from many addresses, more than the unpaired slots hold, a
    paired phone's token and the QR secret pair every time; the wrong codes in all lock typed
    codes out until a new code, across a restart with the same code."""
    ws, reply = await pair(h.port, "1234")
    token = reply["token"]
    await ws.close()
    flood = Flood(h.port, 48)
    try:
        # More connections than the 32 slots, each refused one closed for a newcomer.
        flood.wait_until(lambda: flood.open >= 40 and flood.closed >= 50, "no flood")
        closed_before, tries = flood.closed, 0
        # Until the flood has closed some of its own for newcomers, so the slots were full all along.
        while tries < 30 or flood.closed < closed_before + 10:
            hello = {"t": "hello", "token": token} if tries % 2 else {"t": "hello", "code": h.secret}
            ws, reply = await pair(h.port, None, hello=hello)
            await ws.close()
            assert reply["t"] == "welcome", (tries, hello, reply)
            tries += 1
            assert tries < 2000, "the flood never filled the slots"
    finally:
        flood.end()
    assert raw_pairing(h.port, "127.0.0.2", {"t": "hello", "code": "1234"}) == {"t": "denied"}, "typed code after 20 wrong"
    h.new_code("1234")  # the same code again (another port, OSC switched): still refused
    assert raw_pairing(h.port, "127.0.0.2", {"t": "hello", "code": "1234"}) == {"t": "denied"}
    assert raw_pairing(h.port, "127.0.0.2", {"t": "hello", "token": token})["t"] == "welcome"
    h.new_code("5678")
    assert raw_pairing(h.port, "127.0.0.2", {"t": "hello", "code": "5678"})["t"] == "welcome", "a new code is refused"
    return tries


def osc_packet(address, tags="", *args):
    """One OSC message: the address, the type tags and big-endian 32-bit arguments."""
    import struct

    def padded(text):
        data = text.encode() + b"\0"
        return data + b"\0" * (-len(data) % 4)
    body = b"".join(struct.pack(">f", a) if t == "f" else struct.pack(">i", a) for t, a in zip(tags, args))
    return padded(address) + padded("," + tags) + body


async def check_osc(port, edits):
    """OSC from this computer over IPv4 and IPv6 loopback; /undo only when the user allows it."""
    ws, reply = await pair(port, "1234")
    assert reply["t"] == "welcome"
    await ws.send(json.dumps({"t": "mute", "track": 1, "on": True}))
    await wait_message(ws, lambda m: m["t"] == "state" and track(m, "Bass").get("mute"))
    subprocess.run(["oscsend", "127.0.0.1", str(port), "/undo"], check=True)
    subprocess.run(["oscsend", "127.0.0.1", str(port), "/track/1/volume", "f", "-12"], check=True)
    with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as udp6:
        udp6.sendto(osc_packet("/track/1/solo", "i", 1), ("::1", port))
    subprocess.run(["oscsend", "127.0.0.1", str(port), "/track/1/unknown", "i", "1"], check=True)
    state, _ = await wait_message(ws, lambda m: m["t"] == "state" and track(m, "Bass").get("db") == -12 and track(m, "Bass").get("solo"))
    # The undo went before the volume: with edits allowed it unmuted the track, else it was dropped.
    assert track(state, "Bass")["mute"] == (not edits), state
    await ws.close()


def check_qr_code(page_url):
    """zbarimg reads back exactly the address the panel shows (and a private-network one)."""
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        for text in ([page_url] if page_url != "none" else []) + ["http://192.168.100.200:8080/#0042"]:
            picture = f"{folder}/code.pgm"
            subprocess.run([HARNESS, "--qr", text, picture], check=True)
            out = subprocess.run(["zbarimg", "--raw", "-q", picture], capture_output=True, text=True, check=True)
            assert out.stdout.strip() == text, (out.stdout, text)


def main():
    h = Harness("--track", "Bass")
    check_qr_code(h.page_url)
    try:
        check_http(h.port)
        check_handshake_and_refusals(h.port)
        asyncio.run(check_pairing_and_commands(h.port))
        asyncio.run(check_origin(h.port))
        asyncio.run(check_lockout(h.port, h.secret))
        check_idle_slots_give_way(h.port)
    finally:
        h.close()
    h = Harness(short=False)  # the product's pause and quiet time
    try:
        tries = asyncio.run(check_owner_through_a_flood(h))
        print(f"the owner paired {tries} times through the flood")
    finally:
        h.close()
    for edits in (False, True):
        h = Harness("--track", "Bass", "--osc", *(["--osc-edits"] if edits else []))
        try:
            asyncio.run(check_osc(h.port, edits))
        finally:
            h.close()
    print("ok")


main()
