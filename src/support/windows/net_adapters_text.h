#pragma once

// The adapter lines of the network report, from the facts the Windows adapter query gathers
// (net_adapters_win32.h). Plain, portable C++ (header only), so the lines are checked on every
// system, not only where the query runs.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace win32_netadapters {

struct UnicastAddress
{
    std::string address;       // dotted decimal
    unsigned prefixLength = 0; // on-link prefix length
};

struct Adapter
{
    std::u16string friendlyName; // empty when the adapter has none
    std::vector<UnicastAddress> ipv4;
    std::vector<std::string> gateways;
    std::vector<std::string> dnsServers;
    bool dhcpEnabled = false;
    std::vector<std::uint8_t> hardwareAddress; // at most 8 bytes are shown
};

// UTF-8 of UTF-16 text; a lone surrogate becomes U+FFFD.
inline std::string utf8(const std::u16string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The dotted mask of a prefix length, clamped to 0..32 (24 → 255.255.255.0).
inline std::string ipv4Mask(unsigned prefixLength)
{
    const unsigned n = std::min(prefixLength, 32u);
    const std::uint32_t mask = n == 0 ? 0 : ~std::uint32_t(0) << (32 - n);
    return std::to_string(mask >> 24) + '.' + std::to_string((mask >> 16) & 0xFF) + '.'
           + std::to_string((mask >> 8) & 0xFF) + '.' + std::to_string(mask & 0xFF);
}

inline std::string joined(const std::vector<std::string> &parts)
{
    std::string out;
    for (const std::string &part : parts)
        out += (out.empty() ? "" : ", ") + part;
    return out;
}

// One block per adapter (UTF-8, every line ending in '\n'); "(keine aktiven Adapter)\n" for none.
inline std::string adapterLines(const std::vector<Adapter> &adapters)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (const Adapter &adapter : adapters) {
        text += "\xE2\x80\xA2 " + (adapter.friendlyName.empty() ? std::string("(Adapter)") : utf8(adapter.friendlyName)) + '\n';
        for (const UnicastAddress &address : adapter.ipv4)
            text += "    IPv4      : " + address.address + "  Maske " + ipv4Mask(address.prefixLength) + " (/"
                    + std::to_string(address.prefixLength) + ")\n";
        if (!adapter.gateways.empty())
            text += "    Gateway   : " + joined(adapter.gateways) + '\n';
        if (!adapter.dnsServers.empty())
            text += "    DNS-Server: " + joined(adapter.dnsServers) + '\n';
        text += std::string("    DHCP      : ") + (adapter.dhcpEnabled ? "aktiv" : "statisch") + '\n';
        if (!adapter.hardwareAddress.empty()) {
            text += "    MAC       : ";
            const std::size_t length = std::min<std::size_t>(adapter.hardwareAddress.size(), 8);
            for (std::size_t i = 0; i < length; ++i) {
                if (i > 0)
                    text += '-';
                text += hex[adapter.hardwareAddress[i] >> 4];
                text += hex[adapter.hardwareAddress[i] & 0xF];
            }
            text += '\n';
        }
    }
    if (text.empty())
        text = "(keine aktiven Adapter)\n";
    return text;
}

} // namespace win32_netadapters
