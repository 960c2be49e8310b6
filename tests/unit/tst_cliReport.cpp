// What zornflash-cli prints: JSON events a script can read line by line,
// plain lines every 10 %, and terminal bars redrawn at most 10 times a second.

#include <sstream>
#include <string>

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "app/cliReport.h"
#include "tests/support/globalState.h"

namespace {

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

QList<QJsonObject> JsonLines(const std::string& text)
{
    QList<QJsonObject> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        QJsonParseError error{};
        const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        if (error.error != QJsonParseError::NoError || !d.isObject()) {
            qFatal("not one JSON object: %s", line.c_str());
        }
        out.append(d.object());
    }
    return out;
}

} // namespace

class TestCliReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { TGlobalStateReset::Reset(); }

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
        r.Result = "verified";
        r.VersionSent = "12";
        r.ReportedVersion = "12";
        r.Lines = 1000;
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

    void plainLinesEveryTenPercent()
    {
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(TCliReport::TForm::Plain, out, err);
        report.Started(One(), "12", 300);
        report.Progress(One(), 95, 300); // 31 %: 10, 20 and 30 at once
        report.Progress(One(), 96, 300);
        report.Progress(One(), 300, 300);
        const QStringList lines = QString::fromStdString(out.str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 11);
        QCOMPARE(lines[0], QStringLiteral("198.51.100.21 4D1A0001: started, 10 -> 12, 300 lines"));
        QCOMPARE(lines[1], QStringLiteral("198.51.100.21 4D1A0001: 10 % (30/300 lines)"));
        QCOMPARE(lines[10], QStringLiteral("198.51.100.21 4D1A0001: 100 % (300/300 lines)"));
    }

    void terminalRedrawsAtMostTenTimesASecond()
    {
        std::ostringstream out;
        std::ostringstream err;
        TCliReport report(TCliReport::TForm::Terminal, out, err);
        report.Started(One(), "12", 1000);
        const std::size_t afterStart = out.str().size();
        const auto t0 = TCliReport::TClock::now() + std::chrono::seconds(1);
        for (int k = 0; k < 50; ++k) { // 50 calls within 490 ms
            report.Progress(One(), k * 10, 1000, t0 + std::chrono::milliseconds(10 * k));
        }
        const std::string drawn = out.str().substr(afterStart);
        std::size_t redraws = 0;
        for (std::size_t at = drawn.find("\x1b[J"); at != std::string::npos; at = drawn.find("\x1b[J", at + 1)) {
            ++redraws;
        }
        QVERIFY2(redraws >= 4 && redraws <= 5, qPrintable(QString::number(redraws)));
        QVERIFY(drawn.find("[##.") != std::string::npos || drawn.find("[#.") != std::string::npos);
    }

    void jsonStringEscapes() { QCOMPARE(JsonString("a\"b\\c\n\x01é"), std::string("\"a\\\"b\\\\c\\n\\u0001é\"")); }
};

QTEST_GUILESS_MAIN(TestCliReport)
#include "tst_cliReport.moc"
