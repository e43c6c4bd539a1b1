"""Clients that misbehave: connections opened and dropped at once, requests and TLS handshakes
cut short, oversized and malformed frames, garbage in place of HTTP, TLS or frames.

Every case ends its connection one of two ways. A reset leaves the server to notice on its own.
A half-close (FIN) is followed by reading until the server closes: whatever state the connection
was left in, the server has to end it once the peer has finished sending, so a read that never
ends is a fault (it fails at the socket time-out).
"""

import os
import socket
import ssl

from harness import RFC_REQUEST, recv_until_closed
from load_clients import (RESET, client_context, command, frame, open_tcp,
                          open_ws)

DRAFT76_REQUEST = (b"GET /demo HTTP/1.1\r\nHost: example.com\r\nConnection: Upgrade\r\n"
                   b"Sec-WebSocket-Key2: 12998 5 Y3 1  .P00\r\nSec-WebSocket-Protocol: sample\r\n"
                   b"Upgrade: WebSocket\r\nSec-WebSocket-Key1: 4 @1  46546xW%0l 1 5\r\n"
                   b"Origin: http://example.com\r\n\r\n^n:ds[4U")


class Abuser:
    """One thread's worth of misbehaving connections, chosen by a seeded generator."""

    def __init__(self, rng, connections, timeout, number):
        self.rng = rng
        self.connections = connections
        self.timeout = timeout
        # Wheel amounts of commands in messages that never complete carry this client number.
        self.number = number
        self.case = None
        self.cases = {}
        # Connections not yet ended, closed by close_all when a case fails.
        self.open = []

    def tcp(self):
        s = open_tcp(self.connections, self.timeout)
        self.open.append(s)
        return s

    def ws(self, tls=None):
        s = open_ws(self.connections, self.timeout, tls)
        self.open.append(s)
        return s

    def close_all(self):
        for s in self.open:
            s.close()
        self.open = []

    def _count(self, case):
        self.case = case
        self.cases[case] = self.cases.get(case, 0) + 1

    def end(self, s, allow_reset=True):
        """Half-closes and reads until the server closes, or resets."""
        self.open.remove(s)
        if allow_reset and self.rng.random() < 0.3:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, RESET)
            s.close()
            return b""
        try:
            s.shutdown(socket.SHUT_WR)
        except OSError:
            s.close()
            return b""
        try:
            return recv_until_closed(s)
        finally:
            s.close()

    def send_some(self, s, data):
        """Sends what the server takes: it may close the connection before the end."""
        try:
            s.sendall(data)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLEOFError):
            # Over TLS a connection the server closed mid-send ends in an EOF error.
            pass

    def garbage(self, size):
        return self.rng.randbytes(size)

    # Cases before or during the opening handshake.

    def connect_and_drop(self):
        self._count("connect and drop")
        s = self.tcp()
        first = self.rng.choice([b"", b"G", b"GET", b"\x16", b"\x16\x03\x01", self.garbage(5)])
        self.send_some(s, first)
        if self.rng.random() < 0.5:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, RESET)
        self.open.remove(s)
        s.close()

    def cut_request(self):
        self._count("request cut short")
        s = self.tcp()
        request = self.rng.choice([RFC_REQUEST, DRAFT76_REQUEST])
        self.send_some(s, request[:self.rng.randint(1, len(request) - 1)])
        self.end(s)

    def request_then_reset(self):
        self._count("request, reset before the answer")
        s = self.tcp()
        self.send_some(s, RFC_REQUEST)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, RESET)
        self.open.remove(s)
        s.close()

    def http_garbage(self):
        self._count("garbage in place of HTTP")
        s = self.tcp()
        self.send_some(s, self.rng.choice([b"GET ", b""]) + self.garbage(self.rng.randint(1, 6000)))
        self.end(s)

    def tls_garbage(self):
        self._count("garbage ClientHello")
        s = self.tcp()
        body = self.garbage(self.rng.randint(1, 3000))
        record = b"\x16\x03\x01" + len(body).to_bytes(2, "big") + b"\x01" + body
        self.send_some(s, record[:self.rng.randint(6, len(record))])
        self.end(s)

    def tls_cut(self):
        """A real TLS handshake stopped at a random point."""
        self._count("TLS handshake cut short")
        s = self.tcp()
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        session = client_context().wrap_bio(incoming, outgoing, server_hostname="localhost")
        try:
            session.do_handshake()
        except ssl.SSLWantReadError:
            pass
        hello = outgoing.read()
        stage = self.rng.randrange(3)
        if stage == 0:
            self.send_some(s, hello[:self.rng.randint(1, len(hello) - 1)])
            self.end(s)
            return
        self.send_some(s, hello)
        if stage == 2:
            try:
                incoming.write(s.recv(65536))
                session.do_handshake()
            except (ssl.SSLWantReadError, ssl.SSLError, ConnectionResetError):
                pass
            rest = outgoing.read()
            if rest:
                self.send_some(s, rest[:self.rng.randint(1, len(rest))] if self.rng.random() < 0.5
                               else self.garbage(len(rest)))
        self.end(s)

    def stall(self, hold):
        """Connections that stop at once, part way or after the handshake, held open."""
        self._count("stalled connections")
        held = []
        try:
            for _ in range(hold):
                kind = self.rng.randrange(4)
                if kind == 3:
                    held.append(self.ws())
                    continue
                s = self.tcp()
                held.append(s)
                if kind == 1:
                    self.send_some(s, RFC_REQUEST[:self.rng.randint(4, 40)])
                elif kind == 2:
                    self.send_some(s, b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03")
            for _ in range(hold * 4):
                self.connect_and_drop()
        finally:
            self.case = "stalled connections"
            for s in held:
                self.end(s)

    # Cases after the opening handshake.

    def bad_frames(self, tls):
        """A handshaken connection, plain or over TLS, then frames the server cannot take."""
        case = self.rng.randrange(9)
        names = ["oversized frame", "64-bit length never sent", "length with the top bit set",
                 "unmasked frame", "reserved opcode", "garbage frame bytes", "ping", "close",
                 "unfinished message"]
        self._count(names[case] + (" (TLS)" if tls else ""))
        s = self.ws(client_context() if tls else None)
        key = self.rng.randbytes(4)
        if case == 0:
            data = frame(self.garbage(self.rng.randint(4096, 70000)), key)
        elif case == 1:
            data = b"\x81\xff" + (1 << 40).to_bytes(8, "big") + key + self.garbage(100)
        elif case == 2:
            data = b"\x81\xff" + (0x8000000000000005).to_bytes(8, "big") + key + b"hello"
        elif case == 3:
            data = b"\x81\x06down L"
        elif case == 4:
            data = frame(b"down L", key, opcode=self.rng.choice([3, 4, 5, 6, 7, 11, 12, 13]))
        elif case == 5:
            data = self.garbage(self.rng.randint(1, 5000))
        elif case == 6:
            data = frame(b"ping", key, opcode=9)
        elif case == 7:
            data = frame(b"\x03\xe8", key, opcode=8)
        else:
            # A message that never completes: its command must never run.
            whole = frame(command(self.number, self.rng.randrange(1000)), key)
            data = whole[:self.rng.randint(1, len(whole) - 1)]
        self.send_some(s, data)
        self.end(s)

    def garbage_after_tls(self):
        """TLS and WebSocket handshakes, then bytes that are no TLS record."""
        self._count("garbage after the TLS handshake")
        s = self.ws(client_context())
        raw = socket.socket(fileno=os.dup(s.fileno()))
        self.send_some(raw, self.garbage(self.rng.randint(1, 2000)))
        raw.close()
        self.end(s, allow_reset=False)

    def draft76_cut(self):
        self._count("draft-76 request without its challenge")
        s = self.tcp()
        self.send_some(s, DRAFT76_REQUEST[:-8])
        self.end(s)

