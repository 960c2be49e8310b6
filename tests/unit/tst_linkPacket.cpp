// Datagram builders and the acceptance rules of received datagrams.

#include <random>
#include <stdexcept>

#include <QtTest>

#include "link/bufferHelper.h"
#include "tests/unit/linkTestHelpers.h"
#include "texts/language.h"

using namespace linktest;

// Checks the bytes of outgoing datagrams and the effect of received ones. Where a builder must
// leave bytes alone, the buffer is prefilled with a marker value, so a stray write or a write
// before a refusal shows. The acceptance test brings one known record into a waiting state, clears
// what the set-up sent and logged, hands in one datagram and compares records, sent datagrams and
// log lines. Without that clearing the set-up's own traffic would count as a result. The last test
// feeds thousands of generated datagrams into one fixture.
class TestLinkPacket : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before each data row as well as before each test function, so the reset
    // also runs between rows.
    void init() { TGlobalStateReset::Reset(); }

    void putHeaderWritesSignatureAndBroadcastIdOnly();
    void putHeaderRefusesShortBuffer_data();
    void putHeaderRefusesShortBuffer();

    void fillWithHEXData_data();
    void fillWithHEXData();
    void fillWithHEXDataRefusesLongLineUntouched();
    void fillWithHEXDataRefusesShortID();
    void fillWithHEXDataSendsEveryByteValue();

    void idText_data();
    void idText();
    void compareAndAssignID();

    void acceptance_data();
    void acceptance();
    void unsupportedModelLoggedOncePerPair_data();
    void unsupportedModelLoggedOncePerPair();
    void randomDatagramsChangeNothingUnsafe();
};

// PutHeader writes 14 bytes: ten signature characters, then FF four times in the place of the ID.
// The six marker bytes from offset 14 show that opcode, length and payload are left to the caller.
void TestLinkPacket::putHeaderWritesSignatureAndBroadcastIdOnly()
{
    TIdBytes buffer(20, 0x55);
    PutHeader(buffer);
    QCOMPARE(ToQByteArray(buffer),
             QByteArray("KORVANEZRN") + Hex({0xFF, 0xFF, 0xFF, 0xFF}) + QByteArray(6, 0x55)); // bytes 14.. untouched

    TIdBytes exact(14, 0);
    PutHeader(exact);
    QCOMPARE(ToQByteArray(exact), QByteArray("KORVANEZRN") + Hex({0xFF, 0xFF, 0xFF, 0xFF}));
}

void TestLinkPacket::putHeaderRefusesShortBuffer_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    // Ten bytes hold the signature but not the ID, so a size check on the signature alone would
    // write before failing.
    QTest::newRow("10 bytes") << 10;
    QTest::newRow("13 bytes") << 13;
}

// The size has to be checked before the first write: besides the exception, the marker bytes must
// still be there.
void TestLinkPacket::putHeaderRefusesShortBuffer()
{
    QFETCH(int, size);
    TIdBytes buffer(static_cast<std::size_t>(size), 0x55);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, PutHeader(buffer));
    QCOMPARE(ToQByteArray(buffer), QByteArray(size, 0x55));
}

// The length field is two bytes, high byte first, and counts the line without the 17 bytes in
// front of it. 300 is 1 * 256 + 44, hence 01 2C, and the datagram has 17 + 300 = 317 bytes.
void TestLinkPacket::fillWithHEXData_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("lengthHigh");
    QTest::addColumn<int>("lengthLow");
    QTest::newRow("empty line: 17 bytes, 00 00") << 0 << 0x00 << 0x00;
    QTest::newRow("1 character") << 1 << 0x00 << 0x01;
    QTest::newRow("255 characters") << 255 << 0x00 << 0xFF;
    QTest::newRow("256 characters") << 256 << 0x01 << 0x00;
    QTest::newRow("300 characters: 01 2C, 317 bytes") << 300 << 0x01 << 0x2C;
    // The longest line for a 500-byte buffer: 500 - 17 = 483, which is 1 * 256 + 227, or 01 E3.
    QTest::newRow("483 characters: 01 E3, 500 bytes") << 483 << 0x01 << 0xE3;
}

