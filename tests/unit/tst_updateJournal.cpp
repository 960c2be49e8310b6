// The update journal's rows (RFC 4180 quoting, local times with their offset,
// one row per result, the detail column last; a journal begun without it
// keeps its columns), its header once, a failing append logged once per row
// and never thrown, and the summary line of a batch.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

#include <QtTest>

#include "fleet/batchSummary.h"
#include "link/updateJournal.h"
#include "tests/support/fakeAppendFile.h"
#include "tests/support/globalState.h"
#include "tests/support/logRecorder.h"
#include "texts/language.h"

// QTest keeps data columns by metatype, so the enum is declared as one before addColumn and QFETCH
// use it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(TUploadResult)

namespace {

using TClock = std::chrono::system_clock;
const TClock::time_point kT0 = TClock::from_time_t(1797367200); // 2026-12-15 20:40:00 UTC

// Sets the process's time zone for the life of the object.
class TTimeZone {
public:
    // FHad is kept beside FOld because qgetenv gives an empty array both for an unset TZ and for
    // one set to nothing, and the destructor has to tell the two apart. Both are read before the
    // body overwrites the variable.
    explicit TTimeZone(const char* tz)
        : FHad(qEnvironmentVariableIsSet("TZ"))
        , FOld(qgetenv("TZ"))
    {
        qputenv("TZ", tz);
        // The C library caches the zone. Without tzset() a later conversion to local time may
        // still use the old one, as the reentrant localtime variants need not read TZ again.
        tzset();
    }
    // Restoring in the destructor also covers a failing QCOMPARE, which returns from the test
    // function at once; otherwise the zone would leak into the tests that follow.
    ~TTimeZone()
    {
        if (FHad) {
            qputenv("TZ", FOld);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    // A copy would put the old zone back a second time, possibly while another object's zone is in
    // force.
    TTimeZone(const TTimeZone&) = delete;
    TTimeZone& operator=(const TTimeZone&) = delete;

private:
    bool FHad;
    QByteArray FOld;
};

// A complete record that tests alter in one field. Detail is left as it is by default, so rows
// made from it end in an empty last column; Model 1 appears in them as MIRAVO TWO, and File
// appears without its folder.
TUploadRecord Record(TUploadResult result)
{
    TUploadRecord r;
    r.IP = "198.51.100.7";
    r.ID = "0A1B2C3D";
    r.Model = 1;
    r.VersionBefore = "07";
    r.VersionSent = "08";
    r.File = "/srv/firmware/miravotwo_08.zrn";
    r.Sha256 = "ab12";
    r.Lines = 431;
    r.LinesSent = 431;
    r.Start = kT0;
    // The odd 350 ms show two different treatments in the row: the end time drops the fraction
    // (20:40:42), while the seconds column rounds 42.35 to 42.4.
    r.End = kT0 + std::chrono::milliseconds(42350);
    r.Result = result;
    r.Seconds = 42.35;
    return r;
}

} // namespace

class TestUpdateJournal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls init() before each test function and again before each of its data rows, so a
    // row starts from reset globals and not from what the row before it set, such as the language.
    void init() { TGlobalStateReset::Reset(); }

