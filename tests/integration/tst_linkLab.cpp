// The device link on real sockets, inside the network lab that linkLab.sh
// builds: this program runs in <lab>-host and starts zrn-emulator in
// <lab>-ifs and <lab>-ifs2. It covers the Qt UDP endpoint (opening, a port
// held by another socket, reception and hold, sends, the adapter that a
// broadcast leaves through) and whole runs of discovery, lock and upload
// driven by the task timer, and the emulator's own options that other tests
// rely on (after-done=, count=). Expected datagrams are written out byte by
// byte here and compared with the emulator's transcripts.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/socket.h>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include "link/classKorvaneDevices.h"
#include "link/classPingSender.h"
#include "link/classResponseProcessor.h"
#include "link/taskCycle.h"
#include "platform/qt/qtUdpEndpoint.h"
#include "platform/qt/taskTimer.h"
#include "tests/support/eventLoopWait.h"
#include "tests/support/heldPort.h"
#include "tests/support/logRecorder.h"
#include "texts/language.h"

namespace {

// initTestCase looks for exactly these two addresses on zrn0 and zrn1 and fails when either is
// missing, so a change here must go together with a change of the lab's adapters. Several tests
// also bind sockets to them, which works only where an adapter holds the address.
const QString HostA = QStringLiteral("198.51.100.1");   // zrn0, towards <lab>-ifs
const QString HostB = QStringLiteral("198.51.100.129"); // zrn1, towards <lab>-ifs2

// Task period of these runs: 5 ms instead of 50, so that the 1000-cycle lock
// time-out takes seconds, not minutes. Everything is counted in cycles.
constexpr int TaskPeriodMs = 5;
// An upper limit, not a pause: at 5 ms a cycle it leaves room for 48,000 cycles, while one lock
// time-out of 1000 cycles takes about 5 seconds. A run holds several such phases one after
// another, hence the wide margin.
constexpr int LongWaitMs = 240000;

// An unset variable gives an empty string, the same as one set to nothing. initTestCase relies on
// that to skip the tests when any of the lab's variables is missing.
QString Env(const char* name)
{
    return QProcessEnvironment::systemEnvironment().value(QString::fromLatin1(name));
}

// --- Expected datagrams, from the byte layout ---------------------------

QByteArray Id(const char* hex)
{
    // Two digits make one byte, in the order written: "0A1B2C3D" becomes 0A 1B 2C 3D, the order in
    // which the ID stands in a datagram.
    return QByteArray::fromHex(hex);
}

// The prefix takes bytes 0 to 9, the ID 10 to 13, the opcode 14, the payload length 15 and 16 with
// the high byte first, and the payload starts at 17. A payload of 483 bytes gives the length bytes
// 01 E3. The ID must be four bytes long or everything after it shifts.
QByteArray Datagram(const QByteArray& id, quint8 op, const QByteArray& payload)
{
    QByteArray d("KORVANEZRN");
    d += id;
    d += char(op);
    d += char((payload.size() >> 8) & 0xFF);
    d += char(payload.size() & 0xFF);
    d += payload;
    return d;
}

// Discovery is addressed to the ID FF FF FF FF instead of one interface. Ping(0) is 18 bytes: the
// prefix, FF FF FF FF, opcode 00, length 00 01 and the flag 00.
QByteArray Ping(quint8 flag)
{
    return Datagram(Id("FFFFFFFF"), 0, QByteArray(1, char(flag)));
}

// There is no payload, so the datagram is 17 bytes long and ends with the length 00 00.
QByteArray Lock(const QByteArray& id)
{
    return Datagram(id, 2, {});
}

// The text goes in without its line break. An empty text is valid and gives a datagram of length
// 00 00, which is how the empty line of the large firmware file is expected on the wire.
QByteArray Line(const QByteArray& id, const QByteArray& text)
{
    return Datagram(id, 4, text);
}

// The text is 20 characters long as long as xs lies between 0 and 20: 7 gives seven "X" and
// thirteen dots. ExpectedUpload caps its value at 20 to stay in that range.
QByteArray Progress(const QByteArray& id, int xs)
{
    return Datagram(id, 8, QByteArray(xs, 'X') + QByteArray(20 - xs, '.'));
}

// The payload is the version's characters followed by one type byte: "08" with type 0 gives 30 38
// 00, so the length is 3.
QByteArray DoneAndUnlock(const QByteArray& id, const QByteArray& version, quint8 type)
{
    return Datagram(id, 6, version + char(type));
}

// Used in two roles: the datagram expected once after a lock or line time-out, and a marker that
// tests send themselves because it is easy to tell from a ping in a transcript.
QByteArray Unlock(const QByteArray& id)
{
    return Datagram(id, 7, {});
}

// Upper case matters, because the results are compared as text with the "hex" and "iface" fields
// of the emulator's transcript.
QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Everything an upload of lines sends, from the first line to the final
// datagram: each line followed by its progress text (pos + 1 "X", at most
// 20, pos = line * 20 / count), one more full progress text, then the new
// version with firmware type 0.
QStringList ExpectedUpload(const QByteArray& id, const QList<QByteArray>& lines, const QByteArray& version)
{
    // For n lines the list has 2n + 2 entries: a line and its progress for each, then the full
    // progress and the final datagram. Tests of broken-off uploads cut it with mid(), where two
    // entries stand for one line.
    QStringList out;
    const int count = int(lines.size());
    for (int k = 1; k <= count; ++k) {
        out << Hex(Line(id, lines[k - 1]));
        // Integer division rounds down. With 3 lines the progress is 7, 14 and 20 "X" (6 + 1, 13 +
        // 1, and 21 capped to 20). With 2000 lines the first 99 all show one "X", and the 100th is
        // the first to show two.
        out << Hex(Progress(id, std::min(k * 20 / count + 1, 20)));
    }
    out << Hex(Progress(id, 20));
    out << Hex(DoneAndUnlock(id, version, 0));
    return out;
}

// --- zrn-emulator in one of the lab's namespaces -------------------------

class TEmulator {
public:
    // Nothing is started here; the arguments are only kept, and Start puts them after the duration
    // and the transcript path.
    TEmulator(const QString& ns, const QString& transcript, const QStringList& args)
        : FNamespace(ns)
        , FTranscript(transcript)
        , FArgs(args)
    {
    }
    // QVERIFY and QCOMPARE leave a test by returning, so the destructor is what ends the emulator
    // on a failed check. After an explicit Stop it finds the process no longer running and sends
    // no signal.
    ~TEmulator() { Stop(); }
    TEmulator(const TEmulator&) = delete;
    TEmulator& operator=(const TEmulator&) = delete;

