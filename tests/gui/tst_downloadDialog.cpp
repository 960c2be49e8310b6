// The download dialog, offscreen, with a fake HTTP client: texts, the OK
// button, holding the device link around the requests, the log, and that
// nothing but OK closes it.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include "link/logMain.h"
#include "store/firmwareDownload.h"
#include "store/firmwareManager.h"
#include "store/serverAddress.h"
#include "tests/gui/uiTestHelpers.h"
#include "tests/support/fakeHttpClient.h"
#include "tests/support/logRecorder.h"
#include "texts/language.h"
#include "ui/frDownloadFirmwares.h"

namespace fs = std::filesystem;
using uitest::Child;

namespace {

// Both end in a slash because the tests append "files.php" or a file name directly. The fake
// client's answers are keyed by the full address, so these must equal what a default
// TFirmwareServer builds for the two models.
const std::string One = "http://firmware.korvane.example/firmware/interface-korvane-miravo-one/";
const std::string Two = "http://firmware.korvane.example/firmware/interface-korvane-miravo-two/";

// Installs a copy sink for the dialog's lines while it lives.
class TCopyRecorder {
public:
    // The sink captures this, so the object must stay where it is, which is why copying is deleted
    // below. The sink that was set before is kept in FPrevious.
    TCopyRecorder()
    {
        FPrevious = SetLogCopySink([this](const std::string& line) {
            // Checked before the line is stored, so a line that throws does not appear in lines.
            if (throwOn == line) {
                throw std::runtime_error("log file full");
            }
            lines.push_back(line);
        });
    }
    // Puts the previous sink back before the members go, so no line can reach a recorder that is
    // gone. Nested recorders unwind correctly only when the last one made is the first destroyed.
    ~TCopyRecorder() { SetLogCopySink(std::move(FPrevious)); }
    TCopyRecorder(const TCopyRecorder&) = delete;
    TCopyRecorder& operator=(const TCopyRecorder&) = delete;

    std::vector<std::string> lines;
    // Compared with the whole line, so a part of the text does not trigger the throw.
    std::string throwOn;

private:
    TLogSink FPrevious;
};

// Gives one entry per logged line, however many rows it takes on screen. An empty log gives a list
// holding one empty string, so constLast() works even then.
QStringList LogLines(const TfrmDownloadFirmwares& dialog)
{
    return Child<QPlainTextEdit>(&dialog, "memLog")->toPlainText().split(QLatin1Char('\n'));
}

} // namespace

class TestDownloadDialog : public QObject {
    Q_OBJECT

private:
    // A pointer, so that init() and cleanup() can give every test function and data row a folder
    // of its own.
    QTemporaryDir* FDir = nullptr;
    TFakeHttpClient FHttp;
    TFirmwareServer FServer;

    // One firmware file for each model. Tests that want failing requests leave this call out, or
    // set only some of the answers.
    void Answers()
    {
        // The first list also names a file of the second model. It must be passed over here: the
        // expected log says one file found, and that file is requested only under Two.
        FHttp.answers[One + "files.php"] = {200, "miravoone_10.zrn,miravotwo_07.zrn", false};
        FHttp.answers[One + "miravoone_10.zrn"] = {200, "ten\r\n", false};
        FHttp.answers[Two + "files.php"] = {200, "miravotwo_07.zrn", false};
        FHttp.answers[Two + "miravotwo_07.zrn"] = {200, "seven\r\n", false};
    }

