// The answers kinetrope gives on port 81 to a request that is not a WebSocket upgrade (the page,
// its status) and to an upgrade it refuses. Every answer closes the connection after it.
#pragma once

#include "handheld/admission.h"
#include "handheld/target_path.h"

#include <cstddef>
#include <string_view>

// What the page's status reports about the desktop.
struct service_facts {
    const char* input; // the input backend's name
    int screen_width;
    int screen_height;
    bool tls;
};

struct http_answer {
    int status;
    char head[1024];
    size_t head_length;
    // Sent behind the head: an embedded file or `generated`; empty for HEAD and 304.
    std::string_view body;
    char generated[512];
};

// Answers a whole request that is no upgrade: GET and HEAD of the page's files and of /status,
// 404 for any other path, 405 for any other method, 400 for what is not an HTTP request.
void answer_page_request(std::string_view request, const admission_t& rules,
                         const service_facts& facts, http_answer& out);
// 414 for a request line longer than the room for a request, 431 for longer header fields.
void answer_oversized_request(std::string_view request_start, http_answer& out);
// 403 with the reason as the body.
void answer_refused_upgrade(admission_verdict why, http_answer& out);
