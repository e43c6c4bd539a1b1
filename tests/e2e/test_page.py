"""kinetrope on port 81 as a web server: the page, its status, and who may open the WebSocket.

Every request of the tables goes over a raw socket and is judged by the exact status line it
gets; the log is checked for one line per page request and for the key, which must never show.
"""

import json
import os
import re
import ssl
import unittest

from harness import Kinetrope, connect_raw, recv_until_closed
from tls_certs import server_pem

KEY_SECTION = b"[HKEY_CURRENT_USER\\SOFTWARE\\korvane\\quillrest\\pen]\n"
KEY = "0123456789abcdef0123456789abcdef"
WEB_DIR = os.path.join(os.path.dirname(__file__), "..", "..", "web")


def rfc_upgrade(target="/", origin=None, host="127.0.0.1:81"):
    request = ("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               % (target, host))
    if origin is not None:
        request += "Origin: %s\r\n" % origin
    request += "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"
    return request.encode()


def draft76_upgrade(target="/", origin="http://127.0.0.1:8080", host="127.0.0.1:81"):
    return ("GET %s HTTP/1.1\r\nHost: %s\r\nConnection: Upgrade\r\nUpgrade: WebSocket\r\n"
            "Sec-WebSocket-Key1: 4 @1  46546xW%%0l 1 5\r\n"
            "Sec-WebSocket-Key2: 12998 5 Y3 1  .P00\r\nOrigin: %s\r\n\r\n^n:ds[4U"
            % (target, host, origin)).encode()


def exchange(request, wrap=None):
    """Sends a request and returns everything the server answers until it closes."""
    s = connect_raw()
    try:
        if wrap is not None:
            s = wrap(s)
        s.sendall(request)
        # An accepted upgrade stays open: the answer's head is all there is to read.
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                return data
            data += chunk
        if data.split(b"\r\n", 1)[0].split(b" ")[1:2] == [b"101"]:
            return data
        return data + recv_until_closed(s)
    finally:
        s.close()


def status_line(answer):
    return answer.split(b"\r\n", 1)[0].decode(errors="replace")


def split_answer(answer):
    head, _, body = answer.partition(b"\r\n\r\n")
    fields = {}
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        fields[name.decode().lower()] = value.strip().decode()
    return fields, body


def web_file(name):
    with open(os.path.join(WEB_DIR, name), "rb") as f:
        return f.read()


def with_registry(values):
    """A started kinetrope whose registry key holds these value lines."""
    server = Kinetrope(env={"KINETROPE_INPUT": "none"})
    config = os.path.join(server.workdir, "config", "kinetrope")
    os.makedirs(config)
    with open(os.path.join(config, "registry.reg"), "wb") as f:
        f.write(KEY_SECTION + values)
    return server.start()


PAGE_REQUESTS = [
    ("GET /", b"GET / HTTP/1.1\r\nHost: 127.0.0.1:81\r\n\r\n", "HTTP/1.1 200 OK"),
    ("HEAD /", b"HEAD / HTTP/1.1\r\nHost: 127.0.0.1:81\r\n\r\n", "HTTP/1.1 200 OK"),
    ("GET /app.js", b"GET /app.js HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"),
    ("GET /status", b"GET /status HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"),
    ("GET /nope", b"GET /nope HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"),
    ("POST /", b"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"),
    ("dot segments", b"GET /../../etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"),
    ("escaped dot segments", b"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n\r\n",
     "HTTP/1.1 404 Not Found"),
    ("dot segments inside", b"GET /x/../app.js HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"),
    ("%00", b"GET /index.html%00.js HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"),
    ("escape bytes in the path", b"GET /%1b]0;owned%07 HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"),
    ("long path", b"GET /" + b"a" * 2000 + b" HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"),
    ("path beyond the buffer", b"GET /" + b"a" * 6000 + b" HTTP/1.1\r\n\r\n",
     "HTTP/1.1 414 URI Too Long"),
    ("header beyond the buffer", b"GET / HTTP/1.1\r\nX-Long: " + b"b" * 6000 + b"\r\n\r\n",
     "HTTP/1.1 431 Request Header Fields Too Large"),
    ("not HTTP", b"HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request"),
]


class PageServed(unittest.TestCase):
    def setUp(self):
        self.server = with_registry(b'"allowed_origins"="https://pad.example http://other:8000"\n')

    def tearDown(self):
        code = self.server.stop()
        self.server.close()
        self.assertEqual(code, 0)

    def test_requests_get_their_exact_status_lines(self):
        for name, request, line in PAGE_REQUESTS:
            with self.subTest(name):
                self.assertEqual(status_line(exchange(request)), line)

    def test_files_are_the_page_byte_for_byte_with_type_tag_and_the_headers_the_page_needs(self):
        files = [("/", "index.html", "text/html; charset=utf-8"),
                 ("/app.js", "app.js", "text/javascript; charset=utf-8"),
                 ("/touchpad.css", "touchpad.css", "text/css; charset=utf-8")]
        for path, name, kind in files:
            with self.subTest(path):
                fields, body = split_answer(exchange(b"GET %s HTTP/1.1\r\n\r\n" % path.encode()))
                self.assertEqual(body, web_file(name))
                self.assertEqual(fields["content-type"], kind)
                self.assertEqual(fields["content-length"], str(len(body)))
                self.assertRegex(fields["etag"], r'^"[0-9a-f]{20}"$')
                self.assertEqual(fields["cache-control"], "no-cache")
                self.assertEqual(fields["connection"], "close")
                self.assertEqual(fields["x-content-type-options"], "nosniff")
                self.assertIn("script-src 'self'", fields["content-security-policy"])
        fields, body = split_answer(exchange(b"HEAD /app.js HTTP/1.1\r\n\r\n"))
        self.assertEqual(body, b"")
        self.assertEqual(fields["content-length"], str(len(web_file("app.js"))))
        fields, _ = split_answer(exchange(b"GET /app.js HTTP/1.1\r\n\r\n"))
        again = exchange(b"GET /app.js HTTP/1.1\r\nIf-None-Match: %s\r\n\r\n"
                         % fields["etag"].encode())
        self.assertEqual(status_line(again), "HTTP/1.1 304 Not Modified")

    def test_status_tells_the_page_about_the_desktop(self):
        _, body = split_answer(exchange(b"GET /status HTTP/1.1\r\n\r\n"))
        status = json.loads(body)
        self.assertEqual(status["input"], "none")
        self.assertEqual(status["tls"], False)
        self.assertEqual(status["key_required"], False)
        self.assertEqual(status["key_accepted"], True)
        self.assertRegex(status["version"], r"^\d+\.\d+\.\d+$")

    def test_one_log_line_per_page_request_with_peer_bytes_escaped(self):
        exchange(b"GET /app.js?v=1 HTTP/1.1\r\n\r\n")
        exchange(b"POST /x HTTP/1.1\r\n\r\n")
        exchange(b"GET /%1b]0;owned%07 HTTP/1.1\r\n\r\n")
        exchange(b"GET /\x1b[2J HTTP/1.1\r\n\r\n")
        log = self.server.wait_for_log(b".fin  active", count=4)
        self.assertRegex(log, rb":: server_\d\d\.page  GET /app\.js  200\n")
        self.assertRegex(log, rb":: server_\d\d\.page  POST /x  405\n")
        self.assertRegex(log, rb":: server_\d\d\.page  GET /%1b\]0;owned%07  404\n")
        self.assertRegex(log, rb":: server_\d\d\.page  - -  400\n")
        self.assertNotIn(b"\x1b", log)

    def test_upgrades_by_origin_over_both_handshakes(self):
        cases = [
            ("no Origin", rfc_upgrade(), "HTTP/1.1 101 Switching Protocols"),
            ("the page of this host", rfc_upgrade(origin="http://127.0.0.1:81"),
             "HTTP/1.1 101 Switching Protocols"),
            ("a static server on another port", rfc_upgrade(origin="http://127.0.0.1:8080"),
             "HTTP/1.1 101 Switching Protocols"),
            ("host names ignore case", rfc_upgrade(origin="http://DESK", host="desk:81"),
             "HTTP/1.1 101 Switching Protocols"),
            ("another site", rfc_upgrade(origin="https://evil.example"), "HTTP/1.1 403 Forbidden"),
            ("another host", rfc_upgrade(origin="http://localhost:8080"), "HTTP/1.1 403 Forbidden"),
            ("null", rfc_upgrade(origin="null"), "HTTP/1.1 403 Forbidden"),
            ("listed", rfc_upgrade(origin="https://pad.example"),
             "HTTP/1.1 101 Switching Protocols"),
            ("listed, other port", rfc_upgrade(origin="http://other:8001"),
             "HTTP/1.1 403 Forbidden"),
            ("draft-76, this host", draft76_upgrade(), "HTTP/1.1 101 WebSocket Protocol Handshake"),
            ("draft-76, another site", draft76_upgrade(origin="https://evil.example"),
             "HTTP/1.1 403 Forbidden"),
            ("draft-76, listed", draft76_upgrade(origin="http://other:8000"),
             "HTTP/1.1 101 WebSocket Protocol Handshake"),
        ]
        for name, request, line in cases:
            with self.subTest(name):
                answer = exchange(request)
                self.assertEqual(status_line(answer), line)
                if line.endswith("Forbidden"):
                    self.assertEqual(split_answer(answer)[1], b"refused: origin not allowed\n")
        log = self.server.log()
        self.assertRegex(log, rb"!! server_\d\d  refused: origin not allowed: https://evil\.example\n")


class KeyRequired(unittest.TestCase):
    def setUp(self):
        self.server = with_registry(b'"use_access_key"=dword:00000001\n"access_key"="%s"\n'
                                    % KEY.encode())

    def tearDown(self):
        code = self.server.stop()
        log = self.server.log()
        self.server.close()
        self.assertEqual(code, 0)
        self.assertNotIn(KEY.encode(), log)

    def test_upgrades_by_key_over_both_handshakes(self):
        wrong = KEY[:-1] + "0"
        cases = [
            ("no key", rfc_upgrade(), "HTTP/1.1 403 Forbidden"),
            ("wrong key", rfc_upgrade("/?key=" + wrong), "HTTP/1.1 403 Forbidden"),
            ("short key", rfc_upgrade("/?key=" + KEY[:16]), "HTTP/1.1 403 Forbidden"),
            ("the key in a header", rfc_upgrade().replace(b"\r\n\r\n", b"\r\nKey: %s\r\n\r\n"
                                                          % KEY.encode()),
             "HTTP/1.1 403 Forbidden"),
            ("the key", rfc_upgrade("/?key=" + KEY), "HTTP/1.1 101 Switching Protocols"),
            ("the key among others", rfc_upgrade("/?a=1&key=" + KEY + "&b=2"),
             "HTTP/1.1 101 Switching Protocols"),
            ("the key, foreign origin", rfc_upgrade("/?key=" + KEY, origin="https://evil.example"),
             "HTTP/1.1 403 Forbidden"),
            ("draft-76, no key", draft76_upgrade(), "HTTP/1.1 403 Forbidden"),
            ("draft-76, wrong key", draft76_upgrade("/?key=" + wrong), "HTTP/1.1 403 Forbidden"),
            ("draft-76, the key", draft76_upgrade("/?key=" + KEY),
             "HTTP/1.1 101 WebSocket Protocol Handshake"),
            ("the page needs no key", b"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"),
        ]
        for name, request, line in cases:
            with self.subTest(name):
                self.assertEqual(status_line(exchange(request)), line)
        log = self.server.log()
        self.assertRegex(log, rb"!! server_\d\d  refused: missing or wrong key\n")
        # Accepted requests are still shown, the key masked.
        self.assertIn(b"GET /?key=" + b"*" * 32 + b" HTTP/1.1\r\n", log)

    def test_status_tells_whether_the_key_fits(self):
        _, body = split_answer(exchange(b"GET /status HTTP/1.1\r\n\r\n"))
        self.assertEqual(json.loads(body)["key_required"], True)
        self.assertEqual(json.loads(body)["key_accepted"], False)
        _, body = split_answer(exchange(b"GET /status?key=%s HTTP/1.1\r\n\r\n" % KEY.encode()))
        self.assertEqual(json.loads(body)["key_accepted"], True)


class OverTls(unittest.TestCase):
    def test_the_page_and_the_refusals_over_tls(self):
        server = Kinetrope(env={"KINETROPE_INPUT": "none"})
        try:
            server_pem(server.workdir, "localhost.pem")
            server.start()
            context = ssl.create_default_context()
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            wrap = lambda s: context.wrap_socket(s, server_hostname="localhost")
            fields, body = split_answer(exchange(b"GET / HTTP/1.1\r\n\r\n", wrap))
            self.assertEqual(body, web_file("index.html"))
            _, body = split_answer(exchange(b"GET /status HTTP/1.1\r\n\r\n", wrap))
            self.assertEqual(json.loads(body)["tls"], True)
            self.assertEqual(status_line(exchange(rfc_upgrade(origin="https://evil.example"), wrap)),
                             "HTTP/1.1 403 Forbidden")
            self.assertEqual(status_line(exchange(rfc_upgrade(origin="https://127.0.0.1"), wrap)),
                             "HTTP/1.1 101 Switching Protocols")
        finally:
            self.assertEqual(server.stop(), 0)
            server.close()


if __name__ == "__main__":
    unittest.main()
