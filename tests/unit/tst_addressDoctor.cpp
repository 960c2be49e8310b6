// The address diagnosis: which replies are outside this PC's networks, two
// interfaces on one address, one interface on two addresses, a lock not
// granted in 10 s, each said once, in both languages.

#include <string>
#include <vector>

#include <QtTest>

#include "link/addressDoctor.h"
#include "link/deviceLink.h"
#include "tests/unit/linkTestHelpers.h"

using namespace linktest;

namespace {

TAdapterAddress Adapter(const char* address, int prefix, bool up = true, bool loopback = false)
{
    TAdapterAddress a;
    a.Adapter = "eth";
    std::uint32_t value = 0;
    if (!ParseDottedQuad(address, value)) {
        qFatal("bad address in the test");
    }
    a.Address = value;
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. For the rest,
    // the shift clears the host bits: /24 shifts by 8 and gives 0xFFFFFF00, /25 gives 0xFFFFFF80,
    // /32 shifts by 0 and keeps all bits set. The prefix must lie in 0 to 32.
    a.Mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
    a.Up = up;
    a.Loopback = loopback;
    return a;
}

// The adapters of a row: "198.51.100.1/24 10.0.0.5/8 down:192.0.2.1/24 lo:127.0.0.1/8".
std::vector<TAdapterAddress> Adapters(const QString& spec)
{
    std::vector<TAdapterAddress> out;
    // The word is a copy because its marker is cut off below. Skipping empty parts makes an empty
    // spec an empty list and lets a doubled space do no harm.
    for (QString word : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool up = true;
        bool loopback = false;
        // A word takes one marker at most: after "down:" is cut, a following "lo:" would stay in
        // the address and stop the run in Adapter().
        if (word.startsWith(QStringLiteral("down:"))) {
            up = false;
            word = word.mid(5);
        } else if (word.startsWith(QStringLiteral("lo:"))) {
            loopback = true;
            word = word.mid(3);
        }
        // This array owns the bytes that constData() points to, so it has to live until Adapter()
        // returns. A word without a slash yields an empty second section, which toInt() turns into
        // prefix 0.
        const QByteArray address = word.section(QLatin1Char('/'), 0, 0).toLatin1();
        out.push_back(Adapter(address.constData(), word.section(QLatin1Char('/'), 1).toInt(), up, loopback));
    }
    return out;
}

// A device link on the fake endpoint with the doctor given adapters.
struct TDoctorFixture {
    // Members are built in this order and destroyed in reverse. The endpoint has to stand before
    // the link, whose initializer uses it.
    TGlobalStateReset globals;
    TFakeUdpEndpoint udp;
    TDeviceLink link{udp};
    TLogRecorder log;
    // Copies of the findings in the order they were made. They stay here when the doctor drops its
    // own, so this list can be longer than Doctor.All().
    std::vector<TAddressFinding> found;

    // The default network holds the 198.51.100.x addresses most tests answer from, so that no
    // outside-networks finding mixes with the one under test.
    explicit TDoctorFixture(const QString& adapters = QStringLiteral("198.51.100.1/24"))
    {
        link.Doctor.SetAdapters(Adapters(adapters));
        // The handler captures this, so a fixture must not be copied or moved once it is built.
        link.Doctor.OnFinding = [this](const TAddressFinding& f) { found.push_back(f); };
    }

    // Hands a discovery reply straight to the processor as if it had come from the given address;
    // no socket takes part. In the expected texts, model 0 appears as MIRAVO ONE and model 1 as
    // MIRAVO TWO.
    void Reply(const QByteArray& id, const std::string& ip, int model = 0)
    {
        link.Processor.GotResponse(ToBytes(PingReply(id, model)), ip);
    }

