/*
 * Checks a replacement for the server's scheme, host and port, and builds folder and file
 * addresses from the model table. Set reduces its input to one normalised prefix in FOverride;
 * ServerAddress puts that prefix before the path of the row's Server address, or returns the
 * address unchanged when the prefix is empty. FileAddress adds the encoded name to that result.
 */
#include "store/serverAddress.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "link/defines.h"

namespace {

// The path part of an absolute http address ("/firmware/.../"); the whole
// text when it holds no scheme and host.
std::string PathOf(const std::string& address)
{
    const std::size_t scheme = address.find("://");
    if (scheme == std::string::npos) {
        return address;
    }
    const std::size_t slash = address.find('/', scheme + 3);
    return slash == std::string::npos ? std::string("/") : address.substr(slash);
}

bool IsHostCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

// Percent-encodes every byte except the unreserved characters of URIs
// (letters, digits, "-", ".", "_", "~"). UTF-8 names go out as their bytes.
std::string PercentEncode(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        // Through unsigned char, a UTF-8 byte above 0x7F gives a valid argument to isalnum and
        // indexes of 0 to 15 into hex. A space (0x20) becomes "%20", a plus sign "%2B".
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0x0F];
        }
    }
    return out;
}

} // namespace

TFirmwareServer::TFirmwareServer(const std::string& url)
{
    Set(url);
}

void TFirmwareServer::Set(const std::string& url)
{
    if (url.empty()) {
        FOverride.clear();
        return;
    }
    const std::string scheme = "http://";
    std::string lowered = url.substr(0, std::min(url.size(), scheme.size()));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lowered != scheme) {
        throw std::invalid_argument("not an http://host[:port] address: " + url);
    }
    std::string rest = url.substr(scheme.size());
    // One closing slash is dropped. A further slash or a path stays in rest and is refused by the
    // host or port test below.
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    std::string host = rest;
    std::string port;
    // An IPv6 address stands in brackets because its own colons would otherwise be taken for the
    // start of the port.
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        // "[]" has its closing bracket at index 1, so close < 2 refuses an empty address.
        if (close == std::string::npos || close < 2) {
            throw std::invalid_argument("not an http://host[:port] address: " + url);
        }
        host = rest.substr(0, close + 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                throw std::invalid_argument("not an http://host[:port] address: " + url);
            }
            port = after.substr(1);
            if (port.empty()) {
                throw std::invalid_argument("not an http://host[:port] address: " + url);
            }
        }
        const std::string inner = host.substr(1, host.size() - 2);
        if (!std::all_of(inner.begin(), inner.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
            })) {
            throw std::invalid_argument("not an http://host[:port] address: " + url);
        }
    } else {
        const std::size_t colon = rest.find(':');
        if (colon != std::string::npos) {
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
            if (port.empty()) {
                throw std::invalid_argument("not an http://host[:port] address: " + url);
            }
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostCharacter)) {
            throw std::invalid_argument("not an http://host[:port] address: " + url);
        }
    }
    if (!port.empty()) {
        // Five digits at most keep the value at 99999 or less, so stoi cannot overflow before the
        // range test.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            throw std::invalid_argument("not an http://host[:port] address: " + url);
        }
        const int value = std::stoi(port);
        if (value < 1 || value > 65535) {
            throw std::invalid_argument("port out of range: " + url);
        }
    }
    FOverride = scheme + host + (port.empty() ? std::string() : ":" + port);
}

std::string TFirmwareServer::ServerAddress(int id) const
{
    // The sign is tested before the cast, which would turn a negative id into a huge index.
    if (id < 0 || static_cast<std::size_t>(id) >= KorvaneDeviceArray.size()) {
        throw std::out_of_range("model row " + std::to_string(id) + " does not exist");
    }
    const std::string& server = KorvaneDeviceArray[static_cast<std::size_t>(id)].Server;
    if (FOverride.empty()) {
        return server;
    }
    return FOverride + PathOf(server);
}

std::string TFirmwareServer::FileAddress(int id, const std::string& name) const
{
    // No slash is put between the two parts; the row's Server address has to end in one.
    return ServerAddress(id) + PercentEncode(name);
}
