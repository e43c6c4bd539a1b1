"""What a load test reads from the running program: its log, its open descriptors and threads."""

import os
import re
import time

SYN = b":: SYN from"
FIN = b".fin  active"
LAST_FIN = re.compile(rb":: server_\d\d\.fin  active (\d\d)/32  so -?\d+\n")
SANITIZER_REPORTS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer",
                     b"WARNING: ThreadSanitizer", b"runtime error:")


class ServerWatch:
    def __init__(self, server):
        self.server = server

    def excerpt(self, tail=3000):
        """Trouble lines and sanitizer reports of the log, then its end."""
        log = self.server.log()
        lines = log.split(b"\n")
        trouble = [line for line in lines
                   if line.startswith(b"!!") or any(r in line for r in SANITIZER_REPORTS)]
        text = b"log trouble lines (%d):\n" % len(trouble) + b"\n".join(trouble[:30])
        text += b"\nlog end:\n" + log[-tail:]
        return text.decode(errors="replace")

    def sanitizer_report(self):
        log = self.server.log()
        for report in SANITIZER_REPORTS:
            at = log.find(report)
            if at >= 0:
                return log[max(0, at - 200):at + 6000].decode(errors="replace")
        return None

    def assert_no_sanitizer_report(self, test):
        report = self.sanitizer_report()
        if report is not None:
            test.fail("sanitizer report in the log:\n" + report)

    def wait_until_all_ended(self, test, connections, timeout=300.0):
        """Waits until the program has logged the start and the end of `connections`
        connections and the last end leaves no connection active."""
        deadline = time.monotonic() + timeout
        while True:
            log = self.server.log()
            begun, ended = log.count(SYN), log.count(FIN)
            ends = LAST_FIN.findall(log)
            if begun >= connections and ended == begun and ends and ends[-1] == b"00":
                test.assertEqual(begun, connections, "more connections logged than were made")
                return
            if time.monotonic() > deadline or self.server.process.poll() is not None:
                test.fail("%d connections made, %d begun and %d ended in the log, last count %s\n%s"
                          % (connections, begun, ended, ends[-1:] or "none", self.excerpt()))
            time.sleep(0.2)

    def descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.server.process.pid))

    def threads(self):
        return len(os.listdir("/proc/%d/task" % self.server.process.pid))

    def wait_for_resources(self, test, descriptors, threads, timeout=60.0):
        """Waits until the open descriptors and threads are back to the given counts."""
        deadline = time.monotonic() + timeout
        while True:
            now = (self.descriptors(), self.threads())
            if now == (descriptors, threads):
                return
            if time.monotonic() > deadline:
                fds = os.listdir("/proc/%d/fd" % self.server.process.pid)
                targets = sorted(_target(self.server.process.pid, fd) for fd in fds)
                test.fail("descriptors %d (started with %d), threads %d (started with %d); "
                          "open: %s\n%s" % (now[0], descriptors, now[1], threads,
                                            targets, self.excerpt()))
            time.sleep(0.2)


def _target(pid, fd):
    try:
        return "%s->%s" % (fd, os.readlink("/proc/%d/fd/%s" % (pid, fd)))
    except OSError:
        return fd
