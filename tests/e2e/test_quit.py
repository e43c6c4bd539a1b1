"""Quitting: keys typed on the program's terminal and control signals end it with code 0."""

import os
import signal
import subprocess
import termios
import threading
import time
import unittest

from harness import (Kinetrope, OK_FRAME, READY_LINE, connect_raw, masked_frame, raw_ws_client,
                     recv_exactly, recv_until_closed)


class TerminalRun:
    """kinetrope on a pseudo-terminal: its log is read from the master side."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.mode_before = termios.tcgetattr(self.slave)
        self.output = b""
        self.server = Kinetrope(stdin=self.slave)
        self.server.log_path = None
        self._reader = threading.Thread(target=self._drain, daemon=True)

    def _drain(self):
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.output += chunk

    def start(self):
        s = self.server
        s.process = subprocess.Popen(
            [os.environ.get("KINETROPE_BIN", "kinetrope")], cwd=s.workdir, env=s.env,
            stdin=self.slave, stdout=self.slave, stderr=self.slave, start_new_session=True)
        self._reader.start()
        deadline = time.monotonic() + 20
        while READY_LINE not in self.output.replace(b"\r\n", b"\n"):
            if time.monotonic() > deadline or s.process.poll() is not None:
                raise AssertionError("not ready: %r" % self.output)
            time.sleep(0.01)
        return self

    def type(self, keys):
        os.write(self.master, keys)

    def exit_code(self, timeout=20):
        return self.server.process.wait(timeout)

    def close(self):
        self.server.close()
        os.close(self.slave)
        os.close(self.master)


class QuitKeys(unittest.TestCase):
    def run_until_quit(self, keys):
        run = TerminalRun().start()
        try:
            run.type(keys)
            self.assertEqual(run.exit_code(), 0)
            self.assertEqual(termios.tcgetattr(run.slave), run.mode_before)
            return run
        finally:
            run.close()

    def test_esc_q_and_Q_quit_with_code_0_and_restore_the_terminal(self):
        for key in (b"\x1b", b"q", b"Q"):
            with self.subTest(key=key):
                self.run_until_quit(key)

    def test_an_arrow_key_and_other_keys_do_not_quit_and_are_not_echoed(self):
        run = TerminalRun().start()
        try:
            before = len(run.output)
            run.type(b"\x1b[Axyz")
            with self.assertRaises(subprocess.TimeoutExpired):
                run.server.process.wait(1.0)
            self.assertNotIn(b"xyz", run.output[before:])
            run.type(b"q")
            self.assertEqual(run.exit_code(), 0)
            self.assertEqual(termios.tcgetattr(run.slave), run.mode_before)
        finally:
            run.close()

    def test_the_terminal_gets_the_title(self):
        run = TerminalRun().start()
        try:
            self.assertIn(b"\x1b]0;kinetrope\x07", run.output)
            run.type(b"q")
            self.assertEqual(run.exit_code(), 0)
        finally:
            run.close()


class PeerBytesOnTheTerminal(unittest.TestCase):
    # Sequences that rewrite the screen, retitle the window and ask the terminal to answer.
    HOSTILE_REQUEST = (b"GET /\x1b]0;owned\x07 HTTP/1.1\r\nHost: \x1b[2J\x1b[H\r\n"
                       b"X-Query: \x1bP$qq\x1b\\ \x1b[6n\x01\x7f\x9b\rfake\r\n"
                       b"Upgrade: websocket\r\n\r\n")

    def test_a_request_with_escape_sequences_reaches_the_terminal_escaped(self):
        run = TerminalRun().start()
        try:
            before = len(run.output)
            s = connect_raw()
            s.sendall(self.HOSTILE_REQUEST)
            self.assertEqual(recv_until_closed(s), b"")
            s.close()
            deadline = time.monotonic() + 20
            while b"Invalid or unsupported" not in run.output[before:]:
                self.assertLess(time.monotonic(), deadline, "no refusal: %r" % run.output)
                time.sleep(0.01)
            shown = run.output[before:]
            self.assertNotIn(b"\x1b", shown)
            self.assertNotIn(b"\x9b", shown)
            self.assertIn(b"GET /\\x1b]0;owned\\x07 HTTP/1.1\r\r\nHost: \\x1b[2J\\x1b[H\r\r\n"
                          b"X-Query: \\x1bP$qq\\x1b\\ \\x1b[6n\\x01\\x7f\\x9b\\x0dfake",
                          shown)
            run.type(b"q")
            self.assertEqual(run.exit_code(), 0)
        finally:
            run.close()

    def test_terminal_answers_on_the_input_do_not_quit(self):
        answers = [
            ("DCS status answer with a q inside", b"\x1bP1$r0\"q\x1b\\"),
            ("cursor position report", b"\x1b[24;80R"),
            ("OSC colour answer", b"\x1b]11;rgb:0000/0000/0000\x07"),
        ]
        run = TerminalRun().start()
        try:
            for name, answer in answers:
                with self.subTest(name):
                    run.type(answer)
                    with self.assertRaises(subprocess.TimeoutExpired):
                        run.server.process.wait(0.5)
            s = raw_ws_client()
            s.sendall(masked_frame(b"down L"))
            self.assertEqual(recv_exactly(s, len(OK_FRAME)), OK_FRAME)
            s.close()
            run.type(b"Q")
            self.assertEqual(run.exit_code(), 0)
        finally:
            run.close()


class QuitSignals(unittest.TestCase):
    def test_control_signals_end_the_run_with_code_0(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                with Kinetrope() as server:
                    self.assertEqual(server.stop(sig), 0)

    def test_control_signals_on_a_terminal_restore_its_mode(self):
        run = TerminalRun().start()
        try:
            run.server.process.send_signal(signal.SIGINT)
            self.assertEqual(run.exit_code(), 0)
            self.assertEqual(termios.tcgetattr(run.slave), run.mode_before)
        finally:
            run.close()


if __name__ == "__main__":
    unittest.main()
