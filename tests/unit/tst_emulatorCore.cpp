// zrn-emulator's interfaces without a network: tools/zrn-emulator's core
// given one datagram after another at times the test steps, its replies and
// transcript lines compared step by step; and the errors of its command line
// that emulator.cmake does not run the program for. (The program's own
// usage errors are emulator.cmake's; the emulator on real sockets,
// tst_linkLab's.)

#include <arpa/inet.h>
#include <initializer_list>
#include <string>
#include <vector>

#include <QtTest>

#include "tools/zrn-emulator/emulatorCore.h"
#include "tools/zrn-emulator/options.h"

namespace {

using namespace zrnemu;

// The host that sends every datagram, from a port of its own: replies go to
// its address on the port of the settings, never to its port.
constexpr const char* HostIp = "198.51.100.1";
constexpr std::uint16_t HostPort = 40000;
// Differs from HostPort, so a reply sent back to the datagram's source port fails the port check
// in steps().
constexpr std::uint16_t ReplyPort = 13724;

// Each string is read up to its first NUL and as Latin-1, one character per byte, so no item of a
// table can carry a zero byte. Steps that need one in a payload have it added by steps().
QStringList L(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items) {
        list << QString::fromLatin1(item);
    }
    return list;
}

// The result is in network byte order, the form in which steps() compares s_addr values.
in_addr Addr(const std::string& text)
{
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    return a;
}

// Builds what the host sends: signature, ID, one byte of operation, two bytes of payload length,
// payload. A broadcast ping with flag 0 has 10 + 4 + 1 + 2 + 1 = 18 bytes, the size=18 of the
// first row of steps_data(), and its hex ends in 00 0001 00: operation, length 1, flag.
Bytes Datagram(const DeviceId& id, Op op, const std::string& payload)
{
    Bytes d;
    d.reserve(HeaderSize + payload.size());
    for (std::size_t i = 0; i < SignatureSize; ++i) {
        d.push_back(static_cast<std::uint8_t>(Signature[i]));
    }
    d.insert(d.end(), id.begin(), id.end());
    d.push_back(static_cast<std::uint8_t>(op));
    // The length goes high byte first: a payload of 300 bytes gives 01 2C, the three characters of
    // ":01" give 00 03.
    d.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    d.push_back(static_cast<std::uint8_t>(payload.size()));
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// Runs the program's own option parser on the arguments, with the program name put in front
// because the parser is handed a whole argv, where entry 0 is not an option.
ParsedOptions Parse(const QStringList& arguments)
{
    std::vector<std::string> strings{"zrn-emulator"};
    for (const QString& a : arguments) {
        strings.push_back(a.toStdString());
    }
    // The pointers are taken only after strings has its final size. Another push_back could move
    // the strings, and with them the characters of the short ones, which would leave the pointers
    // already taken dangling.
    std::vector<const char*> argv;
    for (const std::string& s : strings) {
        argv.push_back(s.c_str());
    }
    return ParseOptions(static_cast<int>(argv.size()), argv.data());
}

// A transcript field as the expectations write it: strings bare, numbers
// and booleans as JSON writes them, a missing field as <none>.
QString FieldText(const QJsonObject& o, const QString& key)
{
    // Asked first, because value() of a missing key gives an undefined value that would come out
    // as <other>, and a missing field could not be told from one of an unexpected type.
    if (!o.contains(key)) {
        return QStringLiteral("<none>");
    }
    const QJsonValue v = o.value(key);
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Up to 12 significant digits without trailing zeros: 1.234 is written as 1.234 and 255 as
        // 255, just as the expectations have them.
        return QString::number(v.toDouble(), 'g', 12);
    case QJsonValue::Null:
        return QStringLiteral("null");
    default:
        return QStringLiteral("<other>");
    }
}

// The keys of each transcript line that an expectation names
// ("granted=now state=unlocked ; answered=false" names two lines).
QList<QStringList> ExpectedKeys(const QString& expected)
{
    // Stays empty when the expectation has no " | ", which tells Rendered() to leave the
    // transcript out: "opLockReply" alone compares the replies and nothing else.
    QList<QStringList> groups;
    const qsizetype bar = expected.indexOf(QStringLiteral(" | "));
    if (bar < 0) {
        return groups;
    }
    // The 3 skips the separator itself. "- | answered=false state=locked" gives one group with the
    // keys answered and state.
    for (const QString& group : expected.mid(bar + 3).split(QStringLiteral(" ; "))) {
        QStringList keys;
        for (const QString& field : group.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // Keeps what stands before the first '='. Since fields are split at spaces, an
            // expectation can't name a field whose value contains one.
            keys << field.section(QLatin1Char('='), 0, 0);
        }
        groups << keys;
    }
    return groups;
}

