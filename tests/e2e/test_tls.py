"""A handheld on wss://: the certificate files that turn TLS on, real TLS clients driving the
pointer through the program, and clients that misbehave inside TLS."""

import asyncio
import datetime
import fcntl
import os
import re
import socket
import ssl
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

import websockets

from harness import (Kinetrope, OK_FRAME, PORT, RFC_REQUEST, RFC_RESPONSE, connect_raw,
                     masked_frame, raw_ws_client, recv_until_closed)
from test_plain import COMMANDS
from tls_certs import new_key, self_signed, server_pem, write_pem
from tls_clients import MemoryTlsClient, client_context, client_hello, s_client

VERSION_LINE = ssl.OPENSSL_VERSION.encode() + b"\n"
BANNER_WITHOUT_TLS = b":: bind(0.0.0.0:81)  WS  max connections: 32\n"
BANNER_WITH_TLS = b":: bind(0.0.0.0:81)  WS WSS  max connections: 32\n"
FIRST, SECOND = "localhost.pem", "kinetrope.local.pem"
OK_TEXT = "OK\r\n"
WSS_URL = "wss://127.0.0.1:%d/" % PORT
# Hang guards only: nothing here measures how long the program takes.
GUARD = 120.0

SESSION_REFUSED = rb"^\r:: SYN from [^\n]*\n:: server_\d\d\.fin  active \d\d/32  so \d+\n$"


def last_session(log):
    return log[log.rindex(b"\r:: SYN from"):]


def slot_of(log, client):
    """The slot number the program gave the connection from this client socket."""
    port = client.getsockname()[1]
    found = re.search(rb"SYN from 127\.0\.0\.1:%d  :: server_(\d\d)\." % port, log)
    if found is None:
        raise AssertionError("no SYN line for port %d in:\n%s" % (port, log.decode("latin-1")))
    return found.group(1)


def der(certificate_pem):
    return ssl.PEM_cert_to_DER_cert(certificate_pem.decode())


def scrolls(first, count):
    """Distinct commands whose injected calls show their order."""
    return ([b"scroll 0,%d" % i for i in range(first, first + count)],
            ["mouse_event 0x800 0 0 %d" % i for i in range(first, first + count)])


def send_buffer_full(client_port):
    """Whether the program's socket to this client holds as much as its send buffer takes, so
    that a further send waits."""
    listing = subprocess.run(
        ["ss", "-tmnH", "state", "established", "( sport = :%d and dport = :%d )"
         % (PORT, client_port)], stdout=subprocess.PIPE, check=True).stdout
    memory = re.search(rb"tb(\d+),f\d+,w(\d+)", listing)
    if memory is None:
        raise AssertionError("no socket memory for port %d in %r" % (client_port, listing))
    return int(memory.group(2)) >= int(memory.group(1))


def unread_bytes(sock):
    return struct.unpack("i", fcntl.ioctl(sock, termios.FIONREAD, b"\0\0\0\0"))[0]


def connect_wss(context):
    # The library's keep-alive pings stay off: every frame these tests count is their own.
    return websockets.connect(WSS_URL, ssl=context, server_hostname="localhost",
                              open_timeout=GUARD, close_timeout=GUARD, ping_interval=None)


async def wss_exchange(context, commands):
    """Sends each command and waits for a reply; returns (replies, TLS version, cipher name)."""
    async with connect_wss(context) as ws:
        tls = ws.transport.get_extra_info("ssl_object")
        replies = []
        for command in commands:
            await ws.send(command)
            replies.append(await asyncio.wait_for(ws.recv(), GUARD))
        return replies, tls.version(), tls.cipher()[0]


# Certificate files, each made in the program's working directory. A maker returns the
# certificate the program should then serve, or None.

def utc_now():
    return datetime.datetime.now(datetime.timezone.utc)


def valid(name):
    return lambda workdir: server_pem(workdir, name, common_name=name)[1]


