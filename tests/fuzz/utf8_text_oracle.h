// What a connection's outgoing frames should be sent as (text or binary), worked out apart from
// the server's own test: the bytes sent so far are read as characters the way RFC 3629 decodes
// them (code points, shortest form, surrogates, the Unicode range), and the server's test is
// then described by how it departs from that rule on purpose:
// - it refuses the lead bytes C0, D8 to DF, E0 and F0, although most characters they begin are
//   valid (U+0600 to U+0FFF and U+10000 to U+3FFFF);
// - it lets through what only the second byte would show: the overlong C1 forms, surrogates,
//   code points beyond U+10FFFF, and the lead bytes F5 to F7;
// - a connection may open with up to three continuation bytes, or up to two and then one byte
//   F8 to FF: the frames holding them go out as binary, the connection stays text;
// - a frame of the single byte FF or the bytes 00 FF is an end mark: binary, and it ends any
//   character begun (a character left open by it makes the connection binary);
// - a frame may end inside a character, which goes on in the next frame.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace utf8_oracle {

enum class reading {
    ascii,
    character,
    overlong,
    surrogate,
    beyond_unicode,
    open,               // the bytes end before the character does
    stray_continuation, // a continuation byte where no character began
    cut,                // a character ended early by a byte that is no continuation
    no_lead,            // F8 to FF: no character begins with them
};

struct decoded {
    reading kind;
    size_t length;      // bytes taken, or present so far when open
    size_t full_length; // bytes the lead announces
};

inline bool is_continuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// The character that begins at bytes[at], decoded to its code point.
inline decoded decode_at(const std::vector<uint8_t>& bytes, size_t at) {
    uint8_t lead = bytes[at];
    int ones = std::countl_one(lead);
    if (ones == 0)
        return {reading::ascii, 1, 1};
    if (ones == 1)
        return {reading::stray_continuation, 1, 1};
    if (ones > 4)
        return {reading::no_lead, 1, 1};
    size_t length = static_cast<size_t>(ones);
    uint32_t code_point = lead & (0x7Fu >> ones);
    for (size_t k = 1; k < length; ++k) {
        if (at + k == bytes.size())
            return {reading::open, k, length};
        if (!is_continuation(bytes[at + k]))
            return {reading::cut, k, length};
        code_point = (code_point << 6) | (bytes[at + k] & 0x3Fu);
    }
    static constexpr uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < shortest[length])
        return {reading::overlong, length, length};
    if (code_point >= 0xD800 && code_point <= 0xDFFF)
        return {reading::surrogate, length, length};
    if (code_point > 0x10FFFF)
        return {reading::beyond_unicode, length, length};
    return {reading::character, length, length};
}

inline bool refused_lead(uint8_t lead) {
    return lead == 0xC0 || (lead >= 0xD8 && lead <= 0xDF) || lead == 0xE0 || lead == 0xF0;
}

inline bool passes(const decoded& character, uint8_t lead) {
    switch (character.kind) {
    case reading::ascii:
        return true;
    case reading::character:
    case reading::overlong:
    case reading::surrogate:
    case reading::beyond_unicode:
    case reading::open:
        return !refused_lead(lead);
    case reading::stray_continuation:
    case reading::cut:
    case reading::no_lead:
        return false;
    }
    return false;
}

// One connection's outgoing frames, fed in order.
class connection {
  public:
    // Forced to an opcode (1 or 2), the connection sends every frame with it.
    explicit connection(uint32_t forced = 0) : forced_(forced) {}

    uint32_t frame(const uint8_t* data, size_t length) {
        if (forced_ != 0)
            return forced_;
        if (binary_)
            return 2;
        if ((length == 1 && data[0] == 0xFF) ||
            (length == 2 && data[0] == 0x00 && data[1] == 0xFF)) {
            if (read_.open_owes != 0)
                binary_ = true;
            sent_.clear();
            at_start_ = false;
            read_ = {};
            return 2;
        }
        size_t before = sent_.size();
        sent_.insert(sent_.end(), data, data + length);
        read_ = scan();
        if (read_.fault) {
            binary_ = true;
            return 2;
        }
        return read_.skipped > before ? 2 : 1;
    }

    // Everything sent since the connection began goes out as binary from now on.
    bool binary() const { return forced_ != 0 ? forced_ == 2 : binary_; }

    // Still at the connection's start, having taken nothing but fewer than three continuation
    // bytes.
    bool fresh() const {
        if (forced_ != 0)
            return true;
        return at_start_ && read_.skipped == sent_.size() && sent_.size() < 3 &&
               (sent_.empty() || is_continuation(sent_.back()));
    }

    // Continuation bytes still owed: by the open character, or at the start the three a
    // connection may open with.
    size_t owed() const {
        if (forced_ != 0 || fresh())
            return 3 - sent_.size();
        return read_.open_owes;
    }

  private:
    struct scanned {
        bool fault = false;
        size_t skipped = 0;   // bytes let through at the connection's start
        size_t open_owes = 0; // continuation bytes the last character still needs
    };

    // Reads everything sent since the start or the last end mark.
    scanned scan() const {
        scanned result;
        size_t at = 0;
        if (at_start_) {
            while (at < 3 && at < sent_.size() && is_continuation(sent_[at]))
                ++at;
            if (at < 3 && at < sent_.size() && sent_[at] >= 0xF8)
                ++at;
            result.skipped = at;
        }
        while (at < sent_.size()) {
            decoded character = decode_at(sent_, at);
            if (!passes(character, sent_[at])) {
                result.fault = true;
                return result;
            }
            if (character.kind == reading::open)
                result.open_owes = character.full_length - character.length;
            at += character.length;
        }
        return result;
    }

    uint32_t forced_;
    bool binary_ = false;
    bool at_start_ = true;
    std::vector<uint8_t> sent_;
    scanned read_; // what the last frame left
};

} // namespace utf8_oracle
