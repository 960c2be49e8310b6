// The main log folds its older lines into shared blocks to keep hours of
// lines small. Against a plain text box fed the same lines the way the log
// always was (a block a line, then its end shown), it must read and look the
// same after every line: the text, the copy of a selection, the scroll range
// and position, and the pixels on screen; and "Clear LOGs" must leave nothing
// behind that changes the next lines.

#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QtTest>

#include "ui/logKeeper.h"
#include "ui/styleKorvaneDark.h"

namespace {

// The main log's own settings and look.
void SetUpLike(QPlainTextEdit& edit, int width)
{
    SetUpLogView(&edit);
    ApplyKorvaneDarkSheet(&edit);
    edit.resize(width, 147);
    edit.show();
}

void AppendPlainly(QPlainTextEdit& edit, const QString& line)
{
    edit.appendPlainText(line);
    edit.moveCursor(QTextCursor::End);
    edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
}

QString Line(int i, const QString& kind)
{
    const QString found = QStringLiteral("New interface found: MIRAVO ONE ID 0A1B2C%1 at 192.168.0.%2")
                              .arg(i, 2, 10, QLatin1Char('0'))
                              .arg(i % 250);
    if (kind == QLatin1String("short")) {
        return found;
    }
    if (kind == QLatin1String("long")) {
        // Wraps, once in a word of digits and dots.
        return i % 3 == 0 ? found + QStringLiteral(" - http://192.168.000.030/firmware/0123456789012345678901234567890123456789")
                          : found;
    }
    // "mixed": empty lines and entries of more than one line too.
    if (i % 5 == 1) {
        return QString();
    }
    if (i % 7 == 2) {
        return found + QStringLiteral("\nsecond line of the entry");
    }
    return found;
}

} // namespace

class TestLogKeeper : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsAndLooksLikeAPlainLog_data();
    void readsAndLooksLikeAPlainLog();
};

void TestLogKeeper::readsAndLooksLikeAPlainLog_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("kind");
    QTest::newRow("no line wraps") << 900 << QStringLiteral("short");
    QTest::newRow("every line wraps") << 300 << QStringLiteral("short");
    QTest::newRow("some lines wrap") << 638 << QStringLiteral("long");
    QTest::newRow("empty and two-line entries") << 638 << QStringLiteral("mixed");
}

void TestLogKeeper::readsAndLooksLikeAPlainLog()
{
    QFETCH(int, width);
    QFETCH(QString, kind);

    QPlainTextEdit plain;
    QPlainTextEdit folded;
    SetUpLike(plain, width);
    SetUpLike(folded, width);
    TLogKeeper keeper(&folded, 12, 5);

    const auto same = [&](const char* when, int i) {
        const QByteArray where = QByteArray(when) + " line " + QByteArray::number(i);
        QVERIFY2(folded.toPlainText() == plain.toPlainText(), where.constData());
        QVERIFY2(folded.verticalScrollBar()->maximum() == plain.verticalScrollBar()->maximum(), where.constData());
        QVERIFY2(folded.verticalScrollBar()->value() == plain.verticalScrollBar()->value(), where.constData());
        QVERIFY2(folded.grab().toImage() == plain.grab().toImage(), where.constData());
    };

    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 60; ++i) {
            AppendPlainly(plain, Line(i, kind));
            keeper.Append(Line(i, kind));
            same(round == 0 ? "appending" : "appending after a clear", i);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        // The fixture folds: blocks of five lines each, twelve or more kept
        // one a block.
        QVERIFY(keeper.FoldedBlocks() >= 8);
        QVERIFY(folded.document()->blockCount() < plain.document()->blockCount());

        // A selection over folded lines copies as the same lines.
        QTextCursor all(folded.document());
        all.select(QTextCursor::Document);
        QTextCursor allPlain(plain.document());
        allPlain.select(QTextCursor::Document);
        QCOMPARE(all.selection().toPlainText(), allPlain.selection().toPlainText());

        // Scrolled back by the operator, line by line to the top, the folded
        // lines show as the plain ones do.
        for (int v = plain.verticalScrollBar()->maximum(); v >= 0; --v) {
            plain.verticalScrollBar()->setValue(v);
            folded.verticalScrollBar()->setValue(v);
            const QByteArray where = "scrolled to " + QByteArray::number(v);
            QVERIFY2(folded.grab().toImage() == plain.grab().toImage(), where.constData());
        }

        plain.clear();
        keeper.Clear();
        QCOMPARE(keeper.FoldedBlocks(), 0);
        QCOMPARE(folded.toPlainText(), QString());
    }
}

QTEST_MAIN(TestLogKeeper)
#include "tst_logKeeper.moc"