void TestLinkPacket::fillWithHEXData()
{
    QFETCH(int, length);
    QFETCH(int, lengthHigh);
    QFETCH(int, lengthLow);
    QByteArray line;
    for (int i = 0; i < length; ++i) {
        // The changing letters make a shifted stretch of the line visible, which one repeated
        // character would hide.
        line.append(static_cast<char>('A' + i % 26));
    }
    TIdBytes buffer(500, 0x77);
    FillWithHEXData(buffer, ToStd(line), ToBytes(kID));

    const QByteArray expected = QByteArray("KORVANEZRN") + kID + Hex({0x04, lengthHigh, lengthLow}) + line;
    // Checks the expected value itself: if the parts in front of the line were not 17 bytes, the
    // comparisons below would split the buffer at the wrong place.
    QCOMPARE(expected.size(), 17 + length);
    QCOMPARE(ToQByteArray(buffer).left(17 + length), expected);
    // Bytes after the datagram stay as they were.
    QCOMPARE(ToQByteArray(buffer).mid(17 + length), QByteArray(500 - 17 - length, 0x77));
}

// Two ways of not fitting: 484 characters need 501 of the 500 bytes, and even an empty line needs
// 17 bytes where the buffer has 16. Both must be noticed before anything is written.
void TestLinkPacket::fillWithHEXDataRefusesLongLineUntouched()
{
    TIdBytes buffer(500, 0x77);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, FillWithHEXData(buffer, std::string(484, 'A'), ToBytes(kID)));
    QCOMPARE(ToQByteArray(buffer), QByteArray(500, 0x77));

    TIdBytes tiny(16, 0x77);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, FillWithHEXData(tiny, std::string(), ToBytes(kID)));
    QCOMPARE(ToQByteArray(tiny), QByteArray(16, 0x77));
}

// The ID is checked too, although line and buffer would fit: three bytes cannot fill offsets 10 to
// 13.
void TestLinkPacket::fillWithHEXDataRefusesShortID()
{
    TIdBytes buffer(500, 0x77);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, FillWithHEXData(buffer, "abc", ToBytes(Hex({1, 2, 3}))));
    QCOMPARE(ToQByteArray(buffer), QByteArray(500, 0x77));
}

// The first character is NUL, so a length found by searching for a terminator would be 0. The real
// length is 256, and the length field must read 01 00.
void TestLinkPacket::fillWithHEXDataSendsEveryByteValue()
{
    // The line is raw bytes: every value 0..255 goes out unchanged.
    QByteArray line;
    for (int i = 0; i < 256; ++i) {
        line.append(static_cast<char>(i));
    }
    TIdBytes buffer(500, 0);
    FillWithHEXData(buffer, ToStd(line), ToBytes(kID));
    QCOMPARE(ToQByteArray(buffer).left(17 + 256), QByteArray("KORVANEZRN") + kID + Hex({0x04, 0x01, 0x00}) + line);
}

// Each byte becomes two upper-case hex digits in the order of the bytes. 0A needs its leading
// zero, or the first text would be one digit short.
void TestLinkPacket::idText_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("0A1B2C3D") << Hex({0x0A, 0x1B, 0x2C, 0x3D}) << QStringLiteral("0A1B2C3D");
    QTest::newRow("zeros") << Hex({0, 0, 0, 0}) << QStringLiteral("00000000");
    QTest::newRow("FF01A00B") << Hex({0xFF, 0x01, 0xA0, 0x0B}) << QStringLiteral("FF01A00B");
    QTest::newRow("broadcast") << Hex({0xFF, 0xFF, 0xFF, 0xFF}) << QStringLiteral("FFFFFFFF");
}

void TestLinkPacket::idText()
{
    QFETCH(QByteArray, id);
    QFETCH(QString, text);
    TFakeUdpEndpoint udp;
    TKorvaneDevice device(udp);
    QCOMPARE(QString::fromStdString(device.GetIDAsText()), QStringLiteral("00000000"));
    device.AssignID(ToBytes(id));
    QCOMPARE(QString::fromStdString(device.GetIDAsText()), text);
}

