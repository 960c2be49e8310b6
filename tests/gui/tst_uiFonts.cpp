// The fonts of the look: Segoe UI 12 px for everything, Courier New 13 px for
// the logs, Tahoma 9 px for the toolbar and 11 px bold for the dialog
// buttons, Segoe UI 15 px bold for the IP reset warning; where the system
// has the family asked for first (Windows has all three) it is the one
// drawn, elsewhere the next ones of the list take its place.

#include <algorithm>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QtTest>

#include "ui/styleKorvaneDark.h"

class TestUiFonts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fontOfEachUse_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<bool>("bold");
        QTest::newRow("default") << DefaultFont() << QStringLiteral("Segoe UI") << 12 << false;
        QTest::newRow("logs") << LogFont() << QStringLiteral("Courier New") << 13 << false;
        QTest::newRow("toolbar") << ToolBarFont() << QStringLiteral("Tahoma") << 9 << false;
        QTest::newRow("dialog buttons") << DialogButtonFont() << QStringLiteral("Tahoma") << 11 << true;
        QTest::newRow("IP reset warning") << ResetIPWarningFont() << QStringLiteral("Segoe UI") << 15 << true;
    }

    void fontOfEachUse()
    {
        QFETCH(QFont, font);
        QFETCH(QString, family);
        QFETCH(int, pixels);
        QFETCH(bool, bold);
        QVERIFY(!font.families().isEmpty());
        QCOMPARE(font.families().first(), family);
        QCOMPARE(font.pixelSize(), pixels);
        QCOMPARE(font.bold(), bold);
        const QFontInfo drawn(font);
        if (QFontDatabase::hasFamily(family)) {
            QCOMPARE(drawn.family(), family);
        } else {
            // One of the fall-backs of the list, or the system's own choice
            // when it has none of them.
            const QStringList fallBacks = font.families().mid(1);
            const bool anyFallBack = std::any_of(fallBacks.begin(), fallBacks.end(),
                                                 [](const QString& f) { return QFontDatabase::hasFamily(f); });
            if (anyFallBack) {
                QVERIFY2(fallBacks.contains(drawn.family()), qPrintable(drawn.family()));
            }
        }
    }

    void applicationFontIsTheDefault()
    {
        QString error;
        ApplyKorvaneDarkStyle(*qApp, &error);
        QCOMPARE(QApplication::font().families().first(), QStringLiteral("Segoe UI"));
        QCOMPARE(QApplication::font().pixelSize(), 12);
    }
};

QTEST_MAIN(TestUiFonts)
#include "tst_uiFonts.moc"
