#pragma once
// The IPv4 address of an interface, read once from its dotted text and kept
// ready for sending: the four bytes in network order next to the text. A
// device record makes it when the record is created, so that a send does not
// read text again.
//
// Only the plain form a.b.c.d is an address here: four decimal numbers
// 0..255 without leading zeros, separated by dots, nothing before or after.
// Any other text (a host name, "1.2.3", "01.2.3.4", " 1.2.3.4") makes an
// address that is not valid; it keeps its text, and an endpoint refuses to
// send to it.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

class TPeerAddress {
public:
    // Not valid, with empty text.
    TPeerAddress() = default;

    explicit TPeerAddress(std::string text)
        : FText(std::move(text))
    {
        FValid = Parse(FText, FOctets);
    }

    // The address whose four bytes are in network order in networkOrder (as
    // in sockaddr_in::sin_addr.s_addr), with its dotted text.
    static TPeerAddress FromNetworkOrder(std::uint32_t networkOrder)
    {
        TPeerAddress address;
        std::memcpy(address.FOctets.data(), &networkOrder, sizeof networkOrder);
        address.FValid = true;
        address.FText = DottedText(address.FOctets);
        return address;
    }

    bool IsValid() const { return FValid; }
    // The text the address was made from (its dotted text when it came from
    // FromNetworkOrder).
    const std::string& Text() const { return FText; }
    // a, b, c, d of a.b.c.d; all 0 when not valid.
    const std::array<std::uint8_t, 4>& Octets() const { return FOctets; }
    // The four bytes as one number whose memory holds them in network order,
    // ready for sockaddr_in::sin_addr.s_addr; 0 when not valid.
    std::uint32_t NetworkOrder() const
    {
        std::uint32_t value = 0;
        std::memcpy(&value, FOctets.data(), sizeof value);
        return value;
    }

    static std::string DottedText(const std::array<std::uint8_t, 4>& octets)
    {
        std::string text;
        text.reserve(15);
        for (std::size_t i = 0; i < octets.size(); ++i) {
            if (i > 0) {
                text.push_back('.');
            }
            text += std::to_string(octets[i]);
        }
        return text;
    }

private:
    static bool Parse(const std::string& text, std::array<std::uint8_t, 4>& octets)
    {
        std::array<std::uint8_t, 4> parsed{};
        std::size_t at = 0;
        for (std::size_t part = 0; part < parsed.size(); ++part) {
            if (part > 0) {
                if (at >= text.size() || text[at] != '.') {
                    return false;
                }
                ++at;
            }
            const std::size_t first = at;
            unsigned value = 0;
            while (at < text.size() && at - first < 3 && text[at] >= '0' && text[at] <= '9') {
                value = value * 10 + static_cast<unsigned>(text[at] - '0');
                ++at;
            }
            const std::size_t digits = at - first;
            if (digits == 0 || value > 255 || (digits > 1 && text[first] == '0')) {
                return false;
            }
            parsed[part] = static_cast<std::uint8_t>(value);
        }
        if (at != text.size()) {
            return false;
        }
        octets = parsed;
        return true;
    }

    std::string FText;
    std::array<std::uint8_t, 4> FOctets{};
    bool FValid = false;
};

// An IPv4 address typed by a person or reported by an adapter, in dotted
// text, as one number (the first part in the highest byte): exactly four
// decimal numbers 0..255 of one to three digits (leading zeros taken),
// separated by dots, nothing else. False (address unchanged) for any other
// text. The address doctor and zornflash-cli's --ip and --adapter read
// addresses with it; a record's peer (TPeerAddress) is stricter.
inline bool ParseDottedQuad(const std::string& text, std::uint32_t& address)
{
    std::uint32_t value = 0;
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') {
                return false;
            }
            ++i;
        }
        std::size_t digits = 0;
        std::uint32_t number = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
            number = number * 10 + static_cast<std::uint32_t>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || number > 255) {
            return false;
        }
        value = (value << 8) | number;
    }
    if (i != text.size()) {
        return false;
    }
    address = value;
    return true;
}

// a.b.c.d text of an address as ParseDottedQuad gives it.
inline std::string DottedQuad(std::uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}
