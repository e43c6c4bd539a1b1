"""What kinetrope.exe injects under Wine, seen by windows of our own beneath the pointer: buttons,
wheel turns in their 1/120 amounts, the modifier key held around zoom and sideways scrolling, and
the application profile each window's program gets from the folder it sits in.

Wine delivers injected clicks, wheel turns and keys to Wine's own windows only, so the event
window (event_window.exe) stands in for the desktop's programs."""

import os
import shutil
import sys
import unittest

from wine_harness import (EVENT_WINDOW, WineDesktop, WineKinetrope, read_lines, wait_until,
                          ws_client)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import OK_FRAME, masked_frame, recv_exactly  # noqa: E402

CTRL, ALT = 17, 18

# Folder the window's program sits in, its rectangle, and a point inside it.
WINDOWS = {
    "plain": ((0, 0, 640, 1024), (320, 512)),
    "photoshop": ((640, 0, 640, 512), (960, 256)),
    "wireshark": ((640, 512, 640, 512), (960, 768)),
}


def wheel(axis, delta, ctrl=0, alt=0):
    return "wheel %s %d ctrl %d alt %d" % (axis, delta, ctrl, alt)


def key(vk, state):
    return "key %d %s" % (vk, state)


class WineWindows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = WineDesktop()
        cls.server = WineKinetrope(cls.desktop).start()
        cls.logs = {}
        for folder, (rect, _) in WINDOWS.items():
            directory = os.path.join(cls.desktop.root, folder)
            os.mkdir(directory)
            exe = shutil.copy(EVENT_WINDOW, directory)
            cls.logs[folder] = cls.desktop.open_window(exe, *rect)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.desktop.close()

    def events(self, folder):
        return [line for line in read_lines(self.logs[folder]) if line != "ready"]

    def drive(self, folder, commands, expected):
        """Sends the commands with the pointer over the window; the window must log `expected`
        after what it logged before."""
        before = len(self.events(folder))
        self.desktop.move_pointer(*WINDOWS[folder][1])
        s = ws_client()
        for command in commands:
            s.sendall(masked_frame(command.encode()))
            self.assertEqual(recv_exactly(s, len(OK_FRAME)), OK_FRAME, command)
        s.close()
        try:
            wait_until(lambda: len(self.events(folder)) >= before + len(expected),
                       "%d events in the %s window" % (len(expected), folder))
        finally:
            self.assertEqual(self.events(folder)[before:], expected)

    def test_buttons_press_and_release_in_the_window_under_the_pointer(self):
        self.drive("plain", ["down L", "up L", "down R", "up R", "down M", "up M"],
                   ["button L down", "button L up", "button R down", "button R up",
                    "button M down", "button M up"])

    def test_default_profile_turns_the_wheel_by_the_finger_travel_in_1_120_steps(self):
        self.drive("plain", ["scroll 0,30", "scroll 0,-7", "scroll 45,0"],
                   [wheel("V", 30), wheel("V", -7), wheel("H", 45)])

    # A zoom is the wheel turn and a turn of 0, both with the zoom key held.
    def test_default_profile_zooms_with_ctrl_held_around_the_wheel(self):
        self.drive("plain", ["zoom 120", "zoom -240"],
                   [key(CTRL, "down"), wheel("V", 120, ctrl=1), wheel("V", 0, ctrl=1),
                    key(CTRL, "up"),
                    key(CTRL, "down"), wheel("V", -240, ctrl=1), wheel("V", 0, ctrl=1),
                    key(CTRL, "up")])

    def test_photoshop_profile_scales_scrolls_scrolls_sideways_with_ctrl_and_zooms_with_alt(self):
        self.drive("photoshop", ["scroll 0,30", "scroll 30,0", "zoom 120"],
                   [wheel("V", 120),
                    key(CTRL, "down"), wheel("V", -120, ctrl=1), key(CTRL, "up"),
                    key(ALT, "down"), wheel("V", 120, alt=1), wheel("V", 0, alt=1),
                    key(ALT, "up")])

    def test_wireshark_profile_gathers_small_scrolls_until_they_reach_its_minimum(self):
        self.drive("wireshark", ["scroll 0,12", "scroll 0,12", "zoom 60"],
                   [wheel("V", 24),
                    key(CTRL, "down"), wheel("V", 60, ctrl=1), wheel("V", 0, ctrl=1),
                    key(CTRL, "up")])


if __name__ == "__main__":
    unittest.main()
