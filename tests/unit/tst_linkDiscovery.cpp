// The discovery broadcast and the registration of the interfaces that answer.

#include <QtTest>

#include "link/classPingSender.h"
#include "link/defines.h"
#include "link/deviceLink.h"
#include "tests/unit/linkTestHelpers.h"
#include "texts/language.h"

using namespace linktest;

// Drives the ping sender, the reply processor and the device list without a network. A fake
// endpoint records what is sent, a log recorder collects the lines, and the replies are built by
// hand and passed straight in. Calls to Process send a broadcast at a fixed rhythm; a reply
// registers a record for its IP and ID or resets the one already there, and the lock request goes
// out later, when ProcessSM runs. The texts and wpResetIPTo30 are global, so state is reset before
// and after each test.
class TestLinkDiscovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around each data row too, so the language chosen by one row
    // does not reach the next.
    void init() { TGlobalStateReset::Reset(); }
    void cleanup() { TGlobalStateReset::Reset(); }

    void modelTable();
    void pingDatagramAndTiming();
    void pingCarriesResetFlag();
    void failedBroadcastLogsAndKeepsTiming_data();
    void failedBroadcastLogsAndKeepsTiming();

    void newDeviceLogLine_data();
    void newDeviceLogLine();
    void secondReplyResetsFromAnyState_data();
    void secondReplyResetsFromAnyState();
    void pairsIdentifyRecords();
    void clearFreesEveryRecord();

    void interfaceLimit_data();
    void interfaceLimit();
    void unsupportedModelLimit_data();
    void unsupportedModelLimit();
    void deviceLinkTakesTheLimit();
};

void TestLinkDiscovery::modelTable()
{
    QCOMPARE(KorvaneDeviceArray.size(), std::size_t(2));
    // The table numbers its models from 1, while the model byte of a reply and IsKnownModel count
    // from 0. A reply with model 0 therefore means the first entry, whose ModelIdentifier is 1.
    QCOMPARE(KorvaneDeviceArray[0].ModelIdentifier, std::uint8_t(1));
    QCOMPARE(KorvaneDeviceArray[0].Description, std::string("MIRAVO ONE"));
    QCOMPARE(KorvaneDeviceArray[0].Server,
             std::string("http://firmware.korvane.example/firmware/interface-korvane-miravo-one/"));
    QCOMPARE(KorvaneDeviceArray[0].Filename, std::string("miravoone"));
    QCOMPARE(KorvaneDeviceArray[0].FirmwareType, std::uint8_t(0));
    QCOMPARE(KorvaneDeviceArray[0].FirmwareDescription, std::string("MIRAVO ONE"));
    QCOMPARE(KorvaneDeviceArray[1].ModelIdentifier, std::uint8_t(2));
    QCOMPARE(KorvaneDeviceArray[1].Description, std::string("MIRAVO TWO"));
    QCOMPARE(KorvaneDeviceArray[1].Server,
             std::string("http://firmware.korvane.example/firmware/interface-korvane-miravo-two/"));
    QCOMPARE(KorvaneDeviceArray[1].Filename, std::string("miravotwo"));
    QCOMPARE(KorvaneDeviceArray[1].FirmwareType, std::uint8_t(0));
    QCOMPARE(KorvaneDeviceArray[1].FirmwareDescription, std::string("MIRAVO TWO"));
    QCOMPARE(KorvaneServerHost, std::string("http://firmware.korvane.example"));
    QVERIFY(IsKnownModel(0));
    QVERIFY(IsKnownModel(1));
    // With two entries, 2 is the first number past the end, and 255 is the largest a byte can
    // hold.
    QVERIFY(!IsKnownModel(2));
    QVERIFY(!IsKnownModel(255));
    // The IP reset changes interfaces on the network, so it has to be off until someone asks for
    // it.
    QCOMPARE(wpResetIPTo30, false);
}

