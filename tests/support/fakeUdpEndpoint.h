#pragma once
// A UDP endpoint that records every datagram it is asked to send, and can be
// told to fail its sends.

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/udpEndpoint.h"

class TFakeUdpEndpoint : public TUdpEndpoint {
public:
    struct TSent {
        bool broadcast = false;
        std::string host; // "255.255.255.255" for a broadcast
        std::uint16_t port = 0;
        TIdBytes data;
    };

    std::vector<TSent> sent;
    // The number of datagrams in each SendBuffers request, in order (each
    // of its datagrams is also in sent, one entry per datagram).
    std::vector<std::size_t> batches;
    // 0 or more: that many more datagrams go out, then every send fails as
    // with failSends; -1: no such limit.
    int sendsLeft = -1;
    bool failSends = false;          // SendBuffer and Broadcast throw EUdpError
    std::set<std::string> failHosts; // SendBuffer to these hosts throws EUdpError (no route there)
    bool failOpen = false;           // BindingLocalAddress and Reopen throw EUdpError
    bool portHeld = false;           // ... one that says the port is held (PortHeld())
    std::string localAddress = "0.0.0.0";
    bool open = false;
    bool held = false;
    TReadHandler handler;
    // The endpoint's clocks (Now, MarkSend, the read time of Receive); a
    // test moves them. Not 0, so that every moment is known.
    TUdpMoment clock{1'700'000'000'000'000'000, 1'000'000'000};
    // Datagrams "taken out of the socket" so far (each Receive counts one).
    std::uint64_t reads = 0;
    // Receive buffer: what SetReceiveBufferWanted asked for, and what
    // ReceiveBufferBytes reports (0: unknown).
    std::size_t receiveBufferWanted = 0;
    std::size_t receiveBuffer = 0;
    int drains = 0;                // Drain calls
    std::function<void()> onDrain; // called by each Drain

    std::uint16_t DefaultPort() const override { return 13724; }
    std::string BindingLocalAddress() override;
    void Reopen(const std::string& address) override;
    void Broadcast(const TIdBytes& data, std::uint16_t port) override;
    void SendBuffer(const std::string& host, std::uint16_t port, const TIdBytes& data) override;
    // Records the request's size, then sends as every endpoint without a
    // batched call does: one SendBuffer per datagram.
    void SendBuffers(const TPeerAddress& peer, std::uint16_t port, std::span<const TByteSpan> datagrams) override
    {
        batches.push_back(datagrams.size());
        TUdpEndpoint::SendBuffers(peer, port, datagrams);
    }
    void Close() override { open = false; }
    void SetReadHandler(TReadHandler h) override { handler = std::move(h); }
    void Hold() override { held = true; }
    void Resume() override { held = false; }

    // True when this send is to fail (failSends, or sendsLeft used up);
    // counts the send against sendsLeft otherwise.
    bool SendFails();

    TUdpMoment Now() const override { return clock; }
    TSendMark MarkSend() const override { return {reads, clock}; }
    void Drain() override
    {
        ++drains;
        if (onDrain) {
            onDrain();
        }
    }
    void SetReceiveBufferWanted(std::size_t bytes) override { receiveBufferWanted = bytes; }
    std::size_t ReceiveBufferBytes() const override { return receiveBuffer; }

    // Hands data to the read handler as if it came from peerIP: read now
    // (the next read index, at clock), with no receive time of the system.
    void Receive(const TIdBytes& data, const std::string& peerIP)
    {
        ++reads;
        Receive(data, peerIP, TReceiveInfo{reads, clock, 0});
    }
    // The same with how it came in given as it is (reads is not counted).
    void Receive(const TIdBytes& data, const std::string& peerIP, const TReceiveInfo& info)
    {
        if (handler) {
            handler(data, peerIP, info);
        }
    }
};
