// The steps of service_t::config(), which runs them in this order. Apart, they let a caller set
// up a record between the defaults and the limits.
#pragma once

#include "socket/service.h"

// Every field of the record gets its compiled-in default.
void config_defaults(socket_config_t& cfg);
// use_mickeys from the per-user registry value; left as it is unless that is a REG_DWORD.
void config_use_mickeys();
// The server TLS context and the certificate files.
void config_tls(const socket_config_t& cfg);
// Limits, the configuration block, and the result: 0 when there is something to serve, else -1.
int config_apply(socket_config_t& cfg);
