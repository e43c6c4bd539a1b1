"""kinetrope.exe under Wine against hostile peers, where the deadlines rest on Windows' own socket
calls: the warden's shutdown must end a receive blocked in a slot's thread (Winsock may leave it
waiting; the win32 shutdown cancels it), and a waiting connection is seen by WSAPoll on the
listener and frees the slot of the quietest idle client. The cases are the Linux build's own.

Not run here: the send deadline on a client that stops reading. Under Wine the program's socket
did not fill its send buffer within the minute the Linux case allows, so the case cannot reach
the send that times out; the send time limit (SO_SNDTIMEO) is passed to Winsock unchanged."""

import os
import sys
import unittest

from wine_harness import WineDesktop, WineKinetrope

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

# The module, not its test class: a class imported here would run here too, on Linux.
import test_hostile  # noqa: E402


class WineHostilePeers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = WineDesktop()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def setUp(self):
        self.server = WineKinetrope(self.desktop).start()

    def tearDown(self):
        self.server.close()

    cases = test_hostile.HostilePeers
    test_silent_sockets_give_their_slots_back_at_the_opening_deadline = \
        cases.test_silent_sockets_give_their_slots_back_at_the_opening_deadline
    test_idle_clients_make_room_for_a_waiting_one_but_a_client_in_use_is_never_cut = \
        cases.test_idle_clients_make_room_for_a_waiting_one_but_a_client_in_use_is_never_cut


if __name__ == "__main__":
    unittest.main()
