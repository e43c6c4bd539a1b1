#include "handheld/target_path.h"

#include "platform/hex_digit.h"

namespace {

// Removes the segment written last (and its slash), never the root.
void drop_last_segment(char* out, size_t& length) {
    while (length > 1 && out[length - 1] != '/')
        --length;
    if (length > 1)
        --length;
}

} // namespace

bool target_path(std::string_view target, char (&out)[k_max_path + 1], size_t& length) {
    size_t end = target.find_first_of("?#");
    std::string_view path = target.substr(0, end);
    length = 0;
    if (path.empty() || path[0] != '/')
        return false;
    // Decoded segments are copied one at a time, so a "." or ".." written with escapes is
    // resolved like a plain one.
    size_t pos = 0;
    out[length++] = '/';
    while (pos < path.size()) {
        ++pos; // the slash before the segment
        char segment[k_max_path + 1];
        size_t segment_length = 0;
        while (pos < path.size() && path[pos] != '/') {
            char c = path[pos++];
            if (c == '%') {
                int high = pos < path.size() ? win::hex_digit_value(path[pos]) : -1;
                int low = pos + 1 < path.size() ? win::hex_digit_value(path[pos + 1]) : -1;
                if (high < 0 || low < 0)
                    return false;
                c = static_cast<char>(high * 16 + low);
                pos += 2;
            }
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '/' || c == '\\')
                return false;
            if (segment_length == k_max_path)
                return false;
            segment[segment_length++] = c;
        }
        std::string_view name(segment, segment_length);
        if (name == "..") {
            drop_last_segment(out, length);
            continue;
        }
        bool separate = out[length - 1] != '/';
        if (name == "." || name.empty()) {
            // A trailing "/" or "/." still names a directory.
            if (pos >= path.size() && separate) {
                if (length == k_max_path)
                    return false;
                out[length++] = '/';
            }
            continue;
        }
        if (length + (separate ? 1 : 0) + segment_length > k_max_path)
            return false;
        if (separate)
            out[length++] = '/';
        for (size_t i = 0; i < segment_length; ++i)
            out[length++] = segment[i];
    }
    out[length] = 0;
    return true;
}
