"""TLS clients for the end-to-end tests: Python's TLS engine over memory buffers, so that a test
decides how the encrypted bytes reach the socket, and the openssl s_client command."""

import re
import socket
import ssl
import subprocess

from harness import PORT, RFC_REQUEST, RFC_RESPONSE, connect_raw


def client_context(cafile=None, maximum_version=None, minimum_version=None):
    """A client context that trusts `cafile` for localhost, or verifies nothing without one."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    if cafile is None:
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
    else:
        context.load_verify_locations(cafile)
    if maximum_version is not None:
        context.maximum_version = maximum_version
    if minimum_version is not None:
        context.minimum_version = minimum_version
    return context


def client_hello():
    """The first flight of a real TLS client: one record holding a ClientHello."""
    outgoing = ssl.MemoryBIO()
    tls = client_context().wrap_bio(ssl.MemoryBIO(), outgoing, server_hostname="localhost")
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


class MemoryTlsClient:
    """A TLS client whose encrypted output goes to the socket in pieces of `piece` bytes, one
    send each (all at once when `piece` is None)."""

    def __init__(self, context, piece=None, receive_buffer=None):
        if receive_buffer is None:
            self.sock = connect_raw()
        else:
            # Set before connecting, so that the window the client offers is small from the
            # start: a client that stops reading soon leaves the server's sends nowhere to go.
            self.sock = socket.socket()
            self.sock.settimeout(10.0)
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.sock.connect(("127.0.0.1", PORT))
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.tls = context.wrap_bio(self.incoming, self.outgoing, server_hostname="localhost")
        self.piece = piece

    def flush(self):
        data = self.outgoing.read()
        step = self.piece or max(len(data), 1)
        for at in range(0, len(data), step):
            self.sock.sendall(data[at:at + step])

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("the server closed the connection")
        self.incoming.write(chunk)

    def handshake(self):
        while True:
            try:
                self.tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                self.flush()
                self._fill()
        self.flush()

    def send(self, data):
        self.tls.write(data)
        self.flush()

    def recv_exactly(self, n):
        data = b""
        while len(data) < n:
            try:
                data += self.tls.read(n - len(data))
            except ssl.SSLWantReadError:
                self._fill()
        return data

    def upgrade(self):
        """TLS handshake and WebSocket upgrade; raises unless the server's answer is exact."""
        try:
            self.handshake()
            self.send(RFC_REQUEST)
            response = self.recv_exactly(len(RFC_RESPONSE))
        except BaseException:
            self.close()
            raise
        if response != RFC_RESPONSE:
            self.close()
            raise AssertionError("unexpected handshake response %r" % response)
        return self

    def close(self):
        self.sock.close()


NEGOTIATED = re.compile(rb"^New, (\S+), Cipher is (\S+)$", re.M)


def s_client(*options, cafile=None, stdin=b""):
    """Runs openssl s_client against the server; returns (exit code, protocol, cipher, output).

    Protocol and cipher are "(NONE)" when no session was established. With `cafile` the server's
    chain must verify for localhost.
    """
    command = ["openssl", "s_client", "-connect", "127.0.0.1:%d" % PORT,
               "-servername", "localhost"]
    if cafile is not None:
        command += ["-CAfile", cafile, "-verify_hostname", "localhost", "-verify_return_error"]
    done = subprocess.run(command + list(options), input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=60)
    found = NEGOTIATED.search(done.stdout)
    protocol, cipher = (found.group(1), found.group(2)) if found else (b"", b"")
    return done.returncode, protocol.decode(), cipher.decode(), done.stdout

