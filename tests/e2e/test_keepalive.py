"""A client library's keep-alive pings are answered and keep the connection; empty messages
change nothing."""

import asyncio
import time
import unittest

import websockets

from harness import Kinetrope, PORT

# Past the minute within which dead peers are found; the library pings every 2 s instead of its
# default 20 s, so that many pings are answered in that time, and waits its default 20 s for
# each pong.
STAY = 62.0
PING_INTERVAL = 2.0
PING_TIMEOUT = 20.0


class KeepAlive(unittest.TestCase):
    def setUp(self):
        self.server = Kinetrope().start()

    def tearDown(self):
        code = self.server.stop()
        self.server.close()
        self.assertEqual(code, 0)

    def test_a_pinging_client_stays_connected_past_a_minute(self):
        async def session():
            async with websockets.connect("ws://127.0.0.1:%d/" % PORT,
                                          ping_interval=PING_INTERVAL,
                                          ping_timeout=PING_TIMEOUT) as ws:
                await ws.send("")
                started = time.monotonic()
                while time.monotonic() - started < STAY:
                    await asyncio.sleep(1)
                    self.assertTrue(ws.open, "closed after %.1f s" % (time.monotonic() - started))
                # Neither the pings nor the empty message asked for an answer.
                with self.assertRaises(asyncio.TimeoutError):
                    await asyncio.wait_for(ws.recv(), 0.5)
                await ws.send("down L")
                reply = await asyncio.wait_for(ws.recv(), 10)
                return reply, ws.latency

        reply, latency = asyncio.run(session())
        self.assertEqual(reply, "OK\r\n")
        self.assertGreater(latency, 0, "no pong came back")
        self.assertEqual(self.server.wait_for_records(1), ["mouse_event 0x2 0 0 0"])
        log = self.server.wait_for_log(b".fin  active 00/32")
        self.assertEqual(log.count(b".fin  active"), 1)


if __name__ == "__main__":
    unittest.main()
