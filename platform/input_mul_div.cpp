// MulDiv: the rounding multiply-divide user32 offers alongside its input calls. Its arithmetic is
// ours on both systems: Wine's MulDiv answers differently for a divisor of INT32_MIN.
#include "platform/input.h"

#include <cstdint>

namespace win {

int MulDiv(int a, int b, int c) {
    if (c == 0)
        return -1;
    int64_t product = int64_t{a} * b;
    bool negative = (product < 0) != (c < 0);
    // |a * b| is below 2^62 and |c| at most 2^31: the sum cannot overflow.
    uint64_t magnitude = product < 0 ? 0 - static_cast<uint64_t>(product) : product;
    uint64_t divisor = c < 0 ? 0 - static_cast<uint64_t>(int64_t{c}) : static_cast<uint64_t>(c);
    uint64_t quotient = (magnitude + divisor / 2) / divisor;
    if (quotient > INT32_MAX)
        return -1;
    int32_t result = static_cast<int32_t>(quotient);
    return negative ? -result : result;
}

} // namespace win