// What a step made, written as its expectation is: the replies ("-" for
// none; "opPingReply:01303700", the payload in hex after the colon), then,
// when the expectation has " | ", the fields it names of each transcript
// line.
QString Rendered(const CoreOutput& out, const QList<QStringList>& keys)
{
    // Replies are decoded again from their bytes, so a wrong operation or payload shows up in the
    // text. A reply without payload has no colon: "opLockReply" also states that the payload is
    // empty.
    QStringList replies;
    for (const Reply& r : out.replies) {
        const Decoded d = Decode(r.data.data(), r.size);
        QString text = QString::fromStdString(OpName(d.op));
        if (d.payloadSize > 0) {
            text += QLatin1Char(':') + QString::fromStdString(Hex(d.payload, d.payloadSize));
        }
        replies << text;
    }
    QString text = replies.isEmpty() ? QStringLiteral("-") : replies.join(QLatin1Char(' '));
    if (keys.isEmpty()) {
        return text;
    }
    QStringList lines;
    for (std::size_t j = 0; j < out.transcript.size(); ++j) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out.transcript[j]), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            lines << QStringLiteral("<not JSON: ") + QString::fromStdString(out.transcript[j]) + QLatin1Char('>');
            continue;
        }
        // A transcript line beyond the groups of the expectation takes the keys of the last group.
        // It is thus still written out, and the additional " ; " part makes the comparison fail
        // instead of the line being passed over. keys is not empty here, so the index is at least
        // 0.
        const QStringList lineKeys = keys.value(qMin(qsizetype(j), keys.size() - 1));
        QStringList fields;
        for (const QString& key : lineKeys) {
            fields << key + QLatin1Char('=') + FieldText(doc.object(), key);
        }
        lines << fields.join(QLatin1Char(' '));
    }
    return text + QStringLiteral(" | ") + lines.join(QStringLiteral(" ; "));
}

} // namespace

// Qt Test runs each of these slots as a test, and a slot ending in _data fills the table for the
// slot of the same name without it. steps() drives the core and badOptions() the option parser
// from such tables; the other two write their calls out because they look at state and fields that
// a table row does not show.
class TestEmulatorCore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void steps_data();
    void steps();
    void transcriptAndNotesOnlyWhenAsked();

    void badOptions_data();
    void badOptions();
    void optionsRead();
};

