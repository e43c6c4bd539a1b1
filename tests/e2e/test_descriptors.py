"""Out of descriptors: accepts fail for a while, the readers back off and retry, and every slot
serves again once descriptors are back; the log tells each run of failures once."""

import os
import resource
import socket
import time
import unittest

from harness import (Kinetrope, OK_FRAME, RFC_REQUEST, RFC_RESPONSE, connect_raw, masked_frame,
                     raw_ws_client, recv_exactly)

SLOTS = 32
ACCEPT_LINE = b"accept(so_listen:"
EMFILE_LINE = b"   ^ERROR: 10024, "
RECOVERY_LINE = b"accept works again\n"


class DescriptorShortage(unittest.TestCase):
    def setUp(self):
        self.server = Kinetrope().start()
        self.pid = self.server.process.pid
        self.limits = resource.prlimit(self.pid, resource.RLIMIT_NOFILE)

    def tearDown(self):
        resource.prlimit(self.pid, resource.RLIMIT_NOFILE, self.limits)
        code = self.server.stop()
        self.server.close()
        self.assertEqual(code, 0)

    def starve(self):
        """No descriptor left: the next accept fails. A new descriptor takes the lowest free
        number, which the limit must not allow."""
        lowest_free = None
        # A descriptor open for a moment (a runtime reading /proc) would hide a free number:
        # the lowest over a few looks is the one.
        for _ in range(10):
            in_use = {int(fd) for fd in os.listdir("/proc/%d/fd" % self.pid)}
            free = min(set(range(len(in_use) + 1)) - in_use)
            lowest_free = free if lowest_free is None else min(lowest_free, free)
            time.sleep(0.02)
        resource.prlimit(self.pid, resource.RLIMIT_NOFILE, (lowest_free, self.limits[1]))

    def test_all_slots_serve_again_after_each_shortage(self):
        for episode in (1, 2):
            with self.subTest(episode=episode):
                self.starve()
                # A reader blocked in accept has its descriptor number already; each one fails
                # only once it comes back for the next connection. When none is left, a client
                # waits.
                for served in range(SLOTS + 8):
                    waiting = connect_raw(timeout=20)
                    waiting.sendall(RFC_REQUEST)
                    waiting.settimeout(2)
                    try:
                        self.assertEqual(recv_exactly(waiting, len(RFC_RESPONSE)), RFC_RESPONSE)
                    except socket.timeout:
                        break
                    waiting.close()
                else:
                    self.fail("every client was served")
                self.assertGreaterEqual(served, 1)
                waiting.settimeout(20)
                self.server.wait_for_log(EMFILE_LINE, count=episode)
                # The readers keep failing and backing off; the run is told once.
                time.sleep(1.5)
                log = self.server.log()
                self.assertEqual(log.count(ACCEPT_LINE), episode)
                self.assertEqual(log.count(EMFILE_LINE), episode)

                resource.prlimit(self.pid, resource.RLIMIT_NOFILE, self.limits)
                self.assertEqual(recv_exactly(waiting, len(RFC_RESPONSE)), RFC_RESPONSE)
                self.server.wait_for_log(RECOVERY_LINE, count=episode)
                clients = [waiting] + [raw_ws_client() for _ in range(SLOTS - 1)]
                for c in clients:
                    c.sendall(masked_frame(b"touchmove 1,1"))
                for c in clients:
                    # A reused slot may answer the handshake too; each client gets a reply.
                    self.assertEqual(recv_exactly(c, len(OK_FRAME)), OK_FRAME)
                self.server.wait_for_log(b"active 32/32")
                for c in clients:
                    c.close()
                self.server.wait_for_log(b".fin  active 00/32", count=episode)
        log = self.server.log()
        self.assertEqual(log.count(RECOVERY_LINE), 2)


if __name__ == "__main__":
    unittest.main()
