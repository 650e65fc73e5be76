/*
 * Loads iphlpapi.dll at run time and asks GetAdaptersAddresses for the IPv4 adapter list, with
 * prefix lengths and gateways. It then walks the returned linked list into plain Adapter values
 * for net_adapters_text.h to format. ipv4Text reads one address out of a socket address, and
 * collectAddresses applies it along a gateway or DNS-server chain. A missing library or function
 * sets `unavailable` together with GetLastError. A failing call sets only `error` and leaves
 * `adapters` empty.
 */
#include "support/windows/net_adapters_win32.h"

#include "device/windows/platform_win32.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <memory>
#include <type_traits>

namespace win32_netadapters {

namespace {

constexpr int maxAdapters = 64;
constexpr int maxEntries = 32;
constexpr ULONG loopbackType = 24; // IF_TYPE_SOFTWARE_LOOPBACK
constexpr ULONG dhcpFlag = 0x4;    // IP_ADAPTER_DHCP_ENABLED

using GetAdaptersAddressesFn = ULONG(WINAPI *)(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG);

// The dotted IPv4 text of a socket address; empty for none or another family.
std::string ipv4Text(const SOCKET_ADDRESS &socketAddress)
{
    const sockaddr *address = socketAddress.lpSockaddr;
    if (!address || address->sa_family != AF_INET)
        return {};
    const auto *bytes = reinterpret_cast<const unsigned char *>(address) + 4;
    return std::to_string(bytes[0]) + '.' + std::to_string(bytes[1]) + '.' + std::to_string(bytes[2]) + '.'
           + std::to_string(bytes[3]);
}

// The IPv4 addresses of a gateway or DNS-server list, following its Next links.
template<typename Entry>
std::vector<std::string> collectAddresses(const Entry *entry)
{
    std::vector<std::string> addresses;
    // Stops after maxEntries links even if Next goes on, and skips entries of another family, so
    // the result may be shorter than the chain.
    for (int i = 0; entry && i < maxEntries; ++i, entry = entry->Next) {
        std::string text = ipv4Text(entry->Address);
        if (!text.empty())
            addresses.push_back(std::move(text));
    }
    return addresses;
}

struct LibraryDeleter
{
    void operator()(HMODULE module) const { FreeLibrary(module); }
};

} // namespace

AdapterList queryAdapters()
{
    AdapterList list;
    // FreeLibrary runs through the deleter on each return below.
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryDeleter> iphlpapi(LoadLibraryW(L"iphlpapi.dll"));
    if (!iphlpapi) {
        list.error = GetLastError();
        list.unavailable = true;
        return list;
    }
    const auto getAdaptersAddresses = reinterpret_cast<GetAdaptersAddressesFn>(
        reinterpret_cast<void *>(GetProcAddress(iphlpapi.get(), "GetAdaptersAddresses")));
    if (!getAdaptersAddresses) {
        list.error = GetLastError();
        list.unavailable = true;
        return list;
    }

    // 16 KiB first; on an overflow once more with the size the call asked for.
    const ULONG flags = GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_INCLUDE_GATEWAYS;
    ULONG size = 16384;
    std::vector<unsigned char> buffer(size);
    ULONG result = getAdaptersAddresses(AF_INET, flags, nullptr,
                                        reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &size);
    // The failed first call wrote the needed size into `size`, and the buffer is refilled with
    // zeros at that size; a second overflow, such as when an adapter appeared in between, ends as
    // an error below.
    if (result == ERROR_BUFFER_OVERFLOW) {
        buffer.assign(size, 0);
        result = getAdaptersAddresses(AF_INET, flags, nullptr,
                                      reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &size);
    }
    if (result != NO_ERROR) {
        list.error = result;
        return list;
    }

    const auto *adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES *>(buffer.data());
    for (int n = 0; adapter && n < maxAdapters; ++n, adapter = adapter->Next) {
        // An adapter whose unicast entries yield no IPv4 text still passes here and is listed with
        // an empty ipv4.
        if (adapter->IfType == loopbackType || !adapter->FirstUnicastAddress)
            continue;
        Adapter entry;
        // wchar_t is UTF-16 on Windows.
        if (adapter->FriendlyName)
            entry.friendlyName = reinterpret_cast<const char16_t *>(adapter->FriendlyName);
        const IP_ADAPTER_UNICAST_ADDRESS *unicast = adapter->FirstUnicastAddress;
        for (int i = 0; unicast && i < maxEntries; ++i, unicast = unicast->Next) {
            std::string text = ipv4Text(unicast->Address);
            if (!text.empty())
                entry.ipv4.push_back({std::move(text), unicast->OnLinkPrefixLength});
        }
        entry.gateways = collectAddresses(adapter->FirstGatewayAddress);
        entry.dnsServers = collectAddresses(adapter->FirstDnsServerAddress);
        entry.dhcpEnabled = (adapter->Flags & dhcpFlag) != 0;
        // At most 8 bytes are copied; a length of 0 leaves hardwareAddress empty, which drops the
        // MAC line from the text.
        const ULONG macLength = adapter->PhysicalAddressLength < 8 ? adapter->PhysicalAddressLength : 8;
        entry.hardwareAddress.assign(adapter->PhysicalAddress, adapter->PhysicalAddress + macLength);
        list.adapters.push_back(std::move(entry));
    }
    return list;
}

} // namespace win32_netadapters