def expired(name, ago):
    return lambda workdir: server_pem(workdir, name, not_after=utc_now() - ago)[1]


def key_not_matching(name):
    def make(workdir):
        certificate = self_signed(new_key(workdir, name + ".cert.key"), common_name=name)
        write_pem(workdir, name, certificate, new_key(workdir, name + ".other.key"))
    return make


def not_pem(name):
    def make(workdir):
        with open(os.path.join(workdir, name), "wb") as f:
            f.write(b"localhost\n")
    return make


CERTIFICATE_CASES = [
    # name, files made in order, index of the maker whose certificate is served (None: TLS
    # off), expiry warning
    ("no certificate file", [], None, None),
    ("only the second file", [valid(SECOND)], 0, None),
    ("only the first file", [valid(FIRST)], 0, None),
    ("key not matching the certificate", [key_not_matching(FIRST)], None, None),
    ("both files with keys not matching", [key_not_matching(FIRST), key_not_matching(SECOND)],
     None, None),
    ("first file no PEM, second valid", [not_pem(FIRST), valid(SECOND)], 1, None),
    ("first key not matching, second valid", [key_not_matching(FIRST), valid(SECOND)], 1, None),
    ("both valid: the second loads over the first", [valid(FIRST), valid(SECOND)], 1, None),
    ("expired 3 days ago", [expired(FIRST, datetime.timedelta(days=3, hours=1))], 0,
     b"certificate expired 3 days ago\n\n"),
    ("expired 5 hours ago", [expired(SECOND, datetime.timedelta(hours=5))], 0,
     b"certificate expired 0 days ago\n\n"),
]


class CertificateFiles(unittest.TestCase):
    def start_with(self, makers):
        server = Kinetrope()
        self.addCleanup(server.close)
        made = [make(server.workdir) for make in makers]
        for leftover in os.listdir(server.workdir):
            if leftover.endswith(".key"):
                os.remove(os.path.join(server.workdir, leftover))
        return server.start(), made

    def assert_tls_served(self, server, certificate):
        client = MemoryTlsClient(client_context()).upgrade()
        self.assertEqual(client.tls.getpeercert(binary_form=True), der(certificate))
        client.send(masked_frame(b"down L"))
        self.assertEqual(client.recv_exactly(len(OK_FRAME)), OK_FRAME)
        client.close()
        self.assertEqual(server.wait_for_records(1), ["mouse_event 0x2 0 0 0"])

    def assert_tls_refused(self, server):
        s = connect_raw()
        s.sendall(client_hello())
        self.assertEqual(recv_until_closed(s), b"")
        s.close()
        log = server.wait_for_log(b".fin  active 00/32")
        self.assertRegex(last_session(log), SESSION_REFUSED)

    def test_certificate_files_decide_whether_tls_is_served(self):
        for name, makers, served, warning in CERTIFICATE_CASES:
            with self.subTest(name):
                server, made = self.start_with(makers)
                log = server.log()
                self.assertTrue(log.startswith(VERSION_LINE), log[:200])
                self.assertIn(BANNER_WITH_TLS if served is not None else BANNER_WITHOUT_TLS, log)
                if warning is None:
                    self.assertNotIn(b"certificate expired", log)
                else:
                    self.assertEqual(log[len(VERSION_LINE):].split(b":: config ::")[0], warning)
                if served is None:
                    self.assert_tls_refused(server)
                else:
                    self.assert_tls_served(server, made[served])
                self.assertEqual(server.stop(), 0)

    def test_a_bad_second_file_does_not_break_the_loaded_first(self):
        """The first file turns TLS on; the second then loads its certificate into the same
        context, which drops the first file's key, and its own key is refused. The banner says
        WSS but no TLS handshake can succeed any more."""
        server, made = self.start_with([valid(FIRST), key_not_matching(SECOND)])
        # A cleanup, so that a bad exit still fails the test while its failure is expected.
        self.addCleanup(lambda: self.assertEqual(server.stop(), 0))
        self.assertIn(BANNER_WITH_TLS, server.log())
        self.assert_tls_served(server, made[0])