    // One "word IP ID" string for each finding, so a single comparison checks kind, address,
    // interface, order and number. Empty fields still leave their spaces: a finding without IP and
    // ID reads "no-answer" followed by two spaces.
    QStringList Words() const
    {
        QStringList words;
        for (const TAddressFinding& f : found) {
            words << QString::fromStdString(std::string(FindingWord(f.Kind)) + " " + f.IP + " " + f.ID);
        }
        return words;
    }
};

// The texts show these four bytes as eight hex digits, 4D1A0001 here. The second ID differs in its
// last byte alone.
const QByteArray kA = Hex({0x4D, 0x1A, 0x00, 0x01});
const QByteArray kB = Hex({0x4D, 0x1A, 0x00, 0x02});

} // namespace

// Replies go in through the processor and time passes through Cycle.Tasks(); the tests then read
// the doctor from three sides: the findings handed to OnFinding, the ones it still keeps (All and
// Findings), and the log. A finding is made while the reply is processed, so adapters, chosen
// adapter and language have to be set before the reply they should affect.
class TestAddressDoctor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so a language
    // set by one row is followed by a reset before the next.
    void init() { TGlobalStateReset::Reset(); }

    void outsideNetworks_data()
    {
        QTest::addColumn<QString>("adapters");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("outside");
        // The text expected between the parentheses of the warning; the inside rows leave it empty
        // because they expect no warning.
        QTest::addColumn<QString>("networks");
        QTest::newRow("one adapter, inside") << "198.51.100.1/24"
                                             << "0.0.0.0"
                                             << "198.51.100.77" << false << "";
        QTest::newRow("one adapter, outside") << "198.51.100.1/24"
                                              << "0.0.0.0"
                                              << "192.168.0.30" << true << "198.51.100.1/24";
        // The two /25 networks split the range at 128: the first covers .0 to .127, the second
        // .128 to .255. So .140 is reached through the second adapter.
        QTest::newRow("second adapter holds it") << "198.51.100.1/25 198.51.100.129/25"
                                                 << ""
                                                 << "198.51.100.140" << false << "";
        QTest::newRow("in neither of two") << "198.51.100.1/25 10.0.0.5/8"
                                           << ""
                                           << "192.168.0.30" << true << "198.51.100.1/25, 10.0.0.5/8";
        // Once an adapter is chosen the others no longer count: .140 lies in the second adapter's
        // half, but the choice limits the test to .0 to .127.
        QTest::newRow("chosen adapter only") << "198.51.100.1/25 198.51.100.129/25"
                                             << "198.51.100.1"
                                             << "198.51.100.140" << true << "198.51.100.1/25";
        QTest::newRow("chosen adapter holds it") << "198.51.100.1/25 198.51.100.129/25"
                                                 << "198.51.100.129"
                                                 << "198.51.100.140" << false << "";
        // The down adapter's /24 does hold 192.168.0.30. It is left out both of the test and of
        // the list in the warning.
        QTest::newRow("adapter down does not count") << "down:192.168.0.1/24 198.51.100.1/24"
                                                     << ""
                                                     << "192.168.0.30" << true << "198.51.100.1/24";
        QTest::newRow("loopback does not count") << "lo:127.0.0.1/8 198.51.100.1/24"
                                                 << ""
                                                 << "127.0.0.5" << true << "198.51.100.1/24";
        // With no usable adapter any address is outside, and a fixed phrase takes the place of the
        // list. This differs from adapters that were never set, which give no finding at all.
        QTest::newRow("none up") << "down:198.51.100.1/24 lo:127.0.0.1/8"
                                 << ""
                                 << "198.51.100.7" << true << "no network adapter is up";
        QTest::newRow("a /32 holds only itself") << "198.51.100.1/32"
                                                 << ""
                                                 << "198.51.100.2" << true << "198.51.100.1/32";
        // The /31 mask is 0xFFFFFFFE, so .0 and .1 give the same network and no address is set
        // apart for network or broadcast.
        QTest::newRow("a /31 holds its pair") << "198.51.100.0/31"
                                              << ""
                                              << "198.51.100.1" << false << "";
        // .2 under the same mask stays .2, which is not the adapter's .0.
        QTest::newRow("a /31 holds no third") << "198.51.100.0/31"
                                              << ""
                                              << "198.51.100.2" << true << "198.51.100.0/31";
    }

    void outsideNetworks()
    {
        QFETCH(QString, adapters);
        QFETCH(QString, chosen);
        QFETCH(QString, ip);
        QFETCH(bool, outside);
        QFETCH(QString, networks);
        TDoctorFixture f(adapters);
        // The choice has to come before the reply, since the reply itself triggers the check.
        f.link.Doctor.SetChosenAdapter(chosen.toStdString());
        f.Reply(kA, ip.toStdString());
        if (!outside) {
            QVERIFY(f.found.empty());
            return;
        }
        // Comparing the whole list also proves that no second finding was made.
        QCOMPARE(f.Words(), QStringList{QStringLiteral("outside-networks ") + ip + QStringLiteral(" 4D1A0001")});
        const QString expected = QStringLiteral("WARNING! MIRAVO ONE (4D1A0001) IP:") + ip +
                                 QStringLiteral(" is outside every network of this PC (") + networks +
                                 QStringLiteral("): lock requests cannot reach it. Give the network adapter an "
                                                "extra address in the interface's subnet, or use IP Reset.");
        // The last log line is taken because the new interface is logged first, before the warning
        // about it.
        QCOMPARE(QString::fromStdString(f.log.lines.back()), expected);
        QCOMPARE(f.link.Doctor.Findings(ip.toStdString(), "4D1A0001").size(), std::size_t(1));
    }

    // Before SetAdapters() is called the doctor cannot tell inside from outside and stays silent.
    // The objects are built by hand because the fixture always sets adapters.
    void adaptersNotKnownSayNothing()
    {
        TGlobalStateReset globals;
        TFakeUdpEndpoint udp;
        TDeviceLink link(udp);
        TLogRecorder log;
        link.Processor.GotResponse(ToBytes(PingReply(kA, 0)), "203.0.113.9");
        QCOMPARE(log.lines.size(), std::size_t(1)); // only "New interface found"
        QVERIFY(link.Doctor.All().empty());
    }

    // The two findings name different things: the shared one names both interfaces and their one
    // address, the other one interface and both its addresses, the earlier first.
    void sharedAddressAndTwoAddresses_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("shared");
        QTest::addColumn<QString>("twoAddresses");
        QTest::newRow("en") << "en"
                            << "WARNING! Possible address conflict: MIRAVO ONE (4D1A0001) and MIRAVO TWO (4D1A0002) "
                               "answer from the same address 198.51.100.21."
                            << "WARNING! MIRAVO ONE (4D1A0001) answers from two addresses, 198.51.100.21 and "
                               "198.51.100.22 (a second network adapter, a network loop or a forged reply).";
        QTest::newRow("pt-br") << "pt-br"
                               << "ATENÇÃO! Possível conflito de endereço: MIRAVO ONE (4D1A0001) e MIRAVO TWO "
                                  "(4D1A0002) respondem do mesmo endereço 198.51.100.21."
                               << "ATENÇÃO! MIRAVO ONE (4D1A0001) responde de dois endereços, 198.51.100.21 e "
                                  "198.51.100.22 (um segundo adaptador de rede, um laço na rede ou uma resposta "
                                  "forjada).";
    }

    void sharedAddressAndTwoAddresses()
    {
        QFETCH(QString, language);
        QFETCH(QString, shared);
        QFETCH(QString, twoAddresses);
        TDoctorFixture f;
        SetLanguage(language);
        f.Reply(kA, "198.51.100.21");
        // The other model makes the two names in the conflict text differ, so a swap of the
        // interfaces would show.
        f.Reply(kB, "198.51.100.21", 1); // another ID on the same address
        f.Reply(kA, "198.51.100.22");    // the first ID from another address
        // Answering again changes nothing: each is said once.
        for (int i = 0; i < 3; ++i) {
            // Nine more replies that repeat the three known pairs of ID and address; none of them
            // may add a finding.
            f.Reply(kA, "198.51.100.21");
            f.Reply(kB, "198.51.100.21", 1);
            f.Reply(kA, "198.51.100.22");
        }
        // A finding carries the reply that revealed it: the conflict has the ID of the newcomer
        // 4D1A0002, and the second address .22 stands in the two-addresses finding.
        QCOMPARE(f.Words(), (QStringList{QStringLiteral("address-conflict 198.51.100.21 4D1A0002"),
                                         QStringLiteral("two-addresses 198.51.100.22 4D1A0001")}));
        QCOMPARE(QString::fromStdString(f.found[0].Text), shared);
        QCOMPARE(QString::fromStdString(f.found[1].Text), twoAddresses);
        // Each interface concerned carries the finding for its panel.
        QCOMPARE(f.link.Doctor.Findings("198.51.100.21", "4D1A0001").size(), std::size_t(2));
        // The second interface is party to the conflict alone, while the first one at .21 is party
        // to both findings.
        QCOMPARE(f.link.Doctor.Findings("198.51.100.21", "4D1A0002").size(), std::size_t(1));
        QCOMPARE(f.link.Doctor.Findings("198.51.100.22", "4D1A0001").size(), std::size_t(1));
        // The pairs stay interfaces of their own.
        QCOMPARE(f.link.Devices.Count(), std::size_t(3));
    }

    void afterAnIPResetEveryOneConflicts()
    {
        TDoctorFixture f(QStringLiteral("192.168.0.10/24"));
        for (int k = 1; k <= 3; ++k) {
            f.Reply(Hex({0x4D, 0x1A, 0x00, k}), "192.168.0.30");
        }
        // Once per interface and cause: each newcomer is said with the first one.
        QCOMPARE(f.Words(), (QStringList{QStringLiteral("address-conflict 192.168.0.30 4D1A0002"),
                                         QStringLiteral("address-conflict 192.168.0.30 4D1A0003")}));
        // The first interface has no finding under its own ID, yet its lookup must not be empty:
        // it is named as the other party in both conflicts.
        for (int k = 1; k <= 3; ++k) {
            QVERIFY(!f.link.Doctor.Findings("192.168.0.30", "4D1A000" + std::to_string(k)).empty());
        }
    }

    void noLockAfterTenSeconds_data()
    {
        QTest::addColumn<QString>("adapters");
        QTest::addColumn<QString>("cause");
        QTest::newRow("outside") << "10.0.0.5/8"
                                 << "it is outside every network of this PC";
        QTest::newRow("no cause in the addresses")
            << "198.51.100.1/24"
            << "none in the addresses; check the cable, and whether another PC is updating it";
    }

    void noLockAfterTenSeconds()
    {
        QFETCH(QString, adapters);
        QFETCH(QString, cause);
        TDoctorFixture f(adapters);
        f.Reply(kA, "198.51.100.21");
        // In the outside row the first reply has already produced an outside-networks finding.
        // Dropping it here leaves the list to the lock finding in both rows.
        f.found.clear();
        const QString line = QStringLiteral("WARNING! MIRAVO ONE (4D1A0001) IP:198.51.100.21 has not granted its lock "
                                            "after 10 s. Likely cause: ") +
                             cause + QLatin1Char('.');
        // The interface keeps answering the discovery, so its record goes back
        // to sending its lock request: the wait still counts from the first one.
        for (int cycle = 1; cycle <= TAddressDoctor::kLockWaitCycles; ++cycle) {
            // The replies go on through the wait. Were the count started afresh by each of them,
            // the limit would never be reached and the check after the loop would fail.
            if (cycle % 11 == 0) {
                f.Reply(kA, "198.51.100.21");
            }
            f.link.Cycle.Tasks();
            // No finding may come before the last cycle of the wait. Together with the check after
            // the loop this fixes the exact cycle, so an error of one either way fails.
            if (cycle < TAddressDoctor::kLockWaitCycles) {
                QVERIFY2(f.found.empty(), qPrintable(QString::number(cycle)));
            }
        }
        QCOMPARE(f.Words(), QStringList{QStringLiteral("no-lock 198.51.100.21 4D1A0001")});
        QCOMPARE(QString::fromStdString(f.found[0].Text), line);
        for (int cycle = 0; cycle < 400; ++cycle) {
            f.link.Cycle.Tasks();
        }
        QCOMPARE(f.found.size(), std::size_t(1)); // said once
    }

    void grantedLockSaysNothing()
    {
        TDoctorFixture f;
        f.Reply(kA, "198.51.100.21");
        // These cycles have to stay fewer than kLockWaitCycles, or the finding would be made
        // before the lock is granted.
        for (int cycle = 0; cycle < 199; ++cycle) {
            f.link.Cycle.Tasks();
        }
        // The grant ends the wait, and the 400 cycles that follow would show a count that had gone
        // on.
        f.link.Processor.GotResponse(ToBytes(LockReply(kA)), "198.51.100.21");
        for (int cycle = 0; cycle < 400; ++cycle) {
            f.link.Cycle.Tasks();
        }
        QVERIFY(f.found.empty());
    }

    void findingsKeptUpToTheBound()
    {
        // Three kept: the oldest goes first, also from the panels; an
        // interface is said again only once none of its findings is kept.
        TDoctorFixture f(QStringLiteral("192.168.0.10/24")); // every reply below is outside
        f.link.Doctor.SetMaxFindings(3);
        const auto id = [](int k) { return Hex({0x4D, 0x1A, 0x00, static_cast<unsigned char>(k)}); };
        // Number 1 answers from .21 and number 5 from .25; each has an address of its own, so the
        // first five replies cause no conflict.
        const auto ip = [](int k) { return "198.51.100." + std::to_string(20 + k); };
        // Five outside-networks findings, of which the bound of three keeps those of 3, 4 and 5.
        for (int k = 1; k <= 5; ++k) {
            f.Reply(id(k), ip(k));
        }
        // The sixth on the fifth's address: outside, and a conflict of both.
        f.Reply(id(6), ip(5));
        // Five for the first five replies, then two for the sixth: outside, and the conflict with
        // the fifth.
        QCOMPARE(f.found.size(), std::size_t(7));
        // FindingCount() counts what was ever found, not what is kept, so it goes on past the
        // bound.
        QCOMPARE(f.link.Doctor.FindingCount(), std::size_t(7));
        QCOMPARE(f.link.Doctor.All().size(), std::size_t(3));
        // The kept three are now the fifth's outside finding, the sixth's, and their conflict. The
        // fourth's was pushed out, so its panel lookup is empty.
        QCOMPARE(f.link.Doctor.All().front().ID, std::string("4D1A0005"));
        QVERIFY(f.link.Doctor.Findings(ip(4), "4D1A0004").empty());
        QCOMPARE(f.link.Doctor.Findings(ip(5), "4D1A0005").size(), std::size_t(2));
        QCOMPARE(f.link.Doctor.Findings(ip(5), "4D1A0006").size(), std::size_t(2));

        // Records made anew for the fifth and the first: the fifth is not
        // said again (its findings are kept), the first is.
        for (const std::string& gone : {ip(1), ip(5)}) {
            std::size_t index = 0;
            // The search has no end check, so a record at that address must exist. Two records
            // share the fifth address; the first match is taken.
            while (f.link.Devices.Items(index).IP() != gone) {
                ++index;
            }
            f.link.Devices.Extract(index);
        }
        f.Reply(id(5), ip(5));
        f.Reply(id(1), ip(1));
        // The first seven words are from before. The one new finding is the eighth and pushes out
        // the fifth's outside finding, the oldest of the three.
        QCOMPARE(f.Words().mid(7), QStringList{QStringLiteral("outside-networks 198.51.100.21 4D1A0001")});

        // A lower bound drops the oldest at once.
        f.link.Doctor.SetMaxFindings(1);
        // What stays is the newest finding, the one just made for the first interface.
        QCOMPARE(f.link.Doctor.All().size(), std::size_t(1));
        QCOMPARE(f.link.Doctor.All().front().ID, std::string("4D1A0001"));
        // Seven and one: dropping findings does not lower the count.
        QCOMPARE(f.link.Doctor.FindingCount(), std::size_t(8));
        QVERIFY(f.link.Doctor.Findings(ip(5), "4D1A0006").empty());
    }

    void recordsNeverSteppedNeverWait()
    {
        // The command line's discovery steps no record: none asks for its lock.
        TDoctorFixture f;
        // A predicate that returns false keeps the cycle from stepping any record. The wait starts
        // with a lock request, so 400 cycles leave nothing to report.
        f.link.Cycle.Steps = [](const TKorvaneDevice&) { return false; };
        f.Reply(kA, "198.51.100.21");
        for (int cycle = 0; cycle < 400; ++cycle) {
            f.link.Cycle.Tasks();
        }
        QVERIFY(f.found.empty());
    }

    void noAnswer_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("adapters");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("text");
        // The list of adapters follows the same rule as the outside check: loopback and down
        // adapters are left out.
        QTest::newRow("en: every adapter")
            << "en"
            << "198.51.100.1/24 10.0.0.5/8 lo:127.0.0.1/8 down:192.0.2.1/24"
            << "0.0.0.0"
            << "WARNING! No interface answered within 3 s (adapters listened on: 198.51.100.1/24, 10.0.0.5/8). Likely "
               "causes: a cable "
               "unplugged or the interfaces off, another PC holding the interfaces locked, or a firewall blocking UDP "
               "port 13724.";
        QTest::newRow("pt-br: the chosen adapter")
            << "pt-br"
            << "198.51.100.1/24 10.0.0.5/8"
            << "10.0.0.5"
            << "ATENÇÃO! Nenhuma interface respondeu em 3 s (adaptadores escutados: 10.0.0.5/8). Causas prováveis: um "
               "cabo desconectado ou "
               "as interfaces desligadas, outro PC mantendo as interfaces bloqueadas, ou um firewall bloqueando a "
               "porta UDP 13724.";
        QTest::newRow("en: no adapter up")
            << "en"
            << "lo:127.0.0.1/8"
            << ""
            << "WARNING! No interface answered within 3 s (adapters listened on: no network adapter is up). Likely "
               "causes: a cable "
               "unplugged or the interfaces off, another PC holding the interfaces locked, or a firewall blocking UDP "
               "port 13724.";
    }

    void noAnswer()
    {
        QFETCH(QString, language);
        QFETCH(QString, adapters);
        QFETCH(QString, chosen);
        QFETCH(QString, text);
        TDoctorFixture f(adapters);
        // The text is worded when the finding is made, so the language has to be set before
        // NoAnswer().
        SetLanguage(language);
        f.link.Doctor.SetChosenAdapter(chosen.toStdString());
        // The argument is the number of seconds shown in the text, "within 3 s".
        f.link.Doctor.NoAnswer(3);
        f.link.Doctor.NoAnswer(3); // said once
        QCOMPARE(f.Words(), QStringList{QStringLiteral("no-answer  ")});
        QCOMPARE(QString::fromStdString(f.found[0].Text), text);
        // The whole log is compared, so the second call may not write a line either.
        QCOMPARE(f.log.lines, std::vector<std::string>{text.toStdString()});
        QCOMPARE(f.link.Doctor.All().size(), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestAddressDoctor)
#include "tst_addressDoctor.moc"
