"""Runs kinetrope.exe and our event window under Wine on an Xvfb display of the test's own.

Each test process runs in its own network namespace (see CMakeLists.txt), starts its own Xvfb
and gets a private Wine prefix: a copy of the build's prefix, made by the wine_prefix test, in
which only the files Wine rewrites are copied and the rest hard-linked.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import (OK_FRAME, READY_LINE, RFC_REQUEST, RFC_RESPONSE, Kinetrope,  # noqa: E402
                     connect_raw, masked_frame, recv_exactly)

EXE = os.environ.get("KINETROPE_EXE", "kinetrope.exe")
EVENT_WINDOW = os.environ.get("KINETROPE_EVENT_WINDOW", "event_window.exe")
PREFIX_TEMPLATE = os.environ.get("KT_WINE_PREFIX", "")
SCREEN = (1280, 1024)
# Hang guards only: nothing here measures how long anything takes.
GUARD = 120.0


def windows_path(path):
    """The path of a Linux file as Wine's Windows programs name it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wait_until(condition, what, timeout=GUARD):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def ws_client():
    """A handshaken RFC 6455 connection over a plain socket. Its first command may wait long: the
    program's first input call brings up Wine's desktop."""
    s = connect_raw(timeout=GUARD)
    s.sendall(RFC_REQUEST)
    response = recv_exactly(s, len(RFC_RESPONSE))
    if response != RFC_RESPONSE:
        raise AssertionError("unexpected handshake response %r" % response)
    return s


def copy_prefix(template, target):
    def link_or_copy(source, destination):
        if source.endswith(".reg"):
            return shutil.copy2(source, destination)
        return os.link(source, destination)
    shutil.copytree(template, target, symlinks=True, copy_function=link_or_copy)


class WineDesktop:
    """Xvfb plus a private Wine prefix; `env` is what Wine programs run with."""

    def __init__(self):
        if not PREFIX_TEMPLATE or not os.path.isdir(PREFIX_TEMPLATE):
            raise AssertionError("no Wine prefix at KT_WINE_PREFIX=%r" % PREFIX_TEMPLATE)
        self._tmp = tempfile.TemporaryDirectory(prefix="kinetrope-wine-")
        self.root = self._tmp.name
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-noreset", "-nolisten", "tcp", "-screen", "0", "%dx%dx24" % SCREEN,
             "-displayfd", str(write_end)],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as ready:
            display = ready.readline().strip()
        if not display:
            raise AssertionError("Xvfb did not start")
        prefix = os.path.join(self.root, "prefix")
        copy_prefix(PREFIX_TEMPLATE, prefix)
        self.env = dict(os.environ, DISPLAY=":" + display, WINEPREFIX=prefix, WINEDEBUG="-all")
        self.windows = []

    def pointer(self):
        out = subprocess.run(["xdotool", "getmouselocation"], env=self.env, check=True,
                             capture_output=True, text=True, timeout=GUARD).stdout
        fields = dict(item.split(":") for item in out.split())
        return int(fields["x"]), int(fields["y"])

    def wait_for_pointer(self, expected, after):
        seen = []

        def there():
            seen.append(self.pointer())
            return seen[-1] == expected
        try:
            wait_until(there, "the X pointer at %r after %s" % (expected, after))
        except AssertionError as error:
            raise AssertionError("%s; it stayed at %r" % (error, seen[-1])) from None

    def move_pointer(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], env=self.env, check=True,
                       timeout=GUARD)
        self.wait_for_pointer((x, y), "xdotool mousemove")

    def place_pointer(self, x, y):
        """Puts the pointer at (x, y) where kinetrope.exe sees it too, then moves it on by a few
        pixels through the program; returns where it is then.

        Wine answers a cursor question from the position it set itself for 100 ms after it set
        it, and from X only later; and it leaves X alone when asked to set the position it set
        last, wherever X has the pointer since. Either way an outside move is lost to the
        program. A move sent to the program shows which position it holds; each try moves by
        one pixel more, so that no try asks Wine for the position of the one before."""
        probe = ws_client()
        tries = [0]
        try:
            def held():
                tries[0] += 1
                # Past the time in which Wine would answer from the position it set last.
                time.sleep(0.2)
                self.move_pointer(x, y)
                probe.sendall(masked_frame(b"touchmove %d,0" % tries[0]))
                if recv_exactly(probe, len(OK_FRAME)) != OK_FRAME:
                    raise AssertionError("the probe move was not answered OK")
                # The reply leaves after the move was made; the X server may show it a moment
                # later.
                settle = time.monotonic() + 2.0
                while self.pointer() == (x, y) and time.monotonic() < settle:
                    time.sleep(0.05)
                return self.pointer() == (x + tries[0], y)
            wait_until(held, "kinetrope.exe to see the pointer placed at %r" % ((x, y),))
        finally:
            probe.close()
        return x + tries[0], y

    def open_window(self, exe, x, y, width, height):
        """Starts an event window from `exe`; returns the path of its log once it is shown."""
        log = os.path.join(self.root, "window-%d.log" % len(self.windows))
        process = subprocess.Popen(
            ["wine", exe, windows_path(log), str(x), str(y), str(width), str(height)],
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.windows.append(process)
        wait_until(lambda: os.path.exists(log) and "ready" in read_lines(log),
                   "the event window %s" % exe)
        return log

    def close(self):
        for process in self.windows:
            process.kill()
            process.wait()
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=GUARD,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=GUARD,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.xvfb.kill()
        self.xvfb.wait()
        self._tmp.cleanup()


def read_lines(path):
    with open(path) as f:
        return [line.rstrip("\n") for line in f]


class WineKinetrope(Kinetrope):
    """kinetrope.exe under Wine, with its log read back as the Linux harness reads it."""

    def __init__(self, desktop, workdir=None):
        super().__init__(workdir=workdir, env=desktop.env)

    def start(self, wait_ready=True):
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            ["wine", EXE], cwd=self.workdir, env=self.env, stdin=subprocess.DEVNULL,
            stdout=self._log, stderr=subprocess.STDOUT)
        if wait_ready:
            self.wait_for_log(READY_LINE, timeout=GUARD)
        return self
