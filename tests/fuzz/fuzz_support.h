// Shared pieces of the fuzz targets: checks that stay on in every build, and a reader that takes
// the steering bytes from the front of a fuzz input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A failed check aborts, which libFuzzer reports as a crash together with the input, and which
// fails the replay test; unlike assert it is not compiled out of Release builds.
#define FUZZ_CHECK(condition)                                                                      \
    ((condition) ? static_cast<void>(0) : fuzz_check_failed(#condition, __FILE__, __LINE__))

[[noreturn]] inline void fuzz_check_failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, condition);
    std::abort();
}

// Hands out the input from the front; past the end it gives zeros and empty spans.
struct fuzz_input {
    const uint8_t* data;
    size_t size;

    uint8_t byte() {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    // Up to count bytes; fewer when the input runs out.
    const uint8_t* take(size_t& count) {
        if (count > size)
            count = size;
        const uint8_t* taken = data;
        data += count;
        size -= count;
        return taken;
    }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