// CompareID demands the same four bytes. The shorter argument equals the first three bytes and the
// longer one only adds a zero, so comparing just the common length would wrongly accept both.
void TestLinkPacket::compareAndAssignID()
{
    TFakeUdpEndpoint udp;
    TKorvaneDevice device(udp);
    device.AssignID(ToBytes(kID));
    QVERIFY(device.CompareID(ToBytes(kID)));
    QVERIFY(!device.CompareID(ToBytes(Hex({0x0A, 0x1B, 0x2C, 0x3E}))));
    QVERIFY(!device.CompareID(ToBytes(Hex({0x0A, 0x1B, 0x2C}))));
    QVERIFY(!device.CompareID(ToBytes(kID + Hex({0}))));
    QVERIFY(!device.CompareID(TIdBytes()));

    // IDs of three and five bytes are ignored without an exception, and the earlier ID stays
    // whole.
    device.AssignID(ToBytes(Hex({1, 2, 3})));
    device.AssignID(ToBytes(Hex({1, 2, 3, 4, 5})));
    QCOMPARE(ToQByteArray(device.ID()), kID);
}

// What a received datagram caused in the fixture (see acceptance()).
enum TOutcome {
    Nothing,   // no record, state, datagram or log line changed
    Registers, // a new record, with the version given in the row
    Resets,    // the known record went back to ldSendLock
    Locks,     // the known record went to ldIsLockedUserMusTtart (from ldWaitLocked)
    SendsLine, // the known record sent its next line and a progress text
};

