"""A handheld on plain ws:// drives the pointer: commands, replies, log lines and the limits."""

import asyncio
import os
import re
import socket
import time
import unittest

import websockets

from harness import (Kinetrope, OK_FRAME, PORT, RFC_REQUEST, RFC_RESPONSE, connect_raw,
                     masked_frame, raw_ws_client, recv_exactly, recv_until_closed)

COMMANDS = [
    ("touchmove 5,3", ["mouse_event 0x8001 171 182 0"]),
    ("down L", ["mouse_event 0x2 0 0 0"]),
    ("up L", ["mouse_event 0x4 0 0 0"]),
    ("scroll 0,120", ["mouse_event 0x800 0 0 120"]),
    ("zoom 120", ["keybd_event 17 0x0", "mouse_event 0x800 0 0 120",
                  "mouse_event 0x800 0 0 0", "keybd_event 17 0x2"]),
]

DRAFT76_REQUEST = (b"GET /demo HTTP/1.1\r\nHost: example.com\r\nConnection: Upgrade\r\n"
                   b"Sec-WebSocket-Key2: 12998 5 Y3 1  .P00\r\nSec-WebSocket-Protocol: sample\r\n"
                   b"Upgrade: WebSocket\r\nSec-WebSocket-Key1: 4 @1  46546xW%0l 1 5\r\n"
                   b"Origin: http://example.com\r\n\r\n^n:ds[4U")
DRAFT76_RESPONSE = (b"HTTP/1.1 101 WebSocket Protocol Handshake\r\nUpgrade: WebSocket\r\n"
                    b"Connection: Upgrade\r\nSec-WebSocket-Origin: http://example.com\r\n"
                    b"Sec-WebSocket-Location: ws://example.com/\r\n"
                    b"Sec-WebSocket-Protocol: dumb-increment-protocol\r\n\r\n8jKS'y:G*Co,Wxa-")

CLIENT_HELLO_START = b"\x16\x03\x01\x00\xc8\x01\x00\x00\xc4\x03\x03" + bytes(200)


def send_until_refused(s, data):
    """Sends what the server takes; it may close the connection before the end."""
    try:
        s.sendall(data)
    except OSError:
        pass