// Each step: "MS ACTION [ARGUMENT]", MS the time since the start in
// milliseconds, optionally "#K" before the action for the K-th interface of
// the definition (the first without). Actions: ping (a broadcast, reset
// flag 0), ping-reset (flag 0xFF), and to the interface's own address and
// ID: lock, line TEXT, lcd TEXT, done VV (firmware type 0), unlock; "time"
// sends nothing (the delayed locks due by then are granted).
void TestEmulatorCore::steps_data()
{
    // definition is written as on the command line and goes through the option parser, so a row
    // can use whatever --iface accepts. Steps and expectations must pair up one to one.
    QTest::addColumn<QString>("definition"); // --iface
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected"); // one per step, as Rendered() writes it

    // 1234 ms become t=1.234. The reply's payload 01 30 37 00 is model 1, the characters '0' and
    // '7' of the version, and the closing 0. The second step shows that the reset flag changes the
    // recorded flag to 255 but not the reply.
    QTest::newRow("ping reply: model, version, 0") //
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21,model=1,version=07") << L({"1234 ping", "1500 ping-reset"})
        << L({"opPingReply:01303700 | t=1.234 iface=0A1B2C3D from=198.51.100.1:40000 to=255.255.255.255 op=opPing "
              "size=18 hex=4B4F5256414E455A524EFFFFFFFF00000100 state=unlocked flag=0 answered=true",
              "opPingReply:01303700 | flag=255 answered=true"});
    QTest::newRow("ping reply: default model 0, version 01") //
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21") << L({"0 ping"})
        << L({"opPingReply:00303100 | answered=true"});

    // The state in a transcript line is the one the datagram met, not the one it left: the first
    // lock says unlocked, the ping after it locked, the unlock still locked, and the last ping
    // unlocked.
    QTest::newRow("lock=now (default): granted at once, no ping reply while locked")
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21") << L({"0 lock", "10 ping", "20 lock", "30 unlock", "40 ping"})
        << L({"opLockReply | to=198.51.100.21 granted=now state=unlocked", "- | answered=false state=locked",
              "opLockReply | granted=now state=locked", // asked again: answered again
              "- | op=opUnlock state=locked", "opPingReply:00303100 | answered=true state=unlocked"});
    // An hour passes without a grant. The pending request silences pings just as a lock does, and
    // the line that comes meanwhile is recorded as line=0, meaning that it was not counted. The
    // unlock ends the request, so the last ping is answered again.
    QTest::newRow("lock=never: pending for ever, lines not acknowledged")
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21,lock=never")
        << L({"0 lock", "100 lock", "3600000 time", "3600001 ping", "3600002 line :01", "3600003 unlock",
              "3600004 ping"})
        << L({"- | granted=never state=unlocked", "- | granted=never state=lock-pending", "-",
              "- | answered=false state=lock-pending", "- | line=0 ack=not-locked state=lock-pending",
              "- | state=lock-pending", "opPingReply:00303100 | answered=true state=unlocked"});
    QTest::newRow("lock-delay=500: granted when the time comes, counted from the first request")
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21,lock-delay=500")
        << L({"0 lock", "200 lock", "499 time", "500 time", "501 line :01"})
        << L({"- | granted=later state=unlocked", "- | granted=later state=lock-pending", "-", "opLockReply",
              "opFirmwareLineReply:00 | line=1 ack=ok state=locked"});
    // No step asks for due locks here: the ping at 700 finds the grant of 500 overdue, and
    // Receive() makes it first. The single step therefore yields the lock reply, and the ping
    // meets a locked interface and gets no answer.
    QTest::newRow("lock-delay=500: due by a datagram's time, granted before it is handled")
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21,lock-delay=500") << L({"0 lock", "700 ping"})
        << L({"- | granted=later", "opLockReply | answered=false state=locked"});
    // The unlock at 200 drops the grant due at 500. The request at 300 counts its own 500 ms, so
    // 500 and 799 give nothing and 800 gives the reply.
    QTest::newRow("lock-delay=500: an unlock ends the request, a new one waits anew")
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21,lock-delay=500")
        << L({"0 lock", "200 unlock", "300 lock", "500 time", "799 time", "800 time"})
        << L({"- | granted=later", "- | state=lock-pending", "- | granted=later state=unlocked", "-", "-",
              "opLockReply"});

    // The text is recorded as the raw payload, ":10" as 3A3130. Neither the progress text nor the
    // end of the upload is answered; that the end took effect shows in the next two steps, where
    // the ping reports 08 (30 38) and a further line finds the interface unlocked.
    QTest::newRow("a whole upload, acknowledged line by line")
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21,version=07")
        << L({"0 lock", "10 line :10", "20 line :20", "30 line :30", "40 lcd XXX.................", "50 done 08",
              "60 ping", "70 line :40"})
        << L({"opLockReply | granted=now", "opFirmwareLineReply:00 | line=1 text_hex=3A3130 ack=ok",
              "opFirmwareLineReply:00 | line=2 text_hex=3A3230 ack=ok",
              "opFirmwareLineReply:00 | line=3 text_hex=3A3330 ack=ok",
              "- | progress=XXX................. state=locked", "- | version=08 type=0 state=locked",
              "opPingReply:00303800 | answered=true", "- | line=0 ack=not-locked state=unlocked"});

    QTest::newRow("refuse-line=2: line 2 refused in every upload")
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21,refuse-line=2")
        << L({"0 lock", "1 line :01", "2 line :02", "3 line :03", "4 unlock", "5 lock", "6 line :01", "7 line :02"})
        << L({"opLockReply | granted=now", "opFirmwareLineReply:00 | line=1 ack=ok",
              "opFirmwareLineReply:FF | line=2 ack=refused", "opFirmwareLineReply:00 | line=3 ack=ok",
              "- | state=locked", "opLockReply | granted=now", "opFirmwareLineReply:00 | line=1 ack=ok",
              "opFirmwareLineReply:FF | line=2 ack=refused"});
    // A dropped line gets no reply at all, unlike a refused one with its FF, but it counts too.
    // This upload ends with done instead of unlock, and the count starts anew just the same.
    QTest::newRow("drop-ack=2: line 2 not acknowledged in every upload")
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21,drop-ack=2")
        << L({"0 lock", "1 line :01", "2 line :02", "3 line :03", "4 done 02", "5 lock", "6 line :01", "7 line :02"})
        << L({"opLockReply", "opFirmwareLineReply:00 | line=1 ack=ok", "- | line=2 ack=dropped",
              "opFirmwareLineReply:00 | line=3 ack=ok", "- | version=02", "opLockReply",
              "opFirmwareLineReply:00 | line=1 ack=ok", "- | line=2 ack=dropped"});

    QTest::newRow("after-done=adopt: the version sent")
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21,version=07,after-done=adopt")
        << L({"0 lock", "1 line :01", "2 done 08", "3 ping"})
        << L({"opLockReply", "opFirmwareLineReply:00", "- | version=08", "opPingReply:00303800 | answered=true"});
    // The transcript records the version that was sent, 08, while the ping still reports 07 (30
    // 37). The lock after it is granted from the unlocked state, so keeping the version does not
    // keep the lock.
    QTest::newRow("after-done=keep: the old version, unlocked all the same")
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21,version=07,after-done=keep")
        << L({"0 lock", "1 line :01", "2 done 08", "3 ping", "4 lock"})
        << L({"opLockReply", "opFirmwareLineReply:00", "- | version=08 type=0",
              "opPingReply:00303700 | answered=true state=unlocked", "opLockReply | granted=now state=unlocked"});

    QTest::newRow("fault-uploads=1, drop-ack=2: first upload's line dropped, second upload whole")
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21,drop-ack=2,fault-uploads=1")
        << L({"0 lock", "1 line :01", "2 line :02", "3 unlock", "4 lock", "5 line :01", "6 line :02", "7 line :03",
              "8 done 02"})
        << L({"opLockReply", "opFirmwareLineReply:00 | line=1 ack=ok", "- | line=2 ack=dropped", "- | op=opUnlock",
              "opLockReply", "opFirmwareLineReply:00 | line=1 ack=ok", "opFirmwareLineReply:00 | line=2 ack=ok",
              "opFirmwareLineReply:00 | line=3 ack=ok", "- | version=02"});
    // Uploads 1 and 2, begun at 0 and 3, are within the limit and refused; upload 3, begun at 6,
    // is not.
    QTest::newRow("fault-uploads=2, refuse-line=1: two uploads refused, the third taken")
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21,refuse-line=1,fault-uploads=2")
        << L({"0 lock", "1 line :01", "2 unlock", "3 lock", "4 line :01", "5 unlock", "6 lock", "7 line :01"})
        << L({"opLockReply", "opFirmwareLineReply:FF | ack=refused", "- | op=opUnlock", "opLockReply",
              "opFirmwareLineReply:FF | ack=refused", "- | op=opUnlock", "opLockReply",
              "opFirmwareLineReply:00 | ack=ok"});
    QTest::newRow("fault-uploads=1: asked again while locked is the same upload")
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21,drop-ack=2,fault-uploads=1")
        << L({"0 lock", "1 line :01", "2 lock", "3 line :02", "4 unlock", "5 lock", "6 line :01", "7 line :02"})
        << L({"opLockReply", "opFirmwareLineReply:00 | line=1 ack=ok", "opLockReply | granted=now state=locked",
              "- | line=2 ack=dropped", "- | op=opUnlock", "opLockReply", "opFirmwareLineReply:00 | line=1 ack=ok",
              "opFirmwareLineReply:00 | line=2 ack=ok"});
    // The line at 50 comes before the grant and counts for nothing. The grant at 100 begins upload
    // 1, whose first line is refused; the lock asked at 103 is granted at 203 and begins upload 2,
    // whose first line is taken.
    QTest::newRow("fault-uploads=1: an upload begins at the grant of a delayed lock")
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21,lock-delay=100,refuse-line=1,fault-uploads=1")
        << L({"0 lock", "50 line :01", "100 time", "101 line :01", "102 unlock", "103 lock", "203 time",
              "204 line :01"})
        << L({"- | granted=later", "- | line=0 ack=not-locked", "opLockReply",
              "opFirmwareLineReply:FF | line=1 ack=refused", "- | op=opUnlock", "- | granted=later", "opLockReply",
              "opFirmwareLineReply:00 | line=1 ack=ok"});
    // Both interfaces share one address and differ in their ID, so it is the ID in the datagram
    // that chooses between them. Each loses the first line of its own first upload: the one ending
    // in 3E still drops its line at 4, although the other has finished an upload by then.
    QTest::newRow("fault-uploads=1, count=2: each interface counts its own uploads")
        << QStringLiteral("id=0A1B2C3D,ip=198.51.100.21,count=2,drop-ack=1,fault-uploads=1")
        << L({"0 lock", "1 line :01", "2 done 02", "3 #1 lock", "4 #1 line :01", "5 lock", "6 line :01", "7 #1 unlock",
              "8 #1 lock", "9 #1 line :01"})
        << L({"opLockReply | iface=0A1B2C3D", "- | iface=0A1B2C3D ack=dropped", "- | version=02",
              "opLockReply | iface=0A1B2C3E", "- | iface=0A1B2C3E ack=dropped", "opLockReply | iface=0A1B2C3D",
              "opFirmwareLineReply:00 | iface=0A1B2C3D ack=ok", "- | iface=0A1B2C3E", "opLockReply | iface=0A1B2C3E",
              "opFirmwareLineReply:00 | iface=0A1B2C3E ack=ok"});
}