// The rows rely on this layout: signature at 0 to 9, ID at 10 to 13, opcode at 14, length at 15
// and 16, payload from 17. A fourth argument to Datagram sets the length field apart from the real
// payload size, so a row can contradict itself.
void TestLinkPacket::acceptance_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("version");

    const QString ip = QString::fromStdString(kIP);
    const QString otherIP = QStringLiteral("198.51.100.8");
    const QByteArray newID = Hex({0x11, 0x22, 0x33, 0x44});
    const QByteArray lock = LockReply(kID);

    // Header and signature.
    QTest::newRow("empty") << QByteArray() << ip << int(Nothing) << QString();
    QTest::newRow("16 bytes") << lock.left(16) << ip << int(Nothing) << QString();
    QTest::newRow("lock reply 17 bytes") << lock << ip << int(Locks) << QString();
    // Each signature byte is raised by 1 in its own row, so a comparison that skipped any of the
    // ten would fail one row.
    for (int i = 0; i < 10; ++i) {
        QByteArray off = lock;
        off[i] = static_cast<char>(off[i] + 1);
        QTest::addRow("signature byte %d off by one", i) << off << ip << int(Nothing) << QString();
    }
    QTest::newRow("signature lower case") << QByteArray("korvanezrn") + lock.mid(10) << ip << int(Nothing) << QString();
    QTest::newRow("signature mixed case") << QByteArray("KorvaneZRN") + lock.mid(10) << ip << int(Nothing) << QString();

    // Lock reply.
    QTest::newRow("lock reply length 00 01")
        << Datagram(kID, 3, QByteArray(1, 0), 1) << ip << int(Nothing) << QString();
    // The low length byte is 0 here, as in a valid lock reply, so this row needs a check of the
    // high byte too.
    QTest::newRow("lock reply length 01 00")
        << Datagram(kID, 3, QByteArray(), 0x100) << ip << int(Nothing) << QString();
    QTest::newRow("lock reply with extra bytes") << lock + Hex({1, 2, 3}) << ip << int(Locks) << QString();
    QTest::newRow("lock reply unknown ID") << LockReply(newID) << ip << int(Nothing) << QString();
    QTest::newRow("lock reply unknown IP") << lock << otherIP << int(Nothing) << QString();

    // Ping reply.
    QTest::newRow("ping reply new ID, 21 bytes")
        << PingReply(newID, 1, '1', '2') << ip << int(Registers) << QStringLiteral("12");
    QTest::newRow("ping reply version 07")
        << PingReply(newID, 0, '0', '7') << ip << int(Registers) << QStringLiteral("07");
    // A version that is not two decimal digits is stored as XX; the interface is registered all
    // the same.
    QTest::newRow("ping reply version 1A")
        << PingReply(newID, 0, '1', 'A') << ip << int(Registers) << QStringLiteral("XX");
    QTest::newRow("ping reply version A1")
        << PingReply(newID, 0, 'A', '1') << ip << int(Registers) << QStringLiteral("XX");
    // The characters just below '0' and just above '9', which a range check with a wrong bound
    // would let through.
    QTest::newRow("ping reply version / :")
        << PingReply(newID, 0, '/', ':') << ip << int(Registers) << QStringLiteral("XX");
    QTest::newRow("ping reply version 9 :")
        << PingReply(newID, 0, '9', ':') << ip << int(Registers) << QStringLiteral("XX");
    // The payload is the model, two version characters and one more byte. Twenty bytes still reach
    // the second version character at offset 19; the lost last byte does not matter, although the
    // length field says 4.
    QTest::newRow("ping reply 20 bytes") << PingReply(newID, 0, '3', '4').left(20) << ip << int(Registers)
                                         << QStringLiteral("34");
    // Offset 19 is missing here. 'A' at offset 18 already settles the version as XX, so the reply
    // is taken. With a digit there, as in the next row, offset 19 is needed and the reply is
    // ignored.
    QTest::newRow("ping reply 19 bytes, byte 18 no digit")
        << PingReply(newID, 0, 'A', '4').left(19) << ip << int(Registers) << QStringLiteral("XX");
    QTest::newRow("ping reply 19 bytes, byte 18 a digit")
        << PingReply(newID, 0, '3', '4').left(19) << ip << int(Nothing) << QString();
    QTest::newRow("ping reply 18 bytes") << PingReply(newID, 0).left(18) << ip << int(Nothing) << QString();
    QTest::newRow("ping reply 17 bytes") << PingReply(newID, 0).left(17) << ip << int(Nothing) << QString();
    QTest::newRow("ping reply over-long")
        << PingReply(newID, 1, '5', '6') + QByteArray(600, 'z') << ip << int(Registers) << QStringLiteral("56");
    QTest::newRow("ping reply length 00 03")
        << Datagram(newID, 1, Hex({0, '1', '2'})) << ip << int(Nothing) << QString();
    QTest::newRow("ping reply length 00 05")
        << Datagram(newID, 1, Hex({0, '1', '2', 0, 0})) << ip << int(Nothing) << QString();
    QTest::newRow("ping reply length 01 04")
        << Datagram(newID, 1, Hex({0, '1', '2', 0}), 0x104) << ip << int(Nothing) << QString();
    // The known ID and IP add no record but send the existing one back to ldSendLock. Model 1 and
    // version 99 differ from the stored values, so acceptance can check that neither is taken
    // over.
    QTest::newRow("ping reply known pair") << PingReply(kID, 1, '9', '9') << ip << int(Resets) << QString();
    QTest::newRow("ping reply known ID, other IP")
        << PingReply(kID, 0) << otherIP << int(Registers) << QStringLiteral("12");

    // Line acknowledgement.
    QTest::newRow("line reply status 00") << LineReply(kID, 0x00) << ip << int(SendsLine) << QString();
    // Of the statuses tested, only FF means a refused line. 7F and FE rule out a test for zero and
    // a test of the sign.
    QTest::newRow("line reply status 7F") << LineReply(kID, 0x7F) << ip << int(SendsLine) << QString();
    QTest::newRow("line reply status FE") << LineReply(kID, 0xFE) << ip << int(SendsLine) << QString();
    QTest::newRow("line reply status FF") << LineReply(kID, 0xFF) << ip << int(Nothing) << QString();
    QTest::newRow("line reply with extra bytes") << LineReply(kID, 0) + "zz" << ip << int(SendsLine) << QString();
    QTest::newRow("line reply 17 bytes") << LineReply(kID, 0).left(17) << ip << int(Nothing) << QString();
    QTest::newRow("line reply length 00 00")
        << Datagram(kID, 5, QByteArray(1, 0), 0) << ip << int(Nothing) << QString();
    QTest::newRow("line reply length 00 02") << Datagram(kID, 5, Hex({0, 0})) << ip << int(Nothing) << QString();
    QTest::newRow("line reply unknown ID") << LineReply(newID, 0) << ip << int(Nothing) << QString();
    QTest::newRow("line reply unknown IP") << LineReply(kID, 0) << otherIP << int(Nothing) << QString();

    // Opcodes the host does not take.
    QTest::newRow("own ping broadcast") << Datagram(Hex({0xFF, 0xFF, 0xFF, 0xFF}), 0, Hex({0})) << ip << int(Nothing)
                                        << QString();
    // The opcodes named here are ones the host sends itself. Coming back with the known ID and IP,
    // they must have no effect.
    QTest::newRow("opLock") << Datagram(kID, 2, QByteArray()) << ip << int(Nothing) << QString();
    QTest::newRow("opFirmwareLine") << Datagram(kID, 4, "abc") << ip << int(Nothing) << QString();
    QTest::newRow("opDoneAndUnlock") << Datagram(kID, 6, Hex({0x31, 0x32, 0})) << ip << int(Nothing) << QString();
    QTest::newRow("opUnlock") << Datagram(kID, 7, QByteArray()) << ip << int(Nothing) << QString();
    QTest::newRow("opLCDStatus") << Datagram(kID, 8, QByteArray(20, 'X')) << ip << int(Nothing) << QString();
    QTest::newRow("opcode 9") << Datagram(kID, 9, QByteArray()) << ip << int(Nothing) << QString();
    QTest::newRow("opcode FF") << Datagram(kID, 0xFF, QByteArray()) << ip << int(Nothing) << QString();
}

