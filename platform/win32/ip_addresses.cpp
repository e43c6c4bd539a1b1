// The IP helper library's own address table.
#include "platform/ip_addresses.h"

#include <winsock2.h>
// Declared only after winsock2.h.
#include <iphlpapi.h>

namespace win {

static_assert(sizeof(MIB_IPADDRROW) == sizeof(::MIB_IPADDRROW));

DWORD GetIpAddrTable(MIB_IPADDRTABLE* table, ULONG* size, BOOL order) {
    return ::GetIpAddrTable(reinterpret_cast<::MIB_IPADDRTABLE*>(table),
                            reinterpret_cast<::ULONG*>(size), order);
}

} // namespace win
