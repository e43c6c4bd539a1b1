"""kinetrope.exe under Wine with a certificate file in its working directory: wss:// is served
with that certificate, plain ws:// still works, and touchmove over TLS moves the X pointer."""

import asyncio
import os
import ssl
import sys
import unittest

import websockets

from wine_harness import GUARD, WineDesktop, WineKinetrope, ws_client

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import OK_FRAME, PORT, masked_frame, recv_exactly  # noqa: E402
from tls_certs import server_pem  # noqa: E402

BANNER_WITH_TLS = b":: bind(0.0.0.0:81)  WS WSS  max connections: 32\n"


class WineTls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = WineDesktop()
        cls.server = WineKinetrope(cls.desktop)
        cls.pem, cls.certificate = server_pem(cls.server.workdir, "localhost.pem")
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.desktop.close()

    def test_the_certificate_in_the_working_directory_turns_tls_on(self):
        self.assertIn(BANNER_WITH_TLS, self.server.log())

    def test_wss_client_trusting_the_certificate_moves_the_x_pointer(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.load_verify_locations(self.pem)
        x, y = self.desktop.place_pointer(640, 512)

        async def session():
            async with websockets.connect("wss://localhost:%d/" % PORT, ssl=context,
                                          open_timeout=GUARD, ping_interval=None) as ws:
                await ws.send("touchmove -320,256")
                self.assertEqual(await asyncio.wait_for(ws.recv(), GUARD), "OK\r\n")
                served = ws.transport.get_extra_info("ssl_object").getpeercert(binary_form=True)
            return served

        served = asyncio.run(session())
        self.assertEqual(served, ssl.PEM_cert_to_DER_cert(self.certificate.decode()))
        self.desktop.wait_for_pointer((x - 320, y + 256), "touchmove -320,256 over TLS")

    def test_plain_clients_are_still_served_beside_tls(self):
        s = ws_client()
        s.sendall(masked_frame(b"scroll 0,0"))
        self.assertEqual(recv_exactly(s, len(OK_FRAME)), OK_FRAME)
        s.close()


if __name__ == "__main__":
    unittest.main()