void TestLinkPacket::acceptance()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, ip);
    QFETCH(int, outcome);
    QFETCH(QString, version);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TLinkFixture f;
    // A lock reply is taken only by a record that waits for its lock, so the
    // rows that carry one (opcode byte 3) meet the known interface right
    // after its lock request; all others meet it in the middle of an upload
    // of a 3-line file, 1 line sent.
    const bool lockRows = data.size() > 14 && data[14] == 3;
    const TKorvaneDeviceSM waiting = lockRows ? ldWaitLocked : ldWaitNext;
    TKorvaneDevice& known = lockRows ? f.Register() : f.RegisterLocked();
    if (lockRows) {
        f.devices.ProcessSM(); // opLock sent
    } else {
        known.OpenFirmwareFile(WriteFile(dir, QStringLiteral("f.zrn"), "L1\nL2\nL3\n"), "13", 0);
        known.SendNextFirmwareData();
    }
    QCOMPARE(known.State(), waiting);
    // With the counter at 1 instead of 0, a datagram that resets it can be told from one that
    // leaves it alone.
    f.devices.ProcessSM(); // time-out counter 1
    f.ClearRecords();

    f.Receive(data, ip.toStdString());

    switch (outcome) {
    case Nothing:
    case Locks:
    case SendsLine:
    case Resets:
        QCOMPARE(f.devices.Count(), std::size_t(1));
        break;
    case Registers:
        QCOMPARE(f.devices.Count(), std::size_t(2));
        QCOMPARE(QString::fromStdString(f.devices.Items(1).CurrentVersion()), version);
        QCOMPARE(f.devices.Items(1).State(), ldSendLock);
        QCOMPARE(f.log.lines.size(), std::size_t(1));
        break;
    }
    if (outcome != Registers) {
        QVERIFY(f.log.lines.empty());
    }
    const TKorvaneDeviceSM expectedState = outcome == Locks    ? ldIsLockedUserMusTtart
                                           : outcome == Resets ? ldSendLock
                                                               : waiting;
    QCOMPARE(known.State(), expectedState);
    QCOMPARE(known.CurrentVersion(), std::string("12"));
    QCOMPARE(known.ModelIdentifier(), std::uint8_t(0));
    if (outcome == SendsLine) {
        QCOMPARE(f.SentTo(), QList<QByteArray>({LineDatagram("L2"), LCDDatagram(14)}));
        QCOMPARE(known.CurrentLine(), 2);
        QCOMPARE(known.TimoutCounter(), 0);
    } else {
        QVERIFY(f.udp.sent.empty());
        // Lock rows opened no file, hence 0. In the other rows L1 stays counted, even if the
        // record goes back to ldSendLock.
        QCOMPARE(known.CurrentLine(), lockRows ? 0 : 1);
        QCOMPARE(known.TimoutCounter(), outcome == Resets ? 0 : 1);
    }
}