void TestLinkDiscovery::pingDatagramAndTiming()
{
    TFakeUdpEndpoint udp;
    TPingSender pinger(udp);
    // The datagram has 18 bytes: ten letters, the ID in bytes 10 to 13, the operation in byte 14,
    // the payload length in bytes 15 and 16 with the high byte first, and the flag in byte 17.
    const QByteArray ping = QByteArray("KORVANEZRN") + Hex({0xFF, 0xFF, 0xFF, 0xFF, // broadcast ID
                                                            0x00,                   // opPing
                                                            0x00, 0x01,             // payload length 1
                                                            0x00});                 // IP reset flag
    QCOMPARE(ToQByteArray(pinger.PingBuffer()), ping);

    QList<int> broadcastCalls;
    for (int call = 1; call <= 60; ++call) {
        // Process does not say whether it sent anything, so the number of recorded datagrams
        // before and after the call tells.
        const std::size_t before = udp.sent.size();
        pinger.Process();
        if (udp.sent.size() != before) {
            broadcastCalls.append(call);
        }
    }
    // Eleven calls pass in silence, the 12th sends, and then every 11th: 12, 23, 34, 45, 56. The
    // next would be call 67, past the end of the loop. The rhythm is counted in calls, so the real
    // time between pings depends on how often Process is called.
    QCOMPARE(broadcastCalls, QList<int>({12, 23, 34, 45, 56}));
    for (const auto& s : udp.sent) {
        QVERIFY(s.broadcast);
        QCOMPARE(s.host, std::string("255.255.255.255"));
        QCOMPARE(s.port, std::uint16_t(13724));
        QCOMPARE(ToQByteArray(s.data), ping);
    }
}

// The flag is read when the ping goes out. It is on during call 23 alone, which is the second
// broadcast, so that datagram carries 0xFF and the ones at calls 12, 34 and 45 carry 0x00. A
// sender that set the byte without clearing it again would fail at the third.
void TestLinkDiscovery::pingCarriesResetFlag()
{
    TFakeUdpEndpoint udp;
    TPingSender pinger(udp);
    for (int call = 1; call <= 45; ++call) {
        wpResetIPTo30 = (call == 23);
        pinger.Process();
    }
    QCOMPARE(udp.sent.size(), std::size_t(4));
    QCOMPARE(udp.sent[0].data.at(17), std::uint8_t(0x00));
    QCOMPARE(udp.sent[1].data.at(17), std::uint8_t(0xFF));
    QCOMPARE(udp.sent[2].data.at(17), std::uint8_t(0x00));
    QCOMPARE(udp.sent[3].data.at(17), std::uint8_t(0x00));
    for (const auto& s : udp.sent) {
        // Only byte 17 ever changes; the ID is always the broadcast ID.
        QCOMPARE(ToQByteArray(s.data).left(17), ToQByteArray(pinger.PingBuffer()).left(17));
        QCOMPARE(ToQByteArray(s.data).mid(10, 4), Hex({0xFF, 0xFF, 0xFF, 0xFF}));
    }
}

void TestLinkDiscovery::failedBroadcastLogsAndKeepsTiming_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("line");
    QTest::newRow("en") << QStringLiteral("en")
                        << QStringLiteral("ERROR: network problem prevented PING/ZRN, check your network or choose "
                                          "another network adapter.");
    QTest::newRow("pt-br") << QStringLiteral("pt-br")
                           << QStringLiteral("ERRO: problema na rede impediu comando PING/ZRN, verifique a sua rede ou "
                                             "escolha outro adaptador de rede.");
}

// A failed broadcast uses up its turn: calls 13 to 22 neither try again nor log, so a network that
// is down gives one line for each turn and not one for each call.
void TestLinkDiscovery::failedBroadcastLogsAndKeepsTiming()
{
    QFETCH(QString, language);
    QFETCH(QString, line);
    SetLanguage(language);
    TLogRecorder log;
    TFakeUdpEndpoint udp;
    TPingSender pinger(udp);
    udp.failSends = true;
    for (int call = 1; call <= 22; ++call) {
        pinger.Process(); // no exception leaves the pinger
    }
    QCOMPARE(log.lines.size(), std::size_t(1)); // the failure at call 12 only
    QCOMPARE(QString::fromStdString(log.lines[0]), line);
    udp.failSends = false;
    pinger.Process(); // call 23: the next turn
    // The fake endpoint does not record the failed send, so the one datagram here is that of call
    // 23. The rhythm is the same as without the failure.
    QCOMPARE(udp.sent.size(), std::size_t(1));
    QCOMPARE(log.lines.size(), std::size_t(1));
}

