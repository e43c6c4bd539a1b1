#pragma once

#include "connection.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Sends the RFC 6455 upgrade request a browser sends and reads the server's 101 answer. Bytes
// that came after the answer's blank line are left in `after` for the reply reader.
bool upgrade_to_websocket(connection& c, std::uint16_t port, std::string& after,
                          std::string& error);

// The largest frame the tool sends: a command of up to 125 bytes, masked.
constexpr std::size_t max_command_frame = 2 + 4 + 125;

// Writes `payload` (at most 125 bytes) as a final, masked text frame, as a browser sends it.
std::size_t masked_text_frame(std::string_view payload, std::uint32_t mask, unsigned char* out);

// Cuts the server's byte stream into frames and counts the "OK\r\n" text replies; anything else
// (a close, another payload) is counted apart so the caller can treat it as a failure.
class reply_reader {
  public:
    // Returns how many complete OK replies `data` finished.
    int feed(const unsigned char* data, std::size_t size);
    int feed(std::string_view data) {
        return feed(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    }
    std::size_t other_frames() const { return other_; }

  private:
    int take_frames();

    unsigned char buf_[64]{};
    std::size_t held_ = 0;
    std::size_t skip_ = 0;
    std::size_t other_ = 0;
};
