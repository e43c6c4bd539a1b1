// The opening handshake on any request of one read: at most 4095 bytes with the reader's NUL
// behind them. The response buffer of 2048 zero bytes lies between guard bytes, so a write past
// it shows in every build, not only under the address sanitizer.
#include "tests/fuzz/fuzz_support.h"
#include "ws/ws.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr size_t k_max_request = 4095;
constexpr size_t k_response_size = 2048;
constexpr size_t k_guard_size = 64;
constexpr char k_guard = static_cast<char>(0xA5);

bool all_equal(const char* from, const char* to, char value) {
    return std::all_of(from, to, [value](char c) { return c == value; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t length = std::min(size, k_max_request);
    std::unique_ptr<char[]> request(new char[length + 1]);
    if (length > 0)
        std::memcpy(request.get(), data, length);
    request[length] = 0;

    char area[k_guard_size + k_response_size + k_guard_size];
    std::fill(area, area + k_guard_size, k_guard);
    char* response = area + k_guard_size;
    std::fill(response, response + k_response_size, 0);
    char* after = response + k_response_size;
    std::fill(after, after + k_guard_size, k_guard);

    ws_t ws;
    int64_t result = ws.upgrade(request.get(), static_cast<int64_t>(length), response);
    ws.hasher.destroy();

    FUZZ_CHECK(all_equal(area, response, k_guard));
    FUZZ_CHECK(all_equal(after, after + k_guard_size, k_guard));
    FUZZ_CHECK(result <= static_cast<int64_t>(k_response_size));
    // The request is read, never written.
    FUZZ_CHECK(length == 0 || std::memcmp(request.get(), data, length) == 0);
    FUZZ_CHECK(request[length] == 0);

    // A framing is chosen exactly when the request is answered.
    FUZZ_CHECK((result > 0) == (ws.version != 0));
    if (result <= 0) {
        FUZZ_CHECK(all_equal(response, after, 0));
        return 0;
    }
    FUZZ_CHECK(ws.version == 13 || ws.version == 8);
    // Both forms end with a NUL inside the buffer, and nothing is written behind it.
    FUZZ_CHECK(result < static_cast<int64_t>(k_response_size));
    FUZZ_CHECK(response[result] == 0);
    FUZZ_CHECK(all_equal(response + result, after, 0));
    FUZZ_CHECK(std::memcmp(response, "HTTP/1.1 101 ", 13) == 0);
    if (ws.version == 13) {
        FUZZ_CHECK(std::strlen(response) == static_cast<size_t>(result));
        FUZZ_CHECK(std::memcmp(response + result - 4, "\r\n\r\n", 4) == 0);
    } else {
        // The text, then the 16 digest bytes.
        FUZZ_CHECK(result > 16);
        FUZZ_CHECK(strnlen(response, static_cast<size_t>(result - 16)) ==
                   static_cast<size_t>(result - 16));
        FUZZ_CHECK(std::memcmp(response + result - 20, "\r\n\r\n", 4) == 0);
    }
    return 0;
}