    void rowOfEachResult_data();
    void rowOfEachResult();
    void detailColumn_data();
    void detailColumn();
    void earlierJournalKeepsItsColumns_data();
    void earlierJournalKeepsItsColumns();
    void fieldQuoting_data();
    void fieldQuoting();
    void localTime_data();
    void localTime();
    void secondsText_data();
    void secondsText();
    void headerOnlyWhenNew();
    void failingAppend_data();
    void failingAppend();
    void batchSummary_data();
    void batchSummary();
};

void TestUpdateJournal::rowOfEachResult_data()
{
    QTest::addColumn<TUploadResult>("result");
    QTest::addColumn<QByteArray>("word");
    QTest::newRow("verified") << TUploadResult::Verified << QByteArray("verified");
    QTest::newRow("mismatch") << TUploadResult::Mismatch << QByteArray("mismatch");
    QTest::newRow("not seen") << TUploadResult::NotSeen << QByteArray("not-seen");
    QTest::newRow("time-out") << TUploadResult::Timeout << QByteArray("timeout");
    QTest::newRow("cancelled") << TUploadResult::Cancelled << QByteArray("cancelled");
    QTest::newRow("refused") << TUploadResult::Refused << QByteArray("refused");
    QTest::newRow("failed") << TUploadResult::Failed << QByteArray("failed");
}

void TestUpdateJournal::rowOfEachResult()
{
    QFETCH(TUploadResult, result);
    QFETCH(QByteArray, word);
    TTimeZone zone("UTC0");
    QCOMPARE(QByteArray(UploadResultWord(result).data(), static_cast<qsizetype>(UploadResultWord(result).size())),
             word);
    QCOMPARE(QByteArray::fromStdString(TUpdateJournal::Row(Record(result))),
             "2026-12-15T20:40:00+00:00,2026-12-15T20:40:42+00:00,198.51.100.7,0A1B2C3D,MIRAVO TWO,07,08,"
             "miravotwo_08.zrn,ab12,431," +
                 word + ",42.4,,1\r\n");
    QCOMPARE(TUpdateJournal::Header(),
             std::string(
                 "start,end,ip,id,model,version_before,version_sent,file,sha256,lines,result,seconds,detail,attempt\r\n"));
}

void TestUpdateJournal::detailColumn_data()
{
    QTest::addColumn<QByteArray>("detail");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("none (verified)") << QByteArray() << QByteArray();
    QTest::newRow("plain") << QByteArray("refused line 5 of 431") << QByteArray("refused line 5 of 431");
    // A comma inside the text forces the quotes; unquoted, "late" would be read as a fourteenth
    // field.
    QTest::newRow("comma") << QByteArray("duplicated datagrams: an acknowledgement came, late")
                           << QByteArray("\"duplicated datagrams: an acknowledgement came, late\"");
    QTest::newRow("double quote") << QByteArray("the file \"x\" changed")
                                  << QByteArray("\"the file \"\"x\"\" changed\"");
    // It is the comma that brings the quotes here, not the ã: the file name "versão 1.zrn" in
    // fieldQuoting_data stays bare.
    QTest::newRow("UTF-8") << QByteArray("recusou a linha 5 de 431, não")
                           << QByteArray("\"recusou a linha 5 de 431, não\"");
}

void TestUpdateJournal::detailColumn()
{
    QFETCH(QByteArray, detail);
    QFETCH(QByteArray, field);
    TTimeZone zone("UTC0");
    TUploadRecord r = Record(TUploadResult::Refused);
    r.Detail = detail.toStdString();
    QCOMPARE(QByteArray::fromStdString(TUpdateJournal::Row(r)),
             "2026-12-15T20:40:00+00:00,2026-12-15T20:40:42+00:00,198.51.100.7,0A1B2C3D,MIRAVO TWO,07,08,"
             "miravotwo_08.zrn,ab12,431,refused,42.4," +
                 field + ",1\r\n");
    // Without the column (a journal begun before it): the same fields up to seconds.
    QCOMPARE(QByteArray::fromStdString(TUpdateJournal::Row(r, TJournalColumns::Earliest)),
             "2026-12-15T20:40:00+00:00,2026-12-15T20:40:42+00:00,198.51.100.7,0A1B2C3D,MIRAVO TWO,07,08,"
             "miravotwo_08.zrn,ab12,431,refused,42.4\r\n");
}

void TestUpdateJournal::earlierJournalKeepsItsColumns_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("row");
    const QByteArray upToSeconds = "2026-12-15T20:40:00+00:00,2026-12-15T20:40:42+00:00,198.51.100.7,0A1B2C3D,"
                                   "MIRAVO TWO,07,08,miravotwo_08.zrn,ab12,431,refused,42.4";
    QTest::newRow("begun before the detail column")
        << QByteArray::fromStdString(TUpdateJournal::EarlierHeader()) << upToSeconds + "\r\n";
    QTest::newRow("begun before the attempt column")
        << QByteArray::fromStdString(TUpdateJournal::DetailHeader()) << upToSeconds + ",refused line 5 of 431\r\n";
    QTest::newRow("current") << QByteArray::fromStdString(TUpdateJournal::Header())
                             << upToSeconds + ",refused line 5 of 431,3\r\n";
}