void TestLinkPacket::unsupportedModelLoggedOncePerPair_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("line");
    QTest::newRow("en") << QStringLiteral("en")
                        << QStringLiteral(
                               "Interface of an unsupported model ignored: model 2 (0A1B2C3D) IP:198.51.100.7");
    QTest::newRow("pt-br") << QStringLiteral("pt-br")
                           << QStringLiteral(
                                  "Interface de modelo não suportado ignorada: model 2 (0A1B2C3D) IP:198.51.100.7");
}

// One line is logged per combination of model, ID and IP. The second ping reply differs only in
// its version, 34 instead of 12, which is not part of the combination.
void TestLinkPacket::unsupportedModelLoggedOncePerPair()
{
    QFETCH(QString, language);
    QFETCH(QString, line);
    TLinkFixture f(language);
    f.Receive(PingReply(kID, 2));
    f.Receive(PingReply(kID, 2, '3', '4'));
    QCOMPARE(f.devices.Count(), std::size_t(0));
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(f.log.lines[0]), line);

    // Another model byte, another ID or another IP is a new triple: one line each.
    f.Receive(PingReply(kID, 255));
    f.Receive(PingReply(Hex({0, 0, 0, 1}), 2));
    f.Receive(PingReply(kID, 2), "198.51.100.9");
    // A repeat of model 255 from the same ID and IP, so these four datagrams add three lines to
    // the first one.
    f.Receive(PingReply(kID, 255));
    QCOMPARE(f.log.lines.size(), std::size_t(4));
    QVERIFY(QString::fromStdString(f.log.lines[1]).endsWith(QStringLiteral(" model 255 (0A1B2C3D) IP:198.51.100.7")));
    QVERIFY(QString::fromStdString(f.log.lines[2]).endsWith(QStringLiteral(" model 2 (00000001) IP:198.51.100.7")));
    QVERIFY(QString::fromStdString(f.log.lines[3]).endsWith(QStringLiteral(" model 2 (0A1B2C3D) IP:198.51.100.9")));
    QCOMPARE(f.devices.Count(), std::size_t(0));
    QVERIFY(f.udp.sent.empty());

    // A supported model from the same pair registers as usual.
    f.Receive(PingReply(kID, 1));
    QCOMPARE(f.devices.Count(), std::size_t(1));
    QCOMPARE(f.devices.Items(0).ModelIdentifier(), std::uint8_t(1));
}

void TestLinkPacket::randomDatagramsChangeNothingUnsafe()
{
    // Random bytes, half of them behind a valid signature and the known ID,
    // must never read outside the datagram (the sanitizer build checks) nor
    // register a record without a model row.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TLinkFixture f;
    TKorvaneDevice& known = f.RegisterLocked();
    known.OpenFirmwareFile(WriteFile(dir, QStringLiteral("f.zrn"), QByteArray(50, '\n')), "13", 0);
    // The fixed seed repeats the same datagrams on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 600);
    for (int n = 0; n < 3000; ++n) {
        TIdBytes data(static_cast<std::size_t>(length(random)));
        for (auto& b : data) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        // Random bytes practically never form a ten-byte signature, so without this header the
        // code behind the signature check would hardly run.
        if (n % 2 == 0) {
            const QByteArray head = QByteArray("KORVANEZRN") + kID;
            for (std::size_t i = 0; i < data.size() && i < 14; ++i) {
                data[i] = static_cast<std::uint8_t>(head[static_cast<qsizetype>(i)]);
            }
            // Offsets 14 to 16 exist only from 17 bytes on. 1 + 2 * (0, 1 or 2) gives opcode 1, 3
            // or 5, the replies the host takes, and lengths 0 to 5 include their valid values 4, 0
            // and 1 beside wrong ones.
            if (data.size() > 16 && n % 4 == 0) {
                // A plausible opcode and length field now and then.
                data[14] = static_cast<std::uint8_t>(1 + 2 * (byte(random) % 3));
                data[15] = 0;
                data[16] = static_cast<std::uint8_t>(byte(random) % 6);
            }
        }
        f.processor.GotResponse(data, kIP);
    }
    for (std::size_t i = 0; i < f.devices.Count(); ++i) {
        QVERIFY(IsKnownModel(f.devices.Items(i).ModelIdentifier()));
    }
}

// Runs on a QCoreApplication, so no display is needed. The .moc include below belongs to it: the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLinkPacket)
#include "tst_linkPacket.moc"
