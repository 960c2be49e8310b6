// The local firmware catalogue on real temporary folders: the versions of
// each model, the newest a batch would send, and the watch that tells when
// the folder's files change.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include "store/catalogueCache.h"
#include "store/firmwareManager.h"
#include "tests/support/logRecorder.h"
#include "tests/support/tempFirmwareFolder.h"
#include "texts/language.h"
#include "texts/utf8.h"

namespace fs = std::filesystem;

namespace {

// A version list in a fixed order, since the folder listing has none.
QString Sorted(const std::string& list)
{
    // Splitting an empty text would give one empty part rather than none, so an empty list is
    // answered before the split.
    if (list.empty()) {
        return {};
    }
    QStringList parts = QString::fromStdString(list).split(QLatin1Char(','));
    // The parts are ordered as text and none is merged: "12,10,12" becomes "10,12,12", so a
    // version listed twice still shows twice.
    parts.sort();
    return parts.join(QLatin1Char(','));
}

void Touch(const fs::path& path)
{
    // The stream is a temporary, so the file is written and closed when the statement ends and the
    // next look at the folder finds it. A file already there is emptied and written again under
    // the same name, which watchSeesFilesAddedAndRemoved relies on.
    std::ofstream(path) << "L1\n";
}

} // namespace

// The tests put files into FFolder, call the free functions, which take no folder argument, and
// compare what they list, look up and log. QtTest runs init before and cleanup after every test
// function and every data row, so each starts with a new TTempFirmwareFolder. Expected paths are
// built from FirmwarePath, the text that the lookup puts before a file name.
class TestFirmwareManager : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTempFirmwareFolder> FFirmware;
    fs::path FFolder;

