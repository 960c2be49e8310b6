/*
 * Both send methods ask SendFails first, so a datagram that fails throws before it is recorded,
 * and one that goes out also marks the endpoint open. The two opening methods test portHeld before
 * failOpen and change nothing when they throw.
 */
#include "tests/support/fakeUdpEndpoint.h"

bool TFakeUdpEndpoint::SendFails()
{
    if (failSends || sendsLeft == 0) {
        return true;
    }
    // With sendsLeft at 2, two sends bring it to 0 and the third fails; -1 skips the countdown.
    if (sendsLeft > 0) {
        --sendsLeft;
    }
    return false;
}

std::string TFakeUdpEndpoint::BindingLocalAddress()
{
    if (portHeld) {
        throw EUdpError::PortHeldError("Address already in use (0.0.0.0:13724)");
    }
    if (failOpen) {
        throw EUdpError("cannot open the endpoint");
    }
    open = true;
    return localAddress;
}

void TFakeUdpEndpoint::Reopen(const std::string& address)
{
    if (portHeld) {
        throw EUdpError::PortHeldError("Address already in use (" + address + ":13724)");
    }
    if (failOpen) {
        throw EUdpError("cannot open the endpoint");
    }
    localAddress = address;
    open = true;
}

void TFakeUdpEndpoint::Broadcast(const TIdBytes& data, std::uint16_t port)
{
    if (SendFails()) {
        throw EUdpError("broadcast failed");
    }
    open = true;
    sent.push_back({true, "255.255.255.255", port, data});
}

void TFakeUdpEndpoint::SendBuffer(const std::string& host, std::uint16_t port, const TIdBytes& data)
{
    // A host in failHosts is refused before SendFails runs, so it uses up none of sendsLeft.
    if (failHosts.count(host) != 0 || SendFails()) {
        throw EUdpError("send failed");
    }
    open = true;
    sent.push_back({false, host, port, data});
}
