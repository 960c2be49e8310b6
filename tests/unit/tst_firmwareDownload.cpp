// Reading the server's name lists, the server address, and the download's
// paths and log lines against a fake HTTP client and a real temporary folder.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include "link/defines.h"
#include "store/firmwareDownload.h"
#include "store/firmwareManager.h"
#include "store/nameList.h"
#include "store/serverAddress.h"
#include "tests/support/fakeHttpClient.h"
#include "tests/support/logRecorder.h"
#include "tests/support/tempFirmwareFolder.h"
#include "texts/language.h"
#include "texts/utf8.h"

namespace fs = std::filesystem;

namespace {

// Built-in folder address of device row 0, with the one for row 1 below. Both end in a slash, so a
// file name can be appended directly to get the exact key the fake client is asked for. The
// expected error lines are put together from the same constants, so a changed address shows up in
// requests and log lines alike.
const std::string One = "http://firmware.korvane.example/firmware/interface-korvane-miravo-one/";
const std::string Two = "http://firmware.korvane.example/firmware/interface-korvane-miravo-two/";

// The names are compared as a QStringList because QCOMPARE can then report the index and the two
// texts that differ. The bytes are read as UTF-8, so an accented name survives the conversion.
QStringList ToList(const std::vector<std::string>& names)
{
    QStringList list;
    for (const std::string& n : names) {
        list << QString::fromStdString(n);
    }
    return list;
}

// The way back: the data tables hold their expected lines as QStringList, a type QtTest can store
// in a column, while the recorded log holds std::string.
std::vector<std::string> Lines(const QStringList& list)
{
    std::vector<std::string> lines;
    for (const QString& l : list) {
        lines.push_back(l.toStdString());
    }
    return lines;
}

// Binary mode keeps CR LF and other bytes as they are on disk, also on Windows. A file that cannot
// be opened reads as an empty string, so a missing file and an empty one look the same here; the
// tests compare the folder's content as well to tell them apart.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary that is closed at the end of the statement, so the content is on disk
// before the next line of a test runs. An existing file is truncated, and a failed open or write
// is not reported.
void WriteFile(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

} // namespace

// Each test fills FHttp.answers with the replies it wants, keyed by the full address, runs a
// TFirmwareDownload against them and then checks four traces: the result counts, FLog, the order
// of FHttp.requests and the files on disk. QtTest calls init and cleanup around every test
// function and every data row, so nothing is carried from one row to the next.
class TestFirmwareDownload : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init can create a new folder for every row and cleanup can drop it.
    // The download is not handed a path, yet the tests find its files in this folder, so the
    // object has to be alive while a download runs.
    std::unique_ptr<TTempFirmwareFolder> FFirmware;
    fs::path FFolder;
    // The download works on this very object, which is why requests and bounds can be read from it
    // afterwards, and why answers changed after the download was constructed still count.
    TFakeHttpClient FHttp;
    TFirmwareServer FServer;
    // What the download reports through its log callback. The main log is a separate channel,
    // caught by a local TLogRecorder in the tests that care about it, because a file that cannot
    // be written is reported there and not here.
    std::vector<std::string> FLog;

    // The returned callback holds a pointer to this test object and appends to FLog. Two downloads
    // in one test therefore write into the same list, and a test that wants only the second one's
    // lines has to clear FLog in between.
    TFirmwareDownload::TLog Recorder()
    {
        return [this](const std::string& line) { FLog.push_back(line); };
    }

    // Compared as a whole set, so a temporary file left behind fails a test just as a missing
    // firmware file does. A directory in the folder counts as an entry too, which writeRefused
    // relies on.
    std::set<std::string> FolderContent() const { return FFirmware->Content(); }

private Q_SLOTS:
    // Everything a test can change is put back here. English is the starting language because
    // other tests switch to Portuguese. Replacing FHttp also drops its onGet hook:
    // stopEndsTheDownload installs one that refers to its own local variables, which no longer
    // exist when the next test starts.
    void init()
    {
        SetEnglish();
        FServer = TFirmwareServer();
        FHttp = TFakeHttpClient();
        FLog.clear();
        FFirmware = std::make_unique<TTempFirmwareFolder>();
        // QVERIFY returns from init when the folder could not be made, and QtTest then skips the
        // test function, so no test runs with an FFolder left from an earlier row.
        QVERIFY(FFirmware->IsValid());
        FFolder = FFirmware->Folder();
    }

    // Runs after the test function has returned, so its local streams, such as the open reader in
    // existingFileReplaced, are closed before the folder goes.
    void cleanup() { FFirmware.reset(); }

    // ---- the list body ----

