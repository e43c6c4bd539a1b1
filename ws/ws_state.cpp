/*
 * Sets up a ws_t's send event and TLS; teardown marks it disconnected and frees those and the
 * hasher.
 */
#include "ws/ws.h"

void ws_t::construct() {
    ev_send.create(false, true);
    tls.construct();
}

void ws_t::teardown() {
    connected = false;
    ev_send.close();
    tls.destroy();
    hasher.destroy();
}