void TestUpdateJournal::earlierJournalKeepsItsColumns()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, row);
    TTimeZone zone("UTC0");
    TUploadRecord r = Record(TUploadResult::Refused);
    r.Detail = "refused line 5 of 431";
    r.Attempt = 3;

    TFakeAppendFile journalFile;
    journalFile.content = header.toStdString() + "an earlier row\r\n";
    TUpdateJournal journal(journalFile);
    QVERIFY(journal.Append(r));
    QCOMPARE(QByteArray::fromStdString(journalFile.content), header + "an earlier row\r\n" + row);
    // Every row has as many fields as its header.
    QCOMPARE(row.count(','), header.count(','));
}

void TestUpdateJournal::fieldQuoting_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << QByteArray("/fw/miravoone_13.zrn") << QByteArray("miravoone_13.zrn");
    // Two rules at once: the field is wrapped in quotes, and each quote inside it is doubled, so
    // "beta" becomes ""beta"" within the outer pair.
    QTest::newRow("comma and double quote")
        << QByteArray("/fw/miravo,one \"beta\"_13.zrn") << QByteArray("\"miravo,one \"\"beta\"\"_13.zrn\"");
    QTest::newRow("only a double quote") << QByteArray("/fw/a\"b.zrn") << QByteArray("\"a\"\"b.zrn\"");
    // The break is kept as it is inside the quotes, so one row can span two lines of text.
    // Counting lines in a journal therefore does not count its rows.
    QTest::newRow("line break") << QByteArray("/fw/a\nb.zrn") << QByteArray("\"a\nb.zrn\"");
    QTest::newRow("carriage return") << QByteArray("/fw/a\rb.zrn") << QByteArray("\"a\rb.zrn\"");
    QTest::newRow("spaces and UTF-8 stay") << QByteArray("/fw/versão 1.zrn") << QByteArray("versão 1.zrn");
    // The folder is cut off before the need for quotes is judged, so its comma has no effect on
    // the field.
    QTest::newRow("comma in the folder only") << QByteArray("/f,w/x.zrn") << QByteArray("x.zrn");
}

void TestUpdateJournal::fieldQuoting()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, field);
    TTimeZone zone("UTC0");
    TUploadRecord r = Record(TUploadResult::Verified);
    r.File = file.toStdString();
    QCOMPARE(QByteArray::fromStdString(TUpdateJournal::Row(r)),
             "2026-12-15T20:40:00+00:00,2026-12-15T20:40:42+00:00,198.51.100.7,0A1B2C3D,MIRAVO TWO,07,08," + field +
                 ",ab12,431,verified,42.4,,1\r\n");
}

void TestUpdateJournal::localTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("epoch");
    QTest::addColumn<QByteArray>("text");
#ifdef _WIN32
    // The Windows C runtime reads TZ as a three-letter name, the offset and
    // an optional name of summer time (with the rules of the USA): no <+05>
    // names, no M rules.
    const QByteArray halfHourEast("AAA-5:30");
    const QByteArray west("BBB3");
    const QByteArray east("CCC-1");
    const QByteArray summer("CET-1CEST");
#else
    const QByteArray halfHourEast("<+0530>-5:30");
    const QByteArray west("<-03>3");
    const QByteArray east("<+01>-1");
    const QByteArray summer("CET-1CEST,M3.5.0,M10.5.0/3");
#endif
    QTest::newRow("UTC") << QByteArray("UTC0") << qint64(1797367200) << QByteArray("2026-12-15T20:40:00+00:00");
    QTest::newRow("half-hour east") << halfHourEast << qint64(1797367200) << QByteArray("2026-12-16T02:10:00+05:30");
    QTest::newRow("west") << west << qint64(1797367200) << QByteArray("2026-12-15T17:40:00-03:00");
    QTest::newRow("west, across the year")
        << west << qint64(1798759800 + 4 * 3600) << QByteArray("2027-01-01T00:30:00-03:00");
    QTest::newRow("east, across the year") << east << qint64(1798759800) << QByteArray("2027-01-01T00:30:00+01:00");
    QTest::newRow("summer time") << summer << qint64(1782124800) << QByteArray("2026-06-22T12:40:00+02:00");
}