// The ID is shown as eight capital hex digits with its zeros kept, so 0A 1B 2C 3D reads 0A1B2C3D
// and four zero bytes read 00000000. The second row has letters in the first and last byte and a
// zero digit in between.
void TestLinkDiscovery::newDeviceLogLine_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("line");
    QTest::newRow("en, model 0") << QStringLiteral("en") << Hex({0x0A, 0x1B, 0x2C, 0x3D}) << 0
                                 << QStringLiteral("192.168.0.30")
                                 << QStringLiteral("New interface found: MIRAVO ONE (0A1B2C3D) IP:192.168.0.30");
    QTest::newRow("en, model 1") << QStringLiteral("en") << Hex({0xFF, 0x01, 0xA0, 0x0B}) << 1
                                 << QStringLiteral("198.51.100.20")
                                 << QStringLiteral("New interface found: MIRAVO TWO (FF01A00B) IP:198.51.100.20");
    QTest::newRow("pt-br, model 0") << QStringLiteral("pt-br") << Hex({0, 0, 0, 0}) << 0
                                    << QStringLiteral("198.51.100.3")
                                    << QStringLiteral(
                                           "Nova interface encontrada: MIRAVO ONE (00000000) IP:198.51.100.3");
    QTest::newRow("pt-br, model 1") << QStringLiteral("pt-br") << Hex({0x0A, 0x1B, 0x2C, 0x3D}) << 1
                                    << QStringLiteral("198.51.100.4")
                                    << QStringLiteral(
                                           "Nova interface encontrada: MIRAVO TWO (0A1B2C3D) IP:198.51.100.4");
}

void TestLinkDiscovery::newDeviceLogLine()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, id);
    QFETCH(int, model);
    QFETCH(QString, ip);
    QFETCH(QString, line);
    TLinkFixture f(language);
    f.Receive(PingReply(id, model, '0', '7'), ip.toStdString());
    // Exactly one line, so the registration logs nothing beyond the text compared below.
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(f.log.lines[0]), line);

    QCOMPARE(f.devices.Count(), std::size_t(1));
    const TKorvaneDevice& d = f.devices.Items(0);
    QCOMPARE(d.State(), ldSendLock);
    QCOMPARE(d.IP(), ip.toStdString());
    QCOMPARE(ToQByteArray(d.ID()), id);
    // The two version characters are kept as text: '0' and '7' give "07", and turning them into a
    // number would lose the zero.
    QCOMPARE(d.CurrentVersion(), std::string("07"));
    QCOMPARE(d.ModelIdentifier(), std::uint8_t(model));
    QCOMPARE(d.LineCount(), 0);
    QCOMPARE(d.CurrentLine(), 0);
    QCOMPARE(d.TimoutCounter(), 0);
    QVERIFY(!d.IsFirmwareFileOpened());
    QVERIFY(d.FirmwareFilename().empty());
    QVERIFY(d.NewVersion().empty());
    QVERIFY(f.udp.sent.empty()); // the lock request waits for the next task cycle
}

// Takes in states from the first request to the removal, because an interface may restart and
// answer a ping at any point of the exchange.
void TestLinkDiscovery::secondReplyResetsFromAnyState_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("ldSendLock") << int(ldSendLock);
    QTest::newRow("ldWaitLocked") << int(ldWaitLocked);
    QTest::newRow("ldIsLockedUserMusTtart") << int(ldIsLockedUserMusTtart);
    QTest::newRow("ldNoFirmwareFileForThisDevice") << int(ldNoFirmwareFileForThisDevice);
    QTest::newRow("ldWaitNext") << int(ldWaitNext);
    QTest::newRow("ldSendDoneAndUnlock") << int(ldSendDoneAndUnlock);
    QTest::newRow("ldRemoveFromList") << int(ldRemoveFromList);
}

