#pragma once
// The IPv4 addresses of this machine's network adapters, with their masks,
// as the address diagnosis needs them. Real implementation:
// platform/qt/qtNetworkAdapters (QNetworkInterface); tests give tables.

#include <cstdint>
#include <string>
#include <vector>

// One IPv4 address of one adapter. Address and Mask hold the four numbers
// with the first one in the highest byte (192.168.0.10 = 0xC0A8000A).
struct TAdapterAddress {
    std::string Adapter;    // the adapter's name (eth0, ...)
    std::uint32_t Address = 0;
    std::uint32_t Mask = 0; // 0xFFFFFF00 for a /24
    bool Up = true;
    bool Loopback = false;
};

class TNetworkAdapters {
public:
    virtual ~TNetworkAdapters() = default;
    // Every IPv4 address of every adapter, as the system lists them now.
    virtual std::vector<TAdapterAddress> Addresses() = 0;
};
