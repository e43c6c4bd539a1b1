"""Thousands of misbehaving connections mixed with well-behaved handhelds, plain and over TLS.

The well-behaved clients keep being served throughout: every burst of theirs is answered and
every command of theirs runs once, in order. Afterwards all 32 slots serve again at the same
time, nothing of a message that never completed has run, every connection the clients made has
been logged as begun and ended with none left active, and the program holds exactly the file
descriptors and threads it had before the first connection.

KINETROPE_ABUSE_CYCLES sets the number of connect-and-drop cycles (default 3000; the other
cases scale with it); KINETROPE_SEED repeats a run's random choices.
"""

import os
import random
import sys
import tempfile
import threading
import time
import unittest

from harness import Kinetrope
from load_abuse import Abuser
from load_clients import (Client, Counter, check_injected, client_context, make_certificate,
                          run_clients, test_seed)
from load_server import ServerWatch

CYCLES = int(os.environ.get("KINETROPE_ABUSE_CYCLES", "3000"))
ABUSERS = 6
# Held open by one abuser at a time, so that slots stay free for everyone else.
STALLED = 6
WELL_BEHAVED = 4
SLOTS = 32
# A well-behaved client may run this many commands ahead of each case of abuse done, and no more
# than the limit in all.
COMMANDS_PER_STEP = 10
WELL_BEHAVED_LIMIT = 90000
TIMEOUT = 120.0


class Pacer:
    """Lets the well-behaved clients go only as fast as the abuse, so that they are still
    being served when it ends."""

    def __init__(self, commands_per_step):
        self._condition = threading.Condition()
        self._steps = 0
        self._over = False
        self._commands_per_step = commands_per_step

    def step(self):
        with self._condition:
            self._steps += 1
            self._condition.notify_all()

    def finish(self):
        with self._condition:
            self._over = True
            self._condition.notify_all()

    def allows(self, seq):
        """Whether command `seq` may go; waits while the client is ahead of the abuse."""
        with self._condition:
            while not self._over and seq >= (self._steps + 1) * self._commands_per_step:
                self._condition.wait()
            return not self._over


def plan(cycles):
    """Every case with its count; "stall" rounds go to one abuser alone."""
    return {
        "connect_and_drop": cycles,
        "cut_request": cycles // 6,
        "request_then_reset": cycles // 10,
        "http_garbage": cycles // 10,
        "tls_garbage": cycles // 10,
        "tls_cut": cycles // 10,
        "draft76_cut": cycles // 20,
        "bad_frames_plain": cycles // 6,
        "bad_frames_tls": cycles // 10,
        "garbage_after_tls": cycles // 20,
    }


class Abuse(unittest.TestCase):
    def setUp(self):
        self.seed = test_seed()
        self.workdir = tempfile.TemporaryDirectory(prefix="kinetrope-abuse-")
        make_certificate(self.workdir.name)
        self.server = Kinetrope(workdir=self.workdir.name).start()
        self.watch = ServerWatch(self.server)
        self.connections = Counter()

    def tearDown(self):
        code = self.server.stop()
        self.watch.assert_no_sanitizer_report(self)
        self.server.close()
        self.workdir.cleanup()
        self.assertEqual(code, 0)

    def where(self):
        return "seed %d (KINETROPE_SEED=%d repeats its choices)" % (self.seed, self.seed)

    def test_well_behaved_clients_are_served_and_nothing_leaks(self):
        descriptors, threads = self.watch.descriptors(), self.watch.threads()
        rng = random.Random(self.seed)
        abusers = [Abuser(random.Random(rng.getrandbits(64)), self.connections, TIMEOUT,
                          number=90 + i) for i in range(ABUSERS)]
        schedules = self.schedules(random.Random(rng.getrandbits(64)))
        pacer = Pacer(COMMANDS_PER_STEP)
        context = client_context()
        well_behaved = [Client(number, WELL_BEHAVED_LIMIT, random.Random(rng.getrandbits(64)),
                               self.connections, tls=context if number % 2 == 0 else None,
                               reconnect_chance=1.0 / 50, timeout=TIMEOUT,
                               keep_going=pacer.allows)
                      for number in range(1, WELL_BEHAVED + 1)]
        failures = []
        began = time.monotonic()
        abuse = [threading.Thread(target=self.abuse, args=(a, s, pacer, failures))
                 for a, s in zip(abusers, schedules)]
        served = threading.Thread(target=run_clients, args=(well_behaved,))
        served.start()
        for t in abuse:
            t.start()
        for t in abuse:
            t.join()
        pacer.finish()
        served.join()
        self.assertEqual(failures, [], "%s\n%s" % (self.where(), self.watch.excerpt()))
        errors = ["client %d: %s" % (c.number, c.error) for c in well_behaved if c.error]
        self.assertEqual(errors, [], "%s\n%s" % (self.where(), self.watch.excerpt()))
        abuse_time = time.monotonic() - began

        # Every slot serves again, all of them at once.
        everyone = [Client(number, 5, random.Random(rng.getrandbits(64)), self.connections,
                           tls=context if number % 2 == 0 else None, timeout=TIMEOUT)
                    for number in range(WELL_BEHAVED + 1, WELL_BEHAVED + 1 + SLOTS)]
        for client in everyone:
            client.connect()
        run_clients(everyone)
        errors = ["client %d: %s" % (c.number, c.error) for c in everyone if c.error]
        self.assertEqual(errors, [], "%s\n%s" % (self.where(), self.watch.excerpt()))

        self.watch.wait_until_all_ended(self, self.connections.value)
        faults = check_injected(self.server.records(), well_behaved + everyone,
                                others_may_inject=True,
                                never=[a.number for a in abusers])
        self.assertEqual(faults[:20], [], "%d faults, %s\n%s" % (len(faults), self.where(),
                                                                 self.watch.excerpt()))
        self.watch.wait_for_resources(self, descriptors, threads)

        cases = {}
        for a in abusers:
            for case, n in a.cases.items():
                cases[case] = cases.get(case, 0) + n
        sys.stderr.write("\n  %d connections; abuse %s; well-behaved: %d commands sent; "
                         "%.1f s of abuse, %.1f s in all, seed %d; %d descriptors, %d threads\n"
                         % (self.connections.value, cases,
                            sum(c.sent() for c in well_behaved), abuse_time,
                            time.monotonic() - began, self.seed, descriptors, threads))

    def schedules(self, rng):
        cases = [name for name, count in plan(CYCLES).items() for _ in range(count)]
        rng.shuffle(cases)
        schedules = [cases[i::ABUSERS] for i in range(ABUSERS)]
        stall_rounds = max(1, CYCLES // 100)
        for i in range(stall_rounds):
            schedules[0].insert(len(schedules[0]) * i // stall_rounds, "stall")
        return schedules

    def abuse(self, abuser, schedule, pacer, failures):
        calls = {
            "bad_frames_plain": lambda: abuser.bad_frames(tls=False),
            "bad_frames_tls": lambda: abuser.bad_frames(tls=True),
            "stall": lambda: abuser.stall(STALLED),
        }
        for name in schedule:
            try:
                calls[name]() if name in calls else getattr(abuser, name)()
                pacer.step()
            except Exception as error:  # reported with the case that failed
                failures.append("abuser %d, case %r: %s: %r"
                                % (abuser.number, abuser.case, type(error).__name__, error))
                abuser.close_all()
                return


if __name__ == "__main__":
    unittest.main()