void TestLinkDiscovery::secondReplyResetsFromAnyState()
{
    QFETCH(int, state);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TLinkFixture f;
    TKorvaneDevice& d = f.Register();
    f.devices.ProcessSM(); // opLock sent: ldWaitLocked
    f.devices.ProcessSM(); // time-out counter 1
    QCOMPARE(d.TimoutCounter(), 1);
    // The file is opened before the reply, so that the checks below can show it surviving the
    // reset. Its text "a\nb\n" counts as two lines.
    d.OpenFirmwareFile(WriteFile(dir, QStringLiteral("f.zrn"), "a\nb\n"), "33", 0);
    // Puts the record into the row's state directly, without the exchange that would lead there.
    d.SeTtate(static_cast<TKorvaneDeviceSM>(state));
    f.ClearRecords();

    // Model 1 and version "99" differ from what the record was registered with. The checks below
    // still expect model 0 and "12", so a second reply restarts the exchange without updating
    // these fields.
    f.Receive(PingReply(kID, 1, '9', '9'));

    QCOMPARE(f.devices.Count(), std::size_t(1));
    QVERIFY(f.log.lines.empty());
    QVERIFY(f.udp.sent.empty());
    QCOMPARE(d.State(), ldSendLock);
    QCOMPARE(d.TimoutCounter(), 0);
    QCOMPARE(d.CurrentVersion(), std::string("12"));
    QCOMPARE(d.ModelIdentifier(), std::uint8_t(0));
    QVERIFY(d.IsFirmwareFileOpened()); // an open file stays open
    QCOMPARE(d.LineCount(), 2);
    QCOMPARE(d.NewVersion(), std::string("33"));
}

// An interface is known by its IP and ID together. Of the four replies, the second shares only the
// ID with the first and the third only the IP, so both make new records, and the fourth repeats
// the first pair and makes none.
void TestLinkDiscovery::pairsIdentifyRecords()
{
    TLinkFixture f;
    const QByteArray otherID = Hex({0x0A, 0x1B, 0x2C, 0x3E});
    f.Receive(PingReply(kID, 0), "198.51.100.7");
    f.Receive(PingReply(kID, 0), "198.51.100.70");    // same ID, second IP
    f.Receive(PingReply(otherID, 1), "198.51.100.7"); // same IP, second ID
    f.Receive(PingReply(kID, 0), "198.51.100.7");     // known
    QCOMPARE(f.devices.Count(), std::size_t(3));
    QCOMPARE(f.log.lines.size(), std::size_t(3));
    QCOMPARE(f.log.lines[1], std::string("New interface found: MIRAVO ONE (0A1B2C3D) IP:198.51.100.70"));
    QCOMPARE(f.log.lines[2], std::string("New interface found: MIRAVO TWO (0A1B2C3E) IP:198.51.100.7"));
    // Discovery order.
    QCOMPARE(f.devices.Items(0).IP(), std::string("198.51.100.7"));
    QCOMPARE(f.devices.Items(1).IP(), std::string("198.51.100.70"));
    QCOMPARE(ToQByteArray(f.devices.Items(2).ID()), otherID);
    // Lookups compare the IP text exactly and the ID byte for byte.
    QCOMPARE(f.devices.GetByIPID("198.51.100.70", ToBytes(kID)), &f.devices.Items(1));
    QCOMPARE(f.devices.GetByIPID("198.51.100.07", ToBytes(kID)), nullptr);
    // The first three bytes of a known ID do not match either: the length counts as well.
    QCOMPARE(f.devices.GetByIPID("198.51.100.7", ToBytes(kID.left(3))), nullptr);
}