private Q_SLOTS:
    void init()
    {
        // A row of folderRemoved switches the texts to Portuguese and does not switch back, so the
        // language is set again for every test.
        SetEnglish();
        FFirmware = std::make_unique<TTempFirmwareFolder>();
        // When a check in init fails, QtTest skips the test function, so no test runs without a
        // valid folder.
        QVERIFY(FFirmware->IsValid());
        FFolder = FFirmware->Folder();
    }

    void cleanup() { FFirmware.reset(); }

    // A firmware name has sixteen characters: nine of prefix, one free, two of version and four of
    // extension, as in "miravoone" + "_" + "12" + ".zrn". The rows vary these parts. A file that
    // ends in .zrn but breaks the rest of the pattern still counts, and has no version.
    void catalogue_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("one");    // MIRAVO ONE versions, sorted
        QTest::addColumn<QString>("two");    // MIRAVO TWO versions, sorted
        QTest::addColumn<QString>("lookup"); // MIRAVO ONE version looked up
        QTest::addColumn<QString>("found");  // file name expected, or empty

        const QStringList none;
        auto s = [](const char* text) { return QString::fromUtf8(text); };

        QTest::newRow("empty folder") << none << none << 0 << s("") << s("") << s("12") << s("");
        QTest::newRow("one file per version")
            << QStringList{s("miravoone_10.zrn"), s("miravoone_12.zrn"), s("miravotwo_07.zrn")} << none << 3
            << s("10,12") << s("07") << s("12") << s("miravoone_12.zrn");
        // Version 12 exists here, but for the other model: the lookup is for MIRAVO ONE and must
        // not fall back on MIRAVO TWO's file.
        QTest::newRow("version not listed") << QStringList{s("miravoone_10.zrn"), s("miravotwo_12.zrn")} << none << 2
                                            << s("10") << s("12") << s("12") << s("");
        // The prefix is compared with its case and the extension without it: this name counts as a
        // file but lists no version, while the next two rows keep theirs.
        QTest::newRow("prefix in capitals")
            << QStringList{s("MIRAVOONE_12.zrn")} << none << 1 << s("") << s("") << s("12") << s("");
        QTest::newRow("extension in capitals")
            << QStringList{s("miravoone_12.ZRN")} << none << 1 << s("12") << s("") << s("12") << s("miravoone_12.ZRN");
        QTest::newRow("extension in mixed case")
            << QStringList{s("miravotwo-09.zRn")} << none << 1 << s("") << s("09") << s("09") << s("");
        QTest::newRow("too short") << QStringList{s("miravoone12.zrn")} << none << 1 << s("") << s("") << s("12")
                                   << s("");
        QTest::newRow("too long") << QStringList{s("miravoone_123.zrn")} << none << 1 << s("") << s("") << s("12")
                                  << s("");
        QTest::newRow("other extensions") << QStringList{s("miravoone_12.txt"), s("miravoone_12.zrn.bak"),
                                                         s("miravoone_12zrn"), s(".miravoone_12.zrn.part-0123456789ab")}
                                          << none << 0 << s("") << s("") << s("12") << s("");
        QTest::newRow("hidden file counts")
            << QStringList{s(".hidden.zrn")} << none << 1 << s("") << s("") << s("12") << s("");
        // A folder is not a file whatever its name, and the listing does not go down into it, so
        // the file inside adds nothing to the count either.
        QTest::newRow("sub-folder named like a firmware")
            << QStringList{s("miravoone_12.zrn/miravoone_13.zrn")} << QStringList{s("miravoone_12.zrn")} << 0 << s("")
            << s("") << s("12") << s("");
        QTest::newRow("version not digits")
            << QStringList{s("miravoone_1a.zrn")} << none << 1 << s("1a") << s("") << s("1a") << s("miravoone_1a.zrn");
        // Seventeen bytes in UTF-8 but sixteen characters, and it is the characters that are
        // counted.
        QTest::newRow("version in other letters")
            << QStringList{s("miravoone_é1.zrn")} << none << 1 << s("é1") << s("") << s("é1") << s("miravoone_é1.zrn");
        // Sixteen bytes, but fifteen characters: no version.
        QTest::newRow("two-byte character counts once")
            << QStringList{s("miravoone_ü.zrn")} << none << 1 << s("") << s("") << s("ü") << s("");
        // The list is joined with commas: such a version could not be told
        // apart there.
        QTest::newRow("comma in the version")
            << QStringList{s("miravoone;x,.zrn"), s("miravoone_,,.zrn"), s("miravoone_12.zrn")} << none << 3 << s("12")
            << s("") << s("x") << s("");
        QTest::newRow("free character not examined")
            << QStringList{s("miravoone 15.zrn"), s("miravotwoé16.zrn")} << none << 2 << s("15") << s("16") << s("15")
            << s("miravoone 15.zrn");
    }

    void catalogue()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(int, count);
        QFETCH(QString, one);
        QFETCH(QString, two);
        QFETCH(QString, lookup);
        QFETCH(QString, found);

        // Folders first: a row may place a file inside one, and opening a file does not create its
        // folder.
        for (const QString& folder : folders) {
            fs::create_directory(FFolder / PathFromUtf8(folder.toStdString()));
        }
        for (const QString& file : files) {
            Touch(FFolder / PathFromUtf8(file.toStdString()));
        }

        TLogRecorder log;
        QCOMPARE(GetFirmwareFilesCount(), count);
        QCOMPARE(Sorted(GetFirmwareCommaList(0)), one);
        QCOMPARE(Sorted(GetFirmwareCommaList(1)), two);
        // The lookup answers with FirmwarePath and the name joined as plain text, the name spelled
        // as on disk: miravoone_12.ZRN keeps its capitals. No match gives an empty string, not the
        // bare folder.
        const std::string expected = found.isEmpty() ? std::string() : FirmwarePath + found.toStdString();
        QCOMPARE(GetFirmwareFilename(0, lookup.toStdString()), expected);
        QVERIFY(TestDirectory());
        QVERIFY(log.lines.empty());
    }

    void listIsJoinedWithoutBlanks()
    {
        for (const char* name : {"miravoone_10.zrn", "miravoone_12.zrn", "miravoone_15.zrn"}) {
            Touch(FFolder / PathFromUtf8(name));
        }
        const std::string list = GetFirmwareCommaList(0);
        // The folder's order is not fixed, so the raw list is checked by length alone: three
        // versions of two characters and two commas make 8, which leaves no room for a blank or a
        // closing comma.
        QCOMPARE(list.size(), std::string("10,12,15").size());
        QCOMPARE(Sorted(list), QStringLiteral("10,12,15"));
    }

    void duplicatesKept()
    {
        Touch(FFolder / "miravoone_12.zrn");
        Touch(FFolder / "miravoone-12.zrn");
        QCOMPARE(GetFirmwareCommaList(0), std::string("12,12"));

        // The first file in listing order wins.
        std::string first;
        // The expected file is taken from a listing of the test's own; it holds because nothing
        // changes the folder between this listing and the lookup.
        for (const auto& entry : fs::directory_iterator(FFolder)) {
            first = entry.path().filename().string();
            break;
        }
        QCOMPARE(GetFirmwareFilename(0, "12"), FirmwarePath + first);
    }

    void everyListedVersionLooksUpAFile()
    {
        // The first four names have a comma in the version and must be left out of the list. The
        // fifth writes its digit 1 as \x31, since a plain 1 after \x85 would be read as part of
        // that hexadecimal escape.
        for (const char* name : {"miravoone;x,.zrn", "miravoone_,1.zrn", "miravoone_1,.zrn", "miravoone_é,.zrn",
                                 "miravoone_\xc2\x85\x31.zrn", "miravoone_ab.zrn", "miravoone_ab.ZRN",
                                 "miravoone 09.zrn", "miravotwo_,,.zrn", "miravotwo_77.zrn"}) {
            Touch(FFolder / PathFromUtf8(name));
        }
        for (std::uint8_t model = 0; model < 2; ++model) {
            // An empty list would still split into one empty version, whose lookup gives no path,
            // so a model without versions fails this test instead of passing unseen.
            const QStringList versions = QString::fromStdString(GetFirmwareCommaList(model)).split(QLatin1Char(','));
            for (const QString& version : versions) {
                const std::string path = GetFirmwareFilename(model, version.toStdString());
                QVERIFY2(!path.empty() && fs::exists(PathFromUtf8(path)), qPrintable(version));
            }
        }
#ifndef _WIN32
        QCOMPARE(Sorted(GetFirmwareCommaList(0)), QString::fromUtf8("09,ab,ab,\xc2\x85\x31"));
#else
        // Windows' file names ignore case: miravoone_ab.ZRN is miravoone_ab.zrn.
        QCOMPARE(Sorted(GetFirmwareCommaList(0)), QString::fromUtf8("09,ab,\xc2\x85\x31"));
#endif
        QCOMPARE(GetFirmwareCommaList(1), std::string("77"));
    }

    // A UTF-8 name becomes the path of that name and comes back byte for
    // byte; on Windows the file's own name holds the characters, not the
    // bytes read in the ANSI code page.
    void utf8NamesRoundTrip()
    {
        const std::string name = "miravoone_\xc3\xa9\xe2\x82\xac.zrn";
        const fs::path path = FFolder / PathFromUtf8(name);
        QCOMPARE(Utf8FromPath(path.filename()), name);
        QCOMPARE(Utf8FromPath(PathFromUtf8(name)), name);
        Touch(path);
        const QString expected = QString::fromUtf8(name.c_str());
        // Qt lists the folder by itself, so the name on disk is checked by something other than
        // the two conversions, which might agree with each other and both be off.
        QVERIFY(QDir(QString::fromStdU16String(FFolder.generic_u16string())).entryList(QDir::Files).contains(expected));
        QVERIFY(fs::exists(PathFromUtf8(Utf8FromPath(path))));
    }

    void versionComparedExactly()
    {
        Touch(FFolder / "miravoone_1a.zrn");
        QCOMPARE(GetFirmwareFilename(0, "1A"), std::string());
        QCOMPARE(GetFirmwareFilename(0, "1"), std::string());
        QCOMPARE(GetFirmwareFilename(0, ""), std::string());
    }

    void seesChangesAtOnce()
    {
        QCOMPARE(GetFirmwareFilesCount(), 0);
        Touch(FFolder / "miravotwo_03.zrn");
        QCOMPARE(GetFirmwareFilesCount(), 1);
        QCOMPARE(GetFirmwareCommaList(1), std::string("03"));
        fs::remove(FFolder / "miravotwo_03.zrn");
        QCOMPARE(GetFirmwareCommaList(1), std::string());
    }

    void folderRemoved_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("line");
        QTest::newRow("en") << true << QStringLiteral("Firmware folder not found. Restart the program.");
        QTest::newRow("pt-br") << false << QString::fromUtf8("Pasta firmware não foi encontrada. Reinicie o programa.");
    }

    void folderRemoved()
    {
        QFETCH(bool, english);
        QFETCH(QString, line);
        english ? SetEnglish() : SetPortugues();
        // A file is put in first, so the empty answers below come from the missing folder and not
        // from a folder without firmware.
        Touch(FFolder / "miravoone_12.zrn");
        fs::remove_all(FFolder);

        TLogRecorder log;
        for (int round = 0; round < 2; ++round) {
            QVERIFY(!TestDirectory());
            QCOMPARE(GetFirmwareFilesCount(), 0);
            QCOMPARE(GetFirmwareCommaList(0), std::string());
            QCOMPARE(GetFirmwareFilename(0, "12"), std::string());
        }
        // One line per call, every time.
        QCOMPARE(log.lines.size(), std::size_t(8));
        for (const std::string& l : log.lines) {
            QCOMPARE(QString::fromStdString(l), line);
        }
        QVERIFY(!fs::exists(FFolder));
    }

    void pathNamingAFile()
    {
        fs::remove_all(FFolder);
        // A file now stands where the folder was: the count treats it like a missing folder,
        // answering 0 with one logged line instead of throwing.
        Touch(FFolder);
        TLogRecorder log;
        QCOMPARE(GetFirmwareFilesCount(), 0);
        QCOMPARE(log.lines.size(), std::size_t(1));
    }

    void newestIsABatchsVersion_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("newest"); // of MIRAVO ONE
        // True when the model lists some version, even if none is two digits: "1a" and "ab" alone
        // give an empty newest and true.
        QTest::addColumn<bool>("any");
        QTest::newRow("none") << QStringList() << QString() << false;
        QTest::newRow("two digits") << QStringList{QStringLiteral("miravoone_10.zrn"),
                                                   QStringLiteral("miravoone_12.zrn")}
                                    << QStringLiteral("12") << true;
        // "1a" comes after "12" in the panels' order, but no interface can
        // report it: a batch sends 12.
        QTest::newRow("a letter after the digits")
            << QStringList{QStringLiteral("miravoone_10.zrn"), QStringLiteral("miravoone_12.zrn"),
                           QStringLiteral("miravoone_1a.zrn")}
            << QStringLiteral("12") << true;
        QTest::newRow("only versions of letters")
            << QStringList{QStringLiteral("miravoone_1a.zrn"), QStringLiteral("miravoone_ab.zrn")} << QString() << true;
        QTest::newRow("another model's only") << QStringList{QStringLiteral("miravotwo_14.zrn")} << QString() << false;
    }

    void newestIsABatchsVersion()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, newest);
        QFETCH(bool, any);
        for (const QString& file : files) {
            Touch(FFolder / file.toStdString());
        }
        TCatalogueCache cache;
        QCOMPARE(QString::fromStdString(cache.Versions(0).Newest), newest);
        QCOMPARE(cache.Versions(0).Any, any);
        QCOMPARE(QString::fromStdString(cache.VersionsChecked(0).Newest), newest);
        QCOMPARE(cache.VersionsChecked(0).Any, any);
    }

    void watchSeesFilesAddedAndRemoved()
    {
        // The watch holds the state that its last Changed call noted, so each call answers for the
        // time since the one before. miravoone_10 is added before the first call and is therefore
        // no change.
        TCatalogueWatch watch;
        Touch(FFolder / "miravoone_10.zrn");
        QVERIFY(!watch.Changed()); // the first look only notes
        QVERIFY(!watch.Changed());
        Touch(FFolder / "miravoone_12.zrn");
        QVERIFY(watch.Changed());
        QVERIFY(!watch.Changed());
        // Only firmware files count; a file written again is the same file.
        Touch(FFolder / "notes.txt");
        Touch(FFolder / "miravoone_12.zrn");
        QVERIFY(!watch.Changed());
        // The number of files stays at two, 10 and 14 in place of 10 and 12, so a watch that
        // compared counts would miss this.
        fs::rename(FFolder / "miravoone_12.zrn", FFolder / "miravoone_14.zrn");
        QVERIFY(watch.Changed());
        fs::remove(FFolder / "miravoone_14.zrn");
        QVERIFY(watch.Changed());
        QVERIFY(!watch.Changed());
        // The folder gone, made again empty, and another folder set.
        TLogRecorder log;
        fs::remove_all(FFolder);
        QVERIFY(watch.Changed());
        QVERIFY(!watch.Changed());
        // A missing folder and an empty one both hold no firmware, yet going from one to the other
        // is a change.
        fs::create_directory(FFolder);
        QVERIFY(watch.Changed());
        const std::string before = FirmwarePath;
        // Both folders are empty, so the new path alone must count as the change. FirmwarePath
        // gets its closing slash because file names are appended to it directly.
        const fs::path other = FFolder.parent_path() / "other";
        fs::create_directory(other);
        FirmwarePath = other.string() + "/";
        QVERIFY(watch.Changed());
        FirmwarePath = before;
        QVERIFY(log.lines.empty()); // a look logs nothing
    }

    void identifierBeyondTable()
    {
        // The table has models 0 and 1, so 2 is the first identifier beyond it and 255 the highest
        // a byte holds. With the folder gone, a look at it would log a line, so the empty log
        // shows that the identifier is checked first.
        fs::remove_all(FFolder);
        TLogRecorder log;
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, GetFirmwareCommaList(2));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, GetFirmwareFilename(255, "12"));
        // Refused before the folder is looked at.
        QVERIFY(log.lines.empty());
    }
};

QTEST_GUILESS_MAIN(TestFirmwareManager)
#include "tst_firmwareManager.moc"
