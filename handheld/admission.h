// Who may open the WebSocket: the settings, read once at start, and the verdict on an upgrade
// request. Set before any slot serves; only read afterwards.
#pragma once

#include "handheld/access_key.h"

#include <string_view>

struct admission_t {
    // Space-separated origins admitted besides the request's own host.
    char allowed_origins[1024];
    bool key_required;
    char key[k_access_key_length + 1];
};

extern admission_t admission;

enum class admission_verdict { admitted, origin_not_allowed, wrong_key };

// The verdict on an upgrade request: its Origin (when it has one) against its Host and the
// allowed origins, then the key in its target when one is required.
admission_verdict admit_upgrade(const admission_t& rules, std::string_view request);

// Reads allowed_origins, use_access_key and access_key from the per-user registry key; when the
// key is required and none is stored yet, makes one and stores it. Prints a "!! " line when the
// key cannot be made or kept.
void config_admission(admission_t& rules);
