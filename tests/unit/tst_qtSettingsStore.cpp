// TQtSettingsStore on a private settings folder: where the value lives, what
// reads back as a text, and a store that cannot be written.

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/qt/qtSettingsStore.h"

// The stores are built without a path, so the tests steer them through the process-wide
// QSettings::setPath(). It affects only QSettings objects created afterwards.
class TestQtSettingsStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FDir;

    // Where QSettings puts its native file on Unix: a folder named after the organisation, a .conf
    // file named after the application.
    QString ConfigFile() const { return FDir.filePath(QStringLiteral("KORVANE/ZRN.conf")); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(FDir.isValid());
        // Set before every test and row because unwritableStoreReportsFailure() points the same
        // global path at a plain file.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        // The result is ignored: before the first write there is no file to remove.
        QFile::remove(ConfigFile());
    }

    void absentValueReadsNothing()
    {
        TQtSettingsStore store;
        // Absent means no value at all, which differs from the empty text written below.
        QVERIFY(!store.ReadText("lang").has_value());
    }

    void writtenTextReadsBack_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("pt-br") << QStringLiteral("pt-br");
        // An empty text must read back as a value. The null QString here still compares equal to
        // the empty one read.
        QTest::newRow("empty text") << QString();
        QTest::newRow("accents") << QStringLiteral("portugu\u00eas");
    }

    void writtenTextReadsBack()
    {
        QFETCH(QString, value);
        TQtSettingsStore store;
        QVERIFY(store.WriteText("lang", value.toStdString()));
        // A new store object reads, so the text cannot come from a member of the one that wrote
        // it.
        const auto read = TQtSettingsStore().ReadText("lang");
        QVERIFY(read.has_value());
        QCOMPARE(QString::fromStdString(*read), value);
        // Organisation KORVANE, application ZRN, key lang.
#ifdef Q_OS_WIN
        // The native store of Windows is the registry (setPath does not move it).
        QCOMPARE(QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\KORVANE\\ZRN"), QSettings::NativeFormat)
                     .value(QStringLiteral("lang"))
                     .toString(),
                 value);
#else
        // No event loop has run, so the write must already have reached the disk without one.
        QVERIFY(QFile::exists(ConfigFile()));
        QCOMPARE(QSettings(ConfigFile(), QSettings::IniFormat).value(QStringLiteral("lang")).toString(), value);
#endif
    }

    void valueThatIsNotTextReadsNothing_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("list") << QVariant(QStringList{QStringLiteral("en"), QStringLiteral("pt-br")});
        // QVariant converts bytes to text, so toString() alone would give "en"; the store has to
        // look at the stored type.
        QTest::newRow("bytes") << QVariant(QByteArray("en"));
        QTest::newRow("size") << QVariant(QSize(1, 2));
    }

    void valueThatIsNotTextReadsNothing()
    {
        QFETCH(QVariant, stored);
        {
            // The block ends the life of settings, which writes the value out before the store
            // reads.
            QSettings settings(QStringLiteral("KORVANE"), QStringLiteral("ZRN"));
            settings.setValue(QStringLiteral("lang"), stored);
        }
        QVERIFY(!TQtSettingsStore().ReadText("lang").has_value());
    }

    void unwritableStoreReportsFailure()
    {
#ifdef Q_OS_WIN
        QSKIP("the native store of Windows is the registry: there is no settings folder to block");
#endif
        // The settings folder is a plain file: nothing can be created below it.
        const QString blocker = FDir.filePath(QStringLiteral("blocker"));
        // A file in the folder's place stops even a privileged user, whom removed permissions
        // might not.
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker);
        QVERIFY(!TQtSettingsStore().WriteText("lang", "en"));
        // A new store must not see the text whose write has just failed.
        QVERIFY(!TQtSettingsStore().ReadText("lang").has_value());
    }
};

QTEST_GUILESS_MAIN(TestQtSettingsStore)
#include "tst_qtSettingsStore.moc"
