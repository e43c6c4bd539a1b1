"""Runs the real kinetrope binary for end-to-end tests.

Each test process runs inside its own network namespace (see CMakeLists.txt), so port 81 is
free. The program runs in a temporary working directory with the recorder input backend, and
its log and the injected input are read back from files.
"""

import os
import signal
import sys
import socket
import subprocess
import tempfile
import time

BINARY = os.environ.get("KINETROPE_BIN", "kinetrope")
PORT = 81
READY_LINE = b":: waiting for client connection...\n\n"


class Kinetrope:
    def __init__(self, workdir=None, env=None, stdin=subprocess.DEVNULL, launcher=()):
        """launcher: the command line that the binary's path is appended to, if any."""
        self._tmp = None
        if workdir is None:
            self._tmp = tempfile.TemporaryDirectory(prefix="kinetrope-e2e-")
            workdir = self._tmp.name
        self.workdir = workdir
        self.log_path = os.path.join(workdir, "kinetrope.log")
        self.record_path = os.path.join(workdir, "injected.txt")
        self.env = dict(os.environ)
        self.env["KINETROPE_INPUT"] = "recorder"
        self.env["KINETROPE_RECORD"] = self.record_path
        self.env["XDG_CONFIG_HOME"] = os.path.join(workdir, "config")
        self.env.update(env or {})
        self.stdin = stdin
        self.launcher = list(launcher)
        self.process = None

    def start(self, wait_ready=True):
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            self.launcher + [BINARY], cwd=self.workdir, env=self.env, stdin=self.stdin,
            stdout=self._log, stderr=subprocess.STDOUT)
        if wait_ready:
            self.wait_for_log(READY_LINE)
        return self

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read()

    def wait_for_log(self, needle, count=1, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.log()
            if text.count(needle) >= count:
                return text
            if self.process.poll() is not None:
                raise AssertionError("kinetrope exited with %s; log:\n%s"
                                     % (self.process.returncode, self.log().decode(errors="replace")))
            time.sleep(0.01)
        raise AssertionError("timed out waiting for %r in log:\n%s"
                             % (needle, self.log().decode(errors="replace")))

    def records(self):
        try:
            with open(self.record_path, "r") as f:
                return [line.rstrip("\n") for line in f]
        except FileNotFoundError:
            return []

    def wait_for_records(self, count, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = self.records()
            if len(lines) >= count:
                return lines
            time.sleep(0.01)
        raise AssertionError("expected %d injected calls, got %r" % (count, self.records()))

    def stop(self, sig=signal.SIGTERM, timeout=20.0):
        if self.process is None or self.process.poll() is not None:
            return self.process.returncode if self.process else None
        self.process.send_signal(sig)
        try:
            code = self.process.wait(timeout)
        finally:
            self._log.close()
        if code != 0:
            # Sanitizer reports land in the log; show it with the failure.
            sys.stderr.write(self.log().decode(errors="replace"))
        return code

    def kill(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def close(self):
        self.kill()
        if self._tmp is not None:
            self._tmp.cleanup()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()


def connect_raw(timeout=10.0):
    s = socket.create_connection(("127.0.0.1", PORT), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def recv_exactly(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def recv_until_closed(s):
    data = b""
    while True:
        try:
            chunk = s.recv(4096)
        except ConnectionResetError:
            break
        if not chunk:
            break
        data += chunk
    return data


def masked_frame(payload, opcode=1, key=b"\x11\x22\x33\x44"):
    header = bytes([0x80 | opcode])
    n = len(payload)
    if n < 126:
        header += bytes([0x80 | n])
    elif n < 65536:
        header += bytes([0x80 | 126]) + n.to_bytes(2, "big")
    else:
        header += bytes([0x80 | 127]) + n.to_bytes(8, "big")
    body = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
    return header + key + body


RFC_REQUEST = (b"GET /pen HTTP/1.1\r\nHost: 127.0.0.1:81\r\nUpgrade: websocket\r\n"
               b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               b"Sec-WebSocket-Version: 13\r\n\r\n")
RFC_RESPONSE = (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: WebSocket\r\n"
                b"Connection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n")
OK_FRAME = b"\x81\x04OK\r\n"


def raw_ws_client():
    """A handshaken RFC 6455 connection over a plain socket."""
    s = connect_raw()
    s.sendall(RFC_REQUEST)
    response = recv_exactly(s, len(RFC_RESPONSE))
    if response != RFC_RESPONSE:
        raise AssertionError("unexpected handshake response %r" % response)
    return s