    // Starts it and waits (bounded) until it listens; empty on success.
    QString Start(int durationSeconds = 300)
    {
        // The command is "ip netns exec <lab>-<namespace> <emulator> ...", so the emulator sees
        // only that namespace's adapters. The ip tool replaces itself with the program it runs, so
        // a signal to FProcess reaches the emulator.
        QStringList args{QStringLiteral("netns"),
                         QStringLiteral("exec"),
                         Env("ZRN_LAB") + QLatin1Char('-') + FNamespace,
                         Env("ZRN_EMULATOR"),
                         QStringLiteral("--duration"),
                         QString::number(durationSeconds),
                         QStringLiteral("--transcript"),
                         FTranscript};
        args += FArgs;
        FProcess.setProgram(QStringLiteral("ip"));
        FProcess.setArguments(args);
        // Standard error is kept apart so that neither the search for "ready" nor the summary that
        // tests compare can pick up diagnostics. Errors() reads that other channel.
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start();
        if (!FProcess.waitForStarted(20000)) {
            return QStringLiteral("zrn-emulator did not start: ") + FProcess.errorString();
        }
        QElapsedTimer waited;
        waited.start();
        // The word is searched in all output so far, not in the latest piece, because a read may
        // end in the middle of it. What is read here stays in FOutput and is part of what Stop
        // returns.
        while (!FOutput.contains("ready")) {
            // A process that has already ended is reported at once with its output and its error
            // text, instead of using up the 20 seconds. This catches, for example, an option that
            // the emulator rejects.
            if (FProcess.state() == QProcess::NotRunning || waited.elapsed() > 20000) {
                return QStringLiteral("zrn-emulator is not ready: ") +
                       QString::fromLocal8Bit(FOutput + FProcess.readAllStandardError());
            }
            // This returns early when output arrives. Otherwise it gives up after 200 ms, so that
            // the state and the total time are looked at again.
            FProcess.waitForReadyRead(200);
            FOutput += FProcess.readAllStandardOutput();
        }
        return {};
    }

    // Stops it (SIGTERM, bounded) and gives everything it printed on stdout.
    QString Stop()
    {
        // The request to terminate comes first, so that the emulator can still print its summary;
        // kill is only for one that has not ended within 10 seconds. A second call skips this
        // block and returns the same text again.
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(10000)) {
                FProcess.kill();
                FProcess.waitForFinished(5000);
            }
        }
        // Read only after the process has ended, because the summary lines that the tests look for
        // come at the end of the output.
        FOutput += FProcess.readAllStandardOutput();
        return QString::fromLocal8Bit(FOutput);
    }

    // Reading takes the text out of the process's buffer, so a second call gives only what has
    // arrived since. When Start reports that the emulator is not ready, that message has already
    // taken it.
    QString Errors() { return QString::fromLocal8Bit(FProcess.readAllStandardError()); }

    // The file is read from the beginning on each call, so it can be polled while the emulator is
    // running. A file that cannot be opened gives an empty list, and a half-written last line
    // gives an empty object that has no op and no iface. For a complete transcript, call Stop
    // first.
    QList<QJsonObject> Transcript() const
    {
        QList<QJsonObject> out;
        QFile file(FTranscript);
        if (!file.open(QIODevice::ReadOnly)) {
            return out;
        }
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (!line.isEmpty()) {
                out << QJsonDocument::fromJson(line).object();
            }
        }
        return out;
    }

private:
    QString FNamespace;
    QString FTranscript;
    QStringList FArgs;
    QProcess FProcess;
    QByteArray FOutput;
};

// The order of the records is kept, which the sequence checks need. Only the ID is compared, so
// interfaces that share an ID at different addresses are not told apart; the test with such
// interfaces looks at the "to" field instead.
QList<QJsonObject> ForIface(const QList<QJsonObject>& transcript, const QString& iface)
{
    QList<QJsonObject> out;
    for (const QJsonObject& o : transcript) {
        if (o.value(QStringLiteral("iface")).toString() == iface) {
            out << o;
        }
    }
    return out;
}

// A record without this field gives an empty string, which equals none of the names the tests
// compare with.
QString Op(const QJsonObject& o)
{
    return o.value(QStringLiteral("op")).toString();
}

// Two characters stand for one byte, so byte n of the datagram begins at position 2n: the ID, from
// byte 10 on, is found at position 20.
QString HexOf(const QJsonObject& o)
{
    return o.value(QStringLiteral("hex")).toString();
}

// Whole lines are compared, not parts of them, so an expected text must match the log line to the
// last character, the IP included.
int Count(const std::vector<std::string>& lines, const std::string& line)
{
    return int(std::count(lines.begin(), lines.end(), line));
}

// The search includes the line at from and gives -1 when nothing matches. from must not be
// negative, so a result used as the next start has to be known to exist; the tests check the log's
// content before they chain two searches.
int IndexOf(const std::vector<std::string>& lines, const std::string& line, int from = 0)
{
    for (int i = from; i < int(lines.size()); ++i) {
        if (lines[std::size_t(i)] == line) {
            return i;
        }
    }
    return -1;
}

QString Joined(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const std::string& l : lines) {
        out << QString::fromStdString(l);
    }
    return out.join(QLatin1Char('\n'));
}

