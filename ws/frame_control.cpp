#include "ws/ws.h"

#include <cstring>

namespace {

constexpr uint64_t k_most_control_payload = 125;

} // namespace

int64_t ws_t::send_control(uint8_t opcode, const uint8_t* payload, uint64_t length) {
    if (length > k_most_control_payload || (payload == nullptr && length > 0))
        return -1;
    // Built on the stack: the send buffer belongs to the writer, and this may run on the reader.
    uint8_t frame[2 + k_most_control_payload];
    frame[0] = static_cast<uint8_t>(0x80 | opcode);
    frame[1] = static_cast<uint8_t>(length);
    if (length > 0)
        std::memcpy(frame + 2, payload, length);
    ev_send.wait();
    int64_t result = tls.send(frame, length + 2);
    ev_send.set();
    return result;
}