    // Runs Download(); once OK is enabled, calls atEnd and clicks OK. Gives
    // false when the dialog did not come to its end in time.
    bool RunToEnd(TfrmDownloadFirmwares& dialog, const std::function<void()>& atEnd)
    {
        // Depends on Download() running an event loop until the dialog closes: the timer fires
        // inside that call, and ended is read only after it returns.
        bool ended = false;
        QTimer poll;
        poll.setInterval(20);
        int rounds = 0;
        QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
            ++rounds;
            if (Child<QPushButton>(&dialog, "btOK")->isEnabled() && dialog.isVisible()) {
                // Stopped before atEnd runs, because some callbacks process events, and another
                // tick would then call atEnd a second time.
                poll.stop();
                ended = true;
                atEnd();
                // atEnd may have closed the dialog itself, as the test of the Enter key does. The
                // click is only for a dialog still open.
                if (dialog.isVisible()) {
                    QTest::mouseClick(Child<QPushButton>(&dialog, "btOK"), Qt::LeftButton);
                }
            } else if (rounds > 1500) {
                poll.stop();
                // Uses done() because the dialog is expected to ignore reject() and close().
                // Without it Download() would not return and the test would hang. The limit is
                // 1500 rounds of 20 ms.
                dialog.done(QDialog::Rejected); // give up after 30 s
            }
        });
        poll.start();
        dialog.Download();
        return ended;
    }

