// The answers of the accept loop to a request that opens no WebSocket (the page, its status) and
// to an upgrade it refuses; each is sent whole, logged in one line, and then the connection ends.
#pragma once

#include "handheld/admission.h"
#include "socket/service.h"

#include <string_view>

// `whole` is false when the request did not fit into the receive buffer.
void serve_page_request(slot_t& slot, std::string_view request, bool whole);

// 403 and a "!! " line that names the reason (and the origin, escaped), never the key.
void refuse_upgrade(slot_t& slot, admission_verdict why, std::string_view request);
