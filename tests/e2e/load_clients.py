"""Many WebSocket clients against the real program, and the bookkeeping that proves every
command they got out was injected exactly once and in order.

Each command is "scroll 0,<n>", which the recorder backend records as one vertical wheel event
of exactly n (no windows, so the default profile: no scaling, no minimum). n carries the client
and the command's sequence number, so the record file alone tells whose command ran when, even
though the moves of all clients land on one pointer.

Replies: the server answers a batch (a read that ends at a message boundary) with one "OK\\r\\n"
frame, several batches may share one reply, and a connection may get a reply or two it did not
ask for right after its handshake (a writer still busy from the slot's previous connection). A
client therefore sends a burst of messages and then waits for one reply: the batch that holds
the burst's last message ends there, so a reply is sent after it was parsed, and every wait ends
even when the reply consumed was an earlier one.
"""

import os
import random
import socket
import ssl
import struct
import subprocess
import threading

from harness import OK_FRAME, PORT, RFC_REQUEST, RFC_RESPONSE, recv_exactly, recv_until_closed

WHEEL = "mouse_event 0x800 0 0 "
ID_SPAN = 100000
# Unasked replies a connection may get: one for the writer's wake-up in progress when the
# connection began, one for the wake-up after its handshake (merged with any still pending).
UNASKED_REPLIES = 2
# SO_LINGER on with no time: close sends a reset and throws away what is unsent.
RESET = struct.pack("ii", 1, 0)


def wheel_amount(client, seq):
    return client * ID_SPAN + seq + 1


def command(client, seq, zeros=0):
    """Leading zeros change nothing but the length: messages then also take the frame form
    with a 16-bit length."""
    return b"scroll 0,%s%d" % (b"0" * zeros, wheel_amount(client, seq))


