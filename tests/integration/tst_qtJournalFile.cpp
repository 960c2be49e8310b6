// The journal file on real files: created with its folder, header once, and
// the failures that must leave the file as it was: a read-only folder or file
// system, a full file system (nothing written, or part of the row written
// and cut off again), /dev/full, a folder in the way. The tiny file systems
// are tmpfs mounts in a mount namespace of this process's own (root only;
// those rows are skipped otherwise); they go when the process ends, and each
// row unmounts its own.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/qt/qtJournalFile.h"

namespace {

const std::string kHeader = "start,end\r\n";
const std::string kRow = "2026-12-15T20:40:00+00:00,198.51.100.7,verified,a row of the journal\r\n";

std::string Read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return "<unreadable>";
    }
    return file.readAll().toStdString();
}

void Write(const QString& path, const std::string& bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << bytes;
}

// A tmpfs of 64 KiB mounted on a folder for the life of the object.
class TTinyFileSystem {
public:
    explicit TTinyFileSystem(const QString& where, bool readOnly = false)
        : FWhere(QFile::encodeName(where))
    {
        FMounted = ::mount("zrn-journal-test", FWhere.constData(), "tmpfs", readOnly ? MS_RDONLY : 0,
                           "size=64k,mode=0755") == 0;
        FError = FMounted ? std::string() : std::strerror(errno);
    }
    ~TTinyFileSystem()
    {
        if (FMounted) {
            ::umount2(FWhere.constData(), MNT_DETACH);
        }
    }
    TTinyFileSystem(const TTinyFileSystem&) = delete;
    TTinyFileSystem& operator=(const TTinyFileSystem&) = delete;

    bool Mounted() const { return FMounted; }
    const std::string& Error() const { return FError; }
    bool RemountReadOnly()
    {
        return ::mount(nullptr, FWhere.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray FWhere;
    bool FMounted = false;
    std::string FError;
};

// Fills the file system holding folder: a filler file grows until the disk is full.
void Fill(const QString& folder)
{
    std::FILE* filler = std::fopen(QFile::encodeName(folder + QStringLiteral("/filler")).constData(), "wb");
    if (filler == nullptr) {
        return;
    }
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string block(4096, 'f');
    for (int i = 0; i < 1000 && std::fwrite(block.data(), 1, block.size(), filler) == block.size(); ++i) { }
    // The last page may have been taken in part: fill it byte by byte.
    for (int i = 0; i < 4096 && std::fwrite("f", 1, 1, filler) == 1; ++i) { }
    std::fclose(filler);
}

} // namespace

class TestQtJournalFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void newFileAndFolder();
    void emptyFileGetsHeader();
    void failures_data();
    void failures();

private:
    bool FOwnMounts = false; // in a mount namespace of our own, where tmpfs can be mounted
    QString FWhyNoMounts;
};

void TestQtJournalFile::initTestCase()
{
    if (::geteuid() != 0) {
        FWhyNoMounts = QStringLiteral("needs root for tmpfs mounts");
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        FWhyNoMounts = QStringLiteral("no mount namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    FOwnMounts = true;
}

void TestQtJournalFile::newFileAndFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("app data/zornflash/journal.csv"));
    TQtJournalFile file(path);
    QCOMPARE(file.Path(), path.toStdString());
    std::string error;
    QVERIFY(file.Append(kHeader, kRow, error));
    QVERIFY(error.empty());
    QVERIFY(file.Append(kHeader, "second\r\n", error));
    QCOMPARE(Read(path), kHeader + kRow + "second\r\n");

    // The folder removed between two rows comes back with the next one.
    QVERIFY(QDir(dir.filePath(QStringLiteral("app data"))).removeRecursively());
    QVERIFY(file.Append(kHeader, kRow, error));
    QCOMPARE(Read(path), kHeader + kRow);
}

void TestQtJournalFile::emptyFileGetsHeader()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("journal.csv"));
    Write(path, "");
    TQtJournalFile file(path);
    std::string error;
    QVERIFY(file.Append(kHeader, kRow, error));
    QCOMPARE(Read(path), kHeader + kRow);
}

void TestQtJournalFile::failures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason"); // a part of the error text
    QTest::newRow("read-only folder") << "read-only"
                                      << "";
    QTest::newRow("full disk, no page free") << "full"
                                             << "No space left on device";
    QTest::newRow("full disk, part of the row fits") << "full, part fits"
                                                     << "only 10 of";
    QTest::newRow("/dev/full") << "/dev/full"
                               << "No space left on device";
    QTest::newRow("a file where the folder should be") << "file as folder"
                                                       << "cannot create the folder";
    QTest::newRow("a folder where the journal should be") << "folder as journal"
                                                          << "Is a directory";
}

void TestQtJournalFile::failures()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("journal"));
    QVERIFY(QDir().mkpath(folder));
    QString path = folder + QStringLiteral("/journal.csv");
    std::string before = kHeader + kRow;
    std::unique_ptr<TTinyFileSystem> tiny;

    if (setup == QStringLiteral("read-only")) {
        if (FOwnMounts) {
            tiny = std::make_unique<TTinyFileSystem>(folder);
            QVERIFY2(tiny->Mounted(), tiny->Error().c_str());
            Write(path, before);
            QVERIFY(tiny->RemountReadOnly());
        } else {
            Write(path, before);
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
    } else if (setup.startsWith(QStringLiteral("full"))) {
        if (!FOwnMounts) {
            QSKIP(qPrintable(FWhyNoMounts));
        }
        tiny = std::make_unique<TTinyFileSystem>(folder);
        QVERIFY2(tiny->Mounted(), tiny->Error().c_str());
        // A journal that ends exactly on a page, or 10 bytes before its end.
        const std::size_t size = setup.endsWith(QStringLiteral("fits")) ? 4096 - 10 : 4096;
        before = kHeader + std::string(size - kHeader.size() - 2, 'x') + "\r\n";
        Write(path, before);
        Fill(folder);
    } else if (setup == QStringLiteral("/dev/full")) {
        if (!QFile::exists(QStringLiteral("/dev/full"))) {
            QSKIP("no /dev/full");
        }
        path = QStringLiteral("/dev/full");
        before.clear();
    } else if (setup == QStringLiteral("file as folder")) {
        Write(dir.filePath(QStringLiteral("plain")), "not a folder");
        path = dir.filePath(QStringLiteral("plain/journal.csv"));
        before = "<unreadable>";
    } else if (setup == QStringLiteral("folder as journal")) {
        QVERIFY(QDir().mkpath(path));
        before = "<unreadable>";
    }

    TQtJournalFile file(path);
    std::string error;
    QVERIFY(!file.Append(kHeader, kRow, error));
    QVERIFY(!error.empty());
    QVERIFY2(error.find(reason.toStdString()) != std::string::npos, error.c_str());
    if (path != QStringLiteral("/dev/full")) {
        QCOMPARE(Read(path), before); // nothing of the row stayed
    }

    if (setup.startsWith(QStringLiteral("full"))) {
        // Room again: the next row goes in whole, after the old content.
        QVERIFY(QFile::remove(folder + QStringLiteral("/filler")));
        QVERIFY(file.Append(kHeader, kRow, error));
        QCOMPARE(Read(path), before + kRow);
    }
    if (setup == QStringLiteral("read-only") && !FOwnMounts) {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

QTEST_GUILESS_MAIN(TestQtJournalFile)
#include "tst_qtJournalFile.moc"
