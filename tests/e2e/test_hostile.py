"""Hostile peers cost at most their own connection: silent, stalling, idle and non-reading
clients give their slots back within the deadlines, and a waiting handheld is served."""

import asyncio
import re
import socket
import time
import unittest

import websockets

from harness import (Kinetrope, OK_FRAME, PORT, RFC_REQUEST, RFC_RESPONSE, connect_raw,
                     masked_frame, raw_ws_client, recv_exactly, recv_until_closed)
from test_tls import send_buffer_full
from tls_certs import server_pem
from tls_clients import client_hello

# The program's deadlines (socket/deadlines.h).
OPENING_DEADLINE = 10.0
QUIET_BEFORE_FREEING = 5.0
SEND_DEADLINE = 10.0
SLOTS = 32
# A freed client's close frame: status 1013, try again later.
CLOSE_TRY_AGAIN_LATER = b"\x88\x02\x03\xf5"


async def served_client(timeout):
    """A library client that completes its handshake and gets its first command answered;
    returns the reply and when the handshake was done."""
    async with websockets.connect("ws://127.0.0.1:%d/" % PORT, open_timeout=timeout,
                                  ping_interval=None) as ws:
        upgraded = time.monotonic()
        await ws.send("touchmove 1,1")
        return await asyncio.wait_for(ws.recv(), timeout), upgraded


class HostilePeers(unittest.TestCase):
    def setUp(self):
        self.server = Kinetrope()
        server_pem(self.server.workdir, "localhost.pem")
        self.server.start()

    def tearDown(self):
        code = self.server.stop()
        self.server.close()
        self.assertEqual(code, 0)

    def test_silent_sockets_give_their_slots_back_at_the_opening_deadline(self):
        # The deadlines run from the accepts, which lie between these two moments.
        first_connect = time.monotonic()
        silent = [connect_raw(timeout=30) for _ in range(SLOTS)]
        self.server.wait_for_log(b"active 32/32")
        all_accepted = time.monotonic()
        reply, upgraded = asyncio.run(served_client(OPENING_DEADLINE + 5))
        self.assertEqual(reply, "OK\r\n")
        self.assertLessEqual(upgraded - all_accepted, OPENING_DEADLINE + 1.0)
        self.assertGreaterEqual(upgraded - first_connect, OPENING_DEADLINE)
        for s in silent:
            self.assertEqual(recv_until_closed(s), b"")
            s.close()
        log = self.server.wait_for_log(b"active 00/32")
        self.assertEqual(len(re.findall(rb"!! server_\d\d  no request within 10 s  so \d+\n", log)),
                         SLOTS)

    def test_idle_clients_make_room_for_a_waiting_one_but_a_client_in_use_is_never_cut(self):
        clients = [raw_ws_client()]
        # The quietest idle client was last heard after this.
        quietest_asked = time.monotonic()
        clients.append(raw_ws_client())
        # Heard times are kept in milliseconds and a tie goes to the lower slot: the quietest
        # client must be heard strictly before the others for the choice to be known.
        time.sleep(0.05)
        clients += [raw_ws_client() for _ in range(SLOTS - 2)]
        in_use = clients[0]
        full = time.monotonic()
        waiting = connect_raw(timeout=30)
        waiting.sendall(RFC_REQUEST)
        waiting.settimeout(0.2)
        # The first client, which would be the quietest, keeps working the whole time.
        while True:
            in_use.sendall(masked_frame(b"touchmove 1,0"))
            self.assertEqual(recv_exactly(in_use, len(OK_FRAME)), OK_FRAME)
            try:
                answer = waiting.recv(1)
                break
            except socket.timeout:
                self.assertLess(time.monotonic() - full, QUIET_BEFORE_FREEING + 10)
        self.assertEqual(answer, b"H")
        self.assertGreaterEqual(time.monotonic() - quietest_asked, QUIET_BEFORE_FREEING)
        freed = []
        for c in clients[1:]:
            c.setblocking(False)
            try:
                data = c.recv(16)
            except BlockingIOError:
                continue
            freed.append((c, data))
        self.assertEqual(len(freed), 1, freed)
        client, data = freed[0]
        client.setblocking(True)
        client.settimeout(10)
        data += recv_until_closed(client)
        self.assertEqual(data, CLOSE_TRY_AGAIN_LATER)
        self.assertEqual(clients.index(client), 1, "the quietest idle client goes first")
        log = self.server.log()
        self.assertEqual(len(re.findall(rb":: server_\d\d  quiet for \d+ s, freed for a waiting "
                                        rb"client  so \d+\n", log)), 1)
        waiting.settimeout(10)
        self.assertEqual(answer + recv_exactly(waiting, len(RFC_RESPONSE) - 1), RFC_RESPONSE)
        waiting.sendall(masked_frame(b"down M"))
        self.assertEqual(recv_exactly(waiting, len(OK_FRAME)), OK_FRAME)
        in_use.sendall(masked_frame(b"touchmove 1,0"))
        self.assertEqual(recv_exactly(in_use, len(OK_FRAME)), OK_FRAME)
        for c in clients + [waiting]:
            c.close()
        self.server.wait_for_log(b"active 00/32")

    def test_a_client_stalling_in_the_tls_handshake_is_cut_at_the_deadline(self):
        stalls = []
        for first_bytes in (client_hello()[:5], client_hello()[:40]):
            s = connect_raw(timeout=30)
            s.sendall(first_bytes)
            stalls.append(s)
        started = time.monotonic()
        for s in stalls:
            self.assertEqual(recv_until_closed(s), b"")
            s.close()
        self.assertLessEqual(time.monotonic() - started, OPENING_DEADLINE + 1.0)
        log = self.server.wait_for_log(b"active 00/32")
        self.assertEqual(log.count(b"no request within 10 s"), 2)

    def test_a_client_that_stops_reading_is_cut_at_the_send_deadline(self):
        # A small receive buffer from the start, before the window is agreed on.
        stalled = socket.socket()
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
        stalled.settimeout(10)
        stalled.connect(("127.0.0.1", PORT))
        stalled.sendall(RFC_REQUEST)
        self.assertEqual(recv_exactly(stalled, len(RFC_RESPONSE)), RFC_RESPONSE)
        port = stalled.getsockname()[1]
        # One command per read, so that every command is answered, until the program's socket to
        # this client holds all its send buffer takes.
        deadline = time.monotonic() + 60
        while not send_buffer_full(port):
            self.assertLess(time.monotonic(), deadline, "the send buffer never filled")
            for _ in range(50):
                stalled.sendall(masked_frame(b"touchmove 0,0"))
                time.sleep(0.0005)
        # One more batch puts the writer into a send that cannot leave, if it is not in one yet.
        stalled.sendall(masked_frame(b"touchmove 0,0"))
        self.server.wait_for_log(b"ERROR: 10060", timeout=SEND_DEADLINE + 10)
        log = self.server.wait_for_log(b"active 00/32")
        self.assertIn(b"ws.send_msg(msg_empy_line, sizeof(msg_empy_line) - 1)\n   ^ERROR: 10060",
                      log)
        stalled.close()
        self.assertEqual(asyncio.run(served_client(10))[0], "OK\r\n")


if __name__ == "__main__":
    unittest.main()