def mask(payload, key):
    n = len(payload)
    if n == 0:
        return b""
    stream = (key * (n // 4 + 1))[:n]
    return (int.from_bytes(payload, "big") ^ int.from_bytes(stream, "big")).to_bytes(n, "big")


def frame(payload, key, opcode=1, final=True):
    """A masked client frame."""
    header = bytes([(0x80 if final else 0) | opcode])
    n = len(payload)
    if n < 126:
        header += bytes([0x80 | n])
    elif n < 65536:
        header += bytes([0x80 | 126]) + n.to_bytes(2, "big")
    else:
        header += bytes([0x80 | 127]) + n.to_bytes(8, "big")
    return header + key + mask(payload, key)


def test_seed(variable="KINETROPE_SEED"):
    if os.environ.get(variable):
        return int(os.environ[variable])
    return random.SystemRandom().randrange(1 << 32)


def make_certificate(workdir):
    """localhost.pem (certificate, then key) in workdir: the program serves wss with it."""
    key = os.path.join(workdir, "h10-key.pem")
    cert = os.path.join(workdir, "h10-cert.pem")
    done = subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost",
         "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise AssertionError("openssl failed: %s" % done.stderr.decode(errors="replace"))
    with open(os.path.join(workdir, "localhost.pem"), "wb") as out:
        for path in (cert, key):
            with open(path, "rb") as f:
                out.write(f.read())
            os.remove(path)


def client_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


class Counter:
    def __init__(self):
        self._lock = threading.Lock()
        self.value = 0

    def add(self, n=1):
        with self._lock:
            self.value += n


def open_tcp(connections, timeout):
    s = socket.create_connection(("127.0.0.1", PORT), timeout=timeout)
    connections.add()
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def open_ws(connections, timeout, tls=None):
    """A handshaken connection, plain or (with a client context) over TLS."""
    s = open_tcp(connections, timeout)
    if tls is not None:
        s = tls.wrap_socket(s, server_hostname="localhost")
    s.sendall(RFC_REQUEST)
    response = recv_exactly(s, len(RFC_RESPONSE))
    if response != RFC_RESPONSE:
        s.close()
        raise AssertionError("handshake answered with %r" % response)
    return s


class Connection:
    """What one connection of a client got out: complete messages and an unfinished one.

    `ending` says what the server can be held to:
    - "drained": the client half-closed and read until the server closed, before going on;
      every complete message ran, and all of them before any later connection's.
    - "overlapped": half-closed, then left to the server while the next connection began; every
      complete message ran.
    - "aborted": closed without reading the server out (a reset may throw away bytes still in
      flight): the messages that ran are the first ones, in order, and never the unfinished one.
    """

    def __init__(self, tls):
        self.tls = tls
        self.messages = []
        self.unfinished = []
        self.ending = None
        self.replies = 0


class Client:
    """One handheld: bursts of messages, one reply awaited after each burst, and (optionally)
    connections ended at random points."""

    def __init__(self, number, commands, rng, connections, tls=None, reconnect_chance=0.0,
                 timeout=120.0, max_burst=8, keep_going=None):
        self.number = number
        self.commands = commands
        self.rng = rng
        self.connections = connections
        self.tls = tls
        self.reconnect_chance = reconnect_chance
        self.timeout = timeout
        self.max_burst = max_burst
        self.keep_going = keep_going
        self.history = []
        self.error = None
        self.next_seq = 0
        self._sock = None
        self._pending = b""
        self._lingering = []

    def sent(self):
        """The commands this client has got out in complete messages."""
        return sum(len(m) for c in self.history for m in c.messages)

    def run(self):
        try:
            self._run()
        except Exception as error:  # reported by the test with the client's history
            self.error = "%s: %r" % (type(error).__name__, error)
            if self._sock is not None:
                self._sock.close()
            for s in self._lingering:
                s.close()

    def _run(self):
        while self._more():
            if self._sock is None:
                self.connect()
            burst = []
            for _ in range(self.rng.randint(1, self.max_burst)):
                if not self._more():
                    break
                burst.append(self._message())
            if self.reconnect_chance and self.rng.random() < self.reconnect_chance:
                self._send_and_leave(burst)
                continue
            self._send_burst(burst)
            self._await_reply()
        if self._sock is not None:
            self._leave("drained")
        for s in self._lingering:
            recv_until_closed(s)
            s.close()
        self._lingering = []

    def _more(self):
        if self.keep_going is not None and not self.keep_going(self.next_seq):
            return False
        return self.next_seq < self.commands

    def _message(self):
        count = min(self.rng.randint(1, 5), self.commands - self.next_seq)
        seqs = list(range(self.next_seq, self.next_seq + count))
        self.next_seq += count
        zeros = self.rng.choice([0, 0, self.rng.randint(1, 40)])
        payload = b"\n".join(command(self.number, seq, zeros) for seq in seqs)
        key = self.rng.randbytes(4)
        return seqs, frame(payload, key)

    def connect(self):
        self._sock = open_ws(self.connections, self.timeout, self.tls)
        self._pending = b""
        self.history.append(Connection(self.tls is not None))

    def _send_burst(self, burst):
        """Writes the burst in one to four pieces cut at random bytes."""
        data = b"".join(f for _, f in burst)
        if not data:
            return
        cuts = sorted(self.rng.sample(range(1, len(data)), min(len(data) - 1,
                                                                 self.rng.randint(0, 3))))
        start = 0
        for cut in cuts + [len(data)]:
            self._sock.sendall(data[start:cut])
            start = cut
        current = self.history[-1]
        current.messages.extend(seqs for seqs, _ in burst)

    def _await_reply(self):
        current = self.history[-1]
        before = current.replies
        while current.replies == before:
            chunk = self._sock.recv(4096)
            if not chunk:
                raise AssertionError("connection closed while awaiting a reply after command %d"
                                     % (self.next_seq - 1))
            self._take_replies(chunk)

    def _take_replies(self, chunk):
        current = self.history[-1]
        self._pending += chunk
        whole = len(self._pending) // len(OK_FRAME)
        replies, self._pending = (self._pending[:whole * len(OK_FRAME)],
                                  self._pending[whole * len(OK_FRAME):])
        if replies != OK_FRAME * whole:
            raise AssertionError("reply bytes %r are no run of OK frames" % replies)
        current.replies += whole
        if current.replies > len(current.messages) + UNASKED_REPLIES:
            raise AssertionError("%d replies for %d messages" % (current.replies,
                                                                 len(current.messages)))

    def _send_and_leave(self, burst):
        """Sends the burst, maybe only part of its last message, and ends the connection."""
        complete = burst[:-1]
        seqs, last = burst[-1]
        cut = self.rng.choice([len(last), self.rng.randint(1, len(last) - 1)])
        self._send_burst(complete)
        self._sock.sendall(last[:cut])
        if cut == len(last):
            self.history[-1].messages.append(seqs)
        else:
            self.history[-1].unfinished.extend(seqs)
        self._leave(self.rng.choice(["drained", "overlapped", "aborted", "reset"]))

    def _leave(self, ending):
        current = self.history[-1]
        s, self._sock = self._sock, None
        if ending in ("drained", "overlapped"):
            current.ending = ending
            s.shutdown(socket.SHUT_WR)
            if ending == "drained":
                rest = recv_until_closed(s)
                if current.tls:
                    s.close()
                    return
                self._take_replies(rest)
                if self._pending:
                    raise AssertionError("connection ended inside a reply: %r" % self._pending)
                s.close()
            else:
                self._lingering.append(s)
            return
        current.ending = "aborted"
        if ending == "reset":
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, RESET)
        s.close()


def run_clients(clients):
    threads = [threading.Thread(target=c.run, name="client-%d" % c.number) for c in clients]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def check_injected(records, clients, others_may_inject=False, never=()):
    """Holds the record file against what the clients got out; returns a list of faults.

    Unless others may inject (garbage can happen to hold a command), only wheel events of the
    clients' numbers are expected. A wheel event of a number in `never` is always a fault.
    """
    faults = []
    by_number = {c.number: c for c in clients}
    positions = {c.number: [] for c in clients}
    for index, line in enumerate(records):
        if not line.startswith(WHEEL) or not line[len(WHEEL):].lstrip("-").isdigit():
            if not others_may_inject:
                faults.append("line %d: unexpected call %r" % (index + 1, line))
            continue
        number, seq = divmod(int(line[len(WHEEL):]) - 1, ID_SPAN)
        if number in never or (number not in by_number and not others_may_inject):
            faults.append("line %d: wheel of no client %r" % (index + 1, line))
        if number in by_number:
            positions[number].append((seq, index))
    for client in clients:
        faults.extend(_check_client(client, positions[client.number]))
    return faults


def _check_client(client, injected):
    faults = []
    label = "client %d" % client.number
    owner = {}
    for c_index, conn in enumerate(client.history):
        for m_index, seqs in enumerate(conn.messages):
            for seq in seqs:
                owner[seq] = (c_index, m_index)
        for seq in conn.unfinished:
            owner[seq] = (c_index, None)
    seen = set()
    per_connection = [[] for _ in client.history]
    for seq, index in injected:
        if seq in seen:
            faults.append("%s: command %d injected twice (line %d)" % (label, seq, index + 1))
            continue
        seen.add(seq)
        if seq not in owner:
            faults.append("%s: command %d injected but never sent" % (label, seq))
            continue
        c_index, m_index = owner[seq]
        if m_index is None:
            faults.append("%s: command %d of an unfinished message injected (connection %d)"
                          % (label, seq, c_index))
            continue
        per_connection[c_index].append((seq, index))
    for c_index, conn in enumerate(client.history):
        expected = [seq for seqs in conn.messages for seq in seqs]
        got = [seq for seq, _ in per_connection[c_index]]
        where = "%s connection %d (%s, %d messages)" % (label, c_index, conn.ending,
                                                        len(conn.messages))
        if conn.ending == "aborted":
            boundaries = {0}
            total = 0
            for seqs in conn.messages:
                total += len(seqs)
                boundaries.add(total)
            if got != expected[:len(got)] or len(got) not in boundaries:
                faults.append("%s: injected %s is no whole-message prefix of %s"
                              % (where, _excerpt(got), _excerpt(expected)))
        elif got != expected:
            faults.append("%s: injected %s, sent %s" % (where, _excerpt(got), _excerpt(expected)))
        if conn.ending == "drained" and per_connection[c_index]:
            last = max(index for _, index in per_connection[c_index])
            for later in per_connection[c_index + 1:]:
                if later and min(index for _, index in later) < last:
                    faults.append("%s: a later connection's command ran before this one's "
                                  "last (line %d)" % (where, last + 1))
                    break
    return faults


def _excerpt(seqs):
    """Sequence numbers folded into runs, so a long list stays readable."""
    runs = []
    for seq in seqs:
        if runs and seq == runs[-1][1] + 1:
            runs[-1][1] = seq
        else:
            runs.append([seq, seq])
    text = ",".join(str(a) if a == b else "%d-%d" % (a, b) for a, b in runs[:12])
    if len(runs) > 12:
        text += ",... (%d runs)" % len(runs)
    return "[" + text + "]"