class PlainSession(unittest.TestCase):
    def setUp(self):
        self.server = Kinetrope().start()

    def tearDown(self):
        code = self.server.stop()
        self.server.close()
        self.assertEqual(code, 0)

    def test_library_client_commands_are_injected_and_each_batch_answered(self):
        async def session():
            replies = []
            async with websockets.connect("ws://127.0.0.1:%d/" % PORT) as ws:
                for command, _ in COMMANDS:
                    await ws.send(command)
                    replies.append(await asyncio.wait_for(ws.recv(), 10))
            return replies

        replies = asyncio.run(session())
        self.assertEqual(replies, ["OK\r\n"] * len(COMMANDS))
        expected = [call for _, calls in COMMANDS for call in calls]
        self.assertEqual(self.server.wait_for_records(len(expected)), expected)

    def test_draft76_client_gets_the_exact_answer_and_its_messages_run(self):
        s = connect_raw()
        s.sendall(DRAFT76_REQUEST)
        self.assertEqual(recv_exactly(s, len(DRAFT76_RESPONSE)), DRAFT76_RESPONSE)
        s.sendall(b"\x00down L\xff")
        self.assertEqual(recv_exactly(s, 6), b"\x00OK\r\n\xff")
        s.sendall(b"\x00up L\xff\x00touchmove 5,3\xff")
        self.assertEqual(recv_exactly(s, 6), b"\x00OK\r\n\xff")
        self.assertEqual(self.server.wait_for_records(3), [
            "mouse_event 0x2 0 0 0", "mouse_event 0x4 0 0 0", "mouse_event 0x8001 171 182 0"])
        s.close()

    def test_log_of_a_plain_session_in_order(self):
        s = raw_ws_client()
        port = s.getsockname()[1]
        s.sendall(masked_frame(b"down L"))
        self.assertEqual(recv_exactly(s, len(OK_FRAME)), OK_FRAME)
        s.close()
        log = self.server.wait_for_log(b".fin  active 00/32")
        session = log[log.index(b"\r:: SYN from"):]
        pattern = (rb"\r:: SYN from 127\.0\.0\.1:%d  :: server_(\d\d)\.working  active 01/32  "
                   rb"so (\d+)  \n" % port
                   + re.escape(RFC_REQUEST) + re.escape(RFC_RESPONSE)
                   + rb"WS\n:: server_\1\.fin  active 00/32  so \2\n")
        self.assertRegex(session, pattern)

    def test_startup_lines(self):
        log = self.server.log()
        self.assertIn(b":: config ::\n"
                      b"  print:1, print_once:0, listen:1, write:1, connections:32\n"
                      b"  verbose:1, quiet:0, packet_length_r:4096\n"
                      b"  so_type:1, so_protocol:6\n"
                      b"  addr_local  :81\n"
                      b"  addr_remote :0\n\n"
                      b":: ------ ::\n", log)
        self.assertIn(b":: bind(0.0.0.0:81)  WS  max connections: 32\n"
                      b":: waiting for client connection...\n\n", log)
        if os.geteuid() == 0:
            # Root may lock memory: the arena gets its physical pages, without a complaint.
            self.assertRegex(log, rb":: AWE +\d+ MB physical RAM at: 0x[0-9a-f]{16}\n")
            self.assertNotIn(b"!! Failed to allocate physical RAM", log)

    def test_32_clients_are_served_and_a_33rd_waits_for_a_free_slot(self):
        clients = [raw_ws_client() for _ in range(32)]
        for c in clients:
            c.sendall(masked_frame(b"touchmove 1,1"))
        for c in clients:
            self.assertEqual(recv_exactly(c, len(OK_FRAME)), OK_FRAME)
        waiting = connect_raw()
        waiting.sendall(RFC_REQUEST)
        waiting.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            waiting.recv(1)
        clients.pop().close()
        waiting.settimeout(10)
        self.assertEqual(recv_exactly(waiting, len(RFC_RESPONSE)), RFC_RESPONSE)
        waiting.sendall(masked_frame(b"down R"))
        self.assertEqual(recv_exactly(waiting, len(OK_FRAME)), OK_FRAME)
        for c in clients + [waiting]:
            c.close()
        self.server.wait_for_log(b"active 00/32")

    def test_refusals_and_page_answers_free_the_slot(self):
        cases = [
            ("not GET", b"POST / HTTP/1.1\r\n\r\n", b"HTTP/1.1 405 Method Not Allowed\r\n",
             None),
            ("no upgrade", b"GET / HTTP/1.1\r\nHost: x\r\n\r\n", b"HTTP/1.1 200 OK\r\n", None),
            ("an upgrade without its keys", b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n\r\n",
             b"", b"\n\tInvalid or unsupported WebSocket handshake from the client!\n"),
            ("TLS without a certificate", CLIENT_HELLO_START, b"", None),
        ]
        for name, first_bytes, answer, line in cases:
            with self.subTest(name):
                before = self.server.log().count(b".fin  active")
                s = connect_raw()
                s.sendall(first_bytes)
                got = recv_until_closed(s)
                self.assertEqual(got[:len(answer)], answer)
                if not answer:
                    self.assertEqual(got, b"")
                s.close()
                log = self.server.wait_for_log(b".fin  active", count=before + 1)
                if line is not None:
                    self.assertIn(line, log)
        log = self.server.log()
        tls_session = log[log.rindex(b"\r:: SYN from"):]
        self.assertRegex(tls_session, rb"^\r:: SYN from [^\n]*\n:: server_\d\d\.fin  active 00/32"
                                      rb"  so \d+\n$")
        s = raw_ws_client()
        s.sendall(masked_frame(b"down M"))
        self.assertEqual(recv_exactly(s, len(OK_FRAME)), OK_FRAME)
        s.close()

    def test_requests_in_pieces_are_answered_and_bytes_behind_them_are_frames(self):
        def byte_by_byte(s, data):
            for i in range(len(data)):
                s.send(data[i:i + 1])
                time.sleep(0.001)

        cases = [
            ("rfc byte by byte", lambda s: byte_by_byte(s, RFC_REQUEST), RFC_RESPONSE, OK_FRAME,
             masked_frame(b"down L")),
            ("rfc with its first frame in one segment",
             lambda s: s.sendall(RFC_REQUEST + masked_frame(b"down L")), RFC_RESPONSE, OK_FRAME,
             None),
            ("draft-76 challenge in a later segment",
             lambda s: (s.sendall(DRAFT76_REQUEST[:-8]), time.sleep(0.05),
                        s.sendall(DRAFT76_REQUEST[-8:])), DRAFT76_RESPONSE,
             b"\x00OK\r\n\xff", b"\x00down L\xff"),
            ("draft-76 byte by byte, its last byte with a message",
             lambda s: (byte_by_byte(s, DRAFT76_REQUEST[:-1]),
                        s.sendall(DRAFT76_REQUEST[-1:] + b"\x00down L\xff")), DRAFT76_RESPONSE,
             b"\x00OK\r\n\xff", None),
        ]
        for name, send, response, reply, message in cases:
            with self.subTest(name):
                before = len(self.server.records())
                s = connect_raw()
                send(s)
                self.assertEqual(recv_exactly(s, len(response)), response)
                if message is not None:
                    s.sendall(message)
                # A reused slot may answer the handshake too, so replies are not counted; the
                # commands that ran are.
                self.assertEqual(recv_exactly(s, len(reply)), reply)
                self.assertEqual(self.server.wait_for_records(before + 1)[before:],
                                 ["mouse_event 0x2 0 0 0"])
                s.sendall(masked_frame(b"up L") if response == RFC_RESPONSE else b"\x00up L\xff")
                self.assertEqual(self.server.wait_for_records(before + 2)[before:],
                                 ["mouse_event 0x2 0 0 0", "mouse_event 0x4 0 0 0"])
                s.close()

    def test_misbehaving_clients_leave_a_good_client_served(self):
        good = raw_ws_client()
        idle = connect_raw()
        half = connect_raw()
        half.sendall(RFC_REQUEST[:20])
        reset = raw_ws_client()
        reset.sendall(masked_frame(b"touchmove 1,1" * 20)[:30])
        reset.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        reset.close()
        garbage = raw_ws_client()
        send_until_refused(garbage, bytes(range(256)) * 64)
        big = raw_ws_client()
        send_until_refused(big, masked_frame(b"x" * 10000))
        for i in range(20):
            good.sendall(masked_frame(b"touchmove %d,0" % (i % 3)))
            self.assertEqual(recv_exactly(good, len(OK_FRAME)), OK_FRAME)
        for s in (good, idle, half, garbage, big):
            s.close()
        self.server.wait_for_log(b"active 00/32")


class HeldPort(unittest.TestCase):
    def test_bind_failure_prints_the_caption_and_exits_1(self):
        holder = socket.socket()
        holder.bind(("0.0.0.0", PORT))
        holder.listen(1)
        server = Kinetrope()
        try:
            server.start(wait_ready=False)
            code = server.process.wait(20)
            self.assertEqual(code, 1)
            self.assertIn(b":: bind(0.0.0.0:81)  \nbind(so, (sockaddr *) &addr_local, "
                          b"sizeof(addr_local))\n   ^ERROR: 10048, Only one usage of each socket "
                          b"address (protocol/network address/port) is normally permitted.\n",
                          server.log())
        finally:
            server.close()
            holder.close()


if __name__ == "__main__":
    unittest.main()