    void readNameList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("names");
        // Stands for an empty name in the expected lists. A null QString compares equal to an
        // empty one, so it matches what ToList makes of an empty std::string.
        const QString e;

        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("only separators") << QByteArray("  \r\n\t ") << QStringList{};
        QTest::newRow("one name") << QByteArray("a.zrn") << QStringList{QStringLiteral("a.zrn")};
        // From here on the rows pin down the separators: a comma, a blank, a tab, a line end or
        // another control character ends a name, and blanks around a comma belong to that comma
        // and add no name of their own.
        QTest::newRow("commas") << QByteArray("a,b,c")
                                << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        QTest::newRow("comma and blank") << QByteArray("a, b, c")
                                         << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        QTest::newRow("blanks around commas")
            << QByteArray("  a ,  b\t,c  ")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\nc\r\n")
                               << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        QTest::newRow("tabs and blanks") << QByteArray("a\tb  c")
                                         << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        // The literal is split because a hex escape takes in every hex digit that follows: written
        // in one piece, the b after \x01 would become part of the number instead of being the
        // second name.
        QTest::newRow("control characters")
            << QByteArray("a\x01"
                          "b\x1f"
                          "c")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        // A comma separates two names even when one of them is missing, so a leading comma yields
        // an empty first name. The empty names stay in the list at this stage; it is the
        // download's filter that drops them.
        QTest::newRow("leading comma") << QByteArray(",a") << QStringList{e, QStringLiteral("a")};
        QTest::newRow("leading blank then comma") << QByteArray(" ,a") << QStringList{e, QStringLiteral("a")};
        // The end of the body makes a difference: a comma as the very last byte adds an empty
        // name, while a comma followed by a blank, as in the next row, adds none. A list whose
        // lines end in a comma and CR LF therefore has no empty name at its end.
        QTest::newRow("trailing comma") << QByteArray("a,") << QStringList{QStringLiteral("a"), e};
        QTest::newRow("trailing comma then blank") << QByteArray("a, ") << QStringList{QStringLiteral("a")};
        QTest::newRow("double comma") << QByteArray("a,,b") << QStringList{QStringLiteral("a"), e, QStringLiteral("b")};
        // The blank between the commas is skipped and does not stand for a name, so the result
        // equals that of the double comma: a, empty, b.
        QTest::newRow("commas with blank between")
            << QByteArray("a, ,b") << QStringList{QStringLiteral("a"), e, QStringLiteral("b")};
        QTest::newRow("only a comma") << QByteArray(",") << QStringList{e, e};
        // Inside quotes commas, blanks and line ends are part of the name. A quoted name is the
        // one way for a server to list a file whose name contains a blank.
        QTest::newRow("quoted with comma and blank")
            << QByteArray("\"a, b\",c") << QStringList{QStringLiteral("a, b"), QStringLiteral("c")};
        // A doubled quote inside quotes stands for one quote character. Of the three quotes after
        // hi, the first two give one quote and the third closes the name; the blank then separates
        // x.
        QTest::newRow("quoted doubled quotes")
            << QByteArray("\"say \"\"hi\"\"\" x") << QStringList{QStringLiteral("say \"hi\""), QStringLiteral("x")};
        QTest::newRow("quoted empty") << QByteArray("\"\",x") << QStringList{e, QStringLiteral("x")};
        QTest::newRow("quoted line end") << QByteArray("\"a\r\nb\"") << QStringList{QStringLiteral("a\r\nb")};
        // A missing closing quote is no error: the name runs to the end of the body, with the
        // comma and blank in it.
        QTest::newRow("unterminated quote") << QByteArray("\"abc, d") << QStringList{QStringLiteral("abc, d")};
        // The closing quote ends the name by itself, so cd starts a new one though no separator
        // stands between them. The next row is the counterpart: a quote has its special meaning
        // only as the first character of a name.
        QTest::newRow("text after closing quote")
            << QByteArray("\"ab\"cd") << QStringList{QStringLiteral("ab"), QStringLiteral("cd")};
        QTest::newRow("quote inside a name")
            << QByteArray("ab\"cd,e") << QStringList{QStringLiteral("ab\"cd"), QStringLiteral("e")};
        // A NUL ends the reading, and what follows it is dropped. The length is passed because
        // QByteArray would otherwise stop at the NUL itself and the row would test nothing: a,
        // comma, b, NUL, comma, c are 6 bytes. No empty name is added at the NUL, since b stands
        // before it.
        QTest::newRow("NUL in the middle")
            << QByteArray("a,b\0,c", 6) << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("NUL first") << QByteArray("\0a,b", 4) << QStringList{};
        QTest::newRow("NUL inside quotes") << QByteArray("\"a\0b\"", 5) << QStringList{QStringLiteral("a")};
        // DEL is 0x7f and lies above the control characters that separate names, so the reader
        // keeps it. IsSafeName is what refuses such a name later on.
        QTest::newRow("DEL belongs to the name") << QByteArray("a\x7f"
                                                               "b")
                                                 << QStringList{QStringLiteral("a\x7f"
                                                                               "b")};
        QTest::newRow("UTF-8 kept") << QByteArray("miravoone_\xc3\xa9.zrn")
                                    << QStringList{QString::fromUtf8("miravoone_é.zrn")};
    }

    void readNameList()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, names);
        // The view gets an explicit size, so the bytes after a NUL do reach ReadNameList and the
        // NUL rows test its handling rather than a shortened input.
        QCOMPARE(ToList(ReadNameList(std::string_view(body.constData(), static_cast<std::size_t>(body.size())))),
                 names);
    }

    void readNameListHuge()
    {
        std::string body;
        // Close to 4.8 million bytes: 200000 entries that average 18.9 bytes, then a million
        // blanks. It guards against a reader whose time or stack use grows too fast with the size.
        // Every entry ends in a comma and CR LF, and the last comma is followed by blanks, so
        // there are exactly as many names as entries; the last index, 199999, gives 99.
        const int count = 200000;
        for (int i = 0; i < count; ++i) {
            body += "miravoone_" + std::to_string(i % 100) + ".zrn,\r\n";
        }
        body += std::string(1000000, ' ');
        const std::vector<std::string> names = ReadNameList(body);
        QCOMPARE(names.size(), std::size_t(count));
        QCOMPARE(names.back(), std::string("miravoone_99.zrn"));
    }

    // ---- the server address ----

    void serverAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("one"); // empty: refused

        // An empty address is accepted and means the built-in server. The test sets another
        // address first, so this row shows that the built-in one really comes back.
        QTest::newRow("built-in") << QString() << QString::fromStdString(One);
        QTest::newRow("host and port") << QStringLiteral("http://127.0.0.1:8080")
                                       << QStringLiteral(
                                              "http://127.0.0.1:8080/firmware/interface-korvane-miravo-one/");
        // A single slash after the host is dropped before the device folder is appended, so no
        // double slash appears. A real path, as in the row named path, is refused instead.
        QTest::newRow("trailing slash") << QStringLiteral("http://127.0.0.1:8080/")
                                        << QStringLiteral(
                                               "http://127.0.0.1:8080/firmware/interface-korvane-miravo-one/");
        // The scheme is recognised in any case and written back in lower case.
        QTest::newRow("scheme in capitals")
            << QStringLiteral("HTTP://localhost")
            << QStringLiteral("http://localhost/firmware/interface-korvane-miravo-one/");
        QTest::newRow("IPv6") << QStringLiteral("http://[::1]:81")
                              << QStringLiteral("http://[::1]:81/firmware/interface-korvane-miravo-one/");
        // From here on the addresses are refused, which an empty second column stands for. Plain
        // http with a host and an optional port is accepted; another scheme, a missing host,
        // credentials, a path, a query or a blank is not.
        QTest::newRow("https") << QStringLiteral("https://127.0.0.1") << QString();
        QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:80") << QString();
        QTest::newRow("no host") << QStringLiteral("http://") << QString();
        QTest::newRow("empty port") << QStringLiteral("http://host:") << QString();
        // The valid ports are 1 to 65535, so 0 and 65536 are the first refused values on either
        // side. In the row after those, 8a must not pass as port 8: the whole text has to be a
        // number.
        QTest::newRow("port 0") << QStringLiteral("http://host:0") << QString();
        QTest::newRow("port too big") << QStringLiteral("http://host:65536") << QString();
        QTest::newRow("port not a number") << QStringLiteral("http://host:8a") << QString();
        QTest::newRow("path") << QStringLiteral("http://host/other/") << QString();
        QTest::newRow("credentials") << QStringLiteral("http://user@host") << QString();
        QTest::newRow("blank in host") << QStringLiteral("http://ho st") << QString();
        QTest::newRow("query") << QStringLiteral("http://host?x=1") << QString();
    }

    void serverAddress()
    {
        QFETCH(QString, url);
        QFETCH(QString, one);
        // An address other than the built-in one is set first. Without it a refused address could
        // not be told from one that resets the server to its default.
        FServer.Set("http://before:1");
        if (one.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, FServer.Set(url.toStdString()));
            // A refused address leaves the one in use.
            QCOMPARE(FServer.ServerAddress(0), std::string("http://before:1/firmware/interface-korvane-miravo-one/"));
            return;
        }
        FServer.Set(url.toStdString());
        QCOMPARE(QString::fromStdString(FServer.ServerAddress(0)), one);
        const std::string two = FServer.ServerAddress(1);
        QVERIFY(two.ends_with("/firmware/interface-korvane-miravo-two/"));
        // Both folder parts are 39 characters long, from the slash before firmware to the closing
        // slash. Cutting them off leaves scheme, host and port, which have to be the same for both
        // rows.
        QCOMPARE(two.substr(0, two.size() - 39), one.toStdString().substr(0, one.size() - 39));
    }

    void serverAddressBuiltIn()
    {
        // A server that was never set takes its addresses from the device table, one per row
        // index. An index outside the rows, above or below, throws instead of reading past the
        // table.
        QCOMPARE(FServer.ServerAddress(0), KorvaneDeviceArray[0].Server);
        QCOMPARE(FServer.ServerAddress(1), KorvaneDeviceArray[1].Server);
        QVERIFY(KorvaneDeviceArray[0].Server.starts_with(KorvaneServerHost));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, FServer.ServerAddress(2));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, FServer.ServerAddress(-1));
    }

    // ---- the download ----

    void downloadBothRows_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("en") << true
                            << QStringList{QStringLiteral("Searching file list for MIRAVO ONE..."),
                                           QStringLiteral("2 firmware file(s) found"),
                                           QStringLiteral("Downloading from miravoone_10.zrn"),
                                           QStringLiteral("Downloading from miravoone_12.zrn"),
                                           QStringLiteral("Searching file list for MIRAVO TWO..."),
                                           QStringLiteral("1 firmware file(s) found"),
                                           QStringLiteral("Downloading from miravotwo_07.zrn"),
                                           QStringLiteral("Downloads completed, total downloaded firmwares: 3")};
        QTest::newRow("pt-br") << false
                               << QStringList{QStringLiteral("Buscando lista de arquivos para MIRAVO ONE..."),
                                              QStringLiteral("2 arquivo(s) de firmware encontrados"),
                                              QStringLiteral("Fazendo download de miravoone_10.zrn"),
                                              QStringLiteral("Fazendo download de miravoone_12.zrn"),
                                              QStringLiteral("Buscando lista de arquivos para MIRAVO TWO..."),
                                              QStringLiteral("1 arquivo(s) de firmware encontrados"),
                                              QStringLiteral("Fazendo download de miravotwo_07.zrn"),
                                              QStringLiteral("Downloads finalizados, total de fimwares baixados: 3")};
    }

    void downloadBothRows()
    {
        QFETCH(bool, english);
        QFETCH(QStringList, lines);
        english ? SetEnglish() : SetPortugues();
        // The length is given because the text contains a NUL: the nine bytes are L, 1, CR, LF, L,
        // 2, NUL, 0xff and LF. The file must come out byte for byte, with no change to line ends
        // and no stop at the NUL.
        const std::string binary("L1\r\nL2\0\xff\n", 9);
        // The first list also names a file of the other device. It does not have the row's prefix,
        // so the row reports 2 files, and miravotwo_07.zrn is fetched once, from its own folder.
        FHttp.answers[One + "files.php"] = {200, "miravoone_10.zrn,miravoone_12.zrn,miravotwo_07.zrn", false};
        FHttp.answers[One + "miravoone_10.zrn"] = {200, "ten\r\n", false};
        FHttp.answers[One + "miravoone_12.zrn"] = {200, binary, false};
        FHttp.answers[Two + "files.php"] = {200, "miravotwo_07.zrn", false};
        FHttp.answers[Two + "miravotwo_07.zrn"] = {200, "seven", false};

        TLogRecorder mainLog;
        TFirmwareDownload download(FHttp, FServer, Recorder());
        QCOMPARE(download.DownloadProcess(), 3);
        QCOMPARE(download.TotalDownloadedFiles(), 3);
        QCOMPARE(download.Result().Written, 3);
        QVERIFY(!download.Result().Failed());
        QCOMPARE(FLog, Lines(lines));
        // The order is part of the contract: a row's list, then its files in the order of the
        // list, and only then the next row.
        QCOMPARE(FHttp.requests,
                 (std::vector<std::string>{One + "files.php", One + "miravoone_10.zrn", One + "miravoone_12.zrn",
                                           Two + "files.php", Two + "miravotwo_07.zrn"}));
        QCOMPARE(ReadAll(FFolder / "miravoone_10.zrn"), std::string("ten\r\n"));
        QCOMPARE(ReadAll(FFolder / "miravoone_12.zrn"), binary);
        QCOMPARE(ReadAll(FFolder / "miravotwo_07.zrn"), std::string("seven"));
        QCOMPARE(FolderContent(), (std::set<std::string>{"miravoone_10.zrn", "miravoone_12.zrn", "miravotwo_07.zrn"}));
        QVERIFY(mainLog.lines.empty());
        // The catalogue sees them at once.
        QCOMPARE(GetFirmwareFilesCount(), 3);
    }

    void listFiltered()
    {
        // Kept: the prefix with its case, nothing that could leave the folder.
        FHttp.answers[One + "files.php"] = {
            200,
            "miravoone_10.zrn, MIRAVOONE_11.zrn, miravotwo_07.zrn, miravoon, miravoonex,"
            "miravoone/../x.zrn, miravoone\\x.zrn, miravoone:x.zrn, \"miravoone_\x01.zrn\","
            "miravoone_\x7f.zrn, , \"miravoone 13.zrn\", .., ., \"miravoone;x,.zrn\", miravoone_\xc2\x85.zrn",
            false};
        // The list passed in is not empty, to show that DownloadList replaces the content and does
        // not append to it.
        std::vector<std::string> sl{"left over"};
        TFirmwareDownload download(FHttp, FServer, Recorder());
        download.DownloadList(0, sl);
        // The prefix is tested as plain text with its case: miravoonex passes, while miravoon is
        // one letter short and MIRAVOONE_11.zrn differs in case. The blank in miravoone 13.zrn is
        // fine since the name was quoted. Slash, backslash, colon, comma and control characters,
        // among them U+0085 in its two UTF-8 bytes, each drop a name. The count in the log is
        // taken after the filter.
        QCOMPARE(sl, (std::vector<std::string>{"miravoone_10.zrn", "miravoonex", "miravoone 13.zrn"}));
        QCOMPARE(FLog, (std::vector<std::string>{"Searching file list for MIRAVO ONE...", "3 firmware file(s) found"}));
    }

    void emptyList()
    {
        FHttp.answers[One + "files.php"] = {200, "", false};
        // A body of separators alone counts as an empty list, not as a failure, so the row logs 0
        // files and the closing line still comes.
        FHttp.answers[Two + "files.php"] = {200, "\r\n", false};
        TFirmwareDownload download(FHttp, FServer, Recorder());
        QCOMPARE(download.DownloadProcess(), 0);
        QCOMPARE(FLog, (std::vector<std::string>{"Searching file list for MIRAVO ONE...", "0 firmware file(s) found",
                                                 "Searching file list for MIRAVO TWO...", "0 firmware file(s) found",
                                                 "Downloads completed, total downloaded firmwares: 0"}));
        QCOMPARE(FHttp.requests.size(), std::size_t(2));
    }

    void listStatusOtherThan200()
    {
        // The fake returns a 204 as an ordinary answer and does not fail. The download itself has
        // to refuse everything but 200, and it logs the shorter line: the address and the status,
        // without the folder in front and without a reason.
        FHttp.answers[One + "files.php"] = {204, "", false};
        FHttp.answers[Two + "files.php"] = {200, "miravotwo_07.zrn", false};
        FHttp.answers[Two + "miravotwo_07.zrn"] = {200, "seven", false};
        // The old entry must be gone after the failed list. If it stayed, a caller that goes on to
        // DownloadFiles would fetch a name the server did not offer this time.
        std::vector<std::string> sl{"miravoone_99.zrn"};
        TFirmwareDownload download(FHttp, FServer, Recorder());
        download.DownloadList(0, sl);
        QVERIFY(sl.empty());
        QCOMPARE(FLog.back(), "ERROR: when acessing URL " + One + "files.php 204");

        // The direct call above has already logged and requested the list once. Both records are
        // cleared so that the checks below see the whole process alone.
        FLog.clear();
        FHttp.requests.clear();
        QCOMPARE(download.DownloadProcess(), 1);
        // The same list had already failed in the direct call on this object, yet the count is 1:
        // the result covers one DownloadProcess and does not add up earlier calls.
        QCOMPARE(download.Result().FailedRequests, 1); // the list's
        QVERIFY(download.Result().Failed());
        QCOMPARE(FLog, (std::vector<std::string>{
                           "Searching file list for MIRAVO ONE...", "ERROR: when acessing URL " + One + "files.php 204",
                           "Searching file list for MIRAVO TWO...", "1 firmware file(s) found",
                           "Downloading from miravotwo_07.zrn", "Downloads completed, total downloaded firmwares: 1"}));
        QCOMPARE(FHttp.requests,
                 (std::vector<std::string>{One + "files.php", Two + "files.php", Two + "miravotwo_07.zrn"}));
    }

    void noServer_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QStringList>("lines");
        // An error line of a failed request names the row's folder first, then the full address
        // asked for, then the reason. Each row fails for itself: the second is still tried, and
        // the closing line comes with a total of 0.
        QTest::newRow("en") << true
                            << QStringList{QStringLiteral("Searching file list for MIRAVO ONE..."),
                                           QString::fromStdString("ERROR: when acessing URL " + One + " - " + One +
                                                                  "files.php: no connection"),
                                           QStringLiteral("Searching file list for MIRAVO TWO..."),
                                           QString::fromStdString("ERROR: when acessing URL " + Two + " - " + Two +
                                                                  "files.php: no connection"),
                                           QStringLiteral("Downloads completed, total downloaded firmwares: 0")};
        QTest::newRow("pt-br") << false
                               << QStringList{QStringLiteral("Buscando lista de arquivos para MIRAVO ONE..."),
                                              QString::fromStdString("ERRO: ao acessar a URL " + One + " - " + One +
                                                                     "files.php: sem conexão"),
                                              QStringLiteral("Buscando lista de arquivos para MIRAVO TWO..."),
                                              QString::fromStdString("ERRO: ao acessar a URL " + Two + " - " + Two +
                                                                     "files.php: sem conexão"),
                                              QStringLiteral("Downloads finalizados, total de fimwares baixados: 0")};
    }

    void noServer()
    {
        QFETCH(bool, english);
        QFETCH(QStringList, lines);
        english ? SetEnglish() : SetPortugues();
        // No answers are set, and the fake reports an address it has no answer for as a missing
        // connection.
        TFirmwareDownload download(FHttp, FServer, Recorder());
        QCOMPARE(download.DownloadProcess(), 0);
        QCOMPARE(FLog, Lines(lines));
    }

    void failedFileEndsTheRow()
    {
        FHttp.answers[One + "files.php"] = {200, "miravoone_10.zrn,miravoone_11.zrn,miravoone_12.zrn", false};
        FHttp.answers[One + "miravoone_10.zrn"] = {200, "ten", false};
        // The third field makes the request itself fail, which ends the row: miravoone_12.zrn has
        // an answer ready but is not asked for. The next row goes on as usual. A status the client
        // merely returns, as in fileStatus204, skips just the one file.
        FHttp.answers[One + "miravoone_11.zrn"] = {404, "", true};
        FHttp.answers[One + "miravoone_12.zrn"] = {200, "twelve", false};
        FHttp.answers[Two + "files.php"] = {200, "miravotwo_07.zrn", false};
        FHttp.answers[Two + "miravotwo_07.zrn"] = {200, "seven", false};
        TFirmwareDownload download(FHttp, FServer, Recorder());
        QCOMPARE(download.DownloadProcess(), 2);
        QCOMPARE(download.Result().FailedRequests, 1); // miravoone_11.zrn's
        QCOMPARE(download.Result().FilesNotWritten, 0);
        QCOMPARE(FLog, (std::vector<std::string>{
                           "Searching file list for MIRAVO ONE...", "3 firmware file(s) found",
                           "Downloading from miravoone_10.zrn", "Downloading from miravoone_11.zrn",
                           "ERROR: when acessing URL " + One + " - " + One +
                               "miravoone_11.zrn: 404 error status from the server",
                           "Searching file list for MIRAVO TWO...", "1 firmware file(s) found",
                           "Downloading from miravotwo_07.zrn", "Downloads completed, total downloaded firmwares: 2"}));
        // The missing request is checked directly, because the count of 2 alone does not say which
        // files were fetched.
        QVERIFY(std::find(FHttp.requests.begin(), FHttp.requests.end(), One + "miravoone_12.zrn") ==
                FHttp.requests.end());
        QCOMPARE(FolderContent(), (std::set<std::string>{"miravoone_10.zrn", "miravotwo_07.zrn"}));
    }

    void stopEndsTheDownload_data()
    {
        QTest::addColumn<QString>("stopAt");    // the request during which the stop comes
        QTest::addColumn<bool>("fails");        // that request fails then (its loop ended by the stop)
        QTest::addColumn<QStringList>("files"); // in the folder afterwards
        QTest::newRow("during the first file, which fails")
            << QStringLiteral("miravoone_10.zrn") << true << QStringList();
        // The stop comes while the file is under way, but the request still succeeds. The complete
        // file is kept and counted, and the stop takes effect before miravoone_12.zrn is
        // requested.
        QTest::newRow("during the first file, which arrives whole")
            << QStringLiteral("miravoone_10.zrn") << false << QStringList{QStringLiteral("miravoone_10.zrn")};
        QTest::newRow("during the first list, which fails") << QStringLiteral("files.php") << true << QStringList();
    }

    void stopEndsTheDownload()
    {
        // The program ends during a request: no request after it, the one
        // cut off is not a failure of the server's, and no closing line.
        QFETCH(QString, stopAt);
        QFETCH(bool, fails);
        QFETCH(QStringList, files);
        FHttp.answers[One + "files.php"] = {200, "miravoone_10.zrn,miravoone_12.zrn", false};
        FHttp.answers[One + "miravoone_10.zrn"] = {200, "ten", false};
        FHttp.answers[One + "miravoone_12.zrn"] = {200, "twelve", false};
        FHttp.answers[Two + "files.php"] = {200, "miravotwo_07.zrn", false};
        const std::string cutOff = One + stopAt.toStdString();
        if (fails) {
            // This changes the answer set above, keeping its status and body, so the request ends
            // as one whose loop was broken off by the stop. Result().Failed() has to stay false
            // all the same, as the server did nothing wrong.
            FHttp.answers[cutOff].fail = true;
            FHttp.answers[cutOff].failKind = THttpFailure::CutOff;
        }
        bool stopped = false;
        // The hook runs at each request and switches the flag on at the chosen address; the or
        // keeps it on from then on. The stop callback below reads the same variable, so the
        // download sees the stop as soon as that request is over.
        FHttp.onGet = [&](const std::string& url) { stopped = stopped || url == cutOff; };
        TLogRecorder mainLog;
        TFirmwareDownload download(FHttp, FServer, Recorder());
        download.SetStop([&stopped] { return stopped; });
        QCOMPARE(download.DownloadProcess(), int(files.size()));
        // The last request is the one during which the stop came, so neither the next file nor the
        // second row's list was asked for.
        QCOMPARE(FHttp.requests.back(), cutOff);
        QCOMPARE(download.Result().Written, int(files.size()));
        QVERIFY(!download.Result().Failed());
        for (const std::string& line : FLog) {
            // Searching backwards from position 0 can match only at the start, so this tests that
            // a line does not begin with either text. The line itself is passed as the message to
            // show which one was wrong.
            QVERIFY2(line.rfind("ERROR", 0) != 0 && line.rfind("Downloads completed", 0) != 0, line.c_str());
        }
        QVERIFY(mainLog.lines.empty());
        std::set<std::string> expected;
        for (const QString& file : files) {
            expected.insert(file.toStdString());
        }
        QCOMPARE(FolderContent(), expected);
    }

    void otherErrorEndsTheRow()
    {
        FHttp.answers[One + "files.php"] = {200, "miravoone_10.zrn", false};
        FHttp.answers[Two + "files.php"] = {200, "", false};
        // The hook throws a plain std::runtime_error, not a failure of the HTTP client. The
        // download has to catch that as well, put its text after the address and go on with the
        // next row; otherwise one unexpected error would end the whole download.
        FHttp.onGet = [](const std::string& url) {
            if (url.ends_with("miravoone_10.zrn")) {
                throw std::runtime_error("out of memory");
            }
        };
        TFirmwareDownload download(FHttp, FServer, Recorder());
        QCOMPARE(download.DownloadProcess(), 0);
        // Index 3 follows the search line, the count line and the line announcing the file. Using
        // at makes a missing line throw instead of reading past the end.
        QCOMPARE(FLog.at(3), "ERROR: when acessing URL " + One + " - " + One + "miravoone_10.zrn: out of memory");
        QCOMPARE(FLog.at(4), std::string("Searching file list for MIRAVO TWO..."));
    }

    void fileStatus204()
    {
        FHttp.answers[One + "files.php"] = {200, "miravoone_10.zrn,miravoone_11.zrn", false};
        // A 204 brings no content to store. The file is logged and left out, no empty file is
        // created, and the row continues with the next name, unlike after a failed request.
        FHttp.answers[One + "miravoone_10.zrn"] = {204, "", false};
        FHttp.answers[One + "miravoone_11.zrn"] = {200, "eleven", false};
        FHttp.answers[Two + "files.php"] = {200, "", false};
        TFirmwareDownload download(FHttp, FServer, Recorder());
        QCOMPARE(download.DownloadProcess(), 1);
        QCOMPARE(FLog.at(3), "ERROR: when acessing URL " + One + "miravoone_10.zrn 204");
        QCOMPARE(FLog.at(4), std::string("Downloading from miravoone_11.zrn"));
        QCOMPARE(FolderContent(), (std::set<std::string>{"miravoone_11.zrn"}));
    }

    void existingFileReplaced()
    {
        WriteFile(FFolder / "miravoone_12.zrn", "old content, longer than the new one\n");
        // An upload in progress holds the old file open.
        std::ifstream reader(FFolder / "miravoone_12.zrn", std::ios::binary);
        QVERIFY(reader.is_open());

        FHttp.answers[One + "files.php"] = {200, "miravoone_12.zrn", false};
        FHttp.answers[One + "miravoone_12.zrn"] = {200, "new\n", false};
        FHttp.answers[Two + "files.php"] = {200, "", false};
        TFirmwareDownload download(FHttp, FServer, Recorder());
#ifdef _WIN32
        // Windows renames nothing over a file that is open: the file in use
        // stays as it was, the line says so, and nothing else is left.
        TLogRecorder mainLog;
        QCOMPARE(download.DownloadProcess(), 0);
        QCOMPARE(ReadAll(FFolder / "miravoone_12.zrn"), std::string("old content, longer than the new one\n"));
        QCOMPARE(mainLog.lines.size(), std::size_t(1));
        QVERIFY2(mainLog.lines.front().rfind("ERROR: File in use. miravoone_12.zrn (", 0) == 0,
                 mainLog.lines.front().c_str());
#else
        // Here a new file can be renamed over an open one: the name then leads to the new content,
        // while the open reader keeps the old file until it closes it.
        QCOMPARE(download.DownloadProcess(), 1);
        QCOMPARE(ReadAll(FFolder / "miravoone_12.zrn"), std::string("new\n"));
#endif
        // Holds for both outcomes: whether the file was replaced or refused, no temporary file
        // stays beside it.
        QCOMPARE(FolderContent(), (std::set<std::string>{"miravoone_12.zrn"}));

        // Nothing was read from the stream before the download, so these bytes come from the file
        // as the reader still sees it. Had the download written into the old file in place, the
        // reader would get new or mixed content. The extra parentheses keep the line from being
        // parsed as a function declaration.
        const std::string held((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
        QCOMPARE(held, std::string("old content, longer than the new one\n"));
    }

    void writeRefused_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("line");
        const QString en = QStringLiteral("ERROR: File in use. miravoone_12.zrn");
        const QString pt = QString::fromUtf8("ERRO: Arquivo em uso. Não foi possivel atualizar. miravoone_12.zrn");
        // The specified line, then why, as the system said it.
        QTest::newRow("folder missing en")
            << QStringLiteral("missing") << true << en + QStringLiteral(" (folder or file not found)");
        QTest::newRow("folder missing pt-br")
            << QStringLiteral("missing") << false << pt + QString::fromUtf8(" (pasta ou arquivo não encontrado)");
        // The program has no wording of its own for this cause, so the expected reason is built
        // from the standard library's message and holds on each platform, whatever the text is
        // there.
        QTest::newRow("folder in the way")
            << QStringLiteral("directory") << true
            << en + QStringLiteral(" (") +
                   QString::fromStdString(std::make_error_code(std::errc::is_a_directory).message()) +
                   QStringLiteral(")");
        // On Linux, renaming over a read-only file depends on the folder's permissions and would
        // succeed here. That the old content must survive means the permission of the target
        // itself has to count.
        QTest::newRow("read-only file") << QStringLiteral("readonly") << true
                                        << en + QStringLiteral(" (no permission to write)");
        QTest::newRow("read-only file pt-br")
            << QStringLiteral("readonly") << false << pt + QString::fromUtf8(" (sem permissão de escrita)");
    }

    // Why a file could not be written, in the current language where the
    // program knows the cause, else in the system's words.
    void writeFailureReason_data()
    {
        QTest::addColumn<int>("error");
        // The system's own code of the same error: errno's number on Linux,
        // the Win32 error on Windows.
        QTest::addColumn<int>("system");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("pt");
#ifdef _WIN32
        const int diskFull = 112, writeProtect = 19, accessDenied = 5, fileNotFound = 2, readFault = 30;
#else
        const int diskFull = ENOSPC, writeProtect = EROFS, accessDenied = EACCES, fileNotFound = ENOENT,
                  readFault = EIO;
#endif
        QTest::newRow("disk full") << ENOSPC << diskFull << QStringLiteral("the disk is full")
                                   << QString::fromUtf8("o disco está cheio");
        QTest::newRow("read-only file system") << EROFS << writeProtect << QStringLiteral("read-only file system")
                                               << QString::fromUtf8("sistema de arquivos somente leitura");
        QTest::newRow("no access") << EACCES << accessDenied << QStringLiteral("no permission to write")
                                   << QString::fromUtf8("sem permissão de escrita");
#ifdef _WIN32
        QTest::newRow("not permitted") << EPERM << accessDenied << QStringLiteral("no permission to write")
                                       << QString::fromUtf8("sem permissão de escrita");
#else
        // Outside Windows the system's codes are the errno numbers themselves, so both columns
        // hold the same value. On Windows EPERM is paired with the access-denied error instead.
        QTest::newRow("not permitted") << EPERM << EPERM << QStringLiteral("no permission to write")
                                       << QString::fromUtf8("sem permissão de escrita");
#endif
#if defined(EDQUOT) && !defined(_WIN32)
        QTest::newRow("quota") << EDQUOT << EDQUOT << QStringLiteral("disk quota exceeded")
                               << QString::fromUtf8("cota de disco excedida");
#endif
        QTest::newRow("no folder") << ENOENT << fileNotFound << QStringLiteral("folder or file not found")
                                   << QString::fromUtf8("pasta ou arquivo não encontrado");
        // The program has no translation for this error, so the same system text is expected in
        // both languages. It is asked for at run time because its wording differs between
        // platforms.
        const QString io = QString::fromStdString(std::error_code(EIO, std::generic_category()).message());
        QTest::newRow("other: the system's text") << EIO << readFault << io << io;
    }

    void writeFailureReason()
    {
        QFETCH(int, error);
        QFETCH(int, system);
        QFETCH(QString, en);
        QFETCH(QString, pt);
        SetEnglish();
        QCOMPARE(QString::fromStdString(WriteFailureReason(std::error_code(error, std::generic_category()))), en);
        // The system's own code of the same error reads the same (a text of
        // the system: the system's text of that code).
        const std::error_code own(system, std::system_category());
        // The row without a wording of its own needs special care: the system category may phrase
        // the error differently from the generic one, so the message of that very code is
        // expected. In the other rows both categories must lead to the same English text.
        const QString ownText = QString::fromStdString(
            QTest::currentDataTag() == QByteArray("other: the system's text") ? own.message() : en.toStdString());
        QCOMPARE(QString::fromStdString(WriteFailureReason(own)), ownText);
        SetPortugues();
        QCOMPARE(QString::fromStdString(WriteFailureReason(std::error_code(error, std::generic_category()))), pt);
    }

    void writeRefused()
    {
        QFETCH(QString, situation);
        QFETCH(bool, english);
        QFETCH(QString, line);
        english ? SetEnglish() : SetPortugues();
        const fs::path target = FFolder / "miravoone_12.zrn";
        if (situation == QLatin1String("missing")) {
            // The folder disappears after init has made it. The download is expected to report the
            // failure for each file and not to create the folder again, which the last check of
            // this case confirms.
            fs::remove_all(FFolder);
        } else if (situation == QLatin1String("directory")) {
            fs::create_directory(target);
            // A file inside makes the directory non-empty and, by its content, shows afterwards
            // that the download neither removed nor replaced the directory.
            WriteFile(target / "inside", "kept");
        } else {
            WriteFile(target, "old");
            fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }

        FHttp.answers[One + "files.php"] = {200, "miravoone_12.zrn,miravoone_13.zrn", false};
        FHttp.answers[One + "miravoone_12.zrn"] = {200, "new", false};
        FHttp.answers[One + "miravoone_13.zrn"] = {200, "thirteen", false};
        FHttp.answers[Two + "files.php"] = {200, "", false};
        TLogRecorder mainLog;
        TFirmwareDownload download(FHttp, FServer, Recorder());
        const int written = download.DownloadProcess();
        // A file that cannot be written fails the download, its request did not.
        QCOMPARE(download.Result().FilesNotWritten, static_cast<int>(mainLog.lines.size()));
        // Both counts are kept apart: the server answered everything, so only the files not
        // written make Failed() true.
        QCOMPARE(download.Result().FailedRequests, 0);
        QVERIFY(download.Result().Failed());

        QVERIFY(!mainLog.lines.empty());
        QCOMPARE(QString::fromStdString(mainLog.lines.front()), line);
        // Not in the dialog's log, not counted, and the next file is fetched.
        for (const std::string& l : FLog) {
            QVERIFY(QString::fromStdString(l) != line);
        }
        // Index 0 is the list and index 1 the file that could not be written, so index 2 shows
        // that the row went on. A refused write skips one file, whereas a failed request ends the
        // row.
        QCOMPARE(FHttp.requests.at(2), One + "miravoone_13.zrn");
        if (situation == QLatin1String("missing")) {
            QCOMPARE(written, 0);
            QCOMPARE(mainLog.lines.size(), std::size_t(2));
            QVERIFY(!fs::exists(FFolder));
            return;
        }
        QCOMPARE(written, 1);
        QCOMPARE(mainLog.lines.size(), std::size_t(1));
        QCOMPARE(FLog.back(), english ? std::string("Downloads completed, total downloaded firmwares: 1")
                                      : std::string("Downloads finalizados, total de fimwares baixados: 1"));
        QCOMPARE(FolderContent(), (std::set<std::string>{"miravoone_12.zrn", "miravoone_13.zrn"}));
        if (situation == QLatin1String("directory")) {
            QCOMPARE(ReadAll(target / "inside"), std::string("kept"));
        } else {
            QCOMPARE(ReadAll(target), std::string("old"));
        }
    }

    void namesEncodedInTheRequest()
    {
#ifndef _WIN32
        // The name goes into the address percent-encoded, byte by byte: blank becomes %20, the
        // percent sign %25, # becomes %23, ? becomes %3F, and the two UTF-8 bytes of é become
        // %C3%A9, while ~ stays. Left as they are, # and ? would cut the path short. The log line
        // and the file on disk keep the plain name.
        FHttp.answers[One + "files.php"] = {200, "\"miravoone_12 a%b#?.zrn\",miravoone_\xc3\xa9~.zrn", false};
        FHttp.answers[One + "miravoone_12%20a%25b%23%3F.zrn"] = {200, "a", false};
        FHttp.answers[One + "miravoone_%C3%A9~.zrn"] = {200, "b", false};
        FHttp.answers[Two + "files.php"] = {200, "", false};
        TFirmwareDownload download(FHttp, FServer, Recorder());
        QCOMPARE(download.DownloadProcess(), 2);
        QCOMPARE(FLog.at(2), std::string("Downloading from miravoone_12 a%b#?.zrn"));
        QCOMPARE(ReadAll(FFolder / "miravoone_12 a%b#?.zrn"), std::string("a"));
        QCOMPARE(ReadAll(FFolder / "miravoone_\xc3\xa9~.zrn"), std::string("b"));
#else
        // '?' cannot be in a Windows file name: that name is never fetched,
        // the others are, encoded.
        FHttp.answers[One + "files.php"] = {
            200, "\"miravoone_12 a%b#?.zrn\",\"miravoone_12 a%b#.zrn\",miravoone_\xc3\xa9~.zrn", false};
        // An answer is ready for the name with the question mark, so if the download did ask for
        // it, the count would be 3 and not 2.
        FHttp.answers[One + "miravoone_12%20a%25b%23%3F.zrn"] = {200, "a", false};
        FHttp.answers[One + "miravoone_12%20a%25b%23.zrn"] = {200, "c", false};
        FHttp.answers[One + "miravoone_%C3%A9~.zrn"] = {200, "b", false};
        FHttp.answers[Two + "files.php"] = {200, "", false};
        TFirmwareDownload download(FHttp, FServer, Recorder());
        QCOMPARE(download.DownloadProcess(), 2);
        QCOMPARE(FLog.at(2), std::string("Downloading from miravoone_12 a%b#.zrn"));
        QVERIFY(std::find(FHttp.requests.begin(), FHttp.requests.end(), One + "miravoone_12%20a%25b%23%3F.zrn") ==
                FHttp.requests.end());
        QCOMPARE(ReadAll(FFolder / "miravoone_12 a%b#.zrn"), std::string("c"));
        // On Windows a path built from a narrow string is read in the system's code page, so the
        // UTF-8 name has to be converted explicitly to find the file.
        QCOMPARE(ReadAll(FFolder / PathFromUtf8("miravoone_\xc3\xa9~.zrn")), std::string("b"));
#endif
    }

    void safeName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("safe");
        // 10 bytes of prefix, 222 of filler and 4 of extension make 236, the longest name
        // accepted. The row with one more byte is the first refused.
        const QByteArray longest = "miravoone_" + QByteArray(222, 'x') + ".zrn"; // 236 bytes
        QTest::newRow("plain") << QByteArray("miravoone_12.zrn") << true;
#ifndef _WIN32
        QTest::newRow("blank and symbols") << QByteArray("miravoone 12 a%b#?.zrn") << true;
#else
        QTest::newRow("blank and symbols") << QByteArray("miravoone 12 a%b#.zrn") << true;
        // Characters that cannot stand in a Windows file name. The question mark is accepted in
        // the branch for the other systems, so the same list of names can give different files per
        // platform.
        for (const char* name : {"miravoone<12.zrn", "miravoone>12.zrn", "miravoone\"12.zrn", "miravoone|12.zrn",
                                 "miravoone 12 a%b#?.zrn", "miravoone*12.zrn"}) {
            QTest::newRow(name) << QByteArray(name) << false;
        }
#endif
        QTest::newRow("UTF-8 letter") << QByteArray("miravoone_\xc3\xa9.zrn") << true;
        // U+00A0 is the first character after the C1 controls, C2 A0 in UTF-8. It is accepted,
        // while U+0080 to U+009F, C2 80 to C2 9F, are refused, so the check has to look at the
        // second byte as well and not refuse every C2.
        QTest::newRow("no-break space U+00A0") << QByteArray("miravoone_\xc2\xa0.zrn") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("dot") << QByteArray(".") << false;
        QTest::newRow("dot dot") << QByteArray("..") << false;
        QTest::newRow("slash") << QByteArray("miravoone/12.zrn") << false;
        QTest::newRow("backslash") << QByteArray("miravoone\\12.zrn") << false;
        QTest::newRow("colon") << QByteArray("miravoone:12.zrn") << false;
        QTest::newRow("comma") << QByteArray("miravoone;x,.zrn") << false;
        QTest::newRow("comma first") << QByteArray(",miravoone_12.zrn") << false;
        QTest::newRow("tab") << QByteArray("miravoone\t12.zrn") << false;
        QTest::newRow("DEL") << QByteArray("miravoone\x7f"
                                           "12.zrn")
                             << false;
        QTest::newRow("C1 U+0080") << QByteArray("miravoone_\xc2\x80"
                                                 "1.zrn")
                                   << false;
        QTest::newRow("C1 U+0085") << QByteArray("miravoone_\xc2\x85"
                                                 "1.zrn")
                                   << false;
        QTest::newRow("C1 U+009F") << QByteArray("miravoone_\xc2\x9f"
                                                 "1.zrn")
                                   << false;
        QTest::newRow("236 bytes") << longest << true;
        QTest::newRow("237 bytes") << longest + "z" << false;
        // With 10, 239 and 4 bytes the name would still fit the usual limit of 255 bytes for a
        // file name, but it is refused too: the limit leaves room for the longer temporary name
        // used while writing.
        QTest::newRow("253 bytes") << "miravoone_" + QByteArray(239, 'x') + ".zrn" << false;
    }

    void safeName()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, safe);
        QCOMPARE(IsSafeName(name.toStdString()), safe);
    }

    void longestSafeNameCanBeWritten()
    {
        // The longest safe name goes through its temporary name and lands.
        const std::string name = "miravoone_" + std::string(222, 'x') + ".zrn";
        QVERIFY(IsSafeName(name));
        // The list offers the name of 236 bytes and the same name with one byte more. The filter
        // drops the second, hence 1 file found and one request for a file.
        FHttp.answers[One + "files.php"] = {200, name + "," + name + "z", false};
        FHttp.answers[One + name] = {200, "long\n", false};
        FHttp.answers[Two + "files.php"] = {200, "", false};
        TFirmwareDownload download(FHttp, FServer, Recorder());
        QCOMPARE(download.DownloadProcess(), 1);
        QCOMPARE(ReadAll(FFolder / name), std::string("long\n"));
        QCOMPARE(FolderContent(), std::set<std::string>{name});
        QCOMPARE(FLog.at(1), std::string("1 firmware file(s) found"));
    }

    void unsafeNamesNeverFetched()
    {
        // Names that reach DownloadFiles without the list's filter.
        const std::vector<std::string> sl{"",    ".",         "..",     "../miravoone_12.zrn", "sub/x.zrn", "a\\b",
                                          "c:x", "tab\there", "del\x7f"};
        TLogRecorder mainLog;
        TFirmwareDownload download(FHttp, FServer, Recorder());
        // DownloadFiles is called directly and so has to check the names again by itself. Each
        // refused name gives one line in the main log, and neither a request nor a line in the
        // dialog's log.
        download.DownloadFiles(0, sl);
        QVERIFY(FHttp.requests.empty());
        QVERIFY(FLog.empty());
        QCOMPARE(mainLog.lines.size(), sl.size());
        // There is no reason in parentheses after the name, because it was refused before the
        // system was asked to write anything.
        QCOMPARE(mainLog.lines.at(3), std::string("ERROR: File in use. ../miravoone_12.zrn"));
        QVERIFY(FolderContent().empty());
        QVERIFY(!fs::exists(FFolder.parent_path() / "miravoone_12.zrn"));
    }

    void boundsOfTheRequests()
    {
        FHttp.answers[One + "files.php"] = {200, "miravoone_10.zrn", false};
        FHttp.answers[One + "miravoone_10.zrn"] = {200, "ten", false};
        FHttp.answers[Two + "files.php"] = {200, "", false};
        TFirmwareDownload download(FHttp, FServer, Recorder());
        QCOMPARE(download.DownloadProcess(), 1);
        // One entry per request, in the order sent: the first list, its one file, the second list.
        // Each request carries its own bounds, chosen by whether it asks for a list or a file.
        QCOMPARE(FHttp.bounds.size(), std::size_t(3));
        // Lists: 30 s, 1 MiB; files: 2 minutes, 32 MiB.
        QCOMPARE(FHttp.bounds[0].Deadline, std::chrono::milliseconds(30000));
        QCOMPARE(FHttp.bounds[0].MaxBody, std::uint64_t(1024 * 1024));
        QCOMPARE(FHttp.bounds[1].Deadline, std::chrono::milliseconds(120000));
        QCOMPARE(FHttp.bounds[1].MaxBody, std::uint64_t(32 * 1024 * 1024));
        QCOMPARE(FHttp.bounds[2].Deadline, std::chrono::milliseconds(30000));

        FHttp.bounds.clear();
        // Bounds passed as the fourth argument take the place of the values checked above. The
        // list's 16 bytes and the file's 3 stay below the smaller limits, so both requests succeed
        // and the file's bounds get recorded.
        TDownloadBounds shorter;
        shorter.ListDeadline = std::chrono::milliseconds(700);
        shorter.FileDeadline = std::chrono::milliseconds(900);
        shorter.MaxListSize = 100;
        shorter.MaxFileSize = 20;
        TFirmwareDownload bounded(FHttp, FServer, Recorder(), shorter);
        bounded.DownloadProcess();
        QCOMPARE(FHttp.bounds[0].Deadline, std::chrono::milliseconds(700));
        QCOMPARE(FHttp.bounds[0].MaxBody, std::uint64_t(100));
        QCOMPARE(FHttp.bounds[1].Deadline, std::chrono::milliseconds(900));
        QCOMPARE(FHttp.bounds[1].MaxBody, std::uint64_t(20));
    }

    void fileWrittenAsItArrives()
    {
        std::string body;
        for (int i = 0; i < 3000; ++i) {
            body += "line " + std::to_string(i) + "\r\n";
        }
        // The fake hands the body over in pieces of 7 bytes. The 3000 lines are 31890 bytes long,
        // so about 4556 pieces arrive, cut in the middle of lines and at times between CR and LF.
        // The file is equal to the body only if the pieces are joined in order, with nothing added
        // or lost.
        FHttp.pieceSize = 7;
        FHttp.answers[One + "files.php"] = {200, "miravoone_10.zrn", false};
        FHttp.answers[Two + "files.php"] = {200, "", false};
        FHttp.answers[One + "miravoone_10.zrn"] = {200, body, false};
        TFirmwareDownload download(FHttp, FServer, Recorder());
        QCOMPARE(download.DownloadProcess(), 1);
        QCOMPARE(ReadAll(FFolder / "miravoone_10.zrn"), body);
        QCOMPARE(FolderContent(), std::set<std::string>{"miravoone_10.zrn"});
    }

    void failureLines_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("list");     // the list fails, else the file
        QTest::addColumn<int>("status");    // of the answer
        QTest::addColumn<int>("kind");      // THttpFailure of a failing answer; -1: the body decides
        QTest::addColumn<int>("bodySize");  // bytes of the answer's body
        QTest::addColumn<int>("failAfter"); // bytes handed on before the failure
        QTest::addColumn<QString>("line");  // after "<front> <folder> - <address>:"
        QTest::addColumn<int>("cause");     // THttpCause of a failing answer

        // For failures without a known network cause; the cause column is filled with None, so the
        // line ends after the reason.
        const auto row = [](const char* name, const char* language, bool list, int status, int kind, int bodySize,
                            int failAfter, const QString& line) {
            QTest::newRow(name) << QString::fromLatin1(language) << list << status << kind << bodySize << failAfter
                                << line << int(THttpCause::None);
        };
        row("file: 404", "en", false, 404, -1, 10, 0, QStringLiteral(" 404 error status from the server"));
        row("file: 404 pt-br", "pt-br", false, 404, -1, 10, 0, QStringLiteral(" 404 status de erro do servidor"));
        row("file: 302", "en", false, 302, -1, 0, 0, QStringLiteral(" 302 redirect not followed"));
        row("file: silent part of the way", "en", false, 200, int(THttpFailure::Timeout), 5000, 3000,
            QStringLiteral(" 200 no answer in time"));
        // All but the last byte has arrived. The file still must not replace the earlier one, so
        // an almost complete download counts as none.
        row("file: past its deadline", "en", false, 200, int(THttpFailure::Deadline), 5000, 4999,
            QStringLiteral(" 200 not complete within the time allowed"));
        row("file: past its deadline pt-br", "pt-br", false, 200, int(THttpFailure::Deadline), 5000, 100,
            QString::fromUtf8(" 200 não concluído no tempo permitido"));
        row("file: cut off", "en", false, 200, int(THttpFailure::CutOff), 5000, 2500,
            QStringLiteral(" 200 transfer cut off"));
        // One byte over the limit: 32 * 1024 * 1024 is 33554432, the number the line gives. The
        // answer is an otherwise good 200, so its size alone makes it fail. The list's row does
        // the same with 1024 * 1024, which is 1048576.
        row("file: 32 MiB and a byte", "en", false, 200, -1, 32 * 1024 * 1024 + 1, 0,
            QStringLiteral(" 200 larger than allowed, limit in bytes: 33554432"));
        row("file: too large pt-br", "pt-br", false, 200, -1, 32 * 1024 * 1024 + 1, 0,
            QStringLiteral(" 200 maior que o permitido, limite em bytes: 33554432"));
        row("list: 1 MiB and a byte", "en", true, 200, -1, 1024 * 1024 + 1, 0,
            QStringLiteral(" 200 larger than allowed, limit in bytes: 1048576"));
        row("list: past its deadline", "en", true, 200, int(THttpFailure::Deadline), 100, 50,
            QStringLiteral(" 200 not complete within the time allowed"));
        row("list: 500", "en", true, 500, -1, 0, 0, QStringLiteral(" 500 error status from the server"));
        // What the network said, in the current language (the HTTP library's
        // own English text never goes into the line).
        const auto cause = [](const char* name, const char* language, bool list, int status, THttpFailure kind,
                              THttpCause why, int failAfter, const QString& line) {
            QTest::newRow(name) << QString::fromLatin1(language) << list << status << int(kind) << 5000 << failAfter
                                << line << int(why);
        };
        // Status 0 stands for no answer at all, and the line then goes straight to the reason.
        // Once a status was received, as in the rows for a closed connection, it comes before the
        // reason. The cause follows in parentheses.
        cause("list: host not found", "en", true, 0, THttpFailure::NoConnection, THttpCause::HostNotFound, 0,
              QStringLiteral(" no connection (host not found)"));
        cause("list: host not found pt-br", "pt-br", true, 0, THttpFailure::NoConnection, THttpCause::HostNotFound, 0,
              QString::fromUtf8(" sem conexão (host não encontrado)"));
        cause("list: connection refused pt-br", "pt-br", true, 0, THttpFailure::NoConnection,
              THttpCause::ConnectionRefused, 0, QString::fromUtf8(" sem conexão (conexão recusada)"));
        cause("list: network unreachable", "en", true, 0, THttpFailure::NoConnection, THttpCause::NetworkUnreachable, 0,
              QStringLiteral(" no connection (network unreachable)"));
        cause("file: connection closed", "en", false, 200, THttpFailure::CutOff, THttpCause::ConnectionClosed, 2500,
              QStringLiteral(" 200 transfer cut off (connection closed by the server)"));
        cause("file: connection closed pt-br", "pt-br", false, 200, THttpFailure::CutOff, THttpCause::ConnectionClosed,
              2500, QString::fromUtf8(" 200 transferência interrompida (conexão fechada pelo servidor)"));
        cause("file: invalid reply", "en", false, 200, THttpFailure::CutOff, THttpCause::BadReply, 100,
              QStringLiteral(" 200 transfer cut off (invalid reply)"));
    }

    void failureLines()
    {
        QFETCH(QString, language);
        QFETCH(bool, list);
        QFETCH(int, status);
        QFETCH(int, kind);
        QFETCH(int, bodySize);
        QFETCH(int, failAfter);
        QFETCH(QString, line);
        QFETCH(int, cause);
        language == QLatin1String("en") ? SetEnglish() : SetPortugues();
        // An older version of the file is already there, so the checks at the end can show that a
        // failed download leaves it alone.
        WriteFile(FFolder / "miravoone_12.zrn", "earlier\n");

        TFakeHttpClient::TAnswer answer;
        answer.status = status;
        answer.body = std::string(static_cast<std::size_t>(bodySize), 'b');
        // With kind -1 the flag stays false, so the rows for 404, 302, 500 and oversized bodies
        // get their failure from the status or the size alone. The kind set on the next line is
        // then just a filler.
        answer.fail = kind >= 0;
        answer.failKind = kind >= 0 ? static_cast<THttpFailure>(kind) : THttpFailure::Status;
        answer.failAfter = static_cast<std::size_t>(failAfter);
        answer.failCause = static_cast<THttpCause>(cause);
        const std::string address = One + (list ? "files.php" : "miravoone_12.zrn");
        FHttp.answers[One + "files.php"] = {200, "miravoone_12.zrn,miravoone_13.zrn", false};
        FHttp.answers[One + "miravoone_13.zrn"] = {200, "thirteen", false};
        FHttp.answers[Two + "files.php"] = {200, "miravotwo_07.zrn", false};
        FHttp.answers[Two + "miravotwo_07.zrn"] = {200, "seven", false};
        // Has to come last: when the list is to fail, this address is that of the first list, and
        // the failing answer must replace the good one set above.
        FHttp.answers[address] = answer;

        TFirmwareDownload download(FHttp, FServer, Recorder());
        // The one file counted is miravotwo_07.zrn of the second row.
        QCOMPARE(download.DownloadProcess(), 1);
        // One line for the row, which starts with the row's folder; the rest
        // of the row is given up, the next row goes on.
        const std::string front =
            language == QLatin1String("en") ? "ERROR: when acessing URL " : "ERRO: ao acessar a URL ";
        // The expected text begins with a blank in each data row, since it follows the colon
        // directly: after the address comes ": 404 error status from the server", for example.
        const std::string expected = front + One + " - " + address + ":" + line.toStdString();
        QCOMPARE(std::count(FLog.begin(), FLog.end(), expected), std::ptrdiff_t(1));
        QVERIFY(std::find(FHttp.requests.begin(), FHttp.requests.end(), One + "miravoone_13.zrn") ==
                FHttp.requests.end());
        // No file, no temporary file, the earlier file as it was.
        QCOMPARE(FolderContent(), (std::set<std::string>{"miravoone_12.zrn", "miravotwo_07.zrn"}));
        // The bytes that did arrive, up to 4999 of 5000, have not touched the file under its final
        // name.
        QCOMPARE(ReadAll(FFolder / "miravoone_12.zrn"), std::string("earlier\n"));
    }

    void serverReplaced()
    {
        FServer.Set("http://127.0.0.1:8080");
        const std::string one = "http://127.0.0.1:8080/firmware/interface-korvane-miravo-one/";
        const std::string two = "http://127.0.0.1:8080/firmware/interface-korvane-miravo-two/";
        // Only the first row gets answers. The second row's list is asked for at the new address
        // as well and fails there, which shows in the request list and in the error line that both
        // rows follow the replaced server.
        FHttp.answers[one + "files.php"] = {200, "miravoone_10.zrn", false};
        FHttp.answers[one + "miravoone_10.zrn"] = {200, "ten", false};
        TFirmwareDownload download(FHttp, FServer, Recorder());
        QCOMPARE(download.DownloadProcess(), 1);
        QCOMPARE(FHttp.requests,
                 (std::vector<std::string>{one + "files.php", one + "miravoone_10.zrn", two + "files.php"}));
        QCOMPARE(FLog.at(4), "ERROR: when acessing URL " + two + " - " + two + "files.php: no connection");
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFirmwareDownload)
#include "tst_firmwareDownload.moc"
