// Event records as the uinput backend writes them, read back from a descriptor and shown as
// (type, code, value) for comparison.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct event_record {
    uint16_t type;
    uint16_t code;
    int32_t value;

    bool operator==(const event_record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const event_record& record);

// The records readable from a non-blocking descriptor now. Fails the test when the bytes are not
// whole records or a record carries a time stamp (the kernel stamps them itself).
std::vector<event_record> take_records(int fd);

// Waits up to 10 seconds for the next record on a descriptor; false when none came.
bool next_record(int fd, event_record* record);
