// The text commands of the handheld: "down L", "up L", "touchmove dx,dy", "scroll dx,dy" and
// "zoom n", one or more to a message, parsed in place.
#include "pen/parse.h"

#include "platform/print.h"

#include <cstring>
#include <iterator>

namespace {

enum command_t : uint8_t { cmd_down, cmd_scroll, cmd_touchmove, cmd_up, cmd_zoom };

struct pen_command_t {
    const char* keyword;
    command_t command;
};

// Sorted in byte order for the binary search.
constexpr pen_command_t pen_commands[] = {
    {"down", cmd_down}, {"scroll", cmd_scroll}, {"touchmove", cmd_touchmove},
    {"up", cmd_up},     {"zoom", cmd_zoom},
};

// Messages longer than this get the length notice.
constexpr uint64_t k_notice_length = 64;

const pen_command_t* find_command(const char* keyword) {
    size_t low = 0;
    size_t high = std::size(pen_commands);
    while (low < high) {
        size_t middle = (low + high) / 2;
        int order = std::strcmp(keyword, pen_commands[middle].keyword);
        if (order == 0)
            return &pen_commands[middle];
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

// The first space at or after p, looking no further than the NUL or end; null when none.
char* find_space(char* p, const char* end) {
    for (; p < end && *p != 0; ++p) {
        if (*p == ' ')
            return p;
    }
    return nullptr;
}

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// atol with a 32-bit long: white space, a sign, decimal digits; the nearest limit beyond the
// range. Reads nothing at or past end or the NUL.
int32_t read_long(const char* p, const char* end) {
    while (p < end && is_space(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    int64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > int64_t{INT32_MAX} + 1)
            value = int64_t{INT32_MAX} + 1;
    }
    if (negative)
        return static_cast<int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// The byte that ends the command resumed at: a newline, or the space or newline after a comma.
// Null when the message ends first.
char* find_separator(char* p, const char* end) {
    while (p < end) {
        if (*p == '\n')
            return p;
        if (*p == ',') {
            if (++p >= end)
                return nullptr;
            if (*p == ' ' || *p == '\n')
                return p;
        }
        ++p;
    }
    return nullptr;
}

} // namespace

int parse_msg(pen_t& pen, uint8_t& print, uint8_t print_once, char* text, uint64_t len) {
    if (print != 0) {
        if (print_once != 0)
            print = 0;
        if (len > k_notice_length)
            win::wprint(win::std_stream::out, L"... (truncated)\n");
    }
    const char* end = text + len;
    char* cur = text;
    for (;;) {
        char* space = find_space(cur, end);
        if (space == nullptr)
            return -1;
        *space = 0;
        const pen_command_t* command = find_command(cur);
        char* arg = space + 1;
        if (arg >= end)
            return 0;
        char* resume = arg;
        if (command != nullptr) {
            switch (command->command) {
            case cmd_down:
            case cmd_up:
                pen_button(static_cast<uint8_t>(*arg), command->command == cmd_down);
                break;
            case cmd_scroll:
            case cmd_touchmove: {
                auto* comma = static_cast<char*>(
                    std::memchr(arg + 1, ',', static_cast<size_t>(end - (arg + 1))));
                if (comma == nullptr || comma + 1 >= end)
                    return 0;
                char* second = comma + 1;
                int32_t dx = read_long(arg, end);
                int32_t dy = read_long(second, end);
                if (command->command == cmd_scroll)
                    pen_scroll(pen, dx, dy);
                else
                    pen_move(dx, dy);
                resume = second;
                break;
            }
            case cmd_zoom:
                pen_zoom(pen, read_long(arg, end));
                break;
            }
        }
        char* separator = find_separator(resume + 1, end);
        if (separator == nullptr)
            return 0;
        char* next = separator + 1;
        while (next < end && *next == ' ')
            ++next;
        if (next >= end || *next == 0)
            return 0;
        cur = next;
    }
}
