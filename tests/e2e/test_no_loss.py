"""32 handhelds at once, each with thousands of commands, plain and over TLS, on steady
connections and on connections that end at random points: no command is lost, run twice or run
out of its client's order, none of an unfinished message runs, and every burst of messages is
answered. A connection that ends with a reset may lose the bytes still in flight; its commands
that ran must be its first whole messages.

KINETROPE_NO_LOSS_COMMANDS sets the commands per client (default 10,000, also on sanitizer
builds: the clients, not the program, set the pace); KINETROPE_SEED repeats a run's random
choices.
"""

import collections
import os
import random
import sys
import tempfile
import time
import unittest

from harness import Kinetrope
from load_clients import (Client, Counter, check_injected, client_context, make_certificate,
                          run_clients, test_seed)
from load_server import ServerWatch

CLIENTS = 32
COMMANDS = int(os.environ.get("KINETROPE_NO_LOSS_COMMANDS", "10000"))
# A connection ends after about one burst in this many.
RECONNECT_EVERY = 40


class NoLoss(unittest.TestCase):
    def setUp(self):
        self.seed = test_seed()
        self.workdir = tempfile.TemporaryDirectory(prefix="kinetrope-no-loss-")
        self.server = None
        self.connections = Counter()

    def start(self, tls):
        if tls:
            make_certificate(self.workdir.name)
        self.server = Kinetrope(workdir=self.workdir.name).start()
        self.watch = ServerWatch(self.server)

    def tearDown(self):
        if self.server is not None:
            code = self.server.stop()
            self.watch.assert_no_sanitizer_report(self)
            self.server.close()
            self.assertEqual(code, 0)
        self.workdir.cleanup()

    def run_load(self, tls, reconnect_chance):
        self.start(tls)
        rng = random.Random(self.seed)
        context = client_context() if tls else None
        clients = [Client(number, COMMANDS, random.Random(rng.getrandbits(64)), self.connections,
                          tls=context, reconnect_chance=reconnect_chance)
                   for number in range(1, CLIENTS + 1)]
        began = time.monotonic()
        run_clients(clients)
        where = "seed %d (KINETROPE_SEED=%d repeats its choices)" % (self.seed, self.seed)
        errors = ["client %d, connection %d: %s" % (c.number, len(c.history) - 1, c.error)
                  for c in clients if c.error]
        self.assertEqual(errors, [], "%s\n%s" % (where, self.watch.excerpt()))
        self.watch.wait_until_all_ended(self, self.connections.value)
        records = self.server.records()
        faults = check_injected(records, clients)
        self.assertEqual(faults[:20], [], "%d faults, %s\n%s" % (len(faults), where,
                                                                 self.watch.excerpt()))
        endings = collections.Counter(conn.ending for c in clients for conn in c.history)
        sys.stderr.write("\n  %s: %d commands sent in complete messages, %d injected, "
                         "%d connections %s, %d replies, %.1f s, seed %d\n"
                         % (self.id().rsplit(".", 1)[-1], sum(c.sent() for c in clients),
                            len(records), self.connections.value, dict(endings),
                            sum(conn.replies for c in clients for conn in c.history),
                            time.monotonic() - began, self.seed))

    def test_steady_plain_connections(self):
        self.run_load(tls=False, reconnect_chance=0.0)

    def test_steady_tls_connections(self):
        self.run_load(tls=True, reconnect_chance=0.0)

    def test_plain_connections_ending_at_random_points(self):
        self.run_load(tls=False, reconnect_chance=1.0 / RECONNECT_EVERY)

    def test_tls_connections_ending_at_random_points(self):
        self.run_load(tls=True, reconnect_chance=1.0 / RECONNECT_EVERY)


if __name__ == "__main__":
    unittest.main()
