// Any opening request that is not an upgrade, as the page's server answers it: at most 4095
// bytes. Whatever it holds, the answer is well formed, names one of the answers the server gives,
// and a file body is one of the embedded files whole; no path that is accepted leaves the root.
#include "handheld/admission.h"
#include "handheld/page_answer.h"
#include "handheld/page_files.h"
#include "handheld/request.h"
#include "handheld/target_path.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

constexpr size_t k_max_request = 4095;

// True only when the body points into one of the embedded file bodies and has the same size, so a
// copy with equal bytes or a slice of a file does not count.
bool is_embedded(std::string_view body) {
    for (size_t i = 0; i < k_page_file_count; ++i) {
        if (body.data() == k_page_files[i].body.data() &&
            body.size() == k_page_files[i].body.size())
            return true;
    }
    return false;
}

// Checks a path only when target_path accepts it: the path must start with '/', fit in k_max_path,
// end with a NUL, hold no control byte, DEL or backslash, and contain no "//", "/./", "/../" or
// trailing "/..".
void check_path(std::string_view target) {
    // One byte more than the longest path, for the NUL checked at path[length].
    char path[k_max_path + 1];
    size_t length = 0;
    if (!target_path(target, path, length))
        return;
    FUZZ_CHECK(length >= 1 && length <= k_max_path && path[0] == '/' && path[length] == 0);
    std::string_view clean(path, length);
    for (char c : clean)
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && c != '\\');
    FUZZ_CHECK(clean.find("//") == std::string_view::npos);
    FUZZ_CHECK(clean.find("/./") == std::string_view::npos);
    FUZZ_CHECK(clean.find("/../") == std::string_view::npos);
    FUZZ_CHECK(clean.size() < 3 || clean.substr(clean.size() - 3) != "/..");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string request(reinterpret_cast<const char*>(data), std::min(size, k_max_request));
    admission_t rules{};
    // The parity of the input's size switches the key requirement, so both admission paths run
    // without a steering byte.
    rules.key_required = size % 2 == 1;
    std::copy_n("0123456789abcdef0123456789abcdef", k_access_key_length + 1, rules.key);
    std::copy_n("https://pad.example", 20, rules.allowed_origins);
    const service_facts facts{"none", 1920, 1080, false};

    http_answer out{};
    answer_page_request(request, rules, facts, out);
    std::string_view head(out.head, out.head_length);
    // Strictly less, so the head never fills its whole buffer.
    FUZZ_CHECK(out.head_length < sizeof out.head);
    FUZZ_CHECK(head.substr(0, 9) == "HTTP/1.1 ");
    FUZZ_CHECK(head.size() >= 4 && head.substr(head.size() - 4) == "\r\n\r\n");
    FUZZ_CHECK(out.status == 200 || out.status == 304 || out.status == 400 || out.status == 404 ||
               out.status == 405);
    FUZZ_CHECK(head.find("\r\nConnection: close\r\n") != std::string_view::npos);
    if (!out.body.empty()) {
        // A body that is not embedded must start at the answer's own generated buffer and be
        // shorter than it.
        bool generated = out.body.data() == out.generated && out.body.size() < sizeof out.generated;
        FUZZ_CHECK(generated || is_embedded(out.body));
        FUZZ_CHECK(head.find("\r\nContent-Length: " + std::to_string(out.body.size()) + "\r\n") !=
                   std::string_view::npos);
    }

    // The target is checked both as parsed from the request line and as the raw request.
    request_line line{};
    if (parse_request_line(request, line))
        check_path(line.target);
    check_path(request);
    // Its result is dropped: only a crash or a sanitizer report during the call counts.
    admit_upgrade(rules, request);
    return 0;
}