private Q_SLOTS:
    void init()
    {
        // Drops the answers and also onGet, whose lambda refers to local variables of the test
        // that ran before.
        FHttp = TFakeHttpClient();
        TGlobalStateReset::Reset();
        FDir = new QTemporaryDir;
        QVERIFY(FDir->isValid());
        // Set after the reset, so that the reset cannot undo it. QTemporaryDir gives its path
        // without a trailing slash, hence the one added.
        FirmwarePath = FDir->path().toStdString() + "/";
    }

    void cleanup()
    {
        // Deleting the object removes the folder with the files downloaded into it. The pointer is
        // cleared so that it never refers to a deleted folder between tests.
        delete FDir;
        FDir = nullptr;
        TGlobalStateReset::Reset();
    }

    // The dialog is only constructed here, never shown or started, so these are the values before
    // Download(): OK disabled, the start timer idle and the log empty.
    void layout()
    {
        SetEnglish();
        TfrmDownloadFirmwares dialog(FHttp, FServer);
        QCOMPARE(dialog.size(), QSize(530, 510));
        QVERIFY(Child<QPlainTextEdit>(&dialog, "memLog")->isReadOnly());
        QCOMPARE(Child<QPlainTextEdit>(&dialog, "memLog")->geometry(), QRect(0, 0, 530, 465));
        QCOMPARE(Child<QPushButton>(&dialog, "btOK")->geometry(), QRect(211, 479, 121, 24));
        // Being the default button is what lets the Return key press OK once it is enabled;
        // enterClosesOnlyAtTheEnd relies on it.
        QVERIFY(Child<QPushButton>(&dialog, "btOK")->isDefault());
        QVERIFY(!Child<QPushButton>(&dialog, "btOK")->isEnabled());
        QVERIFY(!Child<QTimer>(&dialog, "tmrStart")->isActive());
        QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint));
        QVERIFY(Child<QPlainTextEdit>(&dialog, "memLog")->toPlainText().isEmpty());
    }

    // The texts are written out rather than taken from the language variables, so a changed text
    // fails the test. The seven lines are three for each model and the total.
    void download_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("en") << true << QStringLiteral("Search firmwares from Korvane's website")
                            << QStringList{QStringLiteral("Searching file list for MIRAVO ONE..."),
                                           QStringLiteral("1 firmware file(s) found"),
                                           QStringLiteral("Downloading from miravoone_10.zrn"),
                                           QStringLiteral("Searching file list for MIRAVO TWO..."),
                                           QStringLiteral("1 firmware file(s) found"),
                                           QStringLiteral("Downloading from miravotwo_07.zrn"),
                                           QStringLiteral("Downloads completed, total downloaded firmwares: 2")};
        QTest::newRow("pt-br") << false << QStringLiteral("Buscar firmwares do site da Korvane")
                               << QStringList{QStringLiteral("Buscando lista de arquivos para MIRAVO ONE..."),
                                              QStringLiteral("1 arquivo(s) de firmware encontrados"),
                                              QStringLiteral("Fazendo download de miravoone_10.zrn"),
                                              QStringLiteral("Buscando lista de arquivos para MIRAVO TWO..."),
                                              QStringLiteral("1 arquivo(s) de firmware encontrados"),
                                              QStringLiteral("Fazendo download de miravotwo_07.zrn"),
                                              QStringLiteral("Downloads finalizados, total de fimwares baixados: 2")};
    }

    void download()
    {
        QFETCH(bool, english);
        QFETCH(QString, caption);
        QFETCH(QStringList, lines);
        // The language is chosen before the dialog is constructed, so texts set in its constructor
        // are in that language too.
        english ? SetEnglish() : SetPortugues();
        Answers();
        TCopyRecorder copies;
        TLogRecorder mainLog;

        TfrmDownloadFirmwares dialog(FHttp, FServer);
        std::vector<std::string> events;
        // Both flags gather over all requests: one request with OK enabled turns this one true for
        // good, and one with an empty last log line turns the next one false for good.
        bool okEnabledDuringRequest = false;
        bool logShownBeforeRequest = true;
        dialog.OnHold = [&] { events.push_back("hold"); };
        dialog.OnResume = [&] { events.push_back("resume"); };
        FHttp.onGet = [&](const std::string& url) {
            events.push_back("get " + url);
            okEnabledDuringRequest = okEnabledDuringRequest || Child<QPushButton>(&dialog, "btOK")->isEnabled();
            // The line announcing the request is already on screen.
            const QString last = LogLines(dialog).constLast();
            logShownBeforeRequest = logShownBeforeRequest && !last.isEmpty();
        };

        // Caption and button text are read while the dialog is still open, at the moment OK has
        // become available.
        QString captionSeen;
        QString okText;
        const bool ended = RunToEnd(dialog, [&] {
            captionSeen = dialog.windowTitle();
            okText = Child<QPushButton>(&dialog, "btOK")->text();
        });
        QVERIFY(ended);
        // Accepted shows that the click on OK closed the dialog; giving up in RunToEnd would leave
        // Rejected.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(captionSeen, caption);
        QCOMPARE(okText, QStringLiteral("OK"));
        QVERIFY(!okEnabledDuringRequest);
        QVERIFY(logShownBeforeRequest);
        // One hold before the first of the four requests and one resume after the last, not a pair
        // around each request.
        QCOMPARE(events,
                 (std::vector<std::string>{"hold", "get " + One + "files.php", "get " + One + "miravoone_10.zrn",
                                           "get " + Two + "files.php", "get " + Two + "miravotwo_07.zrn", "resume"}));
        QCOMPARE(LogLines(dialog), lines);
        // The log file gets the same lines; the main log none of them.
        QCOMPARE(copies.lines.size(), std::size_t(lines.size()));
        QCOMPARE(QString::fromStdString(copies.lines.back()), lines.constLast());
        QVERIFY(mainLog.lines.empty());
        QCOMPARE(dialog.TotalDownloadedFiles(), 2);
        // Counts the files in the folder itself, so the dialog's total is matched by what was
        // really stored.
        QCOMPARE(GetFirmwareFilesCount(), 2);
    }

    // No answers are set, so both list requests fail. The run must still reach its closing line,
    // with a total of 0, and hold and resume the link once each.
    void everythingFails()
    {
        SetEnglish();
        TfrmDownloadFirmwares dialog(FHttp, FServer);
        int holds = 0;
        int resumes = 0;
        dialog.OnHold = [&] { ++holds; };
        dialog.OnResume = [&] { ++resumes; };
        QVERIFY(RunToEnd(dialog, [] {}));
        QCOMPARE(holds, 1);
        QCOMPARE(resumes, 1);
        QCOMPARE(LogLines(dialog).constLast(), QStringLiteral("Downloads completed, total downloaded firmwares: 0"));
        // Entry 0 announces the search, entry 1 is its error. The message holds the model's folder
        // address first and then the full address of the list.
        QCOMPARE(LogLines(dialog).at(1),
                 QString::fromStdString("ERROR: when acessing URL " + One + " - " + One + "files.php: no connection"));
    }

    void resumedAfterAnEscapingError()
    {
        SetEnglish();
        Answers();
        TCopyRecorder copies;
        // Must equal the closing line exactly, with the total of 2 that Answers() leads to.
        // Otherwise nothing throws and the main log stays empty. By then both downloads are
        // through, so the error comes from logging and not from a request.
        copies.throwOn = "Downloads completed, total downloaded firmwares: 2";
        TLogRecorder mainLog;
        TfrmDownloadFirmwares dialog(FHttp, FServer);
        std::vector<std::string> events;
        dialog.OnHold = [&] { events.push_back("hold"); };
        dialog.OnResume = [&] { events.push_back("resume"); };
        // A true result also shows that OK became enabled despite the error, so the operator is
        // not left with a dialog that cannot be closed.
        QVERIFY(RunToEnd(dialog, [] {}));
        QCOMPARE(events, (std::vector<std::string>{"hold", "resume"}));
        QCOMPARE(mainLog.lines, std::vector<std::string>{"log file full"});
    }

    // A line wider than the log (the error line with its addresses) wraps:
    // the log has no horizontal scroll bar, the line's block spans several
    // lines on screen, and each new line is shown from its first character.
    void longLinesWrap_data()
    {
        QTest::addColumn<bool>("download");
        QTest::addColumn<QStringList>("lines"); // written with Log() when not a download
        QTest::addColumn<int>("wrapped");       // how many of the lines are wider than the log
        const QString longLine = QStringLiteral("ERROR: when acessing URL ") + QString::fromStdString(One) +
                                 QStringLiteral(" - ") + QString::fromStdString(One) +
                                 QStringLiteral("files.php?model=miravo-one&channel=stable: no connection");
        // A word of 127 characters without a space: wrapping between words alone could not fit it
        // into the log.
        const QString oneWord = QStringLiteral("http://") + QString(120, QLatin1Char('x'));
        QTest::newRow("download: error line, then the other model") << true << QStringList() << 1;
        QTest::newRow("long line, then short lines")
            << false
            << QStringList{longLine, QStringLiteral("Searching file list for MIRAVO TWO..."),
                           QStringLiteral("1 firmware file(s) found")}
            << 1;
        QTest::newRow("two long lines") << false << QStringList{longLine, longLine + longLine} << 2;
        QTest::newRow("one long word") << false << QStringList{QStringLiteral("short"), oneWord} << 1;
        // The counterpart with nothing to wrap: it shows that the count of wrapped lines stays at
        // 0 for short ones.
        QTest::newRow("short lines only") << false << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 0;
    }

    void longLinesWrap()
    {
        QFETCH(bool, download);
        QFETCH(QStringList, lines);
        QFETCH(int, wrapped);
        SetEnglish();
        // Only the second model's server answers: the first gives the error line.
        FHttp.answers[Two + "files.php"] = {200, "miravotwo_07.zrn", false};
        FHttp.answers[Two + "miravotwo_07.zrn"] = {200, "seven\r\n", false};
        TfrmDownloadFirmwares dialog(FHttp, FServer);
        auto* log = Child<QPlainTextEdit>(&dialog, "memLog");

        // Where the view stands right after each line: the log file's copy of
        // a line is written once it is shown.
        bool sideways = false;
        bool newestOutOfView = false;
        // Both flags only ever turn true, so a wrong view after any single line is still seen at
        // the end, even if a later line puts it right.
        auto check = [&] {
            sideways = sideways || log->horizontalScrollBar()->maximum() > 0 || log->horizontalScrollBar()->isVisible();
            // The first character of the newest line lies inside the view.
            const QRect at = log->cursorRect(QTextCursor(log->document()->lastBlock()));
            newestOutOfView = newestOutOfView || !log->viewport()->rect().contains(at.center());
        };
        // Restores the sink also when a failed QVERIFY leaves the function early. It is declared
        // after the dialog, the flags and check, so it is destroyed before them and the sink never
        // outlives what it refers to.
        struct TRestore {
            TLogSink previous;
            ~TRestore() { SetLogCopySink(std::move(previous)); }
        } restore{SetLogCopySink([&](const std::string&) { check(); })};
        if (download) {
            QVERIFY(RunToEnd(dialog, [&] {
                // Lets pending layout and scrolling happen, then looks once more at the view the
                // operator ends up with.
                QCoreApplication::processEvents();
                check();
            }));
            QCOMPARE(LogLines(dialog).at(1), QString::fromStdString("ERROR: when acessing URL " + One + " - " + One +
                                                                    "files.php: " + lHttpNoConnection));
            QCOMPARE(LogLines(dialog).constLast(),
                     QStringLiteral("Downloads completed, total downloaded firmwares: 1"));
        } else {
            dialog.show();
            // The wrap width comes from the widget's real size, so lines are logged only once the
            // window is on screen.
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            for (const QString& line : lines) {
                dialog.Log(line.toStdString());
                QCoreApplication::processEvents();
                check();
            }
        }
        QVERIFY(!sideways);
        QVERIFY(!newestOutOfView);
        QCOMPARE(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // With the vertical bar always there, the width left for text does not change when the log
        // fills up, so earlier lines are not wrapped anew.
        QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // Each line wider than the log takes several lines on screen.
        int spanning = 0;
        for (QTextBlock block = log->document()->firstBlock(); block.isValid(); block = block.next()) {
            // A block with no lines has not been laid out, and it would pass as unwrapped in the
            // count below.
            QVERIFY(block.layout()->lineCount() >= 1);
            spanning += block.layout()->lineCount() > 1 ? 1 : 0;
        }
        QCOMPARE(spanning, wrapped);
        QCOMPARE(log->geometry(), QRect(0, 0, 530, 465));
    }

    void onlyOkCloses()
    {
        SetEnglish();
        Answers();
        TfrmDownloadFirmwares dialog(FHttp, FServer);
        bool stillOpenDuring = false;
        // Runs for each request, so the flag keeps the state seen at the last one.
        FHttp.onGet = [&](const std::string&) {
            // Asked to close while a request runs.
            QTest::keyClick(&dialog, Qt::Key_Escape);
            dialog.close();
            stillOpenDuring = dialog.isVisible();
        };
        bool stillOpenAfter = false;
        // Tries Escape on the dialog and in the log, close() and reject(), now with OK enabled.
        // Events are processed before looking, so that a close carried out late would show too.
        // RunToEnd then clicks OK, which gives the Accepted checked below.
        QVERIFY(RunToEnd(dialog, [&] {
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QTest::keyClick(Child<QPlainTextEdit>(&dialog, "memLog"), Qt::Key_Escape);
            dialog.close();
            dialog.reject();
            QCoreApplication::processEvents();
            stillOpenAfter = dialog.isVisible();
        }));
        QVERIFY(stillOpenDuring);
        QVERIFY(stillOpenAfter);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void enterClosesOnlyAtTheEnd()
    {
        SetEnglish();
        Answers();
        TfrmDownloadFirmwares dialog(FHttp, FServer);
        bool stillOpenDuring = false;
        FHttp.onGet = [&](const std::string&) {
            // OK is still disabled during a request, so the default button must not react to the
            // key.
            QTest::keyClick(&dialog, Qt::Key_Return);
            stillOpenDuring = dialog.isVisible();
        };
        bool closedByEnter = false;
        QVERIFY(RunToEnd(dialog, [&] {
            QTest::keyClick(&dialog, Qt::Key_Return);
            // Read straight after the key press, before RunToEnd could click OK, so only the key
            // can have closed the dialog. RunToEnd then finds it hidden and leaves out the click.
            closedByEnter = !dialog.isVisible();
        }));
        QVERIFY(stillOpenDuring);
        QVERIFY(closedByEnter);
    }
};

// The include after it is needed because a class with Q_OBJECT is defined in this source file and
// not in a header: moc's output has to be compiled where the class is visible.
QTEST_MAIN(TestDownloadDialog)
#include "tst_downloadDialog.moc"
