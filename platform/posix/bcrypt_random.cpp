/*
 * Fills a buffer from the kernel's random source through getrandom, taking only the
 * system-preferred generator with no algorithm handle. Short reads loop until full, interrupts
 * retry, other failures give STATUS_INTERNAL_ERROR.
 */
#include "platform/bcrypt.h"

#include <cerrno>
#include <sys/random.h>

namespace win {

NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, uint8_t* buffer, uint32_t size,
                         uint32_t flags) {
    if (algorithm != nullptr || flags != BCRYPT_USE_SYSTEM_PREFERRED_RNG ||
        (buffer == nullptr && size != 0))
        return STATUS_INVALID_PARAMETER;
    uint32_t filled = 0;
    while (filled < size) {
        ssize_t n = getrandom(buffer + filled, size - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return STATUS_INTERNAL_ERROR;
        filled += static_cast<uint32_t>(n);
    }
    return STATUS_SUCCESS;
}

} // namespace win
