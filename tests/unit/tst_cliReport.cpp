// What zornflash-cli prints: JSON events a script can read line by line,
// plain lines every 10 %, and terminal bars redrawn at most 10 times a second.

#include <sstream>
#include <string>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include "app/cliReport.h"
#include "tests/support/globalState.h"
#include "texts/language.h"

namespace {

// The interface the tests report on: it runs version 10 and has 12 locally. Its address, ID, model
// and version are spelled out again in the expected texts below, so a change here means changing
// those as well. Fields left unset keep their defaults, hence the "model_byte":0 in the JSON rows.
TCliInterface One()
{
    TCliInterface i;
    i.IP = "198.51.100.21";
    i.ID = "4D1A0001";
    i.Model = "MIRAVO ONE";
    i.Version = "10";
    i.LocalVersion = "12";
    return i;
}

// Splits the output at newlines and parses each piece by itself, so an event spread over two
// lines, a blank line between events or loose text is caught. Empty output gives an empty list,
// which callers must not index.
QList<QJsonObject> JsonLines(const std::string& text)
{
    QList<QJsonObject> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        QJsonParseError error{};
        const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        // An array or other non-object can be valid JSON, hence the second test. QVERIFY returns
        // without a value and so does not fit a function that returns a list; qFatal ends the
        // whole test program instead, naming the line.
        if (error.error != QJsonParseError::NoError || !d.isObject()) {
            qFatal("not one JSON object: %s", line.c_str());
        }
        out.append(d.object());
    }
    return out;
}

// Sets the texts of the whole process, not of one report. Anything other than "en" gives
// Portuguese, so a misspelt language in a data row would show up as Portuguese output.
void SetLanguage(const QString& language)
{
    if (language == QLatin1String("en")) {
        SetEnglish();
    } else {
        SetPortugues();
    }
}

// A result of One() with nothing but its outcome set. With no detail and no reported version the
// plain line ends at the result word, as in "timeout"; tests that want "(reports 12)" set
// ReportedVersion themselves.
TCliResult Ended(TBatchResult result)
{
    TCliResult r;
    r.Interface = One();
    r.Result = result;
    return r;
}

} // namespace