void TestUpdateJournal::localTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, epoch);
    QFETCH(QByteArray, text);
    TTimeZone tz(zone.constData());
    // The added 999 ms must vanish: the text has whole seconds and cuts the fraction off. Rounding
    // would turn 20:40:00 into 20:40:01 and fail the rows.
    const TClock::time_point t = TClock::from_time_t(static_cast<std::time_t>(epoch)) + std::chrono::milliseconds(999);
    QCOMPARE(QByteArray::fromStdString(TUpdateJournal::LocalTime(t)), text);
}

void TestUpdateJournal::secondsText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("zero") << 0.0 << QByteArray("0.0");
    QTest::newRow("whole") << 5.0 << QByteArray("5.0");
    QTest::newRow("rounded down") << 12.34 << QByteArray("12.3");
    // Rounding to one decimal carries into the whole part, 1234.96 to 1235.0, and no thousands
    // separator is put in, which could clash with the commas between fields.
    QTest::newRow("rounded up") << 1234.96 << QByteArray("1235.0");
    // NaN is written as 0.0, so the column holds a number even when no duration could be worked
    // out.
    QTest::newRow("not a number") << std::nan("") << QByteArray("0.0");
}

void TestUpdateJournal::secondsText()
{
    QFETCH(double, seconds);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(TUpdateJournal::SecondsText(seconds)), text);
}

void TestUpdateJournal::headerOnlyWhenNew()
{
    TTimeZone zone("UTC0");
    TLogRecorder log;
    TFakeAppendFile file;
    TUpdateJournal journal(file);
    QVERIFY(journal.Append(Record(TUploadResult::Verified)));
    QVERIFY(journal.Append(Record(TUploadResult::Refused)));
    QCOMPARE(file.content, TUpdateJournal::Header() + TUpdateJournal::Row(Record(TUploadResult::Verified)) +
                               TUpdateJournal::Row(Record(TUploadResult::Refused)));

    TFakeAppendFile existing;
    // This content matches neither header. Being non-empty is enough to keep the header out, and a
    // row with the detail column is appended.
    existing.content = "earlier rows\r\n";
    TUpdateJournal more(existing);
    QVERIFY(more.Append(Record(TUploadResult::Timeout)));
    QCOMPARE(existing.content, "earlier rows\r\n" + TUpdateJournal::Row(Record(TUploadResult::Timeout)));
    QVERIFY(log.lines.empty());
    QCOMPARE(journal.Failures(), std::size_t(0));
}

void TestUpdateJournal::failingAppend_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("line");
    QTest::newRow("en") << "en" << false
                        << QStringLiteral("ERROR: the update journal /journal/journal.csv could not be written (No "
                                          "space left on device); the row of MIRAVO TWO (0A1B2C3D) IP:198.51.100.7 "
                                          "is not in it.");
    QTest::newRow("pt-br") << "pt-br" << false
                           << QStringLiteral("ERRO: não foi possível gravar o diário de atualizações "
                                             "/journal/journal.csv (No space left on device); o registro de MIRAVO "
                                             "TWO (0A1B2C3D) IP:198.51.100.7 não está nele.");
    // For a file that throws, the exception's what() takes the place in the message that the
    // file's own error text has in the other rows.
    QTest::newRow("file that throws") << "en" << true
                                      << QStringLiteral("ERROR: the update journal /journal/journal.csv could not be "
                                                        "written (disk gone); the row of MIRAVO TWO (0A1B2C3D) "
                                                        "IP:198.51.100.7 is not in it.");
}

