#include "platform/ip_addresses.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace win {

DWORD GetIpAddrTable(MIB_IPADDRTABLE* table, ULONG* size, BOOL order) {
    if (size == nullptr)
        return ERROR_INVALID_PARAMETER_CODE;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return static_cast<DWORD>(errno);
    DWORD count = 0;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            (entry->ifa_flags & IFF_UP) != 0)
            ++count;
    }
    ULONG needed = static_cast<ULONG>(offsetof(MIB_IPADDRTABLE, table) +
                                      std::max<DWORD>(count, 1) * sizeof(MIB_IPADDRROW));
    if (table == nullptr || *size < needed) {
        *size = needed;
        freeifaddrs(list);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    DWORD row = 0;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_UP) == 0)
            continue;
        MIB_IPADDRROW& out = table->table[row++];
        out = MIB_IPADDRROW{};
        out.dwAddr = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        if (entry->ifa_netmask != nullptr)
            out.dwMask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        out.dwIndex = if_nametoindex(entry->ifa_name);
        out.dwBCastAddr = 1;
        out.dwReasmSize = 65535;
    }
    table->dwNumEntries = row;
    freeifaddrs(list);
    if (order)
        std::stable_sort(
            table->table, table->table + row,
            [](const MIB_IPADDRROW& a, const MIB_IPADDRROW& b) { return a.dwIndex < b.dwIndex; });
    return NO_ERROR;
}

} // namespace win