// Plays one row against a fresh core. The test supplies the time of every call, so a delay of an
// hour costs no waiting and the results don't depend on the machine's speed.
void TestEmulatorCore::steps()
{
    QFETCH(QString, definition);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    // Must hold before the loop, which reads expected[i] for every step.
    QCOMPARE(steps.size(), expected.size());

    const ParsedOptions parsed =
        Parse({QStringLiteral("--duration"), QStringLiteral("5"), QStringLiteral("--iface"), definition});
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    const std::vector<IfaceOptions> ifaces = parsed.options.ifaces;
    // Starting an hour after the clock's zero makes the times in the transcript prove something:
    // t=1.234 comes out only if the core counts from start and not from the clock's own zero.
    const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
    // The settings are the reply port, the transcript on and the notes off.
    EmulatorCore core(parsed.options.ifaces, {ReplyPort, true, false}, start);
    QCOMPARE(core.Ifaces().size(), ifaces.size());

    for (qsizetype i = 0; i < steps.size(); ++i) {
        QStringList words = steps[i].split(QLatin1Char(' '));
        QVERIFY(words.size() >= 2);
        const Clock::time_point now = start + std::chrono::milliseconds(words.takeFirst().toLongLong());
        std::size_t target = 0;
        // K counts from 0: "#1" is the second interface, the one whose ID is one higher under
        // count=2.
        if (words.first().startsWith(QLatin1Char('#'))) {
            target = words.takeFirst().mid(1).toULong();
        }
        QVERIFY(target < ifaces.size());
        const QString action = words.takeFirst();
        // The remaining words are joined again, so an argument may contain spaces.
        const std::string argument = words.join(QLatin1Char(' ')).toStdString();
        const IfaceOptions& f = ifaces[target];

        // New for each step, because the core adds to what it is given: with a shared one, a step
        // would show the replies of the steps before it as well.
        CoreOutput out;
        bool broadcast = false;
        if (action == QStringLiteral("time")) {
            core.GrantDueLocks(now, out);
        } else {
            Bytes datagram;
            if (action == QStringLiteral("ping") || action == QStringLiteral("ping-reset")) {
                broadcast = true;
                // The flag is built as a string of length 1, since a literal "\0" turned into a
                // string would be empty and the ping would go out without its flag.
                datagram =
                    Datagram(BroadcastId, Op::Ping, std::string(1, action == QStringLiteral("ping") ? '\0' : '\xFF'));
            } else if (action == QStringLiteral("lock")) {
                datagram = Datagram(f.id, Op::Lock, {});
            } else if (action == QStringLiteral("line")) {
                datagram = Datagram(f.id, Op::FirmwareLine, argument);
            } else if (action == QStringLiteral("lcd")) {
                datagram = Datagram(f.id, Op::LcdStatus, argument);
            } else if (action == QStringLiteral("done")) {
                // The version is followed by one zero byte for the firmware type: "08" makes a
                // payload of three bytes.
                datagram = Datagram(f.id, Op::DoneAndUnlock, argument + std::string(1, '\0'));
            } else if (action == QStringLiteral("unlock")) {
                datagram = Datagram(f.id, Op::Unlock, {});
            } else {
                // Leaves the test here, so that a misspelt action ends the row instead of sending
                // an empty datagram.
                QFAIL(qPrintable(QStringLiteral("unknown action in step: ") + steps[i]));
            }
            core.Receive(datagram.data(), datagram.size(), Endpoint{Addr(HostIp), HostPort},
                         broadcast ? Addr("255.255.255.255") : f.ip, now, out);
        }

        const QString got = Rendered(out, ExpectedKeys(expected[i]));
        QVERIFY2(
            got == expected[i],
            qPrintable(
                QStringLiteral("step %1 \"%2\":\n   got: %3\n  want: %4").arg(i + 1).arg(steps[i], got, expected[i])));
        // One transcript line for each interface a datagram reaches.
        const bool time = action == QStringLiteral("time");
        // Needed besides the text comparison, which leaves the transcript out when the expectation
        // names no field. A grant writes no line of its own: a time step wants none, and a
        // datagram that also triggers a grant still wants one.
        QCOMPARE(out.transcript.size(), time ? std::size_t(0) : broadcast ? ifaces.size() : std::size_t(1));
        // Every reply leaves from its interface's address with its ID, for
        // the host's address on the reply port.
        for (const Reply& r : out.replies) {
            // Checked before it is used as an index below.
            QVERIFY(r.iface < ifaces.size());
            // A broadcast may be answered by any interface; a datagram to one ID only by that one.
            if (!broadcast) {
                QCOMPARE(r.iface, target);
            }
            const IfaceOptions& from = ifaces[r.iface];
            const Decoded d = Decode(r.data.data(), r.size);
            QVERIFY(d.hasHeader);
            QCOMPARE(Hex(d.id.data(), d.id.size()), from.idText);
            QCOMPARE(r.from.s_addr, from.ip.s_addr);
            QCOMPARE(AddrText(r.to.ip), std::string(HostIp));
            QCOMPARE(r.to.port, ReplyPort);
        }
    }
}

