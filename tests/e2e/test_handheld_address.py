"""The address to open on the handheld, printed at start, and its QR code.

The namespace gets one address besides loopback (on lo itself: nothing is sent to it), so the
machine has exactly one address a handheld could reach. The QR code, as a terminal shows it, is
drawn into an image and read back with Debian's zbarimg.
"""

import os
import pty
import re
import select
import subprocess
import tempfile
import time
import unittest

from harness import BINARY, READY_LINE, Kinetrope

ADDRESS = "10.200.0.7"
CELL = re.compile(rb"\x1b\[30;107m(.*?)\x1b\[0m")
KEY_SECTION = b"[HKEY_CURRENT_USER\\SOFTWARE\\korvane\\quillrest\\pen]\n"


def setUpModule():
    subprocess.run(["ip", "addr", "add", ADDRESS + "/32", "dev", "lo"], check=True)


def tearDownModule():
    subprocess.run(["ip", "addr", "del", ADDRESS + "/32", "dev", "lo"], check=False)


def run_on_terminal(workdir, timeout=20.0):
    """Starts kinetrope with a pseudo-terminal as its standard output; returns what it printed
    up to the ready line, then ends it."""
    env = dict(os.environ, KINETROPE_INPUT="none", XDG_CONFIG_HOME=os.path.join(workdir, "config"))
    controller, terminal = pty.openpty()
    process = subprocess.Popen([BINARY], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                               stdout=terminal, stderr=terminal)
    os.close(terminal)
    output = b""
    deadline = time.monotonic() + timeout
    try:
        while READY_LINE.replace(b"\n", b"\r\n") not in output:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for the ready line:\n%r" % output)
            ready, _, _ = select.select([controller], [], [], left)
            if ready:
                try:
                    chunk = os.read(controller, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError("kinetrope ended:\n%r" % output)
                output += chunk
    finally:
        process.terminate()
        process.wait(timeout)
        os.close(controller)
    return output.replace(b"\r\n", b"\n")


def qr_image(lines, path, scale=4):
    """Writes the drawn code as a PGM image: each cell is one module wide and two tall."""
    rows = []
    for line in lines:
        cells = line.decode("utf-8")
        top = [c in "\u2588\u2580" for c in cells]
        bottom = [c in "\u2588\u2584" for c in cells]
        rows += [top, bottom]
    width = len(rows[0])
    pixels = bytearray()
    for row in rows:
        assert len(row) == width, "ragged code"
        line = bytearray()
        for dark in row:
            line += bytes([0 if dark else 255]) * scale
        pixels += bytes(line) * scale
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width * scale, len(rows) * scale))
        f.write(pixels)


def decode(lines):
    with tempfile.TemporaryDirectory(prefix="kinetrope-qr-") as tmp:
        path = os.path.join(tmp, "code.pgm")
        qr_image(lines, path)
        result = subprocess.run(["zbarimg", "--raw", "-q", path], capture_output=True,
                                timeout=60)
        return result.stdout.rstrip(b"\n")


class HandheldAddressTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="kinetrope-e2e-")
        self.workdir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write_registry(self, content):
        folder = os.path.join(self.workdir, "config", "kinetrope")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "registry.reg"), "wb") as f:
            f.write(content)

    def test_the_printed_qr_code_reads_as_the_printed_url(self):
        output = run_on_terminal(self.workdir)
        url_line = b":: open on the handheld: http://%s:81/\n" % ADDRESS.encode()
        banner = b"WS  max connections: 32\n" + url_line
        self.assertIn(banner, output)
        after = output[output.index(banner) + len(banner):]
        code_lines = []
        for line in after.split(b"\n"):
            match = CELL.fullmatch(line)
            if not match:
                break
            code_lines.append(match.group(1))
        self.assertGreater(len(code_lines), 10, output)
        self.assertTrue(after.split(b"\n")[len(code_lines)].startswith(
            b":: waiting for client connection..."))
        self.assertLessEqual(max(len(line.decode("utf-8")) for line in code_lines), 80)
        self.assertEqual(decode(code_lines), b"http://%s:81/" % ADDRESS.encode())

    def test_with_the_key_on_the_url_and_the_code_carry_it_in_the_fragment(self):
        self.write_registry(KEY_SECTION + b'"use_access_key"=dword:00000001\n')
        output = run_on_terminal(self.workdir)
        match = re.search(rb":: open on the handheld: (http://10\.200\.0\.7:81/#key=([0-9a-f]{32}))\n",
                          output)
        self.assertIsNotNone(match, output)
        code_lines = [m.group(1) for m in CELL.finditer(output)]
        self.assertEqual(decode(code_lines), match.group(1))
        with open(os.path.join(self.workdir, "config", "kinetrope", "registry.reg"), "rb") as f:
            self.assertIn(b'"access_key"="%s"' % match.group(2), f.read())
        # The next start shows the same key.
        again = run_on_terminal(self.workdir)
        self.assertIn(match.group(1), again)

    def test_without_a_terminal_only_the_url_lines_are_printed(self):
        with Kinetrope(workdir=self.workdir, env={"KINETROPE_INPUT": "none"}) as server:
            log = server.log()
        self.assertIn(b"WS  max connections: 32\n:: open on the handheld: http://%s:81/\n"
                      b":: waiting for client connection...\n\n" % ADDRESS.encode(), log)
        self.assertNotIn(b"\x1b[", log)


if __name__ == "__main__":
    unittest.main()
