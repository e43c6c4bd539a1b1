"""kinetrope.exe under Wine against hostile peers, where the deadlines rest on Windows' own socket
calls: the warden's shutdown must end a receive blocked in a slot's thread (Winsock may leave it
waiting; the win32 shutdown cancels it), a waiting connection is seen by WSAPoll on the listener
and frees the slot of the quietest idle client, and a send to a client that stops reading fails
with WSAETIMEDOUT once the send time limit (SO_SNDTIMEO) runs out. The first two cases are the
Linux build's own."""

import asyncio
import os
import socket
import sys
import time
import unittest

from wine_harness import GUARD, WineDesktop, WineKinetrope

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import PORT, RFC_REQUEST, RFC_RESPONSE, masked_frame, recv_exactly  # noqa: E402
# The module, not its test class: a class imported here would run here too, on Linux.
import test_hostile  # noqa: E402


class WineHostilePeers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = WineDesktop()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def setUp(self):
        self.server = WineKinetrope(self.desktop).start()

    def tearDown(self):
        self.server.close()

    cases = test_hostile.HostilePeers
    test_silent_sockets_give_their_slots_back_at_the_opening_deadline = \
        cases.test_silent_sockets_give_their_slots_back_at_the_opening_deadline
    test_idle_clients_make_room_for_a_waiting_one_but_a_client_in_use_is_never_cut = \
        cases.test_idle_clients_make_room_for_a_waiting_one_but_a_client_in_use_is_never_cut

    def test_a_client_that_stops_reading_is_cut_at_the_send_deadline(self):
        # Wine's blocking send starts to wait before the kernel's send buffer is full, so the
        # Linux case's measure of a full buffer never holds here. Commands go paced, about one a
        # read so that each is answered, until a send of the program has run out of its time.
        stalled = socket.socket()
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
        stalled.settimeout(GUARD)
        stalled.connect(("127.0.0.1", PORT))
        stalled.sendall(RFC_REQUEST)
        self.assertEqual(recv_exactly(stalled, len(RFC_RESPONSE)), RFC_RESPONSE)
        deadline = time.monotonic() + GUARD
        try:
            while b"ERROR: 10060" not in self.server.log():
                self.assertLess(time.monotonic(), deadline, "no send ran out of its time")
                for _ in range(50):
                    stalled.sendall(masked_frame(b"touchmove 0,0"))
                    time.sleep(0.004)
        except (ConnectionResetError, BrokenPipeError):
            # The program ended the connection at once after the send that ran out.
            pass
        log = self.server.wait_for_log(b"active 00/32", timeout=GUARD)
        self.assertIn(b"ws.send_msg(msg_empy_line, sizeof(msg_empy_line) - 1)\n   ^ERROR: 10060",
                      log)
        stalled.close()
        self.assertEqual(asyncio.run(test_hostile.served_client(GUARD))[0], "OK\r\n")


if __name__ == "__main__":
    unittest.main()