class TlsServer(unittest.TestCase):
    """A program with a valid certificate in its first file."""

    @classmethod
    def setUpClass(cls):
        cls._certificates = tempfile.TemporaryDirectory(prefix="kinetrope-cert-")
        cls.pem_path, _ = server_pem(cls._certificates.name, FIRST)
        with open(cls.pem_path, "rb") as f:
            cls.pem = f.read()

    @classmethod
    def tearDownClass(cls):
        cls._certificates.cleanup()

    def setUp(self):
        self.server = Kinetrope()
        with open(os.path.join(self.server.workdir, FIRST), "wb") as f:
            f.write(self.pem)
        self.server.start()
        self.assertIn(BANNER_WITH_TLS, self.server.log())

    def tearDown(self):
        code = self.server.stop()
        self.server.close()
        self.assertEqual(code, 0)

    def restart(self):
        self.tearDown()
        self.setUp()

    def context(self, maximum_version=None, minimum_version=None):
        return client_context(self.pem_path, maximum_version, minimum_version)


VERSIONS = [
    ("TLS 1.3", ssl.TLSVersion.TLSv1_3, "TLSv1.3", "TLS_CHACHA20_POLY1305_SHA256"),
    ("TLS 1.2", ssl.TLSVersion.TLSv1_2, "TLSv1.2", "ECDHE-ECDSA-CHACHA20-POLY1305"),
]


