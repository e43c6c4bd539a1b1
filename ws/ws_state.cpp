#include "ws/ws.h"

void ws_t::construct() {
    crypt = Q_CRYPT{};
    next_byte = 0;
    ev_send.create(false, true);
    print_texts = true;
    print_sent = false;
    connected = false;
    partial = false;
    more = false;
    continued = false;
    op_forced = 0;
    op = 1;
    utf8_need = 3;
    utf8_fresh = 1;
    version = 0;
    send_size = 0;
    send_buf = nullptr;
    tls.construct();
}

void ws_t::teardown() {
    connected = false;
    ev_send.close();
    tls.destroy();
    crypt.destroy();
}