void TestLinkDiscovery::clearFreesEveryRecord()
{
    TLinkFixture f;
    f.Register(kID, "198.51.100.1");
    f.Register(kID, "198.51.100.2");
    f.devices.Clear();
    QCOMPARE(f.devices.Count(), std::size_t(0));
    QVERIFY(f.udp.sent.empty()); // nothing is sent to the interfaces
    // A later reply registers the interface anew.
    f.Receive(PingReply(kID, 0), "198.51.100.1");
    QCOMPARE(f.devices.Count(), std::size_t(1));
    // Two lines from the first registrations and one from the new one, so Clear itself logs
    // nothing.
    QCOMPARE(f.log.lines.size(), std::size_t(3));
}

void TestLinkDiscovery::interfaceLimit_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("line");
    QTest::newRow("en")
        << QStringLiteral("en")
        << QStringLiteral("Interface limit reached, new interfaces are ignored until one leaves the list. Limit: 3");
    QTest::newRow("pt-br") << QStringLiteral("pt-br")
                           << QStringLiteral("Limite de interfaces atingido, novas interfaces são ignoradas até que "
                                             "uma saia da lista. Limite: 3");
}

// Follows the bound through its whole life: the list is filled, further interfaces are refused,
// one leaves and another takes its place, the list is full again, and at last it is cleared. The
// line about the limit comes once each time the list is found full, not once for each refused
// interface.
void TestLinkDiscovery::interfaceLimit()
{
    QFETCH(QString, language);
    QFETCH(QString, line);
    TLinkFixture f(language);
    f.devices.SetMaxCount(3);
    QCOMPARE(f.devices.MaxCount(), std::size_t(3));
    for (int i = 1; i <= 3; ++i) {
        f.Register(Hex({0, 0, 0, i}));
    }
    f.ClearRecords();

    // Past the bound: not registered, one line, then silence.
    for (int i = 4; i <= 8; ++i) {
        f.Receive(PingReply(Hex({0, 0, 0, i}), 0));
    }
    QCOMPARE(f.devices.Count(), std::size_t(3));
    // Five interfaces were refused, IDs 4 to 8, and the first of them alone was logged.
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(f.log.lines[0]), line);
    QVERIFY(f.udp.sent.empty());

    // A registered interface still answers as before.
    f.devices.ProcessSM();
    // ProcessSM has just moved the records on from ldSendLock, so finding record 1 in that state
    // again shows that the reply reached it although the list is full.
    f.Receive(PingReply(Hex({0, 0, 0, 2}), 0));
    QCOMPARE(f.devices.Items(1).State(), ldSendLock);
    QCOMPARE(f.log.lines.size(), std::size_t(1));

    // The count falls: the next interface is registered, and the next
    // refusal is logged again.
    f.devices.Extract(0).reset();
    // One record has been taken out and destroyed, which leaves two, so ID 4 fits. The others
    // moved up and the new one goes to the end, at index 2.
    f.Receive(PingReply(Hex({0, 0, 0, 4}), 0));
    QCOMPARE(f.devices.Count(), std::size_t(3));
    QCOMPARE(f.devices.Items(2).ID(), ToBytes(Hex({0, 0, 0, 4})));
    QCOMPARE(f.log.lines.size(), std::size_t(2)); // "New interface found: ..."
    f.Receive(PingReply(Hex({0, 0, 0, 5}), 0));
    f.Receive(PingReply(Hex({0, 0, 0, 6}), 0));
    // One line about the limit, one for the registration of ID 4 and one about the limit again. ID
    // 5 caused the last, and ID 6 stays silent.
    QCOMPARE(f.log.lines.size(), std::size_t(3));
    QCOMPARE(QString::fromStdString(f.log.lines[2]), line);

    // Clearing the list lets it fill again.
    f.devices.Clear();
    f.Receive(PingReply(Hex({0, 0, 0, 7}), 0));
    QCOMPARE(f.devices.Count(), std::size_t(1));
}

