"""kinetrope.exe under Wine, plain ws://: the handshakes byte for byte, the replies, and the real
X pointer moving for touchmove."""

import asyncio
import os
import sys
import unittest

import websockets

from wine_harness import GUARD, WineDesktop, WineKinetrope, ws_client

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import (OK_FRAME, PORT, RFC_REQUEST, RFC_RESPONSE, connect_raw,  # noqa: E402
                     masked_frame, recv_exactly)
from test_plain import DRAFT76_REQUEST, DRAFT76_RESPONSE  # noqa: E402


class WinePlain(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = WineDesktop()
        cls.server = WineKinetrope(cls.desktop).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.desktop.close()

    def test_rfc6455_handshake_is_byte_exact_and_each_batch_is_answered(self):
        s = connect_raw(timeout=GUARD)
        s.sendall(RFC_REQUEST)
        self.assertEqual(recv_exactly(s, len(RFC_RESPONSE)), RFC_RESPONSE)
        for command in (b"down L", b"up L", b"scroll 0,0"):
            s.sendall(masked_frame(command))
            self.assertEqual(recv_exactly(s, len(OK_FRAME)), OK_FRAME)
        s.close()

    def test_draft76_handshake_is_byte_exact_and_answered_in_its_framing(self):
        s = connect_raw(timeout=GUARD)
        s.sendall(DRAFT76_REQUEST)
        self.assertEqual(recv_exactly(s, len(DRAFT76_RESPONSE)), DRAFT76_RESPONSE)
        s.sendall(b"\x00scroll 0,0\xff")
        self.assertEqual(recv_exactly(s, 6), b"\x00OK\r\n\xff")
        s.close()

    def test_touchmove_moves_the_x_pointer_by_the_pixels_sent(self):
        x, y = self.desktop.place_pointer(400, 300)
        cases = [("touchmove 25,-40", (x + 25, y - 40)), ("touchmove -125,140", (x - 100, y + 100))]

        async def session():
            async with websockets.connect("ws://127.0.0.1:%d/" % PORT, open_timeout=GUARD,
                                          ping_interval=None) as ws:
                for command, expected in cases:
                    await ws.send(command)
                    self.assertEqual(await asyncio.wait_for(ws.recv(), GUARD), "OK\r\n")
                    self.desktop.wait_for_pointer(expected, command)

        asyncio.run(session())

    def test_a_move_past_the_right_edge_wraps_to_the_left_edge(self):
        self.desktop.place_pointer(1270, 500)
        s = ws_client()
        s.sendall(masked_frame(b"touchmove 200,0"))
        self.assertEqual(recv_exactly(s, len(OK_FRAME)), OK_FRAME)
        s.close()
        self.desktop.wait_for_pointer((0, 500), "touchmove 200,0 from the right edge")


if __name__ == "__main__":
    unittest.main()
