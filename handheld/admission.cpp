/*
 * Checks origin before key, so a foreign page gets origin_not_allowed even with the right key, and
 * a request with no Origin header skips that check.
 */
#include "handheld/admission.h"

#include "handheld/origin_rule.h"
#include "handheld/request.h"

admission_t admission{};

admission_verdict admit_upgrade(const admission_t& rules, std::string_view request) {
    std::string_view origin;
    if (find_header(request, "Origin", origin)) {
        std::string_view host;
        // A missing Host leaves host empty, and then only the allowed list can admit the origin.
        find_header(request, "Host", host);
        if (!origin_admitted(origin, host, rules.allowed_origins))
            return admission_verdict::origin_not_allowed;
    }
    if (rules.key_required) {
        request_line line{};
        if (!parse_request_line(request, line) || !target_carries_key(line.target, rules.key))
            return admission_verdict::wrong_key;
    }
    return admission_verdict::admitted;
}