void TestLinkDiscovery::unsupportedModelLimit_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("line");
    QTest::newRow("en") << QStringLiteral("en")
                        << QStringLiteral("Too many interfaces of unsupported models, the next ones are ignored "
                                          "without a log line. Limit: 2");
    QTest::newRow("pt-br") << QStringLiteral("pt-br")
                           << QStringLiteral("Interfaces de modelos não suportados demais, as próximas são ignoradas "
                                             "sem linha de log. Limite: 2");
}

// A reply of an unknown model is logged once for each interface, and the bound limits how many of
// them are remembered. Without it, a network full of such devices would make the log and that
// memory grow with each new ID.
void TestLinkDiscovery::unsupportedModelLimit()
{
    QFETCH(QString, language);
    QFETCH(QString, line);
    TLinkFixture f(language);
    // A processor of its own on the fixture's device list, so that the bound can be 2 here.
    TResponseProcessor processor(f.devices, 2);
    // 150 replies from 50 interfaces. IDs 1 and 2 of the first round are logged, ID 3 brings the
    // line about the limit, and the rest is silent. Later rounds add nothing, so neither the
    // remembered IDs nor the limit line is logged again.
    for (int round = 0; round < 3; ++round) {
        for (int i = 1; i <= 50; ++i) {
            processor.GotResponse(ToBytes(PingReply(Hex({0, 0, 1, i}), 7)), kIP);
        }
    }
    QCOMPARE(f.log.lines.size(), std::size_t(3));
    // The beginning is enough here, as the line goes on after the ID. The bytes 0, 0, 1, 1 read
    // 00000101.
    QVERIFY(f.log.lines[0].starts_with(lUnsupportedModel + " model 7 (00000101)"));
    QVERIFY(f.log.lines[1].starts_with(lUnsupportedModel + " model 7 (00000102)"));
    QCOMPARE(QString::fromStdString(f.log.lines[2]), line);
    // An unsupported interface is never registered, so it takes no place from the supported ones.
    QCOMPARE(f.devices.Count(), std::size_t(0));
    // Supported interfaces are not held back by it.
    processor.GotResponse(ToBytes(PingReply(kID, 1)), kIP);
    QCOMPARE(f.devices.Count(), std::size_t(1));
}

// One number given to TDeviceLink sets two bounds, that of the device list and that of the
// unsupported models remembered by the processor. Both are reached here at the third interface.
void TestLinkDiscovery::deviceLinkTakesTheLimit()
{
    TFakeUdpEndpoint udp;
    TLogRecorder log;
    TDeviceLink link(udp, 2);
    QCOMPARE(link.Devices.MaxCount(), std::size_t(2));
    for (int i = 1; i <= 4; ++i) {
        // One address each, so that the address doctor has nothing to say.
        const std::string ip = "192.168.0." + std::to_string(10 + i);
        link.Processor.GotResponse(ToBytes(PingReply(Hex({0, 0, 0, i}), 0)), ip);
        // The same interface answers again with an unknown model. The six lines below show that
        // the model is checked before the known pair is looked up: otherwise the replies of
        // interfaces 1 and 2 would count as repeats, only 3 and 4 would be logged as unsupported,
        // and there would be five lines.
        link.Processor.GotResponse(ToBytes(PingReply(Hex({0, 0, 0, i}), 9)), ip);
    }
    QCOMPARE(link.Devices.Count(), std::size_t(2));
    QCOMPARE(log.lines.size(), std::size_t(6)); // 2 found, 1 at the bound, 2 unsupported, 1 at that bound
    // The default.
    TDeviceLink standard(udp);
    // Without a second argument the link takes the default. The next check holds its value, so
    // changing the constant has to be a deliberate step here too.
    QCOMPARE(standard.Devices.MaxCount(), kDefaultMaxInterfaces);
    QCOMPARE(kDefaultMaxInterfaces, std::size_t(1000));
}

QTEST_GUILESS_MAIN(TestLinkDiscovery)
#include "tst_linkDiscovery.moc"
