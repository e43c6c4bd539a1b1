// WebSocket state of a slot: opening handshake, frame decoding in place, reply frames.
#pragma once

#include "platform/event.h"
#include "tls/stream.h"
#include "ws/hasher.h"

#include <atomic>
#include <cstdint>

// What the frame decoder returns when it hands no payload on. Every other result is a length: of
// the payload found, or, with `frame_incomplete` set, of the bytes held, which do not yet make a
// frame. A connection ends on any of these.
namespace frame_result {
enum value : int64_t {
    // No framing is agreed, a close frame came (and was answered with status 1000), or a
    // draft-76 peer sent its closing frame.
    closed = -8,
    // Reserved bits set, a draft-76 frame that does not open with 0x00, a control frame longer
    // than 125 bytes, or a ping whose pong could not be sent.
    malformed = -1,
    // A continuation frame with no fragmented message to continue.
    stray_continuation = -2,
    // With `skip` unset: an opcode this server does not take (a reserved one, or a close or ping
    // without FIN). With `skip` set, 0 is the length of an empty payload.
    refused_opcode = 0,
};
} // namespace frame_result

// What the opening handshake returns when it writes no response. Every other result is the
// length of the response written.
namespace handshake_result {
enum value : int64_t {
    // Not an upgrade this server answers: neither a Sec-WebSocket-Key nor all four draft-76
    // headers, a value too long, or a draft-76 key without spaces.
    refused = 0,
    // The response could not be formatted.
    unwritable = -1,
};
} // namespace handshake_result

struct ws_t {
    hasher_t hasher{};
    uint8_t next_byte = 0;
    win::event_t ev_send;
    bool print_texts = true;
    bool print_sent = false;
    std::atomic<bool> connected{false};
    // The bytes held do not yet make a whole frame: the decoder is called again with more.
    bool frame_incomplete = false;
    // Another frame follows the one just decoded in the bytes held; its first byte was saved in
    // next_byte before the payload was ended with a NUL.
    bool frame_follows = false;
    // A fragmented message has begun and not yet ended: a continuation frame is expected.
    bool message_open = false;
    // Result flag of decode_frame: the frame just decoded carries nothing for the parser (a ping, a
    // pong, an empty data frame); the result is still its payload length, so the next frame
    // begins at payload_out + result.
    bool skip = false;
    uint32_t op_forced = 0;
    int32_t op = 1;
    int32_t utf8_need = 3;
    int32_t utf8_fresh = 1;
    std::atomic<uint32_t> version{0};
    uint64_t send_size = 0;
    uint8_t* send_buf = nullptr;
    stream_t tls;

    // Slot construction, once on a fresh state (the values are the initialisers above): ev_send
    // created signalled, tls constructed.
    void construct();
    // Slot teardown: ev_send closed, tls destroyed, hasher destroyed.
    void teardown();

    // Finds the next message in data[0, length) and unmasks it in place; see the frame codec.
    int64_t decode_frame(uint8_t* data, int64_t length, uint8_t*& payload_out);
    int64_t send_msg(const void* message, uint64_t length);
    // send_msg when it costs no wait: no other send is under way and the socket has room. False
    // when nothing was sent, or when the send failed.
    bool send_msg_at_once(const void* message, uint64_t length);
    // One final control frame (a pong, a close) with a payload of at most 125 bytes, taken in
    // turn with send_msg.
    int64_t send_control(uint8_t opcode, const uint8_t* payload, uint64_t length);
    uint32_t utf8_opcode(const uint8_t* data, uint64_t length);

    // Builds the 101 response into response (2048 bytes, zero-filled by the caller).
    int64_t upgrade(const char* request, int64_t length, char* response);
    int64_t upgrade_76(const char* request, int64_t length, char* response);

  private:
    // Frames the message in the send buffer and sends it, with `at_once` only if that costs no
    // wait (0: nothing sent); ev_send is held by the caller.
    int64_t send_framed(const void* message, uint64_t length, bool at_once);
};
