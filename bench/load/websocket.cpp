/*
 * Speaks the client side of WebSocket for the load tool: one upgrade handshake, masked text frames
 * for the commands, and a reader that cuts the server's replies out of the byte stream. After the
 * upgrade, the bytes read past the response are handed back to the caller so they can be fed to a
 * reply_reader before anything read later.
 */
#include "websocket.h"

#include <algorithm>
#include <cstring>

namespace {

// The sample key of RFC 6455 and the answer it must draw, so the 101 can be checked without a
// digest of our own.
constexpr std::string_view sample_key = "dGhlIHNhbXBsZSBub25jZQ==";
// A fixed key means the accept value is fixed too, so the response is checked with a plain
// substring search.
constexpr std::string_view sample_accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
constexpr std::size_t max_response = 4096;

} // namespace

bool upgrade_to_websocket(connection& c, std::uint16_t port, std::string& after,
                          std::string& error) {
    std::string request = "GET /pen HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: " +
                          std::string(sample_key) + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!c.write_all(request.data(), request.size())) {
        error = "sending the upgrade request failed";
        return false;
    }
    std::string response;
    char chunk[512];
    std::size_t end = std::string::npos;
    while (end == std::string::npos) {
        // The bound is checked before each read, so a response can grow to max_response plus one
        // chunk before it is refused.
        if (response.size() > max_response) {
            error = "upgrade response too long";
            return false;
        }
        long n = c.read_some(chunk, sizeof chunk);
        if (n < 0) {
            error = "connection closed during the upgrade";
            return false;
        }
        response.append(chunk, static_cast<std::size_t>(n));
        // The search covers the whole response each time, so a blank line split across two reads
        // is still found.
        end = response.find("\r\n\r\n");
    }
    if (!response.starts_with("HTTP/1.1 101 ") ||
        response.find(sample_accept) == std::string::npos) {
        error = "unexpected upgrade response: " + response.substr(0, end);
        return false;
    }
    // Bytes past the blank line may already be the first frames from the server.
    after = response.substr(end + 4);
    return true;
}

std::size_t masked_text_frame(std::string_view payload, std::uint32_t mask, unsigned char* out) {
    out[0] = 0x81;
    // The payload length goes straight into the 7-bit field beside the mask bit, which is why it
    // is limited to 125; 14 bytes give 0x8e.
    out[1] = static_cast<unsigned char>(0x80 | payload.size());
    unsigned char key[4];
    // The mask is copied in the host's byte order, so the key bytes on the wire follow the
    // integer's layout in memory.
    std::memcpy(key, &mask, 4);
    std::memcpy(out + 2, key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        out[6 + i] = static_cast<unsigned char>(payload[i]) ^ key[i % 4];
    return 6 + payload.size();
}

int reply_reader::feed(const unsigned char* data, std::size_t size) {
    int oks = 0;
    while (size > 0) {
        // The rest of a frame too long for the buffer is dropped here without framing, even across
        // several feeds.
        if (skip_ > 0) {
            std::size_t k = std::min(skip_, size);
            skip_ -= k;
            data += k;
            size -= k;
            continue;
        }
        // Input goes in only as far as the buffer has room; take_frames then frees room, so a
        // large feed is handled chunk by chunk.
        std::size_t k = std::min(sizeof buf_ - held_, size);
        std::memcpy(buf_ + held_, data, k);
        held_ += k;
        data += k;
        size -= k;
        oks += take_frames();
    }
    return oks;
}

int reply_reader::take_frames() {
    int oks = 0;
    std::size_t at = 0;
    while (held_ - at >= 2) {
        const unsigned char* f = buf_ + at;
        std::size_t len7 = f[1] & 0x7f;
        // Two bytes, plus 2 or 8 for an extended length, plus 4 if masked; an unmasked 0x7e frame
        // has a 4-byte header.
        std::size_t header = 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0) + ((f[1] & 0x80) ? 4 : 0);
        if (held_ - at < header)
            break;
        std::uint64_t length = len7;
        if (len7 == 126)
            length = (std::uint64_t{f[2]} << 8) | f[3];
        else if (len7 == 127)
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | f[2 + i];
        // For the 200-byte test frame, 4 + 200 = 204 is over 64; with 10 of its bytes held, skip_
        // becomes 194.
        if (header + length > sizeof buf_) {
            // No reply of the server is this long; step over it without keeping it.
            ++other_;
            skip_ = header + length - (held_ - at);
            held_ = 0;
            return oks;
        }
        if (held_ - at < header + length)
            break;
        // Only an unmasked, final text frame holding exactly "OK\r\n" counts; a masked, fragmented
        // or longer frame is counted as other.
        bool ok =
            f[0] == 0x81 && header == 2 && length == 4 && std::memcmp(f + 2, "OK\r\n", 4) == 0;
        if (ok)
            ++oks;
        else
            ++other_;
        at += header + length;
    }
    // A partial frame is moved to the front to wait for the next feed.
    std::memmove(buf_, buf_ + at, held_ - at);
    held_ -= at;
    return oks;
}
