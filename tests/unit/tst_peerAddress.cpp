// The ready IPv4 address of an interface: which texts are addresses, their
// bytes in network order, and the text made back from those bytes.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include <QtTest>

#include "platform/peerAddress.h"

namespace {
// The number whose memory holds a, b, c, d in that order (network order).
std::uint32_t InMemory(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    // The bytes are laid out in memory first and then copied over the number, so the result
    // depends on the host's byte order. On a little-endian machine 1, 2, 3, 4 gives 0x04030201, on
    // a big-endian one 0x01020304. The shifts one might write instead would give the same number
    // everywhere and fail on one of the two.
    const std::array<std::uint8_t, 4> bytes{a, b, c, d};
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}
} // namespace

// Checks the address class in both directions, from text to bytes and from a network-order number
// to text, and then the default object. The two directions meet in fromNetworkOrder, which reads
// the produced text in again.
class TestPeerAddress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("d");
        QTest::newRow("interface") << "198.51.100.7" << true << 198 << 51 << 100 << 7;
        QTest::newRow("every address") << "0.0.0.0" << true << 0 << 0 << 0 << 0;
        QTest::newRow("broadcast") << "255.255.255.255" << true << 255 << 255 << 255 << 255;
        QTest::newRow("zeros inside") << "10.0.0.30" << true << 10 << 0 << 0 << 30;
        // From here on the texts are refused. Their four zeros are real expectations: a refused
        // text must leave no partly read bytes behind, so "1.2.3.4.5" gives 0, 0, 0, 0 and not 1,
        // 2, 3, 4.
        QTest::newRow("empty") << "" << false << 0 << 0 << 0 << 0;
        QTest::newRow("host name") << "no.such.host" << false << 0 << 0 << 0 << 0;
        QTest::newRow("three parts") << "127.1.1" << false << 0 << 0 << 0 << 0;
        QTest::newRow("five parts") << "1.2.3.4.5" << false << 0 << 0 << 0 << 0;
        QTest::newRow("above 255") << "256.1.1.1" << false << 0 << 0 << 0 << 0;
        QTest::newRow("four digits") << "1000.1.1.1" << false << 0 << 0 << 0 << 0;
        QTest::newRow("leading zero") << "198.051.100.7" << false << 0 << 0 << 0 << 0;
        QTest::newRow("empty part") << "1..3.4" << false << 0 << 0 << 0 << 0;
        QTest::newRow("trailing dot") << "1.2.3.4." << false << 0 << 0 << 0 << 0;
        QTest::newRow("space before") << " 1.2.3.4" << false << 0 << 0 << 0 << 0;
        QTest::newRow("space after") << "1.2.3.4 " << false << 0 << 0 << 0 << 0;
        QTest::newRow("sign") << "+1.2.3.4" << false << 0 << 0 << 0 << 0;
        QTest::newRow("prefix length") << "1.2.3.4/24" << false << 0 << 0 << 0 << 0;
        QTest::newRow("IPv6") << "::1" << false << 0 << 0 << 0 << 0;
    }

    void readsText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        QFETCH(int, d);
        const TPeerAddress address(text.toStdString());
        QCOMPARE(address.IsValid(), valid);
        // The text is compared for refused rows too: "no.such.host" must come back unchanged from
        // Text(), even though IsValid() is false.
        QCOMPARE(address.Text(), text.toStdString());
        const auto octets = address.Octets();
        QCOMPARE(int(octets[0]), a);
        QCOMPARE(int(octets[1]), b);
        QCOMPARE(int(octets[2]), c);
        QCOMPARE(int(octets[3]), d);
        // For a refused row this compares with InMemory(0, 0, 0, 0), which is 0 on either byte
        // order.
        QCOMPARE(address.NetworkOrder(), InMemory(std::uint8_t(a), std::uint8_t(b), std::uint8_t(c), std::uint8_t(d)));
    }

    void fromNetworkOrder_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("d");
        QTest::addColumn<QString>("text");
        QTest::newRow("interface") << 198 << 51 << 100 << 141 << "198.51.100.141";
        QTest::newRow("every address") << 0 << 0 << 0 << 0 << "0.0.0.0";
        QTest::newRow("loopback") << 127 << 0 << 0 << 1 << "127.0.0.1";
        QTest::newRow("broadcast") << 255 << 255 << 255 << 255 << "255.255.255.255";
    }

    void fromNetworkOrder()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        QFETCH(int, d);
        QFETCH(QString, text);
        // The ints of the row are narrowed to bytes here, so the values in the table have to stay
        // within 0 to 255.
        const std::uint32_t value = InMemory(std::uint8_t(a), std::uint8_t(b), std::uint8_t(c), std::uint8_t(d));
        const TPeerAddress address = TPeerAddress::FromNetworkOrder(value);
        QVERIFY(address.IsValid());
        QCOMPARE(address.Text(), text.toStdString());
        QCOMPARE(address.NetworkOrder(), value);
        // Its text reads back as the same address.
        QCOMPARE(TPeerAddress(address.Text()).NetworkOrder(), value);
    }

    void defaultIsNotValid()
    {
        const TPeerAddress address;
        QVERIFY(!address.IsValid());
        QVERIFY(address.Text().empty());
        QCOMPARE(address.NetworkOrder(), std::uint32_t(0));
    }
};

QTEST_GUILESS_MAIN(TestPeerAddress)
#include "tst_peerAddress.moc"