void TestUpdateJournal::failingAppend()
{
    QFETCH(QString, language);
    QFETCH(bool, throws);
    QFETCH(QString, line);
    if (language == QStringLiteral("en")) {
        SetEnglish();
    } else {
        SetPortugues();
    }
    // Stands in for a file whose Append() throws instead of returning false. The journal has to
    // turn that into the same outcome: false, one log line and one more failure.
    struct TThrowingFile : TFakeAppendFile {
        bool Append(const std::string&, const std::string&, std::string&) override
        {
            throw std::runtime_error("disk gone");
        }
    };
    TLogRecorder log;
    TFakeAppendFile failing;
    TThrowingFile throwing;
    // Both fakes exist in every row and the reference picks one without slicing. Setting
    // failing.fail has no effect on the throwing one, whose Append() does not look at it.
    TFakeAppendFile& file = throws ? throwing : failing;
    file.content = "start,end\r\nkept\r\n";
    failing.fail = true;
    TUpdateJournal journal(file);
    QVERIFY(!journal.Append(Record(TUploadResult::Verified)));
    // The same record fails a second time on purpose: the log line is due for each lost row, not
    // once per journal or once per cause.
    QVERIFY(!journal.Append(Record(TUploadResult::Verified)));
    // A failed append leaves no partial row and no second header behind.
    QCOMPARE(file.content, std::string("start,end\r\nkept\r\n"));
    QCOMPARE(journal.Failures(), std::size_t(2));
    QCOMPARE(log.lines.size(), std::size_t(2)); // one line per failed row
    QCOMPARE(QString::fromStdString(log.lines[0]), line);

    failing.fail = false; // the disk has room again: the next row goes in whole
    // The throwing fake cannot recover, so the retry is left to the other rows. The journal sees
    // the changed flag because it works on this very object, and success adds no third log line.
    if (!throws) {
        QVERIFY(journal.Append(Record(TUploadResult::Verified)));
        QCOMPARE(file.content, "start,end\r\nkept\r\n" + TUpdateJournal::Row(Record(TUploadResult::Verified)));
        QCOMPARE(log.lines.size(), std::size_t(2));
    }
}

void TestUpdateJournal::batchSummary_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QList<int>>("counts"); // in TUploadResult order
    QTest::addColumn<QString>("line");
    QTest::newRow("en") << "en" << QList<int>{7, 1, 0, 1, 0, 1, 0}
                        << QStringLiteral("Batch finished: 7 verified, 1 mismatched, 0 not seen, 1 timed out, 0 "
                                          "cancelled, 1 refused, 0 failed");
    QTest::newRow("pt-br") << "pt-br" << QList<int>{7, 1, 0, 1, 0, 1, 0}
                           << QStringLiteral("Lote concluído: 7 verificada(s), 1 com outra versão, 0 não vista(s), 1 "
                                             "por tempo esgotado, 0 cancelada(s), 1 recusada(s), 0 com falha");
    // Seven different counts, so two results swapped in the text would show, which the rows with
    // repeated ones and zeros could miss. The 12 checks that a two-digit count goes in whole.
    QTest::newRow("every result, more than nine of one")
        << "en" << QList<int>{12, 2, 3, 4, 5, 6, 7}
        << QStringLiteral("Batch finished: 12 verified, 2 mismatched, 3 not seen, 4 timed out, 5 cancelled, 6 "
                          "refused, 7 failed");
    QTest::newRow("nothing") << "en" << QList<int>{0, 0, 0, 0, 0, 0, 0}
                             << QStringLiteral("Batch finished: 0 verified, 0 mismatched, 0 not seen, 0 timed out, 0 "
                                               "cancelled, 0 refused, 0 failed");
}

void TestUpdateJournal::batchSummary()
{
    QFETCH(QString, language);
    QFETCH(QList<int>, counts);
    QFETCH(QString, line);
    if (language == QStringLiteral("en")) {
        SetEnglish();
    } else {
        SetPortugues();
    }
    TBatchSummary summary;
    int total = 0;
    // counts[i] and kUploadResults[i] share an index, so a data row needs one count for each
    // result, in that order. Add() is called once per device: a count of 12 means twelve calls.
    for (std::size_t i = 0; i < kUploadResultCount; ++i) {
        for (int k = 0; k < counts[static_cast<qsizetype>(i)]; ++k) {
            summary.Add(kUploadResults[i]);
        }
        total += counts[static_cast<qsizetype>(i)];
    }
    QCOMPARE(summary.Total(), total);
    QCOMPARE(summary.Count(TUploadResult::Verified), counts[0]);
    // Created after the adding, so the single line expected below is the one that Log() writes.
    TLogRecorder log;
    summary.Log();
    QCOMPARE(log.lines.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(log.lines[0]), line);
    QCOMPARE(QString::fromStdString(summary.Text()), line);
    // After Clear() the same object can count a new batch from zero.
    summary.Clear();
    QCOMPARE(summary.Total(), 0);
}

QTEST_GUILESS_MAIN(TestUpdateJournal)
#include "tst_updateJournal.moc"
