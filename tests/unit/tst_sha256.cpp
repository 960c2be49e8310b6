// SHA-256 of bytes and of files: the FIPS 180 examples, messages of every
// length around the block boundaries fed in pieces, and files.

#include <string>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include "link/sha256.h"
#include "tests/unit/linkTestHelpers.h"

using namespace linktest;

namespace {
// Bytes 0, 1, 2, ... of a message of length size.
std::string Message(int size)
{
    std::string m;
    for (int i = 0; i < size; ++i) {
        // The bytes run 3, 10, 17 and so on, wrapping at 256: i = 36 gives 255 and i = 37 gives 6.
        // As 7 is odd, the pattern repeats only after 256 bytes, so neighbouring 64-byte blocks
        // differ and a block that is skipped or hashed twice changes the digest.
        m += static_cast<char>((i * 7 + 3) & 0xFF);
    }
    return m;
}

// Qt's own SHA-256 in lowercase hex, an independent result to compare with for messages that have
// no published digest.
std::string Reference(const std::string& bytes)
{
    return QCryptographicHash::hash(FromStd(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}
} // namespace

// Known digests check the algorithm itself, and Reference then covers the lengths, piece sizes and
// files they leave out.
class TestSha256 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fipsExamples_data();
    void fipsExamples();
    void piecesAroundBlocks_data();
    void piecesAroundBlocks();
    void file_data();
    void file();
    void unreadableFile();
};

void TestSha256::fipsExamples_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("empty") << QByteArray()
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // 56 bytes: with the one padding byte and the 8-byte length that makes 65, one more than a
    // block holds, so the padding spills into a second block.
    QTest::newRow("448 bits") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                              << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    QTest::newRow("896 bits") << QByteArray("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmno"
                                            "pjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu")
                              << QByteArray("cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    // 1000000 bytes are exactly 15625 blocks of 64, so the padding takes a block of its own after
    // a long run of full ones.
    QTest::newRow("a million a") << QByteArray(1000000, 'a')
                                 << QByteArray("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

void TestSha256::fipsExamples()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, digest);
    QCOMPARE(QByteArray::fromStdString(Sha256Hex(ToStd(message))), digest);
}

void TestSha256::piecesAroundBlocks_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("piece");
    // Lengths on both sides of each boundary. Padding needs at least 9 bytes, so 55 still fits in
    // one block (55 + 9 = 64) and 56 needs two; 119 and 120 are the same pair one block later.
    for (int size : {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
        // 13 doesn't divide 64, so pieces straddle the blocks; 64 hands over whole blocks; 5000 is
        // longer than each message and gives a single call.
        for (int piece : {1, 13, 64, 5000}) {
            QTest::addRow("%d bytes in pieces of %d", size, piece) << size << piece;
        }
    }
}

void TestSha256::piecesAroundBlocks()
{
    QFETCH(int, size);
    QFETCH(int, piece);
    const std::string message = Message(size);
    TSha256 sha;
    for (std::size_t at = 0; at < message.size(); at += static_cast<std::size_t>(piece)) {
        // substr stops at the end of the message, so the last piece may be short: 65 bytes in
        // pieces of 64 are passed as 64 and then 1.
        sha.Update(std::string_view(message).substr(at, static_cast<std::size_t>(piece)));
    }
    QCOMPARE(TSha256::Hex(sha.Final()), Reference(message));
    // Final starts a new message.
    sha.Update("abc");
    // The same object is used again without a reset; leftover state or a length still counting the
    // first message would give another digest.
    QCOMPARE(TSha256::Hex(sha.Final()), Sha256Hex("abc"));
}

void TestSha256::file_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("a firmware line") << 44;
    QTest::newRow("one read piece") << 64 * 1024;
    // 204817 bytes: three pieces of 64 KiB and a last one of 8209, so the end of the file falls
    // inside a piece.
    QTest::newRow("several read pieces") << 200 * 1024 + 17;
}

void TestSha256::file()
{
    QFETCH(int, size);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string bytes = Message(size);
    const std::string path = WriteFile(dir, QStringLiteral("f.zrn"), FromStd(bytes));
    const std::optional<std::string> digest = Sha256FileHex(path);
    QVERIFY(digest.has_value());
    QCOMPARE(*digest, Reference(bytes));
}

void TestSha256::unreadableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A file that can't be read gives no digest at all. Returning the digest of an empty message
    // instead would make a missing file look like an empty one.
    QVERIFY(!Sha256FileHex(dir.filePath(QStringLiteral("missing.zrn")).toStdString()));
    QVERIFY(!Sha256FileHex(dir.path().toStdString())); // a folder
    QVERIFY(!Sha256FileHex(""));
}

QTEST_GUILESS_MAIN(TestSha256)
#include "tst_sha256.moc"
