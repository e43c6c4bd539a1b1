/*
 * Finds the addresses a handheld can reach and prints a URL for each, then a QR code of the first
 * when output goes to a console. handheld_addresses prefers the address the listener is bound to
 * and otherwise walks the interface table. handheld_url formats each address, reading the octets
 * in memory order because the address is in network order.
 */
#include "handheld/handheld_address.h"

#include "handheld/qr_text.h"
#include "platform/console.h"
#include "platform/ip_addresses.h"
#include "platform/print.h"
#include "platform/winsock.h"

#include <cstdio>
#include <vector>

namespace {

constexpr size_t k_max_addresses = 16;
constexpr size_t k_url_room = 128;

bool is_loopback(uint32_t address) {
    // In network order the first byte in memory is the first octet, so any 127.x.x.x address is
    // loopback.
    return (reinterpret_cast<const uint8_t*>(&address)[0]) == 127;
}

bool standard_output_is_terminal() {
    win::DWORD mode = 0;
    return win::GetConsoleMode(win::GetStdHandle(win::STD_OUTPUT_HANDLE), &mode) != 0;
}

} // namespace

size_t handheld_url(uint32_t address, uint16_t port, bool tls, const admission_t& rules, char* out,
                    size_t capacity) {
    auto* octet = reinterpret_cast<const uint8_t*>(&address);
    int n = std::snprintf(out, capacity, "%s://%u.%u.%u.%u:%u/%s%s", tls ? "https" : "http",
                          octet[0], octet[1], octet[2], octet[3], unsigned{port},
                          rules.key_required ? "#key=" : "", rules.key_required ? rules.key : "");
    // snprintf returns the length the whole URL needs; a negative result (an encoding error) gives
    // 0.
    return n < 0 ? 0 : static_cast<size_t>(n);
}

size_t handheld_addresses(const char* addr_local, uint32_t* out, size_t capacity) {
    if (addr_local != nullptr && addr_local[0] != 0) {
        uint32_t bound = win::inet_addr(addr_local);
        // inet_addr gives 0xFFFFFFFF for text it cannot read, and 0 is the any address; both fall
        // through to listing every interface.
        if (bound != 0 && bound != 0xFFFFFFFFu && capacity > 0) {
            out[0] = bound;
            return 1;
        }
    }
    win::ULONG size = 0;
    // The first call, with no buffer, only asks for the size the table needs; any other result
    // means there is no table to read.
    if (win::GetIpAddrTable(nullptr, &size, 1) != win::ERROR_INSUFFICIENT_BUFFER)
        return 0;
    std::vector<uint8_t> room(size);
    auto* table = reinterpret_cast<win::MIB_IPADDRTABLE*>(room.data());
    if (win::GetIpAddrTable(table, &size, 1) != win::NO_ERROR)
        return 0;
    size_t count = 0;
    for (win::DWORD i = 0; i < table->dwNumEntries && count < capacity; ++i) {
        // Zero addresses are skipped as well as loopback, and at most capacity entries are kept.
        if (!is_loopback(table->table[i].dwAddr) && table->table[i].dwAddr != 0)
            out[count++] = table->table[i].dwAddr;
    }
    return count;
}

void print_handheld_addresses(const char* addr_local, uint16_t port, bool tls,
                              const admission_t& rules) {
    uint32_t addresses[k_max_addresses];
    size_t count = handheld_addresses(addr_local, addresses, k_max_addresses);
    char first[k_url_room] = {};
    for (size_t i = 0; i < count; ++i) {
        char url[k_url_room];
        handheld_url(addresses[i], port, tls, rules, url, sizeof url);
        win::wprint(win::std_stream::out, L":: open on the handheld: %hs\n", url);
        if (i == 0)
            handheld_url(addresses[i], port, tls, rules, first, sizeof first);
    }
    // GetConsoleMode fails for a file or pipe, so redirected output gets the URL lines but no QR
    // code.
    if (count == 0 || !standard_output_is_terminal())
        return;
    // A line at a time: the whole code can be larger than one print takes.
    std::string code = qr_text(first);
    for (size_t start = 0, end; (end = code.find('\n', start)) != std::string::npos;
         start = end + 1)
        win::nprint(win::std_stream::out, "%.*s\n", static_cast<int>(end - start),
                    code.data() + start);
}