// Runs "ip <args>" in this (the lab's host) namespace.
bool Ip(const QStringList& args)
{
    // All the conditions are needed: a program that could not be started or hangs fails the first,
    // a crash the second, and an error reported by ip the exit code.
    QProcess ip;
    ip.start(QStringLiteral("ip"), args);
    return ip.waitForFinished(20000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

// The host side of the device link as the program assembles it: endpoint,
// device list, response processor, pinger, task cycle on the task timer.
// After each cycle, every locked device that has a plan gets its firmware
// file opened and its first line sent, once, as the panel's "Start update"
// does.
struct THost {
    struct TPlan {
        QString file;
        std::string version;
    };

    // The order of the members matters: devices, processor, pinger and cycle are each built from
    // members declared above them, and destruction runs backwards, so the timer that calls Cycle
    // goes first while everything Cycle uses still exists.
    TQtUdpEndpoint endpoint;
    TKorvaneDevices devices{endpoint};
    TResponseProcessor processor{devices};
    TPingSender pinger{endpoint};
    TTaskCycle cycle{pinger, devices};
    std::map<std::string, TPlan> plans; // key: IP + "/" + ID text
    // Keys are never taken out. A device that is found and locked again after its upload or a
    // time-out is therefore not uploaded to a second time, which is why CheckUploadTranscript may
    // demand nothing but lock requests after the upload.
    std::set<std::string> started;
    // Collects failures of the cycle and of starting an upload. The tests stop waiting as soon as
    // there is an entry, so an error shows at once and not after LongWaitMs.
    std::vector<std::string> errors;
    // Both callbacks capture this, as does the read handler set in the constructor, so a THost
    // must stay where it was built and cannot be copied or moved into another place.
    TTaskTimer timer{[this] { Cycle(); }, [this](const std::string& e) { errors.push_back("cycle: " + e); },
                     TaskPeriodMs};

    THost()
    {
        // Setting the handler does not open the socket. The endpoint opens on its first use, so a
        // test that wants to know the port is free asks for the binding address before it starts
        // the timer.
        endpoint.SetReadHandler([this](const TIdBytes& data, const std::string& ip, const TReceiveInfo& info) {
            processor.GotResponse(data, ip, info);
        });
    }

    void Cycle()
    {
        // The regular work comes first, so a device whose state is already locked when the loop
        // reaches it gets its first line within the same cycle.
        cycle.Tasks();
        for (std::size_t i = 0; i < devices.Count(); ++i) {
            TKorvaneDevice& device = devices.Items(i);
            const std::string key = device.IP() + "/" + device.GetIDAsText();
            const auto plan = plans.find(key);
            if (device.State() != ldIsLockedUserMusTtart || plan == plans.end() || started.count(key) != 0) {
                continue;
            }
            // Marked before the attempt, so a file that cannot be opened leaves one error instead
            // of a new one every 5 ms.
            started.insert(key);
            try {
                device.OpenFirmwareFile(plan->second.file.toStdString(), plan->second.version, 0);
                // Only the first line is pushed from here. Nothing in THost sends the later ones,
                // so a completed upload shows that the device link carries on by itself from the
                // interface's replies.
                device.SendNextFirmwareData();
            } catch (const std::exception& e) {
                errors.push_back("start " + key + ": " + e.what());
            }
        }
    }

    // The result may be nullptr when the list holds no such device. It points to a record of the
    // list, and a device found anew has a new record, so look it up after the run and not before.
    const TKorvaneDevice* Find(const std::string& ip, const char* idHex) const
    {
        const QByteArray id = Id(idHex);
        return devices.GetByIPID(ip, TIdBytes(id.begin(), id.end()));
    }
};

} // namespace

// Qt Test runs the slots in the order declared, after initTestCase. Tests that bind a port of
// their own each use a different number, so that a socket of one cannot disturb the next; the runs
// with THost use the default port.
class TestLinkLab : public QObject {
    Q_OBJECT

private:
    QString FWork;
    // Counts on through all tests and data rows and is never reset, because rows of one test pass
    // the same name to TranscriptName. Without it a row could read the records of the row before.
    int FRun = 0;

    QString WorkFile(const QString& name) const { return QDir(FWork).filePath(name); }

    // An empty result means failure, a short write included, and callers check for it. The file is
    // not opened in text mode, so CR LF and LF breaks reach the disk exactly as given, which the
    // upload tests depend on.
    QString WriteFile(const QString& name, const QByteArray& content) const
    {
        QFile file(WorkFile(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            return {};
        }
        return file.fileName();
    }

    // A unique transcript name for each emulator run.
    QString TranscriptName(const QString& what)
    {
        return WorkFile(what + QLatin1Char('-') + QString::number(++FRun) + QStringLiteral(".jsonl"));
    }

    // Checks one interface's transcript of an upload run: no datagram the
    // emulator objected to, every ping the plain discovery datagram, one or
    // more lock requests, then exactly `upload` (if any), then only lock
    // requests again (the interface found anew).
    static void CheckUploadTranscript(const QList<QJsonObject>& all, const char* idHex, const QStringList& upload)
    {
        // idHex is compared as text with the transcript's "iface" field, so it must be written in
        // upper case.
        const QString iface = QString::fromLatin1(idHex);
        const QByteArray id = Id(idHex);
        const QList<QJsonObject> mine = ForIface(all, iface);
        QStringList others;
        for (const QJsonObject& o : mine) {
            QVERIFY2(!o.contains(QStringLiteral("error")),
                     qPrintable(iface + QStringLiteral(": ") +
                                QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))));
            // Discovery goes on during an upload, so a ping may stand between any two datagrams.
            // Pings are checked on their own and left out of the sequence, which then holds only
            // what was sent to this interface.
            if (Op(o) == QStringLiteral("opPing")) {
                QCOMPARE(HexOf(o), Hex(Ping(0)));
            } else {
                others << HexOf(o);
            }
        }
        int at = 0;
        // A lock request may be repeated until it is answered, so their number is not fixed.
        // Afterwards at is the index of the first datagram that is something else, where the
        // upload must begin.
        while (at < others.size() && others[at] == Hex(Lock(id))) {
            ++at;
        }
        QVERIFY2(at >= 1, qPrintable(iface + QStringLiteral(": no lock request first")));
        for (int k = 0; k < upload.size(); ++k) {
            QVERIFY2(at + k < others.size(),
                     qPrintable(iface + QStringLiteral(": transcript ends at upload datagram ") +
                                QString::number(k + 1) + QStringLiteral(" of ") + QString::number(upload.size())));
            // Reported by hand and not with QCOMPARE, so that the message names the interface and
            // the position; in an upload of 2000 lines the two hex strings alone would not show
            // where it went wrong.
            if (others[at + k] != upload[k]) {
                QFAIL(qPrintable(iface + QStringLiteral(": upload datagram ") + QString::number(k + 1) +
                                 QStringLiteral("\n  got      ") + others[at + k] + QStringLiteral("\n  expected ") +
                                 upload[k]));
            }
        }
        // With 3 lines the upload takes the entries at to at + 7, and this starts at at + 8. A
        // datagram sent twice or a second upload fails here.
        for (int k = at + int(upload.size()); k < others.size(); ++k) {
            QCOMPARE(others[k], Hex(Lock(id)));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (Env("ZRN_LAB").isEmpty() || Env("ZRN_EMULATOR").isEmpty() || Env("ZRN_WORKDIR").isEmpty()) {
            QSKIP("run through linkLab.sh, which builds the network lab this test needs");
        }
        FWork = Env("ZRN_WORKDIR");
        // Never send anything unless this really is the lab's host namespace.
        bool haveA = false;
        // An address counts only on the adapter it belongs to, so a host that merely has one of
        // these addresses elsewhere does not pass.
        bool haveB = false;
        const auto interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface& adapter : interfaces) {
            for (const QNetworkAddressEntry& entry : adapter.addressEntries()) {
                haveA = haveA || (adapter.name() == QStringLiteral("zrn0") && entry.ip() == QHostAddress(HostA));
                haveB = haveB || (adapter.name() == QStringLiteral("zrn1") && entry.ip() == QHostAddress(HostB));
            }
        }
        // A failure in initTestCase keeps Qt Test from running the other slots, so no broadcast
        // leaves this machine.
        if (!haveA || !haveB) {
            QFAIL("not inside the lab's host namespace (zrn0 198.51.100.1, zrn1 198.51.100.129)");
        }
        // The expected log lines and the "in use" message are English texts, so the language has
        // to be set before any test compares them.
        SetEnglish();
    }

    // --- The endpoint on its own ---------------------------------------

    void opensOnFirstUseAndReopens()
    {
        TQtUdpEndpoint endpoint(23724);
        QCOMPARE(endpoint.DefaultPort(), std::uint16_t(23724));
        QVERIFY(!endpoint.IsOpen());
        // Asking for the address opens the endpoint as a side effect: it is closed on the line
        // before and open on the line after. Other tests use the same call to open it at a chosen
        // moment.
        QCOMPARE(endpoint.BindingLocalAddress(), std::string("0.0.0.0"));
        QVERIFY(endpoint.IsOpen());

        endpoint.Reopen(HostB.toStdString());
        QCOMPARE(endpoint.BindingLocalAddress(), HostB.toStdString());
        endpoint.Reopen("0.0.0.0");
        QCOMPARE(endpoint.BindingLocalAddress(), std::string("0.0.0.0"));

        QVERIFY_THROWS_EXCEPTION(EUdpError, endpoint.Reopen("not an address"));
        // An address no adapter holds cannot be bound; the endpoint stays
        // closed and keeps to the chosen address on its next use.
        QVERIFY_THROWS_EXCEPTION(EUdpError, endpoint.Reopen("198.51.100.99"));
        QVERIFY(!endpoint.IsOpen());
        // The use after the failed Reopen tries the same address again and throws again, so the
        // endpoint does not quietly fall back to all addresses. Only the next Reopen with an
        // address that exists recovers it.
        QVERIFY_THROWS_EXCEPTION(EUdpError, endpoint.BindingLocalAddress());
        endpoint.Reopen(HostA.toStdString());
        QCOMPARE(endpoint.BindingLocalAddress(), HostA.toStdString());
        endpoint.Close();
        QVERIFY(!endpoint.IsOpen());
    }

    void portHeldByAnotherSocket_data()
    {
        QTest::addColumn<QString>("holderAddress");
        QTest::addColumn<bool>("holderShares");
        QTest::addColumn<QString>("endpointAddress");
        QTest::newRow("held on all addresses") << QStringLiteral("0.0.0.0") << false << QStringLiteral("0.0.0.0");
        QTest::newRow("held shared on all addresses") << QStringLiteral("0.0.0.0") << true << QStringLiteral("0.0.0.0");
        // Binding to all addresses conflicts with a socket that holds the port on just one of
        // them, and the next row tries the reverse. The shared row makes sure that a holder
        // willing to share does not let the endpoint in beside it.
        QTest::newRow("held on one address") << HostA << false << QStringLiteral("0.0.0.0");
        QTest::newRow("held on all, endpoint on one") << QStringLiteral("0.0.0.0") << false << HostA;
    }

    void portHeldByAnotherSocket()
    {
        QFETCH(QString, holderAddress);
        QFETCH(bool, holderShares);
        QFETCH(QString, endpointAddress);
        constexpr quint16 port = 23725;
        // The check below it matters: if the port were not really held, the endpoint could open
        // and the failure would point to the wrong place.
        auto holder = HoldPort(holderAddress, port, holderShares);
        QVERIFY(holder);

        TQtUdpEndpoint endpoint(port);
        bool portHeld = false;
        const std::string message = OpenError(endpoint, endpointAddress, &portHeld);
        QVERIFY2(!message.empty(), "the endpoint opened on a port held by another socket");
        QVERIFY(portHeld); // so that the programs can say who may hold it
        QVERIFY2(message.find("in use") != std::string::npos, message.c_str());
        QVERIFY2(message.find(std::to_string(port)) != std::string::npos, message.c_str());
        QVERIFY(!endpoint.IsOpen());

        // Once the port is free, the next use opens the endpoint.
        holder.reset();
        // No Reopen is needed after the failure. The endpoint has kept the address it was asked
        // for and binds to it now that the holder is gone.
        QCOMPARE(endpoint.BindingLocalAddress(), endpointAddress.toStdString());
    }

    void receivesInOrderAndHolds_data()
    {
        QTest::addColumn<QString>("peerAddress");
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1");
        QTest::newRow("lab adapter") << HostA;
    }

    void receivesInOrderAndHolds()
    {
        QFETCH(QString, peerAddress);
        constexpr quint16 port = 23726;
        TQtUdpEndpoint endpoint(port);
        std::vector<std::string> got;
        std::vector<std::string> peers;
        endpoint.SetReadHandler([&](const TIdBytes& data, const std::string& peer, const TReceiveInfo&) {
            got.emplace_back(data.begin(), data.end());
            peers.push_back(peer);
            // The datagram is recorded before the exception, so "throw" still appears in got. That
            // "two" arrives as well shows that a failing handler does not stop reception.
            if (got.back() == "throw") {
                throw EUdpError("handler failed");
            }
        });
        // Opens the socket before the first send; a datagram sent to a port nobody has bound is
        // lost and the wait below would run out.
        QCOMPARE(endpoint.BindingLocalAddress(), std::string("0.0.0.0"));

        QUdpSocket peer;
        // Binding the sender to the same address fixes the source address that the handler must
        // report for each datagram; port 0 lets the system choose a free one.
        QVERIFY(peer.bind(QHostAddress(peerAddress), 0));
        auto send = [&](const char* text) {
            QCOMPARE(peer.writeDatagram(QByteArray(text), QHostAddress(peerAddress), port), qint64(qstrlen(text)));
        };
        send("one");
        send("throw");
        send("two");
        QVERIFY(WaitFor([&] { return got.size() == 3; }, 20000));
        QCOMPARE(got, (std::vector<std::string>{"one", "throw", "two"}));
        QCOMPARE(peers, std::vector<std::string>(3, peerAddress.toStdString()));

        // Held: read and queued, not handed over.
        endpoint.Hold();
        send("three");
        send("four");
        send("five");
        QVERIFY(WaitFor([&] { return endpoint.QueuedCount() == 3; }, 20000));
        // The datagrams are already queued. The pause lets the event loop run on, so that one
        // handed over in spite of the hold would be noticed.
        QTest::qWait(50);
        QCOMPARE(got.size(), std::size_t(3));

        // Resume hands them over from the event loop, not inside the caller.
        endpoint.Resume();
        // Still three here, because the event loop has not run since Resume. A caller can thus
        // finish its own work before its handler is entered.
        QCOMPARE(got.size(), std::size_t(3));
        QVERIFY(WaitFor([&] { return got.size() == 6; }, 20000));
        QCOMPARE(std::vector<std::string>(got.begin() + 3, got.end()),
                 (std::vector<std::string>{"three", "four", "five"}));
        QCOMPARE(endpoint.QueuedCount(), std::size_t(0));

        // Closed: nothing more arrives.
        endpoint.Close();
        send("six");
        QTest::qWait(200);
        QCOMPARE(got.size(), std::size_t(6));
    }

    void sendsOneDatagram()
    {
        constexpr quint16 port = 23727;
        TQtUdpEndpoint endpoint(port);
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress(HostA), 0));

        // A zero byte and bytes from 0x7F up show that data is sent by length and not as text. The
        // expected array below needs its explicit size 5 for the same reason, since the zero would
        // otherwise end it after "KO".
        const TIdBytes data{'K', 'O', 0x00, 0xFF, 0x7F};
        endpoint.SendBuffer(HostA.toStdString(), peer.localPort(), data); // opens the endpoint
        QVERIFY(endpoint.IsOpen());
        QVERIFY(WaitFor([&] { return peer.hasPendingDatagrams(); }, 20000));
        const QNetworkDatagram received = peer.receiveDatagram();
        QCOMPARE(received.data(), QByteArray("KO\x00\xFF\x7F", 5));
        // The datagram must leave from the endpoint's own port, not from one chosen by the system,
        // as that is the port on which it listens for replies.
        QCOMPARE(received.senderPort(), int(port));

        QVERIFY_THROWS_EXCEPTION(EUdpError, endpoint.SendBuffer("no.such.host", peer.localPort(), data));
    }

    void broadcastWithoutRoute_data()
    {
        QTest::addColumn<QString>("bound");
        QTest::addColumn<bool>("fails");
        QTest::newRow("all addresses: no route, error") << QStringLiteral("0.0.0.0") << true;
        QTest::newRow("one address: its adapter") << HostA << false;
    }

    void broadcastWithoutRoute()
    {
        QFETCH(QString, bound);
        QFETCH(bool, fails);
        const QStringList route{QStringLiteral("255.255.255.255/32"), QStringLiteral("dev"), QStringLiteral("zrn0")};
        // The lab's broadcast route must be there for this to succeed, so it also shows that the
        // previous row has put it back.
        QVERIFY(Ip(QStringList{QStringLiteral("route"), QStringLiteral("del")} + route));
        struct TRestore {
            QStringList route;
            // Runs on every way out of the test, failed checks included. The next test needs the
            // route again: its row for all addresses expects the broadcast to leave through zrn0.
            ~TRestore() { Ip(QStringList{QStringLiteral("route"), QStringLiteral("add")} + route); }
        } restore{route};

        TQtUdpEndpoint endpoint(23728);
        endpoint.Reopen(bound.toStdString());
        const TIdBytes ping{'K', 'O', 'R', 'V', 'A', 'N', 'E', 'Z', 'R', 'N', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0};
        // Bound to all addresses, the system has only the routing table to choose an adapter by
        // and reports an error without the route. Bound to one address, the endpoint must find
        // that address's adapter itself, so no exception may come.
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(EUdpError, endpoint.Broadcast(ping, 23728));
        } else {
            endpoint.Broadcast(ping, 23728);
        }
    }

    void broadcastLeavesThroughBoundAdapter_data()
    {
        QTest::addColumn<QString>("bound");
        QTest::addColumn<bool>("seenOnA");
        QTest::addColumn<QString>("source");
        QTest::newRow("zrn0 address") << HostA << true << HostA;
        QTest::newRow("zrn1 address") << HostB << false << HostB;
        QTest::newRow("all addresses: routing table (zrn0)") << QStringLiteral("0.0.0.0") << true << HostA;
    }

    void broadcastLeavesThroughBoundAdapter()
    {
        QFETCH(QString, bound);
        QFETCH(bool, seenOnA);
        QFETCH(QString, source);
        constexpr quint16 port = 13725;
        const QByteArray idA = Id("6A7B8C9D");
        const QByteArray idB = Id("7B8C9DAE");
        TEmulator a(QStringLiteral("ifs"), TranscriptName(QStringLiteral("adapterA")),
                    {QStringLiteral("--port"), QString::number(port), QStringLiteral("--iface"),
                     QStringLiteral("id=6A7B8C9D,ip=198.51.100.24")});
        TEmulator b(QStringLiteral("ifs2"), TranscriptName(QStringLiteral("adapterB")),
                    {QStringLiteral("--port"), QString::number(port), QStringLiteral("--iface"),
                     QStringLiteral("id=7B8C9DAE,ip=198.51.100.141")});
        QString error = a.Start(60);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = b.Start(60);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        TQtUdpEndpoint endpoint(port);
        endpoint.Reopen(bound.toStdString());
        const QByteArray ping = Ping(0);
        endpoint.Broadcast(TIdBytes(ping.begin(), ping.end()), port);
        // A unicast marker to each side after the broadcast: once a side has
        // its marker, a broadcast that went its way has arrived before it.
        const QByteArray unlockA = Unlock(idA);
        const QByteArray unlockB = Unlock(idB);
        endpoint.SendBuffer("198.51.100.24", port, TIdBytes(unlockA.begin(), unlockA.end()));
        endpoint.SendBuffer("198.51.100.141", port, TIdBytes(unlockB.begin(), unlockB.end()));

        // Counts the pings that come before the first opUnlock and returns false while there is
        // none. The count starts from zero on each call because WaitFor calls this repeatedly on a
        // transcript that grows.
        auto pingsBeforeMarker = [](const QList<QJsonObject>& transcript, int* pings, QString* from) {
            *pings = 0;
            for (const QJsonObject& o : transcript) {
                if (Op(o) == QStringLiteral("opUnlock")) {
                    return true;
                }
                if (Op(o) == QStringLiteral("opPing")) {
                    ++*pings;
                    *from = o.value(QStringLiteral("from")).toString();
                }
            }
            return false;
        };
        int pingsA = 0;
        int pingsB = 0;
        QString fromA;
        QString fromB;
        QVERIFY2(WaitFor(
                     [&] {
                         return pingsBeforeMarker(a.Transcript(), &pingsA, &fromA) &&
                                pingsBeforeMarker(b.Transcript(), &pingsB, &fromB);
                     },
                     20000),
                 qPrintable(QStringLiteral("markers missing: ") + a.Errors() + b.Errors()));
        // The two sides are checked against each other: the broadcast must arrive once on one of
        // them and not at all on the other, so sending it through both adapters fails too.
        QCOMPARE(pingsA, seenOnA ? 1 : 0);
        QCOMPARE(pingsB, seenOnA ? 0 : 1);
        QCOMPARE(seenOnA ? fromA : fromB, source + QStringLiteral(":") + QString::number(port));
    }

    // --- The device link against emulated interfaces ---------------------

    void discoveryLockAndUploads()
    {
        // Firmware: 3 lines with CR LF breaks; 2,000 lines with LF breaks,
        // one empty line, one of 483 characters, one of bytes 0x80..0xFF,
        // and no break after the last line.
        const QList<QByteArray> small{":020000040800F2", ":10000000000102030405060708090A0B0C0D0E0F78", ":00000001FF"};
        QList<QByteArray> large;
        for (int k = 1; k <= 2000; ++k) {
            if (k == 1000) {
                large << QByteArray();
            } else if (k == 1500) {
                // 483 is more than 255, so this is the line that needs the high byte of the length
                // field (01 E3).
                large << QByteArray(483, 'A');
            } else if (k == 700) {
                // 128 bytes, none of them ASCII. They arrive unchanged only if the file is handled
                // as bytes all the way and never converted as text.
                QByteArray high;
                for (int c = 0x80; c <= 0xFF; ++c) {
                    high += char(c);
                }
                large << high;
            } else {
                large << ":" + QByteArray::number(k, 16).toUpper().rightJustified(4, '0') +
                             QByteArray((k % 37) * 2, 'F');
            }
        }
        // The break after the last line must not produce a fourth, empty line, while the large
        // file's last line, which has no break, must still be sent. ExpectedUpload is given the
        // plain lists, so either mistake shows in the transcript.
        const QString smallFile = WriteFile(QStringLiteral("ZRN1_08.zrn"), small.join("\r\n") + "\r\n");
        const QString largeFile = WriteFile(QStringLiteral("ZRN2_11.zrn"), large.join("\n"));
        QVERIFY(!smallFile.isEmpty() && !largeFile.isEmpty());

        TEmulator emulator(
            QStringLiteral("ifs"), TranscriptName(QStringLiteral("upload")),
            {QStringLiteral("--iface"), QStringLiteral("id=0A1B2C3D,model=0,version=07,ip=198.51.100.21"),
             QStringLiteral("--iface"), QStringLiteral("id=1B2C3D4E,model=1,version=10,ip=198.51.100.22"),
             QStringLiteral("--iface"), QStringLiteral("id=2C3D4E5F,model=0,version=05,ip=198.51.100.23,lock=never")});
        const QString error = emulator.Start();
        QVERIFY2(error.isEmpty(), qPrintable(error));

        TLogRecorder log;
        THost host;
        QCOMPARE(host.endpoint.BindingLocalAddress(), std::string("0.0.0.0"));
        // Only the first two interfaces get a plan. The third never grants its lock, so no upload
        // could start there.
        host.plans["198.51.100.21/0A1B2C3D"] = {smallFile, "08"};
        host.plans["198.51.100.22/1B2C3D4E"] = {largeFile, "11"};
        host.timer.Start();

        const std::string found1 = "New interface found: MIRAVO ONE (0A1B2C3D) IP:198.51.100.21";
        const std::string found2 = "New interface found: MIRAVO TWO (1B2C3D4E) IP:198.51.100.22";
        const std::string found3 = "New interface found: MIRAVO ONE (2C3D4E5F) IP:198.51.100.23";
        const std::string success1 = "Firmware uploaded successfully. 198.51.100.21";
        const std::string success2 = "Firmware uploaded successfully. 198.51.100.22";
        const std::string timeout3 = "Interface removed from list by TIMEOUT, restart and try again. 198.51.100.23";
        // The third, released by the opUnlock after its lock time-out, answers
        // discovery again and is found a second time.
        const bool finished = WaitFor(
            [&] {
                // The second "found" line is what ends a run: the interface has left the list and
                // answered discovery again. Waiting only for the success line would stop before
                // its new version is known.
                return !host.errors.empty() || (Count(log.lines, found1) == 2 && Count(log.lines, found2) == 2 &&
                                                Count(log.lines, timeout3) == 1 && Count(log.lines, found3) == 2);
            },
            LongWaitMs);
        // Timer and endpoint stop first, so that log and device list stay as the wait left them.
        // The emulator is stopped next, and only then is its transcript complete.
        host.timer.Stop();
        host.endpoint.Close();
        const QString summary = emulator.Stop();
        QVERIFY2(host.errors.empty(), qPrintable(Joined(host.errors)));
        QVERIFY2(finished, qPrintable(QStringLiteral("log so far:\n") + Joined(log.lines) +
                                      QStringLiteral("\nemulator: ") + summary + emulator.Errors()));

        // The log: each interface found, the uploads, the two found again
        // after their success, the third removed by the lock time-out and
        // found again once released.
        std::vector<std::string> expected{found1, found2, found3, success1, success2, found1, found2, timeout3, found3};
        // The interfaces run side by side, so the order of lines between them is not fixed and
        // sorted copies are compared. log.lines keeps its order for the checks within one
        // interface that follow.
        std::vector<std::string> lines = log.lines;
        std::sort(expected.begin(), expected.end());
        std::sort(lines.begin(), lines.end());
        QVERIFY2(lines == expected, qPrintable(Joined(log.lines)));
        QVERIFY(IndexOf(log.lines, success1) > IndexOf(log.lines, found1));
        // Searching from the success line finds the second "found" line. If there were none the
        // result would be -1, which is not greater than the success line's index, so the check
        // fails as it should.
        QVERIFY(IndexOf(log.lines, found1, IndexOf(log.lines, success1)) > IndexOf(log.lines, success1));
        QVERIFY(IndexOf(log.lines, found2, IndexOf(log.lines, success2)) > IndexOf(log.lines, success2));

        QVERIFY(IndexOf(log.lines, found3, IndexOf(log.lines, timeout3)) > IndexOf(log.lines, timeout3));

        // Found again with their new versions; the third anew, as it was.
        const TKorvaneDevice* one = host.Find("198.51.100.21", "0A1B2C3D");
        const TKorvaneDevice* two = host.Find("198.51.100.22", "1B2C3D4E");
        QVERIFY(one != nullptr && two != nullptr);
        QCOMPARE(one->CurrentVersion(), std::string("08"));
        QCOMPARE(two->CurrentVersion(), std::string("11"));
        QVERIFY(host.Find("198.51.100.23", "2C3D4E5F") != nullptr);

        // What the interfaces received, byte for byte.
        const QList<QJsonObject> transcript = emulator.Transcript();
        CheckUploadTranscript(transcript, "0A1B2C3D", ExpectedUpload(Id("0A1B2C3D"), small, "08"));
        // A failed check inside CheckUploadTranscript returns only from that function. Without
        // this test the slot would go on and add follow-up failures to the first one.
        if (QTest::currentTestFailed()) {
            return;
        }
        CheckUploadTranscript(transcript, "1B2C3D4E", ExpectedUpload(Id("1B2C3D4E"), large, "11"));
        if (QTest::currentTestFailed()) {
            return;
        }
        // Lock requests, the one opUnlock of the lock time-out, then the lock
        // request of the new record.
        CheckUploadTranscript(transcript, "2C3D4E5F", {Hex(Unlock(Id("2C3D4E5F")))});
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(summary.contains(QStringLiteral("0A1B2C3D ip=198.51.100.21 model=0 version=08")));
        QVERIFY(summary.contains(QStringLiteral("1B2C3D4E ip=198.51.100.22 model=1 version=11")));
        QVERIFY(summary.contains(QStringLiteral("2C3D4E5F ip=198.51.100.23 model=0 version=05")));
    }

    void refusedAndUnacknowledgedLinesTimeOut()
    {
        // With 5 lines the progress texts have 5, 9, 13, 17 and 20 "X", and a whole upload is 12
        // datagrams.
        const QList<QByteArray> lines{":L1", ":L2", ":L3", ":L4", ":L5"};
        const QString file = WriteFile(QStringLiteral("ZRN1_09.zrn"), lines.join("\n") + "\n");
        QVERIFY(!file.isEmpty());
        TEmulator emulator(
            QStringLiteral("ifs"), TranscriptName(QStringLiteral("faults")),
            {QStringLiteral("--iface"), QStringLiteral("id=3D4E5F60,model=0,version=03,ip=198.51.100.21,refuse-line=2"),
             QStringLiteral("--iface"), QStringLiteral("id=4E5F6071,model=1,version=04,ip=198.51.100.22,drop-ack=3"),
             QStringLiteral("--iface"),
             QStringLiteral("id=5F607182,model=0,version=06,ip=198.51.100.23,lock-delay=300")});
        const QString error = emulator.Start();
        QVERIFY2(error.isEmpty(), qPrintable(error));

        TLogRecorder log;
        THost host;
        host.plans["198.51.100.21/3D4E5F60"] = {file, "09"};
        host.plans["198.51.100.22/4E5F6071"] = {file, "09"};
        host.plans["198.51.100.23/5F607182"] = {file, "09"};
        host.timer.Start();

        const std::string timeout1 = "Interface removed from list by TIMEOUT, restart and try again. 198.51.100.21";
        const std::string timeout2 = "Interface removed from list by TIMEOUT, restart and try again. 198.51.100.22";
        const std::string found3 = "New interface found: MIRAVO ONE (5F607182) IP:198.51.100.23";
        const std::string success3 = "Firmware uploaded successfully. 198.51.100.23";
        const bool finished = WaitFor(
            [&] {
                // The third interface is uploaded to normally next to the two that fail, which
                // shows that a time-out of one device does not disturb another. Its second "found"
                // line marks the end of its upload.
                return !host.errors.empty() || (Count(log.lines, timeout1) == 1 && Count(log.lines, timeout2) == 1 &&
                                                Count(log.lines, found3) == 2);
            },
            LongWaitMs);
        host.timer.Stop();
        host.endpoint.Close();
        const QString summary = emulator.Stop();
        QVERIFY2(host.errors.empty(), qPrintable(Joined(host.errors)));
        QVERIFY2(finished, qPrintable(QStringLiteral("log so far:\n") + Joined(log.lines) +
                                      QStringLiteral("\nemulator: ") + summary));
        QCOMPARE(Count(log.lines, success3), 1);
        QCOMPARE(host.Find("198.51.100.23", "5F607182")->CurrentVersion(), std::string("09"));

        // Refused line 2: nothing after its progress text until the line
        // time-out's one opUnlock. Line 3 never acknowledged: the same.
        // (Released, each may then be asked for its lock anew.)
        const QList<QJsonObject> transcript = emulator.Transcript();
        const QStringList full = ExpectedUpload(Id("3D4E5F60"), lines, "09");
        CheckUploadTranscript(transcript, "3D4E5F60", full.mid(0, 4) << Hex(Unlock(Id("3D4E5F60"))));
        if (QTest::currentTestFailed()) {
            return;
        }
        // Six entries this time, because the first three lines are sent before the missing
        // acknowledgement stops the upload.
        CheckUploadTranscript(transcript, "4E5F6071",
                              ExpectedUpload(Id("4E5F6071"), lines, "09").mid(0, 6) << Hex(Unlock(Id("4E5F6071"))));
        if (QTest::currentTestFailed()) {
            return;
        }
        CheckUploadTranscript(transcript, "5F607182", ExpectedUpload(Id("5F607182"), lines, "09"));
        if (QTest::currentTestFailed()) {
            return;
        }
        QStringList acks;
        for (const QJsonObject& o :
             ForIface(transcript, QStringLiteral("3D4E5F60")) + ForIface(transcript, QStringLiteral("4E5F6071"))) {
            if (Op(o) == QStringLiteral("opFirmwareLine")) {
                acks << o.value(QStringLiteral("ack")).toString();
            }
        }
        // The two lists are joined one after the other, so the first two entries belong to
        // 3D4E5F60 and the last three to 4E5F6071, whatever their order in time. They confirm that
        // the emulator really made the faults the test relies on.
        QCOMPARE(acks, (QStringList{QStringLiteral("ok"), QStringLiteral("refused"), QStringLiteral("ok"),
                                    QStringLiteral("ok"), QStringLiteral("dropped")}));
    }

    // --- zrn-emulator's options on the wire ---------------------------------

    void doneAndUnlockAdoptsOrKeepsVersion_data()
    {
        QTest::addColumn<QString>("afterDone"); // appended to the definition
        QTest::addColumn<QString>("versionAfter");
        // This row leaves the option out and expects the same as the adopt row, which pins down
        // the emulator's default.
        QTest::newRow("default: adopts") << QString() << QStringLiteral("06");
        QTest::newRow("after-done=adopt") << QStringLiteral(",after-done=adopt") << QStringLiteral("06");
        QTest::newRow("after-done=keep") << QStringLiteral(",after-done=keep") << QStringLiteral("05");
    }

    // An interface that keeps its old version is uploaded to as any other;
    // only the version in its later ping replies tells the difference.
    void doneAndUnlockAdoptsOrKeepsVersion()
    {
        QFETCH(QString, afterDone);
        QFETCH(QString, versionAfter);
        const QList<QByteArray> lines{":K1", ":K2", ":K3"};
        const QString file = WriteFile(QStringLiteral("ZRN1_06.zrn"), lines.join("\n") + "\n");
        QVERIFY(!file.isEmpty());
        TEmulator emulator(
            QStringLiteral("ifs"), TranscriptName(QStringLiteral("afterDone")),
            {QStringLiteral("--iface"), QStringLiteral("id=6071A2B3,model=0,version=05,ip=198.51.100.21") + afterDone});
        const QString error = emulator.Start();
        QVERIFY2(error.isEmpty(), qPrintable(error));

        TLogRecorder log;
        THost host;
        host.plans["198.51.100.21/6071A2B3"] = {file, "06"};
        host.timer.Start();
        const std::string found = "New interface found: MIRAVO ONE (6071A2B3) IP:198.51.100.21";
        const std::string success = "Firmware uploaded successfully. 198.51.100.21";
        // The version is compared only after the interface has been found a second time, because
        // the record made then takes its version from a new ping reply.
        const bool finished = WaitFor([&] { return !host.errors.empty() || Count(log.lines, found) == 2; }, LongWaitMs);
        host.timer.Stop();
        host.endpoint.Close();
        const QString summary = emulator.Stop();
        QVERIFY2(host.errors.empty(), qPrintable(Joined(host.errors)));
        QVERIFY2(finished, qPrintable(QStringLiteral("log so far:\n") + Joined(log.lines) +
                                      QStringLiteral("\nemulator: ") + summary));
        QCOMPARE(Count(log.lines, success), 1);
        QVERIFY(IndexOf(log.lines, found, IndexOf(log.lines, success)) > IndexOf(log.lines, success));
        const TKorvaneDevice* device = host.Find("198.51.100.21", "6071A2B3");
        QVERIFY(device != nullptr);
        QCOMPARE(device->CurrentVersion(), versionAfter.toStdString());

        // The transcript holds what was sent, whatever the interface made of it.
        const QList<QJsonObject> transcript = emulator.Transcript();
        CheckUploadTranscript(transcript, "6071A2B3", ExpectedUpload(Id("6071A2B3"), lines, "06"));
        if (QTest::currentTestFailed()) {
            return;
        }
        int dones = 0;
        for (const QJsonObject& o : transcript) {
            if (Op(o) == QStringLiteral("opDoneAndUnlock")) {
                ++dones;
                QCOMPARE(o.value(QStringLiteral("version")).toString(), QStringLiteral("06"));
                // The default of -1 keeps a missing or non-numeric "type" from passing as 0.
                QCOMPARE(o.value(QStringLiteral("type")).toInt(-1), 0);
                QCOMPARE(o.value(QStringLiteral("state")).toString(), QStringLiteral("locked"));
            }
        }
        QCOMPARE(dones, 1);
        // The space at the end closes the version, so "05" cannot match the beginning of a longer
        // value.
        QVERIFY2(summary.contains(QStringLiteral("6071A2B3 ip=198.51.100.21 model=0 version=") + versionAfter +
                                  QStringLiteral(" ")),
                 qPrintable(summary));
    }

    // count=N: N interfaces with consecutive IDs at one address, next to
    // others at that address and to the same IDs at another address. Each
    // datagram to an ID reaches exactly that interface; a ping is answered by
    // every unlocked one (more replies than the emulator sends in one go).
    void countMakesInterfacesWithConsecutiveIds()
    {
        constexpr quint16 port = 13726;
        constexpr int count = 300;
        const QString a = QStringLiteral("198.51.100.21");
        const QString b = QStringLiteral("198.51.100.22");
        TEmulator emulator(
            QStringLiteral("ifs"), TranscriptName(QStringLiteral("count")),
            {QStringLiteral("--port"), QString::number(port), QStringLiteral("--iface"),
             QStringLiteral("id=0C000000,model=1,version=03,ip=198.51.100.21,count=300,after-done=keep"),
             QStringLiteral("--iface"), QStringLiteral("id=0A1B2C3D,model=0,version=07,ip=198.51.100.21"),
             QStringLiteral("--iface"), QStringLiteral("id=0C000000,model=0,version=09,ip=198.51.100.22,count=2")});
        const QString error = emulator.Start(120);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // A plain socket takes the place of the endpoint and the device link here, so the test
        // sees each raw reply and decides itself what is sent and when.
        QUdpSocket socket;
        QVERIFY(socket.bind(QHostAddress::AnyIPv4, port));
        // Room for every reply to one ping at once (as root, past the system's cap).
        const int room = 4 << 20;
        // The first option may exceed the system's limit but needs administrator rights; the
        // second works without them and is capped. The system also counts its own overhead for
        // each datagram, so 303 small replies need far more room than their bytes suggest.
        if (setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0) {
            setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        }
        // Sends, then gives the replies ("IP DATAGRAM-HEX", sorted) once
        // `expected` have come and nothing more for a moment.
        auto exchange = [&](const QList<std::pair<QString, QByteArray>>& datagrams, int expected) {
            for (const auto& [to, datagram] : datagrams) {
                const bool broadcast = to == QStringLiteral("broadcast");
                socket.writeDatagram(datagram, broadcast ? QHostAddress(QHostAddress::Broadcast) : QHostAddress(to),
                                     port);
            }
            QStringList got;
            auto read = [&] {
                while (socket.hasPendingDatagrams()) {
                    const QNetworkDatagram d = socket.receiveDatagram();
                    // The socket is bound to the port it broadcasts to, so it can receive its own
                    // ping. Replies come from the emulated addresses and never from HostA.
                    if (d.senderAddress() != QHostAddress(HostA)) { // not our own broadcast
                        got << d.senderAddress().toString() + QLatin1Char(' ') + Hex(d.data());
                    }
                }
                return got.size() >= expected;
            };
            // The result is left unused on purpose: when replies are missing, the caller's
            // comparison shows which. With expected 0 this ends at once, and the 300 ms below are
            // the time in which an unwanted reply would show up.
            WaitFor(read, 20000);
            QTest::qWait(300);
            read();
            got.sort();
            return got;
        };
        // The padding is needed because the number has only seven hex digits: 0x0C000000 + 149
        // prints as "c000095", and "0c000095" gives the right four bytes. The last of the range,
        // 299, is 0C00012B.
        auto idAt = [](int k) {
            return QByteArray::fromHex(QByteArray::number(0x0C000000 + k, 16).rightJustified(8, '0'));
        };
        // The payload is four bytes: the model, the two characters of the version and a zero.
        // Model 1 with "03" gives 01 30 33 00.
        auto pingReply = [](const QString& ip, const QByteArray& id, char model, const char* version) {
            return ip + QLatin1Char(' ') + Hex(Datagram(id, 1, QByteArray(1, model) + version + QByteArray(1, '\0')));
        };
        auto reply = [](const QString& ip, const QByteArray& id, quint8 op, const QByteArray& payload) {
            return ip + QLatin1Char(' ') + Hex(Datagram(id, op, payload));
        };

        // Everyone answers the first ping.
        QStringList expected;
        // 300 replies from the range, one from the other interface at that address and two from
        // the second address make 303.
        for (int k = 0; k < count; ++k) {
            expected << pingReply(a, idAt(k), 1, "03");
        }
        expected << pingReply(a, Id("0A1B2C3D"), 0, "07") << pingReply(b, idAt(0), 0, "09")
                 << pingReply(b, idAt(1), 0, "09");
        expected.sort();
        QCOMPARE(exchange({{QStringLiteral("broadcast"), Ping(0)}}, int(expected.size())), expected);

        // Locks and lines to the first, a middle and the last of the range,
        // to the other interface at its address and to the first ID at the
        // other address: one reply each, from the interface addressed.
        const QList<std::pair<QString, QByteArray>> addressed{
            {a, idAt(0)}, {a, idAt(149)}, {a, idAt(count - 1)}, {a, Id("0A1B2C3D")}, {b, idAt(0)}};
        QList<std::pair<QString, QByteArray>> locks;
        QList<std::pair<QString, QByteArray>> lines;
        QStringList lockReplies;
        QStringList lineReplies;
        for (const auto& [ip, id] : addressed) {
            locks.append({ip, Lock(id)});
            // Each line carries the ID it is meant for, such as ":0C000095", so the lines differ
            // from one another in the transcript.
            lines.append({ip, Line(id, ":" + id.toHex().toUpper())});
            lockReplies << reply(ip, id, 3, {});
            lineReplies << reply(ip, id, 5, QByteArray(1, '\0'));
        }
        lockReplies.sort();
        lineReplies.sort();
        // The locks go out and are answered before any line is sent, so each line reaches an
        // interface that is already locked.
        QCOMPARE(exchange(locks, int(lockReplies.size())), lockReplies);
        QCOMPARE(exchange(lines, int(lineReplies.size())), lineReplies);

        // Version 04 to the middle one (after-done=keep, shared by the whole
        // range) and to the first at the other address (adopts it). Then
        // every unlocked interface answers a ping with the version it has.
        QCOMPARE(exchange({{a, DoneAndUnlock(idAt(149), "04", 0)}, {b, DoneAndUnlock(idAt(0), "04", 0)}}, 0),
                 QStringList());
        expected.clear();
        // The first and the last of the range are still locked and stay silent, as does 0A1B2C3D.
        // The middle one was released by its final datagram but keeps version 03, so it answers
        // like its neighbours. That makes 298 replies here and 300 with the two below.
        for (int k = 1; k < count - 1; ++k) {
            expected << pingReply(a, idAt(k), 1, "03");
        }
        expected << pingReply(b, idAt(0), 0, "04") << pingReply(b, idAt(1), 0, "09");
        expected.sort();
        QCOMPARE(exchange({{QStringLiteral("broadcast"), Ping(0)}}, int(expected.size())), expected);

        // The transcript: one record per interface for each ping, one for
        // each datagram to an ID, from the interface addressed; no error.
        const QString summary = emulator.Stop();
        const QList<QJsonObject> transcript = emulator.Transcript();
        // 2 * 303 + 2 * 5 + 2 = 618. Locked interfaces do not answer the second ping, but they
        // still record it.
        QCOMPARE(transcript.size(), 2 * (count + 3) + 2 * int(addressed.size()) + 2);
        auto record = [](const QString& to, const QString& iface, const char* op) {
            return to + QLatin1Char(' ') + iface + QLatin1Char(' ') + QLatin1String(op);
        };
        QMap<QString, int> addressedRecords; // "IP ID op"
        for (const QJsonObject& o : transcript) {
            QVERIFY2(!o.contains(QStringLiteral("error")),
                     qPrintable(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))));
            const QString iface = o.value(QStringLiteral("iface")).toString();
            if (Op(o) != QStringLiteral("opPing")) {
                // Position 20 is byte 10, where the ID begins. The record must come from the
                // interface the datagram was addressed to.
                QCOMPARE(HexOf(o).mid(20, 8), iface);
                // Counted and not just noted, so a datagram recorded twice gives 2 and differs
                // from the expected map.
                addressedRecords[record(o.value(QStringLiteral("to")).toString(), iface, qPrintable(Op(o)))] += 1;
            }
        }
        QMap<QString, int> expectedRecords;
        for (const auto& [ip, id] : addressed) {
            expectedRecords[record(ip, Hex(id), "opLock")] = 1;
            expectedRecords[record(ip, Hex(id), "opFirmwareLine")] = 1;
        }
        expectedRecords[record(a, Hex(idAt(149)), "opDoneAndUnlock")] = 1;
        expectedRecords[record(b, Hex(idAt(0)), "opDoneAndUnlock")] = 1;
        QCOMPARE(addressedRecords, expectedRecords);

        // The summary: one line per interface, in the order defined.
        const QStringList summaryLines =
            summary.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^[0-9A-F]{8} ip=")));
        QCOMPARE(summaryLines.size(), count + 3);
        // Two pings were sent, both with flag 0. The line count is a single character, enough for
        // the 0 or 1 line each interface received.
        auto summaryLine = [](const char* head, char lineCount) {
            return QLatin1String(head) + QStringLiteral(" pings=2 ip-reset-flags=0 lines=") + QLatin1Char(lineCount);
        };
        QCOMPARE(summaryLines[0], summaryLine("0C000000 ip=198.51.100.21 model=1 version=03 state=locked", '1'));
        // Index 149 is hex 95, so ID and position agree. It received the final datagram with
        // version 04, yet is listed with 03 and as unlocked: keeping the version does not keep the
        // lock.
        QCOMPARE(summaryLines[149], summaryLine("0C000095 ip=198.51.100.21 model=1 version=03 state=unlocked", '1'));
        QCOMPARE(summaryLines[count - 1],
                 summaryLine("0C00012B ip=198.51.100.21 model=1 version=03 state=locked", '1'));
        QCOMPARE(summaryLines[count], summaryLine("0A1B2C3D ip=198.51.100.21 model=0 version=07 state=locked", '1'));
        QCOMPARE(summaryLines[count + 1],
                 summaryLine("0C000000 ip=198.51.100.22 model=0 version=04 state=unlocked", '1'));
        // The second interface at that address was never addressed by its ID, so it has no line,
        // its first version and no lock, though its neighbour changed. Only the range with
        // after-done=keep holds on to its version.
        QCOMPARE(summaryLines[count + 2],
                 summaryLine("0C000001 ip=198.51.100.22 model=0 version=09 state=unlocked", '0'));
    }
};

// Sets up an application object without a display, which is enough for the event loop that
// sockets, timers and processes need. The .moc file is included after it because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLinkLab)
#include "tst_linkLab.moc"