// Without a transcript nothing is formatted; notes only with verbose.
void TestEmulatorCore::transcriptAndNotesOnlyWhenAsked()
{
    // The delay makes the grant a separate call, and after-done=keep gives the end of the upload
    // something to note.
    const ParsedOptions parsed =
        Parse(L({"--duration", "5", "--iface", "id=0A1B2C3D,ip=198.51.100.21,lock-delay=250,after-done=keep"}));
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    const Clock::time_point start{};
    const Bytes lock = Datagram(parsed.options.ifaces[0].id, Op::Lock, {});
    // The length is given because the literal alone would end at its zero byte and lose the
    // firmware type.
    const Bytes done = Datagram(parsed.options.ifaces[0].id, Op::DoneAndUnlock, std::string("08\0", 3));
    const Endpoint host{Addr(HostIp), HostPort};
    const in_addr to = parsed.options.ifaces[0].ip;

    EmulatorCore quiet(parsed.options.ifaces, {ReplyPort, false, false}, start);
    CoreOutput out;
    quiet.Receive(lock.data(), lock.size(), host, to, start, out);
    // NextGrant() holds the time of the pending grant, 0 + 250 ms, and is empty again once that
    // grant is made.
    QCOMPARE(quiet.NextGrant(), std::optional<Clock::time_point>(start + std::chrono::milliseconds(250)));
    quiet.GrantDueLocks(start + std::chrono::milliseconds(250), out);
    QVERIFY(!quiet.NextGrant().has_value());
    quiet.Receive(done.data(), done.size(), host, to, start + std::chrono::milliseconds(300), out);
    // out has gathered all three calls, and its one reply is that of the grant: neither the
    // delayed request nor the end of the upload is answered.
    QCOMPARE(out.replies.size(), std::size_t(1));
    QVERIFY(out.transcript.empty());
    QVERIFY(out.notes.empty());
    QCOMPARE(quiet.Ifaces()[0].state, LockState::Unlocked);
    // Ending the upload unlocks the interface but does not take the upload off its count.
    QCOMPARE(quiet.Ifaces()[0].uploads, 1);

    EmulatorCore verbose(parsed.options.ifaces, {ReplyPort, false, true}, start);
    // Empties what the quiet core left, since the next core adds to the same output.
    out.Clear();
    verbose.Receive(lock.data(), lock.size(), host, to, start, out);
    verbose.GrantDueLocks(start + std::chrono::milliseconds(250), out);
    verbose.Receive(done.data(), done.size(), host, to, start + std::chrono::milliseconds(1500), out);
    // Times are seconds since start with three decimals, padded to eight characters. The version
    // kept is the default 01, as the definition names none.
    QCOMPARE(out.notes, (std::vector<std::string>{"[   0.250] lock granted by 0A1B2C3D",
                                                  "[   1.500] 0A1B2C3D keeps its version 01"}));
    // Verbose turns on the notes alone; the transcript has its own switch.
    QVERIFY(out.transcript.empty());
}

