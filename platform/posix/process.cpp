// Processes are reached through /proc: a handle holds the process's /proc directory open, and
// the image path is the target of its "exe" link.
#include "platform/process.h"

#include "platform/last_error.h"
#include "platform/posix/kernel_object.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace win {

namespace {

// Windows error codes, so callers see the values they test for.
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;

// Owns an O_PATH descriptor of the /proc directory, closed when the handle is closed. The process
// cannot be waited on.
class process_object final : public kernel_object {
  public:
    explicit process_object(int directory) : directory_(directory) {}

    DWORD wait(DWORD) override {
        SetLastError(ERROR_ACCESS_DENIED);
        return WAIT_FAILED;
    }

    void close() override {
        ::close(directory_);
        delete this;
    }

    int directory() const { return directory_; }

  private:
    int directory_;
};

// Missing processes and denied access map to their Windows codes; other errno values pass through
// as they are.
DWORD error_from_errno(int err) {
    if (err == EACCES || err == EPERM)
        return ERROR_ACCESS_DENIED;
    if (err == ENOENT || err == ESRCH)
        return ERROR_INVALID_PARAMETER;
    return static_cast<DWORD>(err);
}

// The kernel marks the link of a binary deleted since the process started; the image path is
// the name without that mark, unless a file really has that name.
size_t without_deleted_mark(const char* path, size_t size) {
    static constexpr char mark[] = " (deleted)";
    constexpr size_t mark_size = sizeof mark - 1;
    // For example, "/usr/bin/app (deleted)" with size 22 gives 12, unless a file of the full name
    // exists.
    if (size < mark_size || std::memcmp(path + size - mark_size, mark, mark_size) != 0)
        return size;
    if (::access(path, F_OK) == 0)
        return size;
    return size - mark_size;
}

// Decodes UTF-8 into at most capacity characters; bytes that are not UTF-8 become U+FFFD.
size_t decode_utf8(const char* in, size_t size, wchar_t* out, size_t capacity) {
    size_t stored = 0;
    size_t i = 0;
    while (i < size && stored < capacity) {
        auto lead = static_cast<unsigned char>(in[i]);
        // Leads 0xC0, 0xC1 and 0xF5 and above get length 0, which rules out overlong two-byte
        // forms and code points past U+10FFFF.
        size_t length = lead < 0x80                   ? 1
                        : lead >= 0xF0 && lead < 0xF5 ? 4
                        : lead >= 0xE0 && lead < 0xF0 ? 3
                        : lead >= 0xC2 && lead < 0xE0 ? 2
                                                      : 0;
        uint32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        bool valid = length != 0 && i + length <= size;
        for (size_t k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(in[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and out-of-range values are rejected. For example, C3 A9
        // gives (0x03 << 6) | 0x29 = U+00E9.
        if (valid && ((length == 3 && (code < 0x800 || (code >= 0xD800 && code < 0xE000))) ||
                      (length == 4 && (code < 0x10000 || code > 0x10FFFF))))
            valid = false;
        out[stored++] = valid ? static_cast<wchar_t>(code) : L'\uFFFD';
        // An invalid sequence uses one byte, so the next byte is tried as a new lead.
        i += valid ? length : 1;
    }
    return stored;
}

} // namespace

HANDLE OpenProcess(DWORD, BOOL, DWORD process_id) {
    if (process_id == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u", process_id);
    // Process id 0 is refused before this. The directory pins the process's /proc entry, so later
    // calls read through it rather than by id.
    int directory = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        SetLastError(error_from_errno(errno));
        return nullptr;
    }
    auto* process = new (std::nothrow) process_object(directory);
    if (process == nullptr) {
        ::close(directory);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<kernel_object*>(process);
}

DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, wchar_t* file_name, DWORD size) {
    auto* object = dynamic_cast<process_object*>(static_cast<kernel_object*>(process));
    // Only the main image is supported, which is asked for with a null module.
    if (object == nullptr || module != nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    char target[PATH_MAX];
    // readlinkat does not terminate the text, so one byte is kept for the terminator.
    ssize_t length = ::readlinkat(object->directory(), "exe", target, sizeof target - 1);
    if (length <= 0) {
        SetLastError(length < 0 ? error_from_errno(errno) : ERROR_INVALID_PARAMETER);
        return 0;
    }
    target[length] = 0;
    size_t bytes = without_deleted_mark(target, static_cast<size_t>(length));
    // One character is held back for the terminator. A longer path is truncated without an error,
    // and the count returned excludes the terminator.
    size_t stored = decode_utf8(target, bytes, file_name, size - 1);
    file_name[stored] = 0;
    return static_cast<DWORD>(stored);
}

// ASCII is lowered directly. Other characters go through towlower, which follows the current
// LC_CTYPE locale, such as one set by _wsetlocale.
void _wcslwr_s(wchar_t* text, size_t size) {
    for (size_t i = 0; i < size && text[i] != 0; ++i) {
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z')
            text[i] = c + (L'a' - L'A');
        else if (c > 0x7F)
            text[i] = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
}

} // namespace win
