// How far zornflash-cli's batch is, as its overall line counts it: the
// interfaces done of those taken, the lines sent of every line the batch
// sends (a file's lines read once before its upload opens it, a retry's
// lines added, an early end counting what was sent), and a new stretch once
// none is under way.

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <string>

#include <QTemporaryDir>
#include <QtTest>

#include "app/cliProgress.h"

namespace {

using TClock = TCliBatchProgress::TClock;

QStringList L(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items) {
        out.append(QString::fromLatin1(item));
    }
    return out;
}

} // namespace

class TestCliProgress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row: events, one a word list ("take KEY FILE", "open KEY LINES",
    // "sent KEY LINE", "retry KEY", "end KEY"), then the figures. Files: one
    // of 60 lines, two of 45, one missing.
    void figures_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("planned");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("total");
        QTest::newRow("taken: the files' lines") << L({"take a one", "take b one", "take c two"}) << 3 << 0 << 0 << 165;
        QTest::newRow("a file that cannot be read counts none")
            << L({"take a missing", "take b two"}) << 2 << 0 << 0 << 45;
        QTest::newRow("opened: its own count")
            << L({"take a one", "take b two", "open a 50", "sent a 20", "sent b 7"}) << 2 << 0 << 27 << 95;
        QTest::newRow("verified") << L({"take a one", "take b two", "open a 60", "sent a 60", "end a"}) << 2 << 1 << 60
                                  << 105;
        QTest::newRow("a retry sends the file again")
            << L({"take a one", "open a 60", "sent a 5", "retry a", "take b two"}) << 2 << 0 << 5 << 110;
        QTest::newRow("the retry under way")
            << L({"take a one", "open a 60", "sent a 5", "retry a", "open a 60", "sent a 30"}) << 1 << 0 << 35 << 65;
        QTest::newRow("an early end counts what was sent")
            << L({"take a one", "take b two", "open a 60", "sent a 4", "end a"}) << 2 << 1 << 4 << 49;
        QTest::newRow("a lock never granted sent nothing")
            << L({"take a one", "take b one", "end b"}) << 2 << 1 << 0 << 60;
        QTest::newRow("a new stretch once none is under way")
            << L({"take a one", "open a 60", "sent a 60", "end a", "take b two"}) << 1 << 0 << 0 << 45;
        QTest::newRow("taken again after its end")
            << L({"take a one", "take b two", "end a", "take a one"}) << 3 << 1 << 0 << 105;
        QTest::newRow("events of an interface not taken change nothing")
            << L({"take a one", "open z 9", "sent z 9", "retry z", "end z"}) << 1 << 0 << 0 << 60;
    }

    void figures()
    {
        QFETCH(QStringList, events);
        QFETCH(int, planned);
        QFETCH(int, done);
        QFETCH(int, sent);
        QFETCH(int, total);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string folder = dir.path().toStdString() + "/";
        const auto write = [&](const std::string& name, int lines) {
            std::ofstream file(folder + name, std::ios::binary);
            for (int i = 0; i < lines; ++i) {
                file << "L" << i << "\r\n";
            }
        };
        write("one.zrn", 60);
        write("two.zrn", 45);
        TCliBatchProgress progress;
        const TClock::time_point t0 = TClock::now();
        for (const QString& event : events) {
            const QStringList w = event.split(QLatin1Char(' '));
            const std::string key = w.value(1).toStdString();
            if (w[0] == QLatin1String("take")) {
                progress.Taken(key, folder + w[2].toStdString() + ".zrn", t0);
            } else if (w[0] == QLatin1String("open")) {
                progress.Opened(key, w[2].toInt());
            } else if (w[0] == QLatin1String("sent")) {
                progress.Sent(key, w[2].toInt());
            } else if (w[0] == QLatin1String("retry")) {
                progress.Retried(key);
            } else if (w[0] == QLatin1String("end")) {
                progress.Ended(key);
            }
        }
        const TBatchProgress p = progress.At(t0 + std::chrono::seconds(3));
        QCOMPARE(int(p.Planned), planned);
        QCOMPARE(int(p.Done), done);
        QCOMPARE(int(p.LinesSent), sent);
        QCOMPARE(int(p.LinesTotal), total);
        QCOMPARE(p.Seconds, 3.0);
    }

    // A file's lines are read when its first interface is taken and kept:
    // the others of the same file are not read again.
    void eachFileReadOnce()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string file = dir.path().toStdString() + "/one.zrn";
        std::ofstream(file, std::ios::binary) << "A\nB\nC\n";
        TCliBatchProgress progress;
        const TClock::time_point t0 = TClock::now();
        progress.Taken("a", file, t0);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "A\n";
        progress.Taken("b", file, t0);
        QCOMPARE(progress.At(t0).LinesTotal, std::int64_t(6));
    }

    // The time of a stretch runs from its first interface taken.
    void stretchTime()
    {
        TCliBatchProgress progress;
        const TClock::time_point t0 = TClock::now();
        progress.Taken("a", "/nonexistent/one.zrn", t0);
        progress.Ended("a");
        progress.Taken("b", "/nonexistent/one.zrn", t0 + std::chrono::seconds(100));
        progress.Taken("c", "/nonexistent/one.zrn", t0 + std::chrono::seconds(104));
        QCOMPARE(progress.At(t0 + std::chrono::seconds(110)).Seconds, 10.0);
        QVERIFY(progress.Knows("b"));
        QVERIFY(!progress.Knows("a"));
    }
};

QTEST_GUILESS_MAIN(TestCliProgress)
#include "tst_cliProgress.moc"