// Each row gives the arguments after the program name and the exact error text, including the
// offending value in its quotes.
void TestEmulatorCore::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    // Puts a good --duration in front, so that the definition is what the error is about.
    auto iface = [](const char* definition) {
        return L({"--duration", "5", "--iface"}) << QString::fromLatin1(definition);
    };
    // --iface definitions (emulator.cmake runs the program for a bad id,
    // lock=never before lock-delay, after-done and count).
    QTest::newRow("item without =") << iface("id=0A1B2C3D,ip=198.51.100.21,lock")
                                    << QStringLiteral("--iface item without '=': \"lock\"");
    QTest::newRow("unknown key") << iface("id=0A1B2C3D,ip=198.51.100.21,speed=9")
                                 << QStringLiteral("unknown --iface key \"speed\"");
    QTest::newRow("empty") << iface("") << QStringLiteral("--iface needs id= and ip=: \"\"");
    QTest::newRow("no ip") << iface("id=0A1B2C3D,model=1")
                           << QStringLiteral("--iface needs id= and ip=: \"id=0A1B2C3D,model=1\"");
    QTest::newRow("no id") << iface("ip=198.51.100.21")
                           << QStringLiteral("--iface needs id= and ip=: \"ip=198.51.100.21\"");
    QTest::newRow("ip of three parts") << iface("id=0A1B2C3D,ip=198.51.100")
                                       << QStringLiteral("not an IPv4 address: \"198.51.100\"");
    QTest::newRow("ip of a host name") << iface("id=0A1B2C3D,ip=localhost")
                                       << QStringLiteral("not an IPv4 address: \"localhost\"");
    // The first value above what the single model byte of a ping reply can hold.
    QTest::newRow("model 256") << iface("id=0A1B2C3D,ip=198.51.100.21,model=256")
                               << QStringLiteral("model must be 0..255: \"256\"");
    QTest::newRow("model -1") << iface("id=0A1B2C3D,ip=198.51.100.21,model=-1")
                              << QStringLiteral("model must be 0..255: \"-1\"");
    QTest::newRow("version of 1 character") << iface("id=0A1B2C3D,ip=198.51.100.21,version=7")
                                            << QStringLiteral("version must be 2 printable characters: \"7\"");
    QTest::newRow("version of 3 characters") << iface("id=0A1B2C3D,ip=198.51.100.21,version=107")
                                             << QStringLiteral("version must be 2 printable characters: \"107\"");
    QTest::newRow("version with a tab") << iface("id=0A1B2C3D,ip=198.51.100.21,version=0\t")
                                        << QStringLiteral("version must be 2 printable characters: \"0\t\"");
    QTest::newRow("lock=later") << iface("id=0A1B2C3D,ip=198.51.100.21,lock=later")
                                << QStringLiteral("lock must be now or never: \"later\"");
    // One above the limit of an hour, 3600000 ms.
    QTest::newRow("lock-delay past an hour") << iface("id=0A1B2C3D,ip=198.51.100.21,lock-delay=3600001")
                                             << QStringLiteral("lock-delay must be 0..3600000 ms: \"3600001\"");
    QTest::newRow("lock-delay negative") << iface("id=0A1B2C3D,ip=198.51.100.21,lock-delay=-5")
                                         << QStringLiteral("lock-delay must be 0..3600000 ms: \"-5\"");
    // The two are refused in this order as well, so the check can't rest on lock=never being read
    // first.
    QTest::newRow("lock-delay before lock=never") << iface("id=0A1B2C3D,ip=198.51.100.21,lock-delay=5,lock=never")
                                                  << QStringLiteral("lock=never and lock-delay exclude each other");
    QTest::newRow("refuse-line=0") << iface("id=0A1B2C3D,ip=198.51.100.21,refuse-line=0")
                                   << QStringLiteral("refuse-line must be a line number from 1: \"0\"");
    QTest::newRow("drop-ack=two") << iface("id=0A1B2C3D,ip=198.51.100.21,drop-ack=two")
                                  << QStringLiteral("drop-ack must be a line number from 1: \"two\"");
    QTest::newRow("drop-ack empty") << iface("id=0A1B2C3D,ip=198.51.100.21,drop-ack=")
                                    << QStringLiteral("drop-ack must be a line number from 1: \"\"");
    QTest::newRow("fault-uploads=0") << iface("id=0A1B2C3D,ip=198.51.100.21,drop-ack=2,fault-uploads=0")
                                     << QStringLiteral("fault-uploads must be 1..1000000: \"0\"");
    QTest::newRow("fault-uploads too large") << iface("id=0A1B2C3D,ip=198.51.100.21,fault-uploads=1000001")
                                             << QStringLiteral("fault-uploads must be 1..1000000: \"1000001\"");
    // The whole text must be a number: a leading digit is not enough.
    QTest::newRow("fault-uploads=1x") << iface("id=0A1B2C3D,ip=198.51.100.21,fault-uploads=1x")
                                      << QStringLiteral("fault-uploads must be 1..1000000: \"1x\"");
    // The first error met is the one reported.
    QTest::newRow("first of two errors") << iface("id=0A1B2C3D,model=300,ip=nowhere")
                                         << QStringLiteral("model must be 0..255: \"300\"");
    // The other options.
    QTest::newRow("--iface without a value")
        << L({"--duration", "5", "--iface"}) << QStringLiteral("--iface needs a value");
    QTest::newRow("no --iface") << L({"--duration", "5"}) << QStringLiteral("at least one --iface is needed");
    QTest::newRow("--duration 0") << L({"--duration", "0", "--iface", "id=0A1B2C3D,ip=198.51.100.21"})
                                  << QStringLiteral("--duration must be a number of seconds above 0 and up to 86400");
    // No --iface is given here either, yet the port is what is reported: a bad value comes before
    // the check that an interface was named.
    QTest::newRow("--port 0") << L({"--duration", "5", "--port", "0"}) << QStringLiteral("--port must be 1..65535");
    QTest::newRow("--port 65536") << L({"--duration", "5", "--port", "65536"})
                                  << QStringLiteral("--port must be 1..65535");
    QTest::newRow("unknown argument") << L({"--duration", "5", "--fast"})
                                      << QStringLiteral("unknown argument \"--fast\"");
    // The differing model does not help: ID and address together identify an interface. Either one
    // may repeat alone, as count= does with the address.
    QTest::newRow("two interfaces with one ID at one address")
        << L({"--duration", "5", "--iface", "id=0A1B2C3D,ip=198.51.100.21", "--iface",
              "id=0A1B2C3D,ip=198.51.100.21,model=1"})
        << QStringLiteral("two interfaces with ID 0A1B2C3D at 198.51.100.21");
}

