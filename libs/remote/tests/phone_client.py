"""A phone as the tests play it: pairing and waiting for the server's messages, each wait
bounded by a generous limit."""
import asyncio
import json
import time

import websockets

LIMIT = 60.0  # seconds: far above any real delay


async def pair(port, code, hello=None, **kw):
    """The socket and the server's answer to the code (or to another first message)."""
    ws = await websockets.connect(f"ws://127.0.0.1:{port}/ws", max_size=None, **kw)
    await ws.send(json.dumps(hello or {"t": "hello", "code": code}))
    reply = json.loads(await asyncio.wait_for(ws.recv(), LIMIT))
    return ws, reply


async def next_message(ws, predicate):
    """The first message (text or bytes, as received) for which the predicate holds."""
    deadline = time.monotonic() + LIMIT
    while True:
        left = deadline - time.monotonic()
        assert left > 0, "condition not reached"
        message = await asyncio.wait_for(ws.recv(), left)
        if predicate(message):
            return message
