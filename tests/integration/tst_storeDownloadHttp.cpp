// The whole download through the Qt HTTP client against a real server on
// 127.0.0.1, into a real temporary firmware folder.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/qt/qtHttpClient.h"
#include "store/firmwareDownload.h"
#include "store/firmwareManager.h"
#include "store/serverAddress.h"
#include "tests/support/httpTestServer.h"
#include "tests/support/logRecorder.h"
#include "tests/support/tempFirmwareFolder.h"
#include "texts/language.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Both paths start and end with a slash, so an origin goes in front and a file name behind with
// nothing in between.
const QString OnePath = QStringLiteral("/firmware/interface-korvane-miravo-one/");
const QString TwoPath = QStringLiteral("/firmware/interface-korvane-miravo-two/");

std::string ReadAll(const fs::path& path)
{
    // Binary mode keeps line ends as they are on the disk, which the comparisons with "\r\n" rely
    // on. A file that can't be opened reads as an empty string, so a comparison with expected text
    // fails.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// As a QStringList the log can be compared in one QCOMPARE, which reports the first index that
// differs.
QStringList Lines(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const std::string& l : lines) {
        list << QString::fromStdString(l);
    }
    return list;
}

} // namespace

// Each test sets routes on the local server, calls Run() and then checks the log, the requests the
// server saw and the folder. Qt Test calls init() and cleanup() around every test function and
// every data row, so no row sees the files, routes or log of another. Log positions count from the
// search line at 0 and the number found at 1; the lines for MIRAVO ONE's files start at 2.
class TestStoreDownloadHttp : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTempFirmwareFolder> FFirmware;
    fs::path FFolder;
    // Owned by hand: created in init(), deleted in cleanup().
    THttpTestServer* FServer = nullptr;
    // Run() hands this to the download, so a test can point it at another address before calling
    // Run(), as noServerAtAll() does.
    TFirmwareServer FFirmwareServer;
    std::vector<std::string> FLog;

    // The folder's full address as the error lines print it. It asks FServer for the origin, so it
    // is usable only between init() and cleanup().
    std::string One() const { return (FServer->Origin() + OnePath).toStdString(); }
    std::string Two() const { return (FServer->Origin() + TwoPath).toStdString(); }

    // Runs the download; gives the number of files written. The bounds are
    // generous except where a test wants a silent server given up on.
    int Run(std::chrono::milliseconds idle = 15s, const TDownloadBounds& bounds = TDownloadBounds())
    {
        // A new client and a new download for each call, so nothing carries over between runs
        // except FLog and the folder.
        TQtHttpClient http(10s, idle);
        TFirmwareDownload download(
            http, FFirmwareServer, [this](const std::string& line) { FLog.push_back(line); }, bounds);
        return download.DownloadProcess();
    }

    // The peak resident size of this process so far, in KiB.
    static long PeakKiB()
    {
        // ru_maxrss is a high-water mark that never goes down, so a caller has to compare two
        // readings. Linux gives it in KiB.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    std::set<std::string> FolderContent() const { return FFirmware->Content(); }

private Q_SLOTS:
    void init()
    {
        // The language outlives a test: the Portuguese row of noServerAtAll() would otherwise
        // leave its texts to the tests after it.
        SetEnglish();
        FLog.clear();
        FFirmware = std::make_unique<TTempFirmwareFolder>();
        QVERIFY(FFirmware->IsValid());
        FFolder = FFirmware->Folder();
        FServer = new THttpTestServer;
        QVERIFY2(FServer->Start(), qPrintable(FServer->Error()));
        // Set after Start(), so that the address is that of the running server.
        FFirmwareServer.Set(FServer->Origin().toStdString());
    }

    void cleanup()
    {
        delete FServer;
        FServer = nullptr;
        FFirmware.reset();
        // Drops the address of the server just deleted.
        FFirmwareServer = TFirmwareServer();
    }

    void twoModels()
    {
        // The list of MIRAVO ONE also names a MIRAVO TWO file. It is neither counted nor fetched
        // there: the log says 2 found, and the file is asked for once, from its own folder.
        FServer->SetRoute(OnePath + QStringLiteral("files.php"), 200,
                          "miravoone_10.zrn,miravoone_12.zrn,miravotwo_07.zrn");
        FServer->SetRoute(OnePath + QStringLiteral("miravoone_10.zrn"), 200, "ten\r\n");
        FServer->SetRoute(OnePath + QStringLiteral("miravoone_12.zrn"), 200, "twelve\r\n");
        FServer->SetRoute(TwoPath + QStringLiteral("files.php"), 200, "miravotwo_07.zrn");
        FServer->SetRoute(TwoPath + QStringLiteral("miravotwo_07.zrn"), 200, "seven\r\n");

        // Two files from the first folder and one from the second.
        QCOMPARE(Run(), 3);
        QCOMPARE(Lines(FLog), (QStringList{QStringLiteral("Searching file list for MIRAVO ONE..."),
                                           QStringLiteral("2 firmware file(s) found"),
                                           QStringLiteral("Downloading from miravoone_10.zrn"),
                                           QStringLiteral("Downloading from miravoone_12.zrn"),
                                           QStringLiteral("Searching file list for MIRAVO TWO..."),
                                           QStringLiteral("1 firmware file(s) found"),
                                           QStringLiteral("Downloading from miravotwo_07.zrn"),
                                           QStringLiteral("Downloads completed, total downloaded firmwares: 3")}));
        // The order matters here: a model's list, then its files in list order, and only then the
        // next model.
        QCOMPARE(FServer->RequestPaths(),
                 (QStringList{OnePath + QStringLiteral("files.php"), OnePath + QStringLiteral("miravoone_10.zrn"),
                              OnePath + QStringLiteral("miravoone_12.zrn"), TwoPath + QStringLiteral("files.php"),
                              TwoPath + QStringLiteral("miravotwo_07.zrn")}));
        // The carriage return must survive, so the body is stored byte for byte.
        QCOMPARE(ReadAll(FFolder / "miravoone_12.zrn"), std::string("twelve\r\n"));
        // The new file is visible to the firmware manager straight after the download: "07" comes
        // from miravotwo_07.zrn.
        QCOMPARE(GetFirmwareCommaList(1), std::string("07"));
    }

    void listForms_data()
    {
        // One row for each way a server may write its list; the second column holds the names that
        // must pass the filter, in the order they are asked for.
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("fetched"); // from the MIRAVO ONE folder
        const QStringList both{QStringLiteral("miravoone_10.zrn"), QStringLiteral("miravoone_12.zrn")};
        QTest::newRow("comma and blank") << QByteArray("miravoone_10.zrn, miravoone_12.zrn, miravotwo_07.zrn") << both;
        QTest::newRow("line ends") << QByteArray("miravoone_10.zrn\r\nmiravoone_12.zrn\r\nmiravotwo_07.zrn\r\n")
                                   << both;
        // Blanks, a tab, a comma and line ends in a row count as one gap: no empty name comes out
        // between the two files.
        QTest::newRow("blanks, commas and line ends")
            << QByteArray(" miravoone_10.zrn ,\n\tmiravoone_12.zrn\n") << both;
        // An empty list is no error: the log says 0 found and the run goes on to the second model.
        QTest::newRow("empty body") << QByteArray() << QStringList{};
        // The model's prefix is matched with case, so MIRAVOONE_12.zrn is dropped and only the
        // lower-case name stays.
        QTest::newRow("name in capitals")
            << QByteArray("MIRAVOONE_12.zrn,miravoone_10.zrn") << QStringList{QStringLiteral("miravoone_10.zrn")};
        // The first four names contain a slash, a backslash or a colon and are dropped although
        // the model's name appears in them. Only the plain miravoone_12.zrn is left.
        QTest::newRow("separators and colons")
            << QByteArray(
                   "miravoone/../../x.zrn,miravoone\\..\\y.zrn,miravoone:z.zrn,\"miravoone_1/2.zrn\",miravoone_12.zrn")
            << QStringList{QStringLiteral("miravoone_12.zrn")};
    }

    void listForms()
    {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, fetched);
        FServer->SetRoute(OnePath + QStringLiteral("files.php"), 200, list);
        // Both files are served in every row, so a name missing from the requests was dropped by
        // the filter and not by the server.
        FServer->SetRoute(OnePath + QStringLiteral("miravoone_10.zrn"), 200, "ten");
        FServer->SetRoute(OnePath + QStringLiteral("miravoone_12.zrn"), 200, "twelve");
        FServer->SetRoute(TwoPath + QStringLiteral("files.php"), 200, "");

        QCOMPARE(Run(), static_cast<int>(fetched.size()));
        // Position 1 is the line after the search line. It counts the names kept, not those
        // listed: 1 for the row with five names.
        QCOMPARE(QString::fromStdString(FLog.at(1)),
                 QString::number(fetched.size()) + QStringLiteral(" firmware file(s) found"));
        // The exact list of requests also shows that a dropped name was never asked for, under any
        // spelling.
        QStringList expected{OnePath + QStringLiteral("files.php")};
        for (const QString& name : fetched) {
            expected << OnePath + name;
        }
        expected << TwoPath + QStringLiteral("files.php");
        QCOMPARE(FServer->RequestPaths(), expected);
        std::set<std::string> names;
        for (const QString& name : fetched) {
            names.insert(name.toStdString());
        }
        // The whole content is compared, so a leftover temporary file would fail the test too.
        QCOMPARE(FolderContent(), names);
        // Joined to the folder, miravoone/../../x.zrn would end up one level above it, where
        // FolderContent() doesn't look.
        QVERIFY(!fs::exists(FFolder.parent_path() / "x.zrn"));
    }

    void existingFileReplaced()
    {
        // The unnamed stream closes at the end of this statement, so the old content is on the
        // disk before the download starts.
        std::ofstream(FFolder / "miravoone_12.zrn") << "old\n";
        FServer->SetRoute(OnePath + QStringLiteral("files.php"), 200, "miravoone_12.zrn");
        FServer->SetRoute(OnePath + QStringLiteral("miravoone_12.zrn"), 200, "new\n");
        FServer->SetRoute(TwoPath + QStringLiteral("files.php"), 200, "");
        QCOMPARE(Run(), 1);
        QCOMPARE(ReadAll(FFolder / "miravoone_12.zrn"), std::string("new\n"));
        // The replacement leaves one file, with no backup or partial copy beside it.
        QCOMPARE(FolderContent(), std::set<std::string>{"miravoone_12.zrn"});
    }

    void secondOfThreeMissing()
    {
        // miravoone_11.zrn gets no route, and the server answers 404 for it.
        FServer->SetRoute(OnePath + QStringLiteral("files.php"), 200,
                          "miravoone_10.zrn,miravoone_11.zrn,miravoone_12.zrn");
        FServer->SetRoute(OnePath + QStringLiteral("miravoone_10.zrn"), 200, "ten");
        FServer->SetRoute(OnePath + QStringLiteral("miravoone_12.zrn"), 200, "twelve");
        FServer->SetRoute(TwoPath + QStringLiteral("files.php"), 200, "miravotwo_07.zrn");
        FServer->SetRoute(TwoPath + QStringLiteral("miravotwo_07.zrn"), 200, "seven");

        // One file before the failure and one from the second model.
        QCOMPARE(Run(), 2);
        // Position 4 follows the search line, the count and the download lines of files 10 and 11.
        QCOMPARE(FLog.at(4), "ERROR: when acessing URL " + One() + " - " + One() +
                                 "miravoone_11.zrn: 404 error status from the server");
        QCOMPARE(FLog.at(5), std::string("Searching file list for MIRAVO TWO..."));
        // A failed request ends the work on that model, so file 12 is never asked for, while
        // MIRAVO TWO still gets its turn.
        QVERIFY(!FServer->RequestPaths().contains(OnePath + QStringLiteral("miravoone_12.zrn")));
        QCOMPARE(FolderContent(), (std::set<std::string>{"miravoone_10.zrn", "miravotwo_07.zrn"}));
    }

    void status204OnAFile()
    {
        FServer->SetRoute(OnePath + QStringLiteral("files.php"), 200, "miravoone_10.zrn,miravoone_12.zrn");
        // 204 is a success status without a body. No file is written and the log gets a shorter
        // error line, but unlike a 404 it doesn't end the model: file 12 is still fetched.
        FServer->SetRoute(OnePath + QStringLiteral("miravoone_10.zrn"), 204, "");
        FServer->SetRoute(OnePath + QStringLiteral("miravoone_12.zrn"), 200, "twelve");
        FServer->SetRoute(TwoPath + QStringLiteral("files.php"), 200, "");
        QCOMPARE(Run(), 1);
        // Position 3 follows the search line, the count and the download line of file 10.
        QCOMPARE(FLog.at(3), "ERROR: when acessing URL " + One() + "miravoone_10.zrn 204");
        QCOMPARE(FLog.at(4), std::string("Downloading from miravoone_12.zrn"));
        QCOMPARE(FolderContent(), std::set<std::string>{"miravoone_12.zrn"});
    }

    // The reason in the program's language, never the HTTP library's English.
    void noServerAtAll_data()
    {
        // Picks the language: true for English, false for Portuguese.
        QTest::addColumn<bool>("english");
        QTest::addColumn<QStringList>("lines"); // %1: the origin
        QTest::newRow("en") << true
                            << QStringList{
                                   QStringLiteral("Searching file list for MIRAVO ONE..."),
                                   QStringLiteral("ERROR: when acessing URL %1/firmware/interface-korvane-miravo-"
                                                  "one/ - %1/firmware/interface-korvane-miravo-one/files.php: "
                                                  "no connection (connection refused)"),
                                   QStringLiteral("Searching file list for MIRAVO TWO..."),
                                   QStringLiteral("ERROR: when acessing URL %1/firmware/interface-korvane-miravo-"
                                                  "two/ - %1/firmware/interface-korvane-miravo-two/files.php: "
                                                  "no connection (connection refused)"),
                                   QStringLiteral("Downloads completed, total downloaded firmwares: 0")};
        QTest::newRow("pt-br") << false
                               << QStringList{QStringLiteral("Buscando lista de arquivos para MIRAVO ONE..."),
                                              QStringLiteral("ERRO: ao acessar a URL %1/firmware/interface-korvane-"
                                                             "miravo-one/ - %1/firmware/interface-korvane-miravo-one/"
                                                             "files.php: sem conexão (conexão recusada)"),
                                              QStringLiteral("Buscando lista de arquivos para MIRAVO TWO..."),
                                              QStringLiteral("ERRO: ao acessar a URL %1/firmware/interface-korvane-"
                                                             "miravo-two/ - %1/firmware/interface-korvane-miravo-two/"
                                                             "files.php: sem conexão (conexão recusada)"),
                                              QStringLiteral("Downloads finalizados, total de fimwares baixados: 0")};
    }

    void noServerAtAll()
    {
        QFETCH(bool, english);
        QFETCH(QStringList, lines);
        english ? SetEnglish() : SetPortugues();
        // The system picks a free port, and closing the listener leaves nobody on it, so the
        // connection is refused at once. A fixed number might belong to some other program.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const QString origin = QStringLiteral("http://127.0.0.1:") + QString::number(probe.serverPort());
        probe.close();
        // Replaces the address set in init(); FServer keeps running but gets no requests.
        FFirmwareServer.Set(origin.toStdString());

        QCOMPARE(Run(), 0);
        // The port is known only now. replace() changes every %1, and an error line has two.
        for (QString& line : lines) {
            line.replace(QStringLiteral("%1"), origin);
        }
        QCOMPARE(Lines(FLog), lines);
    }

    void stalledServer()
    {
        THttpTestServer::TRoute stall;
        stall.mode = QStringLiteral("stall");
        FServer->SetRoute(OnePath + QStringLiteral("files.php"), stall);
        FServer->SetRoute(TwoPath + QStringLiteral("files.php"), 200, "miravotwo_07.zrn");
        FServer->SetRoute(TwoPath + QStringLiteral("miravotwo_07.zrn"), 200, "seven");
        // The idle time of 1 s ends the stalled list request. The second model's file still
        // arrives, hence 1.
        QCOMPARE(Run(1s), 1);
        QCOMPARE(FLog.at(1), "ERROR: when acessing URL " + One() + " - " + One() + "files.php: no answer in time");
        QCOMPARE(FLog.back(), std::string("Downloads completed, total downloaded firmwares: 1"));
    }

    void transferCutOff()
    {
        std::ofstream(FFolder / "miravoone_12.zrn") << "earlier\n";
        THttpTestServer::TRoute cut;
        // A body of some size, so that data is under way when the connection breaks.
        cut.body = QByteArray(100000, 'n');
        cut.mode = QStringLiteral("cut");
        FServer->SetRoute(OnePath + QStringLiteral("files.php"), 200, "miravoone_12.zrn,miravoone_13.zrn");
        FServer->SetRoute(OnePath + QStringLiteral("miravoone_12.zrn"), cut);
        FServer->SetRoute(OnePath + QStringLiteral("miravoone_13.zrn"), cut);
        FServer->SetRoute(TwoPath + QStringLiteral("files.php"), 200, "");
        QCOMPARE(Run(), 0);
        // The 200 in the text shows that the reply had begun before the break.
        QCOMPARE(FLog.at(3), "ERROR: when acessing URL " + One() + " - " + One() +
                                 "miravoone_12.zrn: 200 transfer cut off (connection closed by the server)");
        // The earlier file stays whole, so the new bytes can't have gone straight into it.
        QCOMPARE(ReadAll(FFolder / "miravoone_12.zrn"), std::string("earlier\n"));
        QCOMPARE(FolderContent(), std::set<std::string>{"miravoone_12.zrn"});
    }

    void drippingServerEndsAtTheDeadline()
    {
        // A byte every 0.4 s: never silent for the idle time (20 s), so only
        // the file's deadline ends the request.
        std::ofstream(FFolder / "miravoone_12.zrn") << "earlier\n";
        THttpTestServer::TRoute drip;
        // 500 bytes at 0.4 s each would take 200 s, far beyond the 3 s deadline set below.
        drip.body = QByteArray(500, 'd');
        drip.mode = QStringLiteral("drip");
        drip.delay = 0.4;
        FServer->SetRoute(OnePath + QStringLiteral("files.php"), 200, "miravoone_12.zrn,miravoone_13.zrn");
        FServer->SetRoute(OnePath + QStringLiteral("miravoone_12.zrn"), drip);
        FServer->SetRoute(TwoPath + QStringLiteral("files.php"), 200, "miravotwo_07.zrn");
        FServer->SetRoute(TwoPath + QStringLiteral("miravotwo_07.zrn"), 200, "seven");
        TDownloadBounds bounds;
        bounds.FileDeadline = 3s;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(Run(20s, bounds), 1);
        // The upper bound lies under the idle time of 20 s, so the idle timer can't have been what
        // ended the request. The lower one leaves 100 ms of slack below the 3 s for timer
        // precision.
        QVERIFY2(clock.elapsed() < 15000, "the deadline did not end the request");
        QVERIFY(clock.elapsed() >= 2900);
        QCOMPARE(FLog.at(3), "ERROR: when acessing URL " + One() + " - " + One() +
                                 "miravoone_12.zrn: 200 not complete within the time allowed");
        // Running out of time ends the model as a 404 does: file 13 is not asked for, but MIRAVO
        // TWO is served.
        QVERIFY(!FServer->RequestPaths().contains(OnePath + QStringLiteral("miravoone_13.zrn")));
        QCOMPARE(ReadAll(FFolder / "miravoone_12.zrn"), std::string("earlier\n"));
        QCOMPARE(FolderContent(), (std::set<std::string>{"miravoone_12.zrn", "miravotwo_07.zrn"}));
    }

    void fortyMegabytes_data()
    {
        // With an announced length the size is known before the body; without one it shows only
        // while the bytes are counted. Both must end in the same error and leave the old file
        // alone.
        QTest::addColumn<bool>("announce");
        QTest::newRow("length announced") << true;
        QTest::newRow("length not announced") << false;
    }

    void fortyMegabytes()
    {
        QFETCH(bool, announce);
        std::ofstream(FFolder / "miravoone_12.zrn") << "earlier\n";
        THttpTestServer::TRoute big;
        big.mode = QStringLiteral("big");
        // 41943040 bytes, above the limit of 33554432 that the error line names.
        big.size = qint64(40) * 1024 * 1024;
        big.announce = announce;
        FServer->SetRoute(OnePath + QStringLiteral("files.php"), 200, "miravoone_12.zrn");
        FServer->SetRoute(OnePath + QStringLiteral("miravoone_12.zrn"), big);
        FServer->SetRoute(TwoPath + QStringLiteral("files.php"), 200, "");
        // Taken just before the run, so memory used earlier by the process is not charged to it.
        const long peakBefore = PeakKiB();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(Run(), 0);
        QVERIFY2(clock.elapsed() < 100000, "not refused within the file's deadline");
        QCOMPARE(FLog.at(3), "ERROR: when acessing URL " + One() + " - " + One() +
                                 "miravoone_12.zrn: 200 larger than allowed, limit in bytes: 33554432");
        QCOMPARE(ReadAll(FFolder / "miravoone_12.zrn"), std::string("earlier\n"));
        QCOMPARE(FolderContent(), std::set<std::string>{"miravoone_12.zrn"});
#if !defined(__SANITIZE_ADDRESS__)
        // The body went to the disk piece by piece, not into memory.
        QVERIFY2(PeakKiB() - peakBefore < 16 * 1024, qPrintable(QString::number(PeakKiB() - peakBefore)));
#else
        (void)peakBefore;
#endif
    }

    void silentServerEndsAtTheListDeadline()
    {
        // Connected, never answered; the idle time (60 s) is longer than the
        // list's deadline.
        THttpTestServer::TRoute never;
        never.mode = QStringLiteral("never");
        FServer->SetRoute(OnePath + QStringLiteral("files.php"), never);
        FServer->SetRoute(TwoPath + QStringLiteral("files.php"), never);
        TDownloadBounds bounds;
        // Both lists run into this limit, so the run takes about 3 s, well inside the 20 s checked
        // below.
        bounds.ListDeadline = 1500ms;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(Run(60s, bounds), 0);
        QVERIFY2(clock.elapsed() < 20000, "the deadline did not end the requests");
        // No status stands before the reason, as no reply ever came; the dripping file's line has
        // a 200 there.
        QCOMPARE(Lines(FLog), (QStringList{QStringLiteral("Searching file list for MIRAVO ONE..."),
                                           QString::fromStdString("ERROR: when acessing URL " + One() + " - " + One() +
                                                                  "files.php: not complete within the time allowed"),
                                           QStringLiteral("Searching file list for MIRAVO TWO..."),
                                           QString::fromStdString("ERROR: when acessing URL " + Two() + " - " + Two() +
                                                                  "files.php: not complete within the time allowed"),
                                           QStringLiteral("Downloads completed, total downloaded firmwares: 0")}));
        QVERIFY(FolderContent().empty());
    }

    void redirectIsAFailure()
    {
        THttpTestServer::TRoute moved;
        moved.status = 302;
        moved.headers.insert(QStringLiteral("Location"), OnePath + QStringLiteral("real_miravoone_12.zrn"));
        FServer->SetRoute(OnePath + QStringLiteral("files.php"), 200, "miravoone_12.zrn");
        FServer->SetRoute(OnePath + QStringLiteral("miravoone_12.zrn"), moved);
        // The target exists and would be served, so a client that followed the redirect would
        // write a file and fail the checks below.
        FServer->SetRoute(OnePath + QStringLiteral("real_miravoone_12.zrn"), 200, "twelve");
        FServer->SetRoute(TwoPath + QStringLiteral("files.php"), 200, "");
        QCOMPARE(Run(), 0);
        QCOMPARE(FLog.at(3),
                 "ERROR: when acessing URL " + One() + " - " + One() + "miravoone_12.zrn: 302 redirect not followed");
        QVERIFY(!FServer->RequestPaths().contains(OnePath + QStringLiteral("real_miravoone_12.zrn")));
        QVERIFY(FolderContent().empty());
    }
};

// Creates a QCoreApplication, which Qt's network classes need for their events, without needing a
// display.
QTEST_GUILESS_MAIN(TestStoreDownloadHttp)
#include "tst_storeDownloadHttp.moc"