class TlsSessions(TlsServer):
    def test_library_client_commands_are_injected_and_each_batch_answered(self):
        for name, version, protocol, cipher in VERSIONS:
            with self.subTest(name):
                # A fresh program: where the pointer lands depends on the moves before.
                self.restart()
                context = self.context(maximum_version=version, minimum_version=version)
                replies, negotiated, suite = asyncio.run(
                    wss_exchange(context, [command for command, _ in COMMANDS]))
                self.assertEqual((negotiated, suite), (protocol, cipher))
                self.assertEqual(replies, [OK_TEXT] * len(COMMANDS))
                expected = [call for _, calls in COMMANDS for call in calls]
                self.assertEqual(self.server.wait_for_records(len(expected), GUARD), expected)

    def test_log_of_a_tls_session_in_order(self):
        client = MemoryTlsClient(self.context()).upgrade()
        port = client.sock.getsockname()[1]
        client.send(masked_frame(b"down L"))
        self.assertEqual(client.recv_exactly(len(OK_FRAME)), OK_FRAME)
        client.close()
        log = self.server.wait_for_log(b".fin  active 00/32")
        pattern = (rb"\r:: SYN from 127\.0\.0\.1:%d  :: server_(\d\d)\.working  active 01/32  "
                   rb"so (\d+)  \n" % port
                   + re.escape(RFC_REQUEST) + re.escape(RFC_RESPONSE)
                   + rb"WSS\n:: server_\1\.fin  active 00/32  so \2\n")
        self.assertRegex(last_session(log), pattern)

    def test_s_client_gets_the_servers_choice_of_protocol_and_cipher(self):
        cases = [
            ("TLS 1.3 offering all", [], "TLSv1.3", "TLS_CHACHA20_POLY1305_SHA256"),
            ("TLS 1.3 preferring AES-256",
             ["-tls1_3", "-ciphersuites", "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256"],
             "TLSv1.3", "TLS_CHACHA20_POLY1305_SHA256"),
            ("TLS 1.3 with AES-256 only", ["-tls1_3", "-ciphersuites", "TLS_AES_256_GCM_SHA384"],
             "TLSv1.3", "TLS_AES_256_GCM_SHA384"),
            ("TLS 1.2 offering all", ["-tls1_2"], "TLSv1.2", "ECDHE-ECDSA-CHACHA20-POLY1305"),
            ("TLS 1.2 preferring AES-256",
             ["-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305"],
             "TLSv1.2", "ECDHE-ECDSA-CHACHA20-POLY1305"),
            ("TLS 1.2 with AES-256 only", ["-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-GCM-SHA384"],
             "TLSv1.2", "ECDHE-ECDSA-AES256-GCM-SHA384"),
        ]
        for name, options, protocol, cipher in cases:
            with self.subTest(name):
                ended = self.server.log().count(b".fin  active")
                code, negotiated, suite, output = s_client(*options, cafile=self.pem_path,
                                                           stdin=RFC_REQUEST)
                self.assertEqual((code, negotiated, suite), (0, protocol, cipher), output)
                self.assertIn(b"Verification: OK", output)
                self.server.wait_for_log(b".fin  active", count=ended + 1)

    def test_old_protocols_and_aes128_only_clients_are_refused(self):
        cases = [
            ("TLS 1.1", ["-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"]),
            ("TLS 1.0", ["-tls1", "-cipher", "DEFAULT@SECLEVEL=0"]),
            ("TLS 1.2 with AES-128 only",
             ["-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256"]),
            ("TLS 1.3 with AES-128 only", ["-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"]),
        ]
        for name, options in cases:
            with self.subTest(name):
                ended = self.server.log().count(b".fin  active")
                code, negotiated, suite, output = s_client(*options, stdin=RFC_REQUEST)
                self.assertNotEqual(code, 0, output)
                self.assertEqual((negotiated, suite), ("(NONE)", "(NONE)"), output)
                # The client did offer a handshake: the refusal is the server's.
                written = re.search(rb"SSL handshake has read \d+ bytes and written (\d+) bytes",
                                    output)
                self.assertIsNotNone(written, output)
                self.assertGreater(int(written.group(1)), 0, output)
                log = self.server.wait_for_log(b".fin  active", count=ended + 1)
                self.assertRegex(last_session(log), SESSION_REFUSED)
        replies, _, _ = asyncio.run(wss_exchange(self.context(), [b"down R"]))
        self.assertEqual(replies, [OK_TEXT])

    def test_plain_and_tls_clients_at_the_same_time(self):
        plain = connect_raw()
        plain.sendall(RFC_REQUEST)
        self.assertEqual(plain.recv(len(RFC_RESPONSE), socket.MSG_WAITALL), RFC_RESPONSE)
        secure = MemoryTlsClient(self.context()).upgrade()
        for i in range(1, 11):
            plain.sendall(masked_frame(b"scroll 0,%d" % i))
            secure.send(masked_frame(b"scroll %d,0" % i))
            self.assertEqual(plain.recv(len(OK_FRAME), socket.MSG_WAITALL), OK_FRAME)
            self.assertEqual(secure.recv_exactly(len(OK_FRAME)), OK_FRAME)
        records = self.server.wait_for_records(20, GUARD)
        self.assertEqual([r for r in records if r.startswith("mouse_event 0x800 ")],
                         ["mouse_event 0x800 0 0 %d" % i for i in range(1, 11)])
        self.assertEqual([r for r in records if r.startswith("mouse_event 0x1000 ")],
                         ["mouse_event 0x1000 0 0 %d" % i for i in range(1, 11)])
        log = self.server.log()
        self.assertIn(b"\nWS\n", log)
        self.assertIn(b"\nWSS\n", log)
        plain.close()
        secure.close()
        self.server.wait_for_log(b"active 00/32")

    def test_records_sent_one_byte_per_segment(self):
        for name, version, protocol, _ in VERSIONS:
            with self.subTest(name):
                before = len(self.server.records())
                client = MemoryTlsClient(self.context(version, version), piece=1).upgrade()
                self.assertEqual(client.tls.version(), protocol)
                commands, calls = scrolls(1, 20)
                for command in commands:
                    client.send(masked_frame(command))
                    self.assertEqual(client.recv_exactly(len(OK_FRAME)), OK_FRAME)
                records = self.server.wait_for_records(before + len(calls), GUARD)
                self.assertEqual(records[before:], calls)
                client.close()

    def test_many_messages_while_replies_flow(self):
        # Unpaced, the messages pile up and reach the program in large batches; paced by the
        # replies, batches are small and replies leave while the next messages arrive.
        paces = [("unpaced", None), ("at most 8 unanswered", 8)]
        for name, version, protocol, _ in VERSIONS:
            for pace, window in paces:
                with self.subTest(name + ", " + pace):
                    before = len(self.server.records())
                    flood, flood_calls = scrolls(1, 2000)
                    rounds, round_calls = scrolls(5001, 5)
                    replies, round_replies, close_code = asyncio.run(self.flood(
                        self.context(version, version), protocol, before, flood, window,
                        rounds))
                    # Batches may share a reply, so there are never more replies than messages.
                    self.assertLessEqual(len(replies), len(flood) + len(rounds))
                    self.assertEqual(set(replies), {OK_TEXT})
                    self.assertEqual(round_replies, [OK_TEXT] * len(rounds))
                    self.assertEqual(close_code, 1000)
                    self.assertEqual(self.server.records()[before:], flood_calls + round_calls)

    async def flood(self, context, protocol, before, flood, window, rounds):
        """Sends the flood while a task collects replies; with a window, waits for a reply
        after that many messages and counts it as the answer to all of them, since one reply
        may stand for several batches. Once every message is injected, sends the rounds one by
        one, each awaited until injected and answered (a reply still on its way from the flood
        may stand for it), then closes."""
        async with connect_wss(context) as ws:
            self.assertEqual(ws.transport.get_extra_info("ssl_object").version(), protocol)
            replies = []
            arrived = asyncio.Queue()
            replied = asyncio.Event()

            async def collect():
                async for message in ws:
                    replies.append(message)
                    arrived.put_nowait(message)
                    replied.set()

            collector = asyncio.create_task(collect())
            unanswered = 0
            for command in flood:
                if window is not None and unanswered == window:
                    await asyncio.wait_for(replied.wait(), GUARD)
                    replied.clear()
                    unanswered = 0
                await ws.send(command)
                unanswered += 1
            await asyncio.to_thread(self.server.wait_for_records, before + len(flood), GUARD)
            while not arrived.empty():
                arrived.get_nowait()
            round_replies = []
            for i, command in enumerate(rounds):
                await ws.send(command)
                await asyncio.to_thread(self.server.wait_for_records,
                                        before + len(flood) + i + 1, GUARD)
                round_replies.append(await asyncio.wait_for(arrived.get(), GUARD))
            await ws.close()
            await asyncio.wait_for(collector, GUARD)
            return replies, round_replies, ws.close_code

    def test_key_update_answer_leaves_before_the_next_reply(self):
        """A TLS 1.3 key update asking for the server's: the reader's engine queues the answer,
        the writer's next reply must carry it out first, under the old keys."""
        client = subprocess.Popen(
            ["openssl", "s_client", "-connect", "127.0.0.1:%d" % PORT, "-tls1_3",
             "-CAfile", self.pem_path, "-verify_return_error", "-verify_hostname", "localhost"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = bytearray()

        def drain():
            for chunk in iter(lambda: client.stdout.read1(4096), b""):
                output.extend(chunk)

        reader = threading.Thread(target=drain, daemon=True)
        reader.start()

        def wait_for(needle, count=1):
            deadline = time.monotonic() + GUARD
            while bytes(output).count(needle) < count:
                if time.monotonic() > deadline or client.poll() is not None:
                    raise AssertionError("no %r from s_client:\n%s" % (needle, bytes(output)))
                time.sleep(0.01)

        def send(data):
            client.stdin.write(data)
            client.stdin.flush()

        try:
            send(RFC_REQUEST)
            wait_for(RFC_RESPONSE)
            send(masked_frame(b"down L"))
            wait_for(OK_FRAME, 1)
            send(b"K\n")
            wait_for(b"KEYUPDATE")
            send(masked_frame(b"up L"))
            wait_for(OK_FRAME, 2)
            send(masked_frame(b"down R"))
            wait_for(OK_FRAME, 3)
            self.assertEqual(self.server.wait_for_records(3, GUARD), [
                "mouse_event 0x2 0 0 0", "mouse_event 0x4 0 0 0", "mouse_event 0x8 0 0 0"])
            client.stdin.close()
            self.assertEqual(client.wait(GUARD), 0, bytes(output))
        finally:
            client.kill()
            client.wait()
            reader.join(GUARD)
            client.stdout.close()
        self.assertNotIn(b"TLS error", self.server.wait_for_log(b".fin  active 00/32"))


class TlsFaults(TlsServer):
    """Each misbehaving client gets the one slot left free by 31 idle connections, so that the
    client after it is served by the very slot it used."""

    def occupy_all_slots_but_one(self):
        # Upgraded clients: a connection that never sends its request loses its slot at the
        # opening deadline.
        idle = [raw_ws_client() for _ in range(31)]
        self.addCleanup(lambda: [s.close() for s in idle])
        self.server.wait_for_log(b"active 31/32")
        return idle

    def assert_slot_serves_next_client(self, slot):
        before = len(self.server.records())
        client = MemoryTlsClient(self.context()).upgrade()
        self.assertEqual(slot_of(self.server.log(), client.sock), slot)
        commands, calls = scrolls(1, 5)
        for command in commands:
            client.send(masked_frame(command))
            self.assertEqual(client.recv_exactly(len(OK_FRAME)), OK_FRAME)
        self.assertEqual(self.server.wait_for_records(before + len(calls), GUARD)[before:], calls)
        client.close()
        self.server.wait_for_log(b".fin  active 31/32", count=self.ended + 1)
        self.ended += 1

    # Each misbehaving client ends its connection its own way and returns its local port.

    def garbage_after_the_client_hello(self):
        s = connect_raw()
        s.sendall(client_hello() + bytes(range(256)) * 16)
        return self.until_closed_by_server(s)

    def client_hello_cut_short_then_closed(self):
        s = connect_raw()
        hello = client_hello()
        s.sendall(hello[:len(hello) // 2])
        port = s.getsockname()[1]
        s.close()
        return port

    def end_of_stream_after_the_servers_flight(self):
        client = MemoryTlsClient(self.context())
        self.start_handshake(client)
        client.sock.shutdown(socket.SHUT_WR)
        return self.until_closed_by_server(client.sock)

    def reset_after_the_servers_flight(self):
        client = MemoryTlsClient(self.context())
        self.start_handshake(client)
        client.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        port = client.sock.getsockname()[1]
        client.close()
        return port

    def plain_text_after_the_tls_handshake(self):
        client = MemoryTlsClient(self.context())
        client.handshake()
        client.sock.sendall(RFC_REQUEST)
        return self.until_closed_by_server(client.sock)

    def corrupt_record_after_the_upgrade(self):
        client = MemoryTlsClient(self.context()).upgrade()
        client.tls.write(masked_frame(b"down L"))
        record = bytearray(client.outgoing.read())
        record[-1] ^= 0x01
        client.sock.sendall(record)
        return self.until_closed_by_server(client.sock)

    def start_handshake(self, client):
        """Sends the ClientHello and waits for the start of the server's answer."""
        try:
            client.tls.do_handshake()
        except ssl.SSLWantReadError:
            client.flush()
        self.assertTrue(client.sock.recv(1))

    def until_closed_by_server(self, s):
        port = s.getsockname()[1]
        recv_until_closed(s)
        s.close()
        return port

    def test_misbehaving_client_ends_only_its_own_connection(self):
        cases = [
            ("garbage after the ClientHello", self.garbage_after_the_client_hello, None),
            ("ClientHello cut short, then closed", self.client_hello_cut_short_then_closed, None),
            ("end of stream after the server's first flight",
             self.end_of_stream_after_the_servers_flight, None),
            ("reset after the server's first flight", self.reset_after_the_servers_flight, None),
            ("plain text after the TLS handshake", self.plain_text_after_the_tls_handshake,
             rb"\[-?\d+\] tls\.recv\(pRAM, size\)\n"),
            ("corrupt record after the upgrade", self.corrupt_record_after_the_upgrade,
             rb"\nWSS\n\n!! recv\(SLOT\)  "),
        ]
        self.occupy_all_slots_but_one()
        self.ended = 0
        for name, misbehave, line in cases:
            with self.subTest(name):
                port = misbehave()
                log = self.server.wait_for_log(b".fin  active 31/32", count=self.ended + 1)
                self.ended += 1
                session = log[log.index(b"\r:: SYN from 127.0.0.1:%d " % port):]
                slot = re.match(rb"[^\n]*server_(\d\d)\.", session[1:]).group(1)
                if line is None:
                    self.assertRegex(session, SESSION_REFUSED)
                else:
                    self.assertRegex(session, line.replace(b"SLOT", b"%d" % int(slot)))
                self.assert_slot_serves_next_client(slot)

    def test_tls_failure_is_reported_as_such_after_a_socket_failure_on_the_slot(self):
        """A failure inside the TLS engine sets no socket error, so the receive loop reports
        the last socket error its thread saw, here from the connection reset before."""
        self.occupy_all_slots_but_one()
        self.ended = 0
        self.reset_after_the_servers_flight()
        self.server.wait_for_log(b".fin  active 31/32")
        port = self.corrupt_record_after_the_upgrade()
        log = self.server.wait_for_log(b".fin  active 31/32", count=2)
        session = log[log.index(b"\r:: SYN from 127.0.0.1:%d " % port):]
        self.assertRegex(session, rb"\nWSS\n\n!! recv\(\d+\)  TLS error 1  so \d+ \d+\n")

    def stalled_reader(self):
        """A client that reads none of the replies until the server's send buffer is full, so
        that the writer's next send must wait inside the socket; returns it then."""
        client = MemoryTlsClient(self.context(), receive_buffer=1024).upgrade()
        port = client.sock.getsockname()[1]
        before = len(self.server.records())
        calls = []

        def command():
            calls.append("mouse_event 0x800 0 0 %d" % (len(calls) + 1))
            client.send(masked_frame(b"scroll 0,%d" % len(calls)))

        # One command at a time, paced so that each is its own batch with its own reply, and
        # fast: from the moment a reply cannot leave, the send deadline runs.
        while not send_buffer_full(port):
            self.assertLess(len(calls), 5000, "the replies never filled the send buffer")
            for _ in range(20):
                command()
                time.sleep(0.001)
        # Each of these wakes the writer, which cannot get its reply out: the reader must go
        # on injecting all the same.
        for _ in range(100):
            command()
        self.assertEqual(self.server.wait_for_records(before + len(calls), GUARD)[before:], calls)
        self.assertTrue(send_buffer_full(port))
        self.assertGreater(unread_bytes(client.sock), 0)
        return client

    def test_client_that_stops_reading_ends_only_its_own_connection(self):
        self.occupy_all_slots_but_one()
        self.ended = 0
        client = self.stalled_reader()
        slot = slot_of(self.server.log(), client.sock)
        client.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        client.close()
        self.server.wait_for_log(b".fin  active 31/32")
        self.ended = 1
        self.assert_slot_serves_next_client(slot)

    def test_quit_while_replies_are_stuck_in_a_tls_send(self):
        client = self.stalled_reader()
        self.addCleanup(client.close)
        self.assertEqual(self.server.stop(), 0)


if __name__ == "__main__":
    unittest.main()