// help must stay unset, so that a caller can tell a refused command line from a request for the
// usage text.
void TestEmulatorCore::badOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const ParsedOptions parsed = Parse(arguments);
    QVERIFY(!parsed.help);
    QCOMPARE(QString::fromStdString(parsed.error), error);
}

// A good command line: the defaults, count= spread over consecutive IDs with
// the same settings, --help wherever it stands before an error.
void TestEmulatorCore::optionsRead()
{
    // The plain interface and the three from count=3 make four, in the order of the command line.
    ParsedOptions parsed = Parse(L({"--duration", "2.5", "--iface", "id=0A1B2C3D,ip=198.51.100.21", "--iface",
                                    "id=000000FF,ip=198.51.100.22,model=7,version=AB,lock-delay=20,refuse-line=4,"
                                    "drop-ack=9,fault-uploads=3,after-done=keep,count=3",
                                    "--transcript", "t.jsonl", "--port", "13999", "--verbose"}));
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QVERIFY(!parsed.help);
    const Options& o = parsed.options;
    QCOMPARE(o.duration, 2.5);
    QCOMPARE(o.transcript, std::string("t.jsonl"));
    QCOMPARE(o.port, std::uint16_t(13999));
    QVERIFY(o.verbose);
    QCOMPARE(o.ifaces.size(), std::size_t(4));
    const IfaceOptions& plain = o.ifaces[0];
    QCOMPARE(plain.idText, std::string("0A1B2C3D"));
    QCOMPARE(plain.model, std::uint8_t(0));
    QCOMPARE(std::string(plain.version.begin(), plain.version.end()), std::string("01"));
    QVERIFY(plain.lockMode == LockMode::Now);
    // 0 stands for not given, which is free to use because the parser takes line numbers and
    // upload counts only from 1.
    QCOMPARE(plain.refuseLine, 0);
    QCOMPARE(plain.dropAck, 0);
    QCOMPARE(plain.faultUploads, 0);
    QVERIFY(plain.afterDone == AfterDone::Adopt);
    // The IDs count as one number: 000000FF plus 1 carries into the next byte and gives 00000100.
    const char* const ids[] = {"000000FF", "00000100", "00000101"};
    for (int k = 0; k < 3; ++k) {
        const IfaceOptions& f = o.ifaces[std::size_t(k) + 1];
        QCOMPARE(f.idText, std::string(ids[k]));
        // The text and the bytes of the ID are separate fields, so both are checked to have moved
        // on together.
        QCOMPARE(Hex(f.id.data(), f.id.size()), std::string(ids[k]));
        QCOMPARE(f.ipText, std::string("198.51.100.22"));
        QCOMPARE(f.model, std::uint8_t(7));
        QCOMPARE(std::string(f.version.begin(), f.version.end()), std::string("AB"));
        // lock-delay alone selects the delayed mode; no lock= is needed with it.
        QVERIFY(f.lockMode == LockMode::Delay);
        QCOMPARE(f.lockDelayMs, 20);
        QCOMPARE(f.refuseLine, 4);
        QCOMPARE(f.dropAck, 9);
        QCOMPARE(f.faultUploads, 3);
        QVERIFY(f.afterDone == AfterDone::Keep);
    }

    // --help wins over the unknown argument after it and over the missing --iface. With the two
    // swapped, as below, the error is met first and help stays unset.
    parsed = Parse(L({"--duration", "5", "--help", "--fast"}));
    QVERIFY(parsed.help);
    QVERIFY(parsed.error.empty());
    parsed = Parse(L({"--fast", "--help"}));
    QVERIFY(!parsed.help);
    QCOMPARE(parsed.error, std::string("unknown argument \"--fast\""));
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestEmulatorCore)
#include "tst_emulatorCore.moc"