// Each test builds a TCliReport on two string streams, one standing for stdout and one for stderr,
// makes the calls a run would make, and compares the text that arrived. Keeping the streams apart
// is what lets a test prove that log lines do not mix with the output a script reads. A slot
// ending in _data supplies the rows for the slot of the same name.
class TestCliReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init() before each test function, and before each row of one that has data.
    // Several tests switch the language for the whole process, so the reset has to come ahead of
    // whichever test or row runs next.
    void init() { TGlobalStateReset::Reset(); }

    // One update from start to summary in JSON, checked by position: index 0 is the start, 1 to 10
    // the progress events, 11 the result and 12 the summary.
    void jsonEventsOfAnUpdate()
    {
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(TCliReport::TForm::Json, out, err);
        report.Started(One(), "12", 1000);
        for (int line = 0; line <= 1000; line += 7) {
            report.Progress(One(), line, 1000);
        }
        report.Progress(One(), 1000, 1000);
        TCliResult r;
        r.Interface = One();
        r.Result = TBatchResult::Verified;
        r.VersionSent = "12";
        r.ReportedVersion = "12";
        r.Lines = 1000;
        // Chosen to need rounding: the event must carry one decimal, 2.3.
        r.Seconds = 2.26;
        report.Result(r);
        report.Summary({r}, 0);
        report.Log("New interface found: \"quoted\"");

        const QList<QJsonObject> events = JsonLines(out.str());
        QStringList kinds;
        for (const QJsonObject& e : events) {
            kinds << e.value(QStringLiteral("event")).toString();
        }
        QCOMPARE(kinds.count(QStringLiteral("progress")), 10); // each 10 % once
        QCOMPARE(kinds.first(), QStringLiteral("started"));
        // mid(11) takes everything from index 11 to the end, so this also proves that nothing
        // follows the summary and that the log call added no event.
        QCOMPARE(kinds.mid(11), (QStringList{QStringLiteral("result"), QStringLiteral("summary")}));
        QCOMPARE(events[1].value(QStringLiteral("percent")).toInt(), 10);
        QCOMPARE(events[10].value(QStringLiteral("line")).toInt(), 1000);
        const QJsonObject result = events[11];
        QCOMPARE(result.value(QStringLiteral("ip")).toString(), QStringLiteral("198.51.100.21"));
        QCOMPARE(result.value(QStringLiteral("reported_version")).toString(), QStringLiteral("12"));
        QCOMPARE(result.value(QStringLiteral("seconds")).toDouble(), 2.3);
        QCOMPARE(events[12].value(QStringLiteral("results")).toObject().value(QStringLiteral("verified")).toInt(), 1);
        QCOMPARE(events[12].value(QStringLiteral("exit_code")).toInt(), 0);
        // Log lines stay out of the JSON.
        QCOMPARE(err.str(), std::string("New interface found: \"quoted\"\n"));
    }

    // Eleven lines are due: the start, three for the first call, none for the second and seven (40
    // to 100 %) for the third.
    void plainLinesEveryTenPercent()
    {
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(TCliReport::TForm::Plain, out, err);
        report.Started(One(), "12", 300);
        report.Progress(One(), 95, 300); // 31 %: 10, 20 and 30 at once
        // 96 of 300 is 32 %, still within the step already told, so it must print nothing.
        report.Progress(One(), 96, 300);
        report.Progress(One(), 300, 300);
        const QStringList lines = QString::fromStdString(out.str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 11);
        QCOMPARE(lines[0], QStringLiteral("198.51.100.21 4D1A0001: started, 10 -> 12, 300 lines"));
        // The line count shown belongs to the step and not to the call: 10 % of 300 is 30,
        // although the call said 95.
        QCOMPARE(lines[1], QStringLiteral("198.51.100.21 4D1A0001: 10 % (30/300 lines)"));
        QCOMPARE(lines[10], QStringLiteral("198.51.100.21 4D1A0001: 100 % (300/300 lines)"));
    }

    // Passes its own times to Progress, so the redraw limit is tested without waiting and without
    // depending on the speed of the machine.
    void terminalRedrawsAtMostTenTimesASecond()
    {
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(TCliReport::TForm::Terminal, out, err);
        report.Started(One(), "12", 1000);
        // What Started draws is cut off here, so that the count below covers the redraws caused by
        // Progress alone.
        const std::size_t afterStart = out.str().size();
        // One second ahead of the real clock, so a drawing made by Started cannot hold back the
        // first Progress call.
        const auto t0 = TCliReport::TClock::now() + std::chrono::seconds(1);
        for (int k = 0; k < 50; ++k) { // 50 calls within 490 ms
            report.Progress(One(), k * 10, 1000, t0 + std::chrono::milliseconds(10 * k));
        }
        const std::string drawn = out.str().substr(afterStart);
        std::size_t redraws = 0;
        // Counts redraws by the sequence that erases from the cursor to the end of the screen,
        // which is expected once in each. With calls at 0, 10, ... 490 ms and at least 100 ms
        // between redraws, those at 0, 100, 200, 300 and 400 ms draw: five. Four is accepted too.
        for (std::size_t at = drawn.find("\x1b[J"); at != std::string::npos; at = drawn.find("\x1b[J", at + 1)) {
            ++redraws;
        }
        QVERIFY2(redraws >= 4 && redraws <= 5, qPrintable(QString::number(redraws)));
        // A bar with one or two filled cells followed by an empty one shows that the line numbers
        // passed in reach the drawing, and not just that something was redrawn.
        QVERIFY(drawn.find("[##.") != std::string::npos || drawn.find("[#.") != std::string::npos);
    }

    // The result table's columns start where their headings start, whatever
    // the lengths of the cells (details in brackets, accented text).
    void summaryTableStaysAligned()
    {
        // The Portuguese details hold letters such as "ã" that take two bytes in UTF-8 but one
        // column on screen. Padding counted in bytes would move the SECONDS cell of the timeout
        // row to the left. The headings and result words stay in English.
        SetPortugues();
        std::vector<TCliResult> results(4);
        results[0].Interface = One();
        results[0].Result = TBatchResult::Verified;
        results[0].VersionSent = "12";
        results[0].ReportedVersion = "12";
        results[0].Seconds = 3.14;
        results[1].Interface = One();
        // At 14 characters the longest address here, to check that the ID column still starts
        // under its heading.
        results[1].Interface.IP = "198.51.100.123";
        results[1].Interface.Model = "MIRAVO TWO";
        results[1].Result = TBatchResult::NoFirmware;
        results[1].Detail = FillText(lCliLocalVersions, {"07, 12"});
        results[2].Interface = One();
        results[2].Result = TBatchResult::Timeout;
        results[2].VersionSent = "12";
        results[2].Seconds = 50.04;
        results[2].Detail = FillText(lCliLockNotGranted, {"50.0"});
        // Not built from One(): an interface that was not found has just the address asked for.
        // Its ID, model and earlier version print as blanks, while the versions sent and now
        // reported print as "-".
        results[3].Interface.IP = "198.51.100.99";
        results[3].Result = TBatchResult::NotFound;
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(TCliReport::TForm::Plain, out, err);
        report.Summary(results, 1);

        // Decoded from UTF-8 first, so the positions compared below count characters and not
        // bytes.
        QStringList lines = QString::fromStdString(out.str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 6); // heading, four rows, the count
        const QString heading = lines.takeFirst();
        const QStringList names{QStringLiteral("IP"),     QStringLiteral("ID"),     QStringLiteral("MODEL"),
                                QStringLiteral("BEFORE"), QStringLiteral("SENT"),   QStringLiteral("NOW"),
                                QStringLiteral("RESULT"), QStringLiteral("SECONDS")};
        const std::vector<std::vector<std::string>> cells{
            {"198.51.100.21", "4D1A0001", "MIRAVO ONE", "10", "12", "12", "verified", "3.1"},
            {"198.51.100.123", "4D1A0001", "MIRAVO TWO", "10", "-", "-", "no-firmware (locais: 07, 12)", "0.0"},
            {"198.51.100.21", "4D1A0001", "MIRAVO ONE", "10", "12", "-", "timeout (bloqueio não concedido em 50.0 s)",
             "50.0"},
            {"198.51.100.99", "", "", "", "-", "-", "not-found", "0.0"}};
        for (std::size_t row = 0; row < cells.size(); ++row) {
            for (qsizetype k = 0; k < names.size(); ++k) {
                // The column's place is taken from the heading and then applied to the row, so the
                // test needs no fixed widths and keeps working if a column is made wider.
                const qsizetype at =
                    heading.indexOf(QRegularExpression(QStringLiteral("\\b") + names[k] + QStringLiteral("\\b")));
                QVERIFY(at >= 0);
                const QString line = lines[qsizetype(row)];
                const QString cell = QString::fromStdString(cells[row][std::size_t(k)]);
                // The cell must start exactly under its heading with a space before it, which
                // catches a longer cell to the left running into it. The first column has no
                // character before it, hence the test for 0. An empty cell matches any text, so
                // for those the space is the part that is checked.
                QVERIFY2(line.mid(at).startsWith(cell) && (at == 0 || line[at - 1] == QLatin1Char(' ')),
                         qPrintable(QStringLiteral("row %1, %2: ").arg(row).arg(names[k]) + line));
            }
        }
        // Results are grouped by word and appear here in alphabetical order, not in the order of
        // the rows; a result that did not occur is left out. "1 interface" in the singular is
        // checked in quietTellsResultsAndSummaryOnly.
        QCOMPARE(lines.last(), QStringLiteral("4 interfaces: 1 no-firmware, 1 not-found, 1 timeout, 1 verified"));
    }

    // The same two results in both forms. A person gets the sentence in Detail, in brackets; a
    // script gets the fixed word in DetailWord under the key "detail", which does not change with
    // the language.
    void resultDetailsForPeopleAndScripts()
    {
        TCliResult r;
        r.Interface = One();
        r.Interface.Version = "16";
        r.Result = TBatchResult::Newer;
        r.Detail = "newer than the local files, newest local: 14";
        // Versions stay strings on the way to JSON; as numbers "09" would lose its zero.
        r.Available = std::vector<std::string>{"09", "14"};
        TCliResult lock;
        lock.Interface = One();
        lock.Result = TBatchResult::Timeout;
        lock.Seconds = 50.0;
        lock.Detail = "lock not granted within 50.0 s";
        lock.DetailWord = "lock-not-granted";

        std::ostringstream json;
        std::ostringstream err;
        TCliReport j(TCliReport::TForm::Json, json, err);
        j.Result(r);
        j.Result(lock);
        const QList<QJsonObject> events = JsonLines(json.str());
        QCOMPARE(events[0].value(QStringLiteral("result")).toString(), QStringLiteral("newer"));
        QCOMPARE(events[0].value(QStringLiteral("available")).toArray(),
                 (QJsonArray{QStringLiteral("09"), QStringLiteral("14")}));
        // This result has a sentence but no DetailWord, so the key is left out altogether; the
        // sentence must not take its place. In the same way "available" is missing from the second
        // event, where no list was set.
        QVERIFY(!events[0].contains(QStringLiteral("detail")));
        QCOMPARE(events[1].value(QStringLiteral("result")).toString(), QStringLiteral("timeout"));
        QCOMPARE(events[1].value(QStringLiteral("detail")).toString(), QStringLiteral("lock-not-granted"));
        QCOMPARE(events[1].value(QStringLiteral("seconds")).toDouble(), 50.0);
        QVERIFY(!events[1].contains(QStringLiteral("available")));

        std::ostringstream plain;
        TCliReport p(TCliReport::TForm::Plain, plain, err);
        p.Result(r);
        p.Result(lock);
        QCOMPARE(plain.str(),
                 std::string("198.51.100.21 4D1A0001: newer (newer than the local files, newest local: 14)\n"
                             "198.51.100.21 4D1A0001: timeout (lock not granted within 50.0 s)\n"));
    }

    void logLinesOnStderr_data()
    {
        // The form travels as an int because a column type has to be known to Qt's meta-type
        // system; the test casts it back.
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("shared");
        // "Shared" means that stderr shows on the same terminal as the bars. A log line would then
        // land in the middle of them, so they have to make way; in the other rows stdout must not
        // change at all.
        QTest::newRow("terminal, stderr on it") << int(TCliReport::TForm::Terminal) << true;
        QTest::newRow("terminal, stderr elsewhere") << int(TCliReport::TForm::Terminal) << false;
        QTest::newRow("plain") << int(TCliReport::TForm::Plain) << false;
        QTest::newRow("json") << int(TCliReport::TForm::Json) << false;
    }

    void logLinesOnStderr()
    {
        QFETCH(int, form);
        QFETCH(bool, shared);
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(static_cast<TCliReport::TForm>(form), out, err);
        report.SetSharedTerminal(shared);
        // Puts one bar on the screen, so that there is something to clear. Its output is saved
        // next, and what Log adds to stdout is judged alone.
        report.Started(One(), "12", 100);
        const std::string before = out.str();
        report.Log("New interface found: MIRAVO ONE (4D1A0002) IP:198.51.100.22");
        // The log text itself goes to stderr in all four rows, without any control sequence, so a
        // redirected stderr stays plain text.
        QCOMPARE(err.str(), std::string("New interface found: MIRAVO ONE (4D1A0002) IP:198.51.100.22\n"));
        const std::string around = out.str().substr(before.size());
        if (shared) {
            // The bar cleared above the line, then drawn again below it.
            QVERIFY(around.starts_with("\x1b[1F\x1b[J"));
            // Bars pad the address to 16 places, enough for the longest dotted IPv4 address and a
            // space, hence three spaces after these 13 characters. Result lines put a single space
            // there, which lets a test tell the two apart.
            QVERIFY(around.find("198.51.100.21   4D1A0001 [") != std::string::npos);
        } else {
            QCOMPARE(around, std::string());
        }
    }

    void journalErrorIsAnEvent_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("expected");
        // The whole line is compared as text, so the order of the keys counts too; parsing into a
        // QJsonObject would hide it, as that sorts its keys. The quotes in the error show that it
        // is escaped.
        QTest::newRow("json") << int(TCliReport::TForm::Json)
                              << QStringLiteral("{\"event\":\"journal-error\",\"path\":\"/x/journal.csv\","
                                                "\"error\":\"Permission \\\"denied\\\"\",\"ip\":\"198.51.100.21\","
                                                "\"id\":\"4D1A0001\"}\n");
        // The log line says it there.
        QTest::newRow("plain") << int(TCliReport::TForm::Plain) << QString();
        QTest::newRow("terminal") << int(TCliReport::TForm::Terminal) << QString();
    }

    void journalErrorIsAnEvent()
    {
        QFETCH(int, form);
        QFETCH(QString, expected);
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(static_cast<TCliReport::TForm>(form), out, err);
        report.JournalError("/x/journal.csv", "Permission \"denied\"", "198.51.100.21", "4D1A0001");
        QCOMPARE(QString::fromStdString(out.str()), expected);
        // JournalError writes nothing to stderr in any form; a log line about the error has to
        // come from a separate call to Log.
        QCOMPARE(err.str(), std::string());
    }

    // Quiet drops ordinary log lines, the start and the progress, and leaves the result line, the
    // table and the count.
    void quietTellsResultsAndSummaryOnly()
    {
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(TCliReport::TForm::Plain, out, err);
        report.SetQuiet(true);
        report.Log("Selected network adapter: 0.0.0.0");
        report.Started(One(), "12", 100);
        report.Progress(One(), 50, 100);
        report.Progress(One(), 100, 100);
        QCOMPARE(out.str(), std::string());
        QCOMPARE(err.str(), std::string());
        // The second argument marks a line that must get through even when quiet; the Log call
        // above, without it, was dropped.
        report.Log("ERROR: File in use. miravoone_12.zrn", true);
        QCOMPARE(err.str(), std::string("ERROR: File in use. miravoone_12.zrn\n"));
        TCliResult r;
        r.Interface = One();
        r.Result = TBatchResult::Verified;
        r.ReportedVersion = "12";
        report.Result(r);
        report.Summary({r}, 0);
        const QStringList lines = QString::fromStdString(out.str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QStringLiteral("198.51.100.21 4D1A0001: verified (reports 12)"));
        // lines[0] is the result line, so the table's heading comes next, followed by one row and
        // the count.
        QVERIFY(lines[1].startsWith(QStringLiteral("IP ")));
        QCOMPARE(lines.last(), QStringLiteral("1 interface: 1 verified"));
    }

    void releasedForPeopleAndScripts_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("none");
        QTest::addColumn<QString>("expected");
        // An interface that could not be released carries an "error" key, and one that was
        // released does not. The summary event comes last and holds both counts and the exit code.
        QTest::newRow("json") << int(TCliReport::TForm::Json) << QStringLiteral("en") << false
                              << QStringLiteral(
                                     "{\"event\":\"released\",\"ip\":\"198.51.100.21\",\"id\":\"5C0E0001\",\"result\":"
                                     "\"released\"}\n"
                                     "{\"event\":\"released\",\"ip\":\"198.51.100.22\",\"id\":\"5C0E0002\",\"result\":"
                                     "\"not-sent\",\"error\":\"no route\"}\n"
                                     "{\"event\":\"summary\",\"released\":1,\"not_released\":1,\"exit_code\":1}\n");
        QTest::newRow("plain, en") << int(TCliReport::TForm::Plain) << QStringLiteral("en") << false
                                   << QStringLiteral("IP              ID        RESULT\n"
                                                     "198.51.100.21   5C0E0001  released\n"
                                                     "198.51.100.22   5C0E0002  not-sent (no route)\n"
                                                     "1 interface(s) released, 1 could not be.\n");
        // Only the closing sentence is translated. The headings and the words "released" and
        // "not-sent" are the same in both languages.
        QTest::newRow("plain, pt-br") << int(TCliReport::TForm::Plain) << QStringLiteral("pt-br") << false
                                      << QStringLiteral("IP              ID        RESULT\n"
                                                        "198.51.100.21   5C0E0001  released\n"
                                                        "198.51.100.22   5C0E0002  not-sent (no route)\n"
                                                        "1 interface(s) liberada(s), 1 não puderam ser.\n");
        QTest::newRow("none left, en") << int(TCliReport::TForm::Plain) << QStringLiteral("en") << true
                                       << QStringLiteral("No interface was left locked by an earlier run.\n");
        // With nothing to release there is no table, just one sentence, and the terminal form puts
        // no control sequence before it. JSON still gets its summary with zeros, so a script can
        // wait for that event in either case.
        QTest::newRow("none left, pt-br")
            << int(TCliReport::TForm::Terminal) << QStringLiteral("pt-br") << true
            << QStringLiteral("Nenhuma interface foi deixada travada por uma execução anterior.\n");
        QTest::newRow("none left, json")
            << int(TCliReport::TForm::Json) << QStringLiteral("en") << true
            << QStringLiteral("{\"event\":\"summary\",\"released\":0,\"not_released\":0,\"exit_code\":0}\n");
    }

    void releasedForPeopleAndScripts()
    {
        QFETCH(int, form);
        QFETCH(QString, language);
        QFETCH(bool, none);
        QFETCH(QString, expected);
        if (language == QLatin1String("en")) {
            SetEnglish();
        } else {
            SetPortugues();
        }
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(static_cast<TCliReport::TForm>(form), out, err);
        std::vector<TCliRelease> released;
        if (!none) {
            // In order: address, ID, whether it was released, and the error, which is empty where
            // it was.
            released = {{"198.51.100.21", "5C0E0001", true, {}}, {"198.51.100.22", "5C0E0002", false, "no route"}};
        }
        // The exit code is decided by the caller and passed in; the report just repeats it in the
        // JSON summary, 1 here when one of the two could not be released.
        report.Released(released, none ? 0 : 1);
        QCOMPARE(QString::fromStdString(out.str()), expected);
        QVERIFY(err.str().empty());
    }

    // An attempt tried again: a line for a person in the run's language,
    // an event for a script; told when quiet too.
    void retryLines_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain, en") << int(TCliReport::TForm::Plain) << QStringLiteral("en")
                                   << QStringLiteral(
                                          "198.51.100.21 4D1A0001: timeout, retrying in 2 s (attempt 2 of 3)\n");
        QTest::newRow("plain, pt-br")
            << int(TCliReport::TForm::Plain) << QStringLiteral("pt-br")
            << QStringLiteral("198.51.100.21 4D1A0001: timeout, nova tentativa em 2 s (tentativa 2 de 3)\n");
        // Run in Portuguese on purpose: the event must come out with no translated word in it.
        // "version" is the one the interface had before the update, 10.
        QTest::newRow("json") << int(TCliReport::TForm::Json) << QStringLiteral("pt-br")
                              << QStringLiteral("{\"event\":\"retry\",\"ip\":\"198.51.100.21\",\"id\":\"4D1A0001\","
                                                "\"model\":\"MIRAVO ONE\",\"model_byte\":0,\"version\":\"10\","
                                                "\"result\":\"timeout\",\"pause_seconds\":2,\"attempt\":2,"
                                                "\"attempts\":3}\n");
    }

    void retryLines()
    {
        QFETCH(int, form);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        SetLanguage(language);
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(static_cast<TCliReport::TForm>(form), out, err);
        report.SetQuiet(true);
        // After the failed result come the pause in seconds, the number of the coming attempt and
        // how many are allowed, so 2, 2, 3 reads "in 2 s (attempt 2 of 3)".
        report.Retry(One(), Ended(TBatchResult::Timeout), 2, 2, 3);
        QCOMPARE(QString::fromStdString(out.str()), expected);
        QVERIFY(err.str().empty());
    }

    void notAVersion_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain, en") << int(TCliReport::TForm::Plain) << QStringLiteral("en")
                                   << QStringLiteral("MIRAVO ONE ç7: not a version (two digits, such as 12); its file "
                                                     "is left out\n");
        QTest::newRow("terminal, pt-br")
            << int(TCliReport::TForm::Terminal) << QStringLiteral("pt-br")
            << QStringLiteral("MIRAVO ONE ç7: não é uma versão (dois dígitos, como 12); seu arquivo fica de fora\n");
        // Besides the separate model and version, the event carries the sentence a person would
        // read, without the newline. That sentence follows the language of the run, so a script
        // should rely on the other keys.
        QTest::newRow("json") << int(TCliReport::TForm::Json) << QStringLiteral("en")
                              << QStringLiteral(
                                     "{\"event\":\"not-a-version\",\"model\":\"MIRAVO ONE\",\"model_byte\":0,"
                                     "\"version\":\"ç7\",\"text\":\"MIRAVO ONE ç7: not a version (two "
                                     "digits, such as 12); its file is left out\"}\n");
    }

    void notAVersion()
    {
        QFETCH(int, form);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        SetLanguage(language);
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(static_cast<TCliReport::TForm>(form), out, err);
        report.NotAVersion("MIRAVO ONE", 0, "ç7");
        QCOMPARE(QString::fromStdString(out.str()), expected);
    }

    // The summary counts interfaces (each by its last attempt's result) and
    // says how many needed a retry.
    void summarySaysHowManyRetried()
    {
        const std::vector<TCliResult> results{Ended(TBatchResult::Verified), Ended(TBatchResult::Verified),
                                              Ended(TBatchResult::Timeout)};
        std::ostringstream plain;
        std::ostringstream err;
        TCliReport p(TCliReport::TForm::Plain, plain, err);
        // The third argument is the number of interfaces that needed a retry; calls without it, as
        // in the tests above, print no such ending. It is not added to the count: three results
        // stay "3 interfaces".
        p.Summary(results, 1, 2);
        const QStringList lines = QString::fromStdString(plain.str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.last(), QStringLiteral("3 interfaces: 1 timeout, 2 verified; 2 needed a retry"));
        std::ostringstream json;
        TCliReport j(TCliReport::TForm::Json, json, err);
        j.Summary(results, 1, 2);
        const QJsonObject summary = JsonLines(json.str()).last();
        QCOMPARE(summary.value(QStringLiteral("interfaces")).toInt(), 3);
        QCOMPARE(summary.value(QStringLiteral("retried")).toInt(), 2);
        QCOMPARE(summary.value(QStringLiteral("results")).toObject().value(QStringLiteral("verified")).toInt(), 2);
    }

    // The batch's line goes below the bars and is cleared with them; only
    // the terminal draws it.
    void overallLineBelowTheBars_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("terminal") << int(TCliReport::TForm::Terminal) << true;
        QTest::newRow("plain") << int(TCliReport::TForm::Plain) << false;
        QTest::newRow("json") << int(TCliReport::TForm::Json) << false;
    }

    void overallLineBelowTheBars()
    {
        QFETCH(int, form);
        QFETCH(bool, drawn);
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(static_cast<TCliReport::TForm>(form), out, err);
        report.Started(One(), "12", 100);
        // Made up by the test: the report prints the caller's sentence as it is and works out none
        // of its figures.
        const std::string overall = "0 of 2 interfaces done, 0 of 160 lines sent, time left not known yet";
        report.Overall(overall);
        const std::size_t before = out.str().size();
        report.Redraw(TCliReport::TClock::now(), true);
        // By the second redraw a bar and the line below it are both on the screen, so it has to go
        // up two lines. Going up one would leave an old bar behind at every redraw.
        report.Redraw(TCliReport::TClock::now(), true);
        const std::string drawn2 = out.str().substr(before);
        QCOMPARE(drawn2.find(overall) != std::string::npos, drawn);
        if (drawn) {
            // The bar, then the line; the next redraw goes up both.
            const std::size_t last = drawn2.rfind("\x1b[2F\x1b[J");
            QVERIFY(last != std::string::npos);
            const std::string block = drawn2.substr(last + 7);
            QVERIFY(block.starts_with("198.51.100.21   4D1A0001 ["));
            // The line must be the last thing drawn and end in a newline: going up two lines works
            // just when the cursor rests on the line below the block.
            QVERIFY(block.ends_with("\n" + overall + "\n"));
        }
    }

    // Stdout on a terminal, stderr elsewhere: the result lines, no start,
    // progress or batch line.
    void resultLinesOnlyWithoutProgress()
    {
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(TCliReport::TForm::Plain, out, err);
        // Differs from SetQuiet: the start, progress and batch lines go, but an ordinary log line
        // still reaches stderr, as the last check shows.
        report.SetProgressShown(false);
        report.Started(One(), "12", 100);
        report.Progress(One(), 50, 100);
        report.Overall("1 of 1 interfaces done");
        report.Log("New interface found: MIRAVO ONE (4D1A0001) IP:198.51.100.21");
        TCliResult r = Ended(TBatchResult::Verified);
        r.ReportedVersion = "12";
        report.Result(r);
        QCOMPARE(out.str(), std::string("198.51.100.21 4D1A0001: verified (reports 12)\n"));
        QCOMPARE(err.str(), std::string("New interface found: MIRAVO ONE (4D1A0001) IP:198.51.100.21\n"));
    }

    // watch: every result a line of its own in each form, the count lines
    // in the run's language, the last one at the stop (JSON: the summary).
    void stationLines_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("expected");
        const QString verified = QStringLiteral("198.51.100.21 4D1A0001: verified (reports 12)");
        const QString timeout = QStringLiteral("198.51.100.22 4D1A0002: timeout");
        // The five lines follow the calls in stationLines: first result, retry, second result,
        // count, stop. The interface tried again is in both "1 failed" and "1 retried", since the
        // two are counted separately.
        QTest::newRow("plain, en") << int(TCliReport::TForm::Plain) << QStringLiteral("en")
                                   << QStringList{
                                          verified,
                                          QStringLiteral("198.51.100.22 4D1A0002: timeout, retrying "
                                                         "in 2 s (attempt 2 of 2)"),
                                          timeout,
                                          QStringLiteral("1 verified, 1 failed, 1 retried so far; 3 under way."),
                                          QStringLiteral("Stopped: 1 verified, 1 failed, 1 retried.")};
        QTest::newRow("plain, pt-br")
            << int(TCliReport::TForm::Plain) << QStringLiteral("pt-br")
            << QStringList{verified,
                           QStringLiteral("198.51.100.22 4D1A0002: timeout, nova tentativa em 2 s (tentativa 2 de 2)"),
                           timeout,
                           QStringLiteral("1 verificada(s), 1 com falha, 1 com nova tentativa até agora; 3 em "
                                          "andamento."),
                           QStringLiteral("Encerrado: 1 verificada(s), 1 com falha, 1 com nova tentativa.")};
    }

    void stationLines()
    {
        QFETCH(int, form);
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        SetLanguage(language);
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(static_cast<TCliReport::TForm>(form), out, err);
        // In a watch the report keeps the counts itself from the Result and Retry calls, as
        // WatchCount and WatchStopped are given no list of results.
        report.SetStation(true);
        // Set to show that the count lines and the closing line are printed when quiet too.
        report.SetQuiet(true);
        TCliResult first = Ended(TBatchResult::Verified);
        first.ReportedVersion = "12";
        report.Result(first);
        TCliResult second = Ended(TBatchResult::Timeout);
        second.Interface.IP = "198.51.100.22";
        second.Interface.ID = "4D1A0002";
        report.Retry(second.Interface, second, 2, 2, 2);
        report.Result(second);
        // The number under way comes from the caller, here 3. The argument of WatchStopped is the
        // exit code, which the plain form does not print.
        report.WatchCount(3);
        report.WatchStopped(0);
        QCOMPARE(QString::fromStdString(out.str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    }

    void stationJson()
    {
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(TCliReport::TForm::Json, out, err);
        report.SetStation(true);
        report.Started(One(), "12", 100);
        TCliResult r = Ended(TBatchResult::Verified);
        report.Result(r);
        // Attempt 3 of 3, after a pause of 4 s. An interface is counted as retried at its second
        // attempt, so this call writes an event but leaves "retried" at 0. Its NotSeen result is
        // not counted as a failure either: an attempt that will be repeated is not an ending.
        report.Retry(One(), Ended(TBatchResult::NotSeen), 4, 3, 3); // a second retry counts no second time
        report.Result(Ended(TBatchResult::Refused));
        report.WatchCount(0);
        report.WatchStopped(5);
        const QList<QJsonObject> events = JsonLines(out.str());
        QStringList kinds;
        for (const QJsonObject& e : events) {
            kinds << e.value(QStringLiteral("event")).toString();
        }
        QCOMPARE(kinds, (QStringList{QStringLiteral("started"), QStringLiteral("result"), QStringLiteral("retry"),
                                     QStringLiteral("result"), QStringLiteral("count"), QStringLiteral("summary")}));
        const QJsonObject count = events[4];
        QCOMPARE(count.value(QStringLiteral("verified")).toInt(), 1);
        // The Refused result alone. "failed" gathers the endings that are not verified, and
        // "results" names them one by one.
        QCOMPARE(count.value(QStringLiteral("failed")).toInt(), 1);
        QCOMPARE(count.value(QStringLiteral("retried")).toInt(), 0);
        QCOMPARE(count.value(QStringLiteral("under_way")).toInt(), 0);
        QCOMPARE(count.value(QStringLiteral("results")).toObject().value(QStringLiteral("refused")).toInt(), 1);
        const QJsonObject summary = events[5];
        // Two results were reported, so two interfaces; the retry between them adds none.
        QCOMPARE(summary.value(QStringLiteral("interfaces")).toInt(), 2);
        QCOMPARE(summary.value(QStringLiteral("exit_code")).toInt(), 5);
    }

    // On a terminal a watch keeps the bars of the uploads under way only: a
    // result is a line above them and its bar goes.
    void stationTerminalLetsEndedBarsGo()
    {
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(TCliReport::TForm::Terminal, out, err);
        report.SetStation(true);
        TCliInterface other = One();
        other.IP = "198.51.100.22";
        other.ID = "4D1A0002";
        report.Started(One(), "12", 100);
        report.Started(other, "12", 100);
        TCliResult r = Ended(TBatchResult::Verified);
        r.ReportedVersion = "12";
        // Taken after both starts, so the text examined is what the single Result call writes.
        const std::size_t before = out.str().size();
        report.Result(r);
        const std::string drawn = out.str().substr(before);
        // Both bars cleared, the line, then the other's bar alone.
        QCOMPARE(drawn.substr(0, 7), std::string("\x1b[2F\x1b[J"));
        const std::string rest = drawn.substr(7);
        QVERIFY(rest.starts_with("198.51.100.21 4D1A0001: verified (reports 12)\n198.51.100.22   4D1A0002 ["));
        // The bar's three spaces after the address keep this search from matching the result line
        // of the same interface, which has one.
        QCOMPARE(rest.find("198.51.100.21   4D1A0001 ["), std::string::npos);
    }

    // Quotes and backslashes get a backslash, a newline its short form, other control characters
    // four hex digits, and "é" stays as UTF-8. In the input "é" also ends the \x01 escape; a
    // letter from a to f there would be read as part of the number.
    void jsonStringEscapes() { QCOMPARE(JsonString("a\"b\\c\n\x01é"), std::string("\"a\\\"b\\\\c\\n\\u0001é\"")); }
};

// Runs without a display, as the report needs nothing but streams. The include after it brings in
// the code moc generates for the class, which is needed here because the class is declared in a
// .cpp file.
QTEST_GUILESS_MAIN(TestCliReport)
#include "tst_cliReport.moc"
