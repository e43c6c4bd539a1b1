"""The input backends' libraries are loaded only for the backend a run chose: a run with the
recorder or no input maps none of them, an X11 run only the X ones; without one of the X
libraries the X11 backend is unavailable, and the program serves without input."""

import os
import subprocess
import tempfile
import unittest

from harness import Kinetrope, OK_FRAME, masked_frame, raw_ws_client, recv_exactly

X11_LIBRARIES = ("libX11.so.6", "libXtst.so.6", "libXrandr.so.2", "libXRes.so.1")
OTHER_BACKEND_LIBRARIES = ("libevdev.so.2", "libwayland-client.so.0")


def mapped_libraries(pid):
    """The paths of the shared libraries mapped into the process."""
    with open("/proc/%d/maps" % pid) as maps:
        return {line.split()[-1] for line in maps if ".so" in line.split()[-1]}


def maps_library(paths, soname):
    return any(os.path.basename(path).startswith(soname) for path in paths)


class Xvfb:
    """A private X server for one test; its display is named in `display`."""

    def __enter__(self):
        ready_read, ready_write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(ready_write), "-nolisten", "tcp", "-screen", "0",
             "640x480x24"], pass_fds=(ready_write,), stderr=subprocess.DEVNULL)
        os.close(ready_write)
        with os.fdopen(ready_read) as ready:
            # Xvfb writes its display number once it accepts clients; EOF means it died.
            number = ready.readline().strip()
        if not number:
            self.process.kill()
            self.process.wait()
            raise AssertionError("Xvfb did not report its display")
        self.display = ":" + number
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(20)


class BackendLibraries(unittest.TestCase):
    def test_recorder_and_no_input_map_no_backend_library(self):
        for backend in ("recorder", "none"):
            with self.subTest(backend=backend):
                with Kinetrope(env={"KINETROPE_INPUT": backend}) as server:
                    paths = mapped_libraries(server.process.pid)
                    for soname in X11_LIBRARIES + OTHER_BACKEND_LIBRARIES + ("libxcb.so.1",):
                        self.assertFalse(maps_library(paths, soname),
                                         "%s mapped:\n%s" % (soname, "\n".join(sorted(paths))))

    def test_an_x11_run_maps_the_x_libraries_and_no_other_backend_library(self):
        with Xvfb() as x:
            with Kinetrope(env={"KINETROPE_INPUT": "x11", "DISPLAY": x.display}) as server:
                self.assertIn(b":: input through X11: KINETROPE_INPUT is x11\n", server.log())
                paths = mapped_libraries(server.process.pid)
                for soname in X11_LIBRARIES:
                    self.assertTrue(maps_library(paths, soname), soname)
                for soname in OTHER_BACKEND_LIBRARIES:
                    self.assertFalse(maps_library(paths, soname), soname)

    def xtst_path(self, display):
        with Kinetrope(env={"KINETROPE_INPUT": "x11", "DISPLAY": display}) as server:
            paths = mapped_libraries(server.process.pid)
        found = [path for path in paths if os.path.basename(path).startswith("libXtst.so.6")]
        self.assertEqual(len(found), 1, found)
        return found[0]

    # The library is hidden behind an empty file in a mount namespace of the run's own.
    def test_a_missing_x_library_leaves_the_program_serving_without_input(self):
        with Xvfb() as x, tempfile.NamedTemporaryFile() as empty:
            xtst = self.xtst_path(x.display)
            hide = ["unshare", "--mount", "--", "sh", "-c",
                    'mount --bind "$0" "$1" && shift && exec "$@"', empty.name, xtst]
            env = {"KINETROPE_INPUT": "x11", "DISPLAY": x.display}
            with Kinetrope(env=env, launcher=hide) as server:
                log = server.log()
                self.assertIn(b"!! no input backend: cannot load libXtst.so.6 (", log)
                self.assertIn(b"; input goes nowhere\n", log)
                self.assertNotIn(b"input through X11", log)
                client = raw_ws_client()
                try:
                    client.sendall(masked_frame(b"touchmove 5,-3"))
                    self.assertEqual(recv_exactly(client, len(OK_FRAME)), OK_FRAME)
                finally:
                    client.close()


if __name__ == "__main__":
    unittest.main()
