#pragma once

// The network adapters of this PC as iphlpapi's GetAdaptersAddresses reports them (IPv4 only,
// gateways included): name, addresses with their prefix lengths, gateways, DNS servers, DHCP
// and the hardware address. Qt-free, plain C++ types; net_adapters_text.h formats them.

#include "support/windows/net_adapters_text.h"

namespace win32_netadapters {

struct AdapterList
{
    std::vector<Adapter> adapters; // without software loopback and adapters with no unicast address
    // 0 when the query succeeded; else the error code of GetAdaptersAddresses.
    unsigned long error = 0;
    // The call could not be made at all (iphlpapi.dll or the function missing).
    bool unavailable = false;
};

// At most 64 adapters, 32 addresses per list.
AdapterList queryAdapters();

} // namespace win32_netadapters
