#pragma once
// Helpers of the fleet's unit tests: a device link on a fake endpoint with
// the fleet and the batch runner over it (TFleetCore), a firmware folder of
// its own, the main log recorded, and a clock that moves only when a test
// moves it. Interfaces are driven by the datagrams they would send.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtTest>

#include "fleet/fleetCore.h"
#include "link/bufferHelper.h"
#include "link/deviceLink.h"
#include "tests/support/fakeUdpEndpoint.h"
#include "tests/support/globalState.h"
#include "tests/support/logRecorder.h"
#include "tests/support/tempFirmwareFolder.h"
#include "tests/unit/linkTestHelpers.h"

namespace fleettest {

using TClock = std::chrono::system_clock;
inline const TClock::time_point kT0 = TClock::from_time_t(1797367200);

// Texts as a QStringList.
inline QStringList L(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items) {
        out.append(QString::fromUtf8(item));
    }
    return out;
}

// An ID of the form b1 b2 b3 b4.
inline QByteArray Id(int b1, int b2, int b3, int b4)
{
    return linktest::Hex({b1, b2, b3, b4});
}

inline std::string IdText(const QByteArray& id)
{
    return IDText(linktest::ToBytes(id));
}

// Records what the watchers are told.
struct TRecordingWatcher : TFleetWatcher {
    std::vector<TFleetChanges> calls;
    void FleetChanged(const TFleetChanges& changes) override { calls.push_back(changes); }
};

struct TFleetFixture {
    TGlobalStateReset globals; // first: English, no firmware folder until ours
    TTempFirmwareFolder folder;
    TFakeUdpEndpoint udp;
    TDeviceLink link;
    TFleetCore core{link};
    TLogRecorder log;
    TRecordingWatcher watcher;
    TClock::time_point now = kT0;

    explicit TFleetFixture(std::size_t maxInterfaces = kDefaultMaxInterfaces)
        : link(udp, maxInterfaces)
    {
        core.Fleet.Clock = [this] { return now; };
        link.Verifier.Clock = [this] { return now; };
        core.Fleet.AddWatcher(&watcher);
    }
    ~TFleetFixture() { core.Fleet.RemoveWatcher(&watcher); }

    // A firmware file in the folder; its full path.
    std::string AddFirmware(const std::string& name, const std::string& content = "L1\nL2\nL3\n")
    {
        const std::string path = (folder.Folder() / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    void Receive(const QByteArray& data, const std::string& ip)
    {
        link.Processor.GotResponse(linktest::ToBytes(data), ip);
    }
    // A ping reply from an interface of model with version (two characters).
    void Ping(const QByteArray& id, const std::string& ip, int model = 0, const char* version = "10")
    {
        Receive(linktest::PingReply(id, model, version[0], version[1]), ip);
    }
    void Lock(const QByteArray& id, const std::string& ip) { Receive(linktest::LockReply(id), ip); }
    void Ack(const QByteArray& id, const std::string& ip, int status = 0)
    {
        Receive(linktest::LineReply(id, status), ip);
    }
    // count task cycles of the whole core.
    void Cycles(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            core.Tasks();
        }
    }
    TKorvaneDevice* Record(const QByteArray& id, const std::string& ip)
    {
        return link.Devices.GetByIPID(ip, linktest::ToBytes(id));
    }
    // Found, asked for its lock, locked and through the cycle in which it
    // waits for its start.
    TKorvaneDevice* Ready(const QByteArray& id, const std::string& ip, int model = 0, const char* version = "10")
    {
        Ping(id, ip, model, version);
        Cycles();
        Lock(id, ip);
        Cycles();
        return Record(id, ip);
    }
    const TFleetEntry& EntryOf(const QByteArray& id, const std::string& ip)
    {
        const std::optional<std::size_t> index = core.Fleet.Find(ip, IdText(id));
        if (!index) {
            qFatal("no fleet entry");
        }
        return core.Fleet.Entry(*index);
    }
    // The datagrams of opcode sent to ip.
    int SentTo(const std::string& ip, int opcode) const
    {
        int n = 0;
        for (const auto& s : udp.sent) {
            if (!s.broadcast && s.host == ip && s.data.size() > 14 && s.data[14] == opcode) {
                ++n;
            }
        }
        return n;
    }
};

} // namespace fleettest
