#include "platform/console_keys.h"

namespace win {

namespace {

constexpr unsigned char k_escape = 0x1B;

KEY_EVENT_RECORD press(WORD virtual_key, wchar_t character, DWORD control_state) {
    KEY_EVENT_RECORD key{};
    key.bKeyDown = 1;
    key.wRepeatCount = 1;
    key.wVirtualKeyCode = virtual_key;
    key.uChar.UnicodeChar = character;
    key.dwControlKeyState = control_state;
    return key;
}

// A byte below 0x80 that is a key by itself; Ctrl with a letter arrives as the letter's control
// code.
KEY_EVENT_RECORD ascii_key(unsigned char byte) {
    switch (byte) {
    case 0x00:
        return press(VK_SPACE, 0, LEFT_CTRL_PRESSED);
    case 0x08:
    case 0x7F:
        return press(VK_BACK, byte, 0);
    case 0x09:
        return press(VK_TAB, byte, 0);
    case 0x0D:
        return press(VK_RETURN, byte, 0);
    case k_escape:
        return press(VK_ESCAPE, byte, 0);
    case ' ':
        return press(VK_SPACE, byte, 0);
    }
    if (byte <= 0x1A)
        return press(static_cast<WORD>('A' + byte - 1), byte, LEFT_CTRL_PRESSED);
    if (byte >= 'a' && byte <= 'z')
        return press(static_cast<WORD>(byte - 'a' + 'A'), byte, 0);
    if (byte >= 'A' && byte <= 'Z')
        return press(byte, byte, SHIFT_PRESSED);
    if (byte >= '0' && byte <= '9')
        return press(byte, byte, 0);
    return press(0, byte, byte < 0x20 ? LEFT_CTRL_PRESSED : 0);
}

size_t utf8_sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

size_t decode_utf8(const unsigned char* bytes, size_t size, bool complete, KEY_EVENT_RECORD* key) {
    size_t length = utf8_sequence_length(bytes[0]);
    size_t taken = 1;
    while (taken < length && taken < size && (bytes[taken] & 0xC0) == 0x80)
        ++taken;
    if (taken < length && taken == size && !complete)
        return 0;
    wchar_t character = 0xFFFD;
    if (taken == length && length > 1) {
        uint32_t code = bytes[0] & (0x7F >> length);
        for (size_t i = 1; i < length; ++i)
            code = (code << 6) | (bytes[i] & 0x3F);
        character = static_cast<wchar_t>(code);
    }
    *key = press(0, character, 0);
    return taken;
}

WORD cursor_key(unsigned char final_byte) {
    switch (final_byte) {
    case 'A':
        return VK_UP;
    case 'B':
        return VK_DOWN;
    case 'C':
        return VK_RIGHT;
    case 'D':
        return VK_LEFT;
    case 'H':
        return VK_HOME;
    case 'F':
        return VK_END;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return static_cast<WORD>(VK_F1 + final_byte - 'P');
    }
    return 0;
}

// "ESC [ 3 ~" and its kind: the key is the first parameter.
WORD tilde_key(const unsigned char* parameters, size_t size) {
    unsigned number = 0;
    for (size_t i = 0; i < size && parameters[i] >= '0' && parameters[i] <= '9'; ++i)
        number = number * 10 + (parameters[i] - '0');
    switch (number) {
    case 1:
    case 7:
        return VK_HOME;
    case 2:
        return VK_INSERT;
    case 3:
        return VK_DELETE;
    case 4:
    case 8:
        return VK_END;
    case 5:
        return VK_PRIOR;
    case 6:
        return VK_NEXT;
    }
    return 0;
}

// "ESC [", parameter and intermediate bytes, one final byte.
size_t decode_csi(const unsigned char* bytes, size_t size, bool complete, KEY_EVENT_RECORD* key) {
    size_t end = 2;
    while (end < size && bytes[end] >= 0x20 && bytes[end] <= 0x3F)
        ++end;
    if (end == size) {
        if (!complete)
            return 0;
        *key = press(0, 0, 0);
        return size;
    }
    unsigned char final_byte = bytes[end];
    if (final_byte < 0x40 || final_byte > 0x7E) {
        *key = press(0, 0, 0);
        return end;
    }
    WORD virtual_key = final_byte == '~' ? tilde_key(bytes + 2, end - 2) : cursor_key(final_byte);
    *key = press(virtual_key, 0, 0);
    return end + 1;
}

// "ESC O" and one byte.
size_t decode_ss3(const unsigned char* bytes, size_t size, bool complete, KEY_EVENT_RECORD* key) {
    if (size < 3) {
        if (!complete)
            return 0;
        *key = press(0, 0, 0);
        return size;
    }
    *key = press(cursor_key(bytes[2]), 0, 0);
    return 3;
}

// The second byte of the sequences that carry a string up to their terminator: OSC, DCS, APC,
// PM and SOS. Terminals send them as answers to queries, never for a key.
bool opens_string(unsigned char second) {
    return second == ']' || second == 'P' || second == '_' || second == '^' || second == 'X';
}

// "ESC ]", "ESC P", ... up to ST ("ESC \\") or BEL; nothing of it is a key. An Esc followed by
// anything but a backslash ends the string unread: a new sequence begins there.
size_t skip_string(const unsigned char* bytes, size_t size, bool complete, KEY_EVENT_RECORD* key) {
    size_t end = 2;
    for (; end < size; ++end) {
        if (bytes[end] == 0x07)
            break;
        if (bytes[end] != k_escape)
            continue;
        // A string cut short after an Esc: it was the start of its terminator.
        if (end + 1 == size) {
            if (!complete)
                return 0;
            break;
        }
        if (bytes[end + 1] == '\\')
            ++end;
        else
            --end;
        break;
    }
    if (end == size && !complete)
        return 0;
    *key = press(0, 0, 0);
    return end < size ? end + 1 : size;
}

} // namespace

size_t decode_terminal_key(const unsigned char* bytes, size_t size, bool complete,
                           KEY_EVENT_RECORD* key) {
    if (size == 0)
        return 0;
    if (bytes[0] >= 0x80)
        return decode_utf8(bytes, size, complete, key);
    if (bytes[0] != k_escape) {
        *key = ascii_key(bytes[0]);
        return 1;
    }
    if (size == 1) {
        if (!complete)
            return 0;
        *key = ascii_key(k_escape);
        return 1;
    }
    if (bytes[1] == '[')
        return decode_csi(bytes, size, complete, key);
    if (bytes[1] == 'O')
        return decode_ss3(bytes, size, complete, key);
    if (opens_string(bytes[1]))
        return skip_string(bytes, size, complete, key);
    // Esc before another key is how a terminal sends that key with Alt.
    size_t taken = decode_terminal_key(bytes + 1, size - 1, complete, key);
    if (taken == 0)
        return 0;
    key->dwControlKeyState |= LEFT_ALT_PRESSED;
    return taken + 1;
}

} // namespace win
