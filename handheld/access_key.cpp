/*
 * Makes, checks and hides the access key a handheld passes as key= in a request target's query.
 * Keys are lowercase hex from system random bytes; matching takes the same work for any given text
 * against one key, and masking overwrites key values in the request line in place.
 */
#include "handheld/access_key.h"

#include "handheld/request.h"
#include "platform/bcrypt.h"

#include <cstdint>

namespace {

// Looks at every byte of the key whatever the given text holds; only the result depends on it.
bool same_secret(std::string_view given, std::string_view key) {
    // A length mismatch fails the result up front, yet the loop still runs the full key length,
    // reading 0 past the end of shorter given text.
    unsigned difference = given.size() == key.size() ? 0 : 1;
    for (size_t i = 0; i < key.size(); ++i) {
        char other = i < given.size() ? given[i] : 0;
        difference |= static_cast<unsigned char>(other ^ key[i]);
    }
    // An empty key never matches, not even an empty given value.
    return difference == 0 && !key.empty();
}

} // namespace

bool make_access_key(char (&out)[k_access_key_length + 1]) {
    uint8_t random[k_access_key_bytes];
    if (win::BCryptGenRandom(nullptr, random, sizeof random,
                             win::BCRYPT_USE_SYSTEM_PREFERRED_RNG) != win::STATUS_SUCCESS)
        return false;
    const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < k_access_key_bytes; ++i) {
        // Each random byte becomes two hex digits, high nibble first.
        out[2 * i] = digits[random[i] >> 4];
        out[2 * i + 1] = digits[random[i] & 15];
    }
    out[k_access_key_length] = 0;
    return true;
}

bool is_access_key(std::string_view text) {
    if (text.size() != k_access_key_length)
        return false;
    for (char c : text) {
        // Uppercase hex is refused, as make_access_key writes only lowercase.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool target_carries_key(std::string_view target, std::string_view key) {
    std::string_view query = target_query(target);
    bool found = false;
    while (!query.empty()) {
        size_t end = query.find('&');
        std::string_view pair = query.substr(0, end);
        // Every key= pair is compared, and same_secret runs before the OR, so each comparison
        // happens; "a=1&key=x&key=K" matches when either value equals the key.
        if (pair.substr(0, 4) == "key=")
            found = same_secret(pair.substr(4), key) || found;
        // A trailing '&' leaves an empty query and ends the loop.
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    }
    return found;
}

void mask_access_keys(char* request, size_t length) {
    std::string_view text(request, length);
    // Only the request line is searched; the headers after it are left as they are.
    size_t line_end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, line_end);
    size_t query = line.find('?');
    if (query == std::string_view::npos)
        return;
    // The target ends at the first space after '?', before " HTTP/1.1" for instance.
    size_t target_end = line.find(' ', query);
    if (target_end == std::string_view::npos)
        target_end = line.size();
    size_t pos = query + 1;
    while (pos < target_end) {
        size_t end = line.find('&', pos);
        if (end == std::string_view::npos || end > target_end)
            end = target_end;
        if (line.substr(pos, 4) == "key=") {
            // Values become '*' of the same length, so the request keeps its size; an empty value
            // changes nothing.
            for (size_t i = pos + 4; i < end; ++i)
                request[i] = '*';
        }
        pos = end + 1;
    }
}
