// The IPv4 addresses of the machine's interfaces, as the IP helper library lists them.
#pragma once

#include "platform/win_types.h"

#include <cstdint>

namespace win {

using ULONG = uint32_t;

constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_PARAMETER_CODE = 87;

// Addresses and masks in network order.
struct MIB_IPADDRROW {
    DWORD dwAddr;
    DWORD dwIndex;
    DWORD dwMask;
    DWORD dwBCastAddr;
    DWORD dwReasmSize;
    uint16_t unused1;
    uint16_t wType;
};

struct MIB_IPADDRTABLE {
    DWORD dwNumEntries;
    MIB_IPADDRROW table[1];
};

// The addresses of the interfaces that are up, in the order the system lists them (by interface
// index when `order` is set). A table too small for them fails with ERROR_INSUFFICIENT_BUFFER and
// the size needed.
DWORD GetIpAddrTable(MIB_IPADDRTABLE* table, ULONG* size, BOOL order);

} // namespace win
