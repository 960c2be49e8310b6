#pragma once
// Helpers of the device link's unit tests: datagrams written out byte by
// byte, firmware files in a temporary folder, and a device list with its
// response processor on a fake endpoint.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include "link/classKorvaneDevices.h"
#include "link/classResponseProcessor.h"
#include "tests/support/fakeUdpEndpoint.h"
#include "tests/support/globalState.h"
#include "tests/support/logRecorder.h"
#include "texts/language.h"

namespace linktest {

// Loads the table of "en" or "pt-br".
inline void SetLanguage(const QString& language)
{
    if (language == QStringLiteral("en")) {
        SetEnglish();
    } else {
        SetPortugues();
    }
}

inline TIdBytes ToBytes(const QByteArray& a)
{
    return TIdBytes(a.begin(), a.end());
}

inline QByteArray ToQByteArray(const TIdBytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

inline QByteArray Hex(std::initializer_list<int> bytes)
{
    QByteArray a;
    for (int b : bytes) {
        a.append(static_cast<char>(b));
    }
    return a;
}

// "KORVANEZRN", the ID, the opcode, the payload length field (high, low)
// and the payload. The length field is the payload's own size unless given.
inline QByteArray Datagram(const QByteArray& id, int opcode, const QByteArray& payload, int lengthField = -1)
{
    const int length = lengthField < 0 ? static_cast<int>(payload.size()) : lengthField;
    QByteArray a("KORVANEZRN");
    a.append(id);
    a.append(static_cast<char>(opcode));
    a.append(static_cast<char>((length >> 8) & 0xFF));
    a.append(static_cast<char>(length & 0xFF));
    a.append(payload);
    return a;
}

inline std::string ToStd(const QByteArray& a)
{
    return std::string(a.constData(), static_cast<std::size_t>(a.size()));
}

inline QByteArray FromStd(const std::string& s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Writes bytes to a file named name in dir; returns its path.
inline std::string WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    return path;
}

const QByteArray kID = Hex({0x0A, 0x1B, 0x2C, 0x3D});
const std::string kIP = "198.51.100.7";

// A ping reply from an interface of model with the version digits v1, v2.
inline QByteArray PingReply(const QByteArray& id, int model, char v1 = '1', char v2 = '2')
{
    return Datagram(id, 1, QByteArray() + static_cast<char>(model) + v1 + v2 + '\0');
}

inline QByteArray LockReply(const QByteArray& id)
{
    return Datagram(id, 3, QByteArray());
}

inline QByteArray LineReply(const QByteArray& id, int status)
{
    return Datagram(id, 5, QByteArray(1, static_cast<char>(status)));
}

// The datagrams a device sends to its interface.
inline QByteArray LockDatagram(const QByteArray& id = kID)
{
    return Datagram(id, 2, QByteArray());
}

inline QByteArray UnlockDatagram(const QByteArray& id = kID)
{
    return Datagram(id, 7, QByteArray());
}

inline QByteArray LineDatagram(const QByteArray& line, const QByteArray& id = kID)
{
    return Datagram(id, 4, line);
}

// Progress text with xs characters "X" followed by "." up to 20.
inline QByteArray LCDDatagram(int xs, const QByteArray& id = kID)
{
    return Datagram(id, 8, QByteArray(xs, 'X') + QByteArray(20 - xs, '.'));
}

inline QByteArray DoneDatagram(const QByteArray& version, int firmwareType = 0, const QByteArray& id = kID)
{
    return Datagram(id, 6, version + static_cast<char>(firmwareType));
}

// A device list and its response processor on a fake endpoint, with the
// main log recorded.
struct TLinkFixture {
    TGlobalStateReset globals; // first: starts from English, the flag off, no firmware folder
    QTemporaryDir dir;         // where a test writes its firmware files
    TFakeUdpEndpoint udp;
    TKorvaneDevices devices{udp};
    TResponseProcessor processor{devices};
    TLogRecorder log;

    // With the texts of language ("en" or "pt-br").
    explicit TLinkFixture(const QString& language = QStringLiteral("en")) { SetLanguage(language); }

    void Receive(const QByteArray& data, const std::string& ip = kIP) { processor.GotResponse(ToBytes(data), ip); }

    // Registers the interface (model 0, version "12") and returns its record.
    TKorvaneDevice& Register(const QByteArray& id = kID, const std::string& ip = kIP)
    {
        Receive(PingReply(id, 0), ip);
        TKorvaneDevice* device = devices.GetByIPID(ip, ToBytes(id));
        if (device == nullptr) {
            qFatal("registration failed");
        }
        return *device;
    }

    // Registers the interface, lets it send its lock request, grants the lock
    // and runs one more task cycle step (ldIsLockedUserMusTtart).
    TKorvaneDevice& RegisterLocked(const QByteArray& id = kID, const std::string& ip = kIP)
    {
        TKorvaneDevice& device = Register(id, ip);
        devices.ProcessSM();
        Receive(LockReply(id), ip);
        devices.ProcessSM();
        return device;
    }

    // A registered and locked interface whose record has a firmware file with
    // content open for version (the state before "Start update").
    TKorvaneDevice& LockedWithFile(const QByteArray& content, const std::string& version = "10",
                                   std::uint8_t firmwareType = 0, const QString& name = QStringLiteral("a.zrn"))
    {
        TKorvaneDevice& device = RegisterLocked();
        device.OpenFirmwareFile(WriteFile(dir, name, content), version, firmwareType);
        return device;
    }

    // Every datagram sent to host, in order.
    QList<QByteArray> SentTo(const std::string& host = kIP) const
    {
        QList<QByteArray> out;
        for (const auto& s : udp.sent) {
            if (!s.broadcast && s.host == host) {
                out.append(ToQByteArray(s.data));
            }
        }
        return out;
    }

    void ClearRecords()
    {
        udp.sent.clear();
        log.lines.clear();
    }
};

} // namespace linktest
