#include "tests/wayland/event_records.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <unistd.h>

std::ostream& operator<<(std::ostream& out, const event_record& record) {
    return out << "{" << record.type << ", " << record.code << ", " << record.value << "}";
}

std::vector<event_record> take_records(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        EXPECT_TRUE(n < 0 && errno == EAGAIN) << "the descriptor ended or failed";
        break;
    }
    EXPECT_EQ(bytes.size() % sizeof(input_event), 0u) << "a cut record";
    std::vector<event_record> records;
    for (size_t at = 0; at + sizeof(input_event) <= bytes.size(); at += sizeof(input_event)) {
        input_event event;
        std::memcpy(&event, bytes.data() + at, sizeof event);
        EXPECT_EQ(event.input_event_sec, 0);
        EXPECT_EQ(event.input_event_usec, 0);
        records.push_back({event.type, event.code, event.value});
    }
    return records;
}

bool next_record(int fd, event_record* record) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wanted{fd, POLLIN, 0};
        if (poll(&wanted, 1, 100) <= 0)
            continue;
        input_event event;
        if (read(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
            *record = {event.type, event.code, event.value};
            return true;
        }
    }
    return false;
}
