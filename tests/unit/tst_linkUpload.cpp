// The upload state machine of one device: lock, lines with progress texts,
// final datagram, time-outs, cancelling and the firmware file.

#include <stdexcept>

#include <QtTest>

#include "tests/support/quietWindow.h"
#include "tests/unit/linkTestHelpers.h"
#include "texts/language.h"

using namespace linktest;

namespace {
// Must be called from a _data function, since Qt Test collects columns and rows there. A test that
// uses it runs once per row and fetches the column with QFETCH(QString, language); name and type
// there must match this column exactly, or the fetch fails at run time.
void AddLanguageRows()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << QStringLiteral("en");
    QTest::newRow("pt-br") << QStringLiteral("pt-br");
}

// Reads the log text as UTF-8, so the accented Portuguese texts compare equal to their
// QStringLiteral forms and a failed QCOMPARE prints readable text instead of raw bytes.
QString Line(const std::string& s)
{
    return QString::fromStdString(s);
}

// What an observer of one record hears: "started", "done", "ended WORD".
struct TRecordingObserver : TUploadObserver {
    // One list for all three callbacks keeps their order, so a test can compare the whole sequence
    // at once and also notices a callback that comes twice.
    std::vector<std::string> events;
    void UploadStarted(const TKorvaneDevice&) override { events.push_back("started"); }
    void UploadDone(const TKorvaneDevice&) override { events.push_back("done"); }
    void UploadEnded(const TKorvaneDevice&, TUploadResult result) override
    {
        events.push_back("ended " + std::string(UploadResultWord(result)));
    }
};

// The payloads of the opFirmwareLine datagrams among sent.
QList<QByteArray> LinesIn(const QList<QByteArray>& sent)
{
    QList<QByteArray> lines;
    for (const QByteArray& d : sent) {
        // The header takes 17 bytes: 10 of "KORVANEZRN", 4 of the ID, 1 operation byte at index 14
        // and 2 length bytes at 15 and 16. The size test comes first so that a shorter datagram is
        // not indexed out of range.
        if (d.size() >= 17 && d[14] == 4) {
            // A line without characters is a datagram of exactly 17 bytes. mid(17) then gives an
            // empty array, which is still appended, so empty firmware lines are counted and
            // compared like the others.
            lines.append(d.mid(17));
        }
    }
    return lines;
}
} // namespace

// The tests drive a device in three ways: ProcessSM is one task cycle, Receive delivers a datagram
// from the interface, and SendNextFirmwareData is the operator's start and also the step to a
// further line. What went out is read from the fixture's udp records, what was reported from its
// log. Qt Test finds the private slots through the meta-object and pairs a test with its data by
// name, so lineReading and lineReading_data must be renamed together.
class TestLinkUpload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before every test function and again before every data row. Texts such as
    // lErrorFirmwareFile are globals that depend on the language, so a row must not start with
    // what the row before it left behind.
    void init() { TGlobalStateReset::Reset(); }

    void lockRequestAndReply();
    void wholeUpload_data() { AddLanguageRows(); }
    void wholeUpload();
    void emptyFile_data() { AddLanguageRows(); }
    void emptyFile();
    void progressText_data();
    void progressText();
    void lcdAfterLongLineSendsOnlyItsBytes();
    void lineReading_data();
    void lineReading();
    void longLineRefusesFile_data();
    void longLineRefusesFile();
    void unreadableFile_data();
    void unreadableFile();
    void otherVersionBeforeStart();
    void noFileWhenLineDue_data() { AddLanguageRows(); }
    void noFileWhenLineDue();
    void strayReplies_data();
    void strayReplies();
    void lockRepliesDuringUploadChangeNothing();
    void changedFile_data();
    void changedFile();
    void shortenedInTheMiddle();
    void timeouts_data();
    void timeouts();
    void unlockAfterTimeoutThatCannotBeSent();
    void pingDuringWaitLockedRestartsCount();
    void noTimeoutWhileWaitingForOperator();
    void finalVersion_data();
    void finalVersion();
    void cancelProcess();
    void cancelAllTouchesOnlyWaitLocked();
    void releaseAllOnlyTheChosen();
    void secondUploadEndsAtFullBar();
    void endpointFailureKeepsState();
    void endpointFailureOnLineKeepsState();
    void endpointFailureOnCancel();
    void lineAndProgressInOneRequest_data();
    void lineAndProgressInOneRequest();
    void sendFailsWithinLineAndProgress_data();
    void sendFailsWithinLineAndProgress();
    void lineNotSentEndsUnfinished_data() { AddLanguageRows(); }
    void lineNotSentEndsUnfinished();
};

// Follows one record from registration to the locked state and pins which step touches which
// counter. Sending the request sets the time-out counter to 0, a waiting cycle adds 1, the reply
// leaves it alone, and the first cycle in the locked state clears it.
void TestLinkUpload::lockRequestAndReply()
{
    TLinkFixture f;
    TKorvaneDevice& d = f.Register();
    f.devices.ProcessSM();
    QCOMPARE(f.udp.sent.size(), std::size_t(1));
    QCOMPARE(f.udp.sent[0].broadcast, false);
    QCOMPARE(f.udp.sent[0].host, kIP);
    QCOMPARE(f.udp.sent[0].port, std::uint16_t(13724));
    // Operation 0x02 followed by a length of 0: the lock request is a bare header of 17 bytes. The
    // bytes are spelled out here instead of using LockDatagram, so the test does not depend on
    // that helper being right.
    QCOMPARE(ToQByteArray(f.udp.sent[0].data), QByteArray("KORVANEZRN") + kID + Hex({0x02, 0x00, 0x00}));
    QCOMPARE(d.State(), ldWaitLocked);
    QCOMPARE(d.TimoutCounter(), 0);

    f.devices.ProcessSM();
    QCOMPARE(d.TimoutCounter(), 1);
    f.Receive(LockReply(kID));
    QCOMPARE(d.State(), ldIsLockedUserMusTtart);
    QCOMPARE(d.TimoutCounter(), 1); // the reply only changes the state
    f.devices.ProcessSM();
    QCOMPARE(d.TimoutCounter(), 0);
    // This cycle in the locked state also raises the progress counter to 999. It is the reason why
    // the first line of an upload is already followed by a progress text;
    // lineAndProgressInOneRequest shows what happens without the step.
    QCOMPARE(d.StatusLCDDisplayUpdateCounter(), 999);
    QCOMPARE(f.udp.sent.size(), std::size_t(1));
    QVERIFY(f.log.lines.size() == 1); // only the discovery line
}

// Runs a three-line upload from opening the file to the record's removal. The lines end in CR LF,
// in LF and with the file itself, and none of these breaks may show up in the datagrams.
void TestLinkUpload::wholeUpload()
{
    QFETCH(QString, language);
    TLinkFixture f(language);
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.LockedWithFile("L1\r\nline two\nthird", "1A", 5, QStringLiteral("miravoone_1A.zrn"));
    QCOMPARE(d.LineCount(), 3);
    QCOMPARE(d.CurrentLine(), 0);
    QVERIFY(d.IsFirmwareFileOpened());
    QCOMPARE(d.State(), ldIsLockedUserMusTtart); // opening changes no state
    f.ClearRecords();

    d.SendNextFirmwareData(); // "Start update"
    QCOMPARE(f.SentTo(), QList<QByteArray>({LineDatagram("L1"), LCDDatagram(7)}));
    QCOMPARE(d.State(), ldWaitNext);
    QCOMPARE(d.CurrentLine(), 1);
    f.devices.ProcessSM();
    f.devices.ProcessSM();
    // Two cycles without a reply bring the counter to 2, so the check after the next
    // acknowledgement proves that sending a line starts the count again. The time limit therefore
    // applies to one line and not to the whole upload.
    QCOMPARE(d.TimoutCounter(), 2);

    f.udp.sent.clear();
    f.Receive(LineReply(kID, 0));
    QCOMPARE(f.SentTo(), QList<QByteArray>({LineDatagram("line two"), LCDDatagram(14)}));
    QCOMPARE(d.TimoutCounter(), 0);
    QCOMPARE(d.CurrentLine(), 2);

    f.udp.sent.clear();
    // Status 0x01 moves the upload on just as 0x00 does. The status that does not is 0xFF, tested
    // in strayReplies.
    f.Receive(LineReply(kID, 0x01));
    QCOMPARE(f.SentTo(), QList<QByteArray>({LineDatagram("third"), LCDDatagram(20)}));
    QCOMPARE(d.State(), ldWaitNext);

    f.udp.sent.clear();
    f.Receive(LineReply(kID, 0));
    // The acknowledgement of the last line finds nothing more to send: a full bar goes out once
    // more and the state changes. The success line is not logged yet, because it belongs to the
    // final datagram.
    QCOMPARE(f.SentTo(), QList<QByteArray>({LCDDatagram(20)}));
    QCOMPARE(d.State(), ldSendDoneAndUnlock);
    QCOMPARE(d.CurrentLine(), 3);
    QVERIFY(f.log.lines.empty());

    // The final datagram waits for the quiet window, then goes in the cycle
    // after it.
    f.udp.sent.clear();
    // The checks stand before ProcessSM, so they look at what the earlier cycles did. The cycle
    // that sends the final datagram is the last one run, and its result is examined after the
    // call.
    testsupport::PassQuietWindow(d, [&] {
        QVERIFY(f.udp.sent.empty());
        QCOMPARE(d.State(), ldSendDoneAndUnlock);
        f.devices.ProcessSM();
    });
    // Operation 0x06 with length 3: the two version characters "1A" as 0x31 0x41, then the
    // firmware type 5 that was given when the file was opened.
    QCOMPARE(f.SentTo(), QList<QByteArray>({QByteArray("KORVANEZRN") + kID + Hex({0x06, 0x00, 0x03, 0x31, 0x41, 5})}));
    QCOMPARE(d.State(), ldRemoveFromList);
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    QCOMPARE(Line(f.log.lines[0]), language == QStringLiteral("en")
                                       ? QStringLiteral("Firmware uploaded successfully. 198.51.100.7")
                                       : QStringLiteral("Firmware enviado com sucesso. 198.51.100.7"));

    f.ClearRecords();
    f.devices.ProcessSM(); // ldRemoveFromList does nothing
    QVERIFY(f.udp.sent.empty());
    QVERIFY(f.log.lines.empty());
}

void TestLinkUpload::emptyFile()
{
    // An empty file is refused at the start: no line, no progress text, no
    // final datagram with the new version, no success line. The interface
    // is released at once (one opUnlock) and the record goes, so that
    // discovery finds it again and another version may be chosen then.
    QFETCH(QString, language);
    TLinkFixture f(language);
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.LockedWithFile(QByteArray(), "20", 0, QStringLiteral("miravoone_20.zrn"));
    QCOMPARE(d.LineCount(), 0);
    TRecordingObserver seen;
    // The observer is set after the lock and the opening of the file, so the list holds only what
    // the upload itself reports. Even a refused start is reported as a pair, "started" and then
    // "ended failed", so an observer that opens something on the first call can close it on the
    // second.
    d.SetObserver(&seen);
    f.ClearRecords();
    d.SendNextFirmwareData(); // "Start update"
    QCOMPARE(f.SentTo(), QList<QByteArray>{UnlockDatagram()});
    QCOMPARE(f.udp.sent.size(), std::size_t(1));
    QCOMPARE(seen.events, std::vector<std::string>({"started", "ended failed"}));
    QVERIFY(!d.UploadOpen());
    const std::string refused =
        language == QStringLiteral("en")
            ? "ERROR: firmware file refused, it is empty (0 lines), nothing was sent: miravoone_20.zrn 198.51.100.7"
            : "ERRO: arquivo de firmware recusado, ele está vazio (0 linhas), nada foi enviado: miravoone_20.zrn "
              "198.51.100.7";
    QCOMPARE(f.log.lines, std::vector<std::string>({refused}));
    QCOMPARE(d.State(), ldRemoveFromList);
    QVERIFY(!d.IsFirmwareFileOpened());
    // Released once: the record on its way out sends nothing more.
    f.udp.sent.clear();
    for (int i = 0; i < 3; ++i) {
        f.devices.ProcessSM();
    }
    QCOMPARE(d.State(), ldRemoveFromList);
    // A stray acknowledgement starts nothing either.
    f.Receive(LineReply(kID, 0));
    QVERIFY(f.udp.sent.empty());
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    QCOMPARE(seen.events, std::vector<std::string>({"started", "ended failed"}));
    // seen is declared after the fixture and so is destroyed before it. Taking the pointer back
    // keeps the device from holding the address of a dead observer while the fixture is torn down.
    d.SetObserver(nullptr);
}

void TestLinkUpload::progressText_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("currentLine");
    QTest::addColumn<int>("xs");
    // Each row is currentLine * 20 / lineCount, cut to a whole number, plus 1 and at most 20.
    // Examples: 1 * 20 / 1000 = 0 gives 1, 950 * 20 / 1000 = 19 gives 20, and 1000 of 1000 gives
    // position 20, which stays at 20 instead of becoming 21.
    QTest::newRow("1000/1: pos 0") << 1000 << 1 << 1;
    QTest::newRow("1000/50: pos 1") << 1000 << 50 << 2;
    QTest::newRow("1000/500: pos 10") << 1000 << 500 << 11;
    QTest::newRow("1000/950: pos 19") << 1000 << 950 << 20;
    QTest::newRow("1000/1000: pos 20") << 1000 << 1000 << 20;
    // An empty file has a line count of 0, which must not be used as a divisor. The position is
    // then taken as 0 and the text shows 1.
    QTest::newRow("0/0: pos 0") << 0 << 0 << 1;
    QTest::newRow("3/1: pos 6") << 3 << 1 << 7;
    QTest::newRow("3/2: pos 13") << 3 << 2 << 14;
    QTest::newRow("3/3: pos 20") << 3 << 3 << 20;
    QTest::newRow("7/3: pos 8") << 7 << 3 << 9;
    // These two rows lie on either side of a step: 20 / 20 is exactly 1, while 20 / 21 is cut to
    // 0. Rounding to the nearest number would give 1 for both and fail the second.
    QTest::newRow("20/1: pos 1") << 20 << 1 << 2;
    QTest::newRow("21/1: pos 0") << 21 << 1 << 1;
}

void TestLinkUpload::progressText()
{
    QFETCH(int, lineCount);
    QFETCH(int, currentLine);
    QFETCH(int, xs);
    TLinkFixture f;
    QVERIFY(f.dir.isValid());
    // A file of nothing but LF bytes has as many empty lines as it has bytes, so the line count is
    // set exactly and the content does not matter.
    TKorvaneDevice& d = f.LockedWithFile(QByteArray(lineCount, '\n'));
    f.ClearRecords();
    // The next line is requested directly, without an acknowledgement in between. currentLine is
    // at most lineCount in all rows, so the loop stops before the call that would find the file
    // used up and finish the upload.
    for (int i = 0; i < currentLine; ++i) {
        d.SendNextFirmwareData();
    }
    QCOMPARE(d.CurrentLine(), currentLine);
    // One progress text after every line, not one per 51 lines.
    QCOMPARE(f.SentTo().size(), 2 * currentLine);
    // Sends the text once more on its own. This gives the 0/0 row something to look at, since its
    // loop does not run and last() needs a list that is not empty.
    d.SendStatusToLCDDisplay();
    QCOMPARE(f.SentTo().last(), LCDDatagram(xs));
}

void TestLinkUpload::lcdAfterLongLineSendsOnlyItsBytes()
{
    TLinkFixture f;
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.RegisterLocked();
    const QByteArray line(300, 'Q');
    d.OpenFirmwareFile(WriteFile(f.dir, QStringLiteral("l.zrn"), line + "\n" + line + "\n"), "10", 0);
    f.ClearRecords();
    d.SendNextFirmwareData();
    const QList<QByteArray> sent = f.SentTo();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].size(), 317);
    // The length field has its high byte first: 300 is 0x012C. A line of more than 255 bytes is
    // needed to see that both bytes are filled and in the right order.
    QCOMPARE(sent[0].mid(15, 2), Hex({0x01, 0x2C}));
    QCOMPARE(sent[0], LineDatagram(line));
    // The progress datagram is 17 header bytes plus 20 of text, 37 in all. Sent right after a line
    // of 317 bytes, it must carry nothing left over from that line. The bar shows 11 because 1 *
    // 20 / 2 is 10.
    QCOMPARE(sent[1].size(), 37);
    QCOMPARE(sent[1], LCDDatagram(11));
}

void TestLinkUpload::lineReading_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QByteArray>>("lines");
    // 483 is the longest line accepted; with the 17 header bytes it makes a datagram of 500 bytes.
    // longLineRefusesFile_data holds the cases one byte above.
    const QByteArray max(483, 'M');
    QTest::newRow("LF") << QByteArray("a\nb\n") << QList<QByteArray>({"a", "b"});
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QList<QByteArray>({"a", "b"});
    QTest::newRow("last line without break") << QByteArray("a\nbc") << QList<QByteArray>({"a", "bc"});
    // A line ends at LF. One CR directly before that LF is dropped with it, and a CR anywhere else
    // is content: "a\r\r\n" keeps its first CR, and a CR at the very end of the file stays because
    // no LF follows it.
    QTest::newRow("lone CR stays in the line") << QByteArray("a\rb\n") << QList<QByteArray>({"a\rb"});
    QTest::newRow("CR at the end of the file") << QByteArray("a\nb\r") << QList<QByteArray>({"a", "b\r"});
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\n") << QList<QByteArray>({"a\r"});
    QTest::newRow("LF CR") << QByteArray("a\n\rb") << QList<QByteArray>({"a", "\rb"});
    // Empty lines are lines: they are counted, sent with no payload and acknowledged like the
    // others. Skipping them would make LineCount and the number of datagrams differ.
    QTest::newRow("empty lines") << QByteArray("\n\r\n\n") << QList<QByteArray>({"", "", ""});
    QTest::newRow("single empty line") << QByteArray("\n") << QList<QByteArray>({""});
    QTest::newRow("empty file") << QByteArray() << QList<QByteArray>();
    // Lines are bytes, not text. The NUL must not end the line early, and the bytes from 0x80
    // upwards must arrive without any conversion.
    QTest::newRow("NUL and high bytes") << Hex({0x00, 0xE9, 0xFF, 0x0A, 0x80, 0x0D, 0x0A})
                                        << QList<QByteArray>({Hex({0x00, 0xE9, 0xFF}), Hex({0x80})});
    QTest::newRow("483 bytes LF") << max + "\n" << QList<QByteArray>({max});
    QTest::newRow("483 bytes CR LF") << max + "\r\n" + max << QList<QByteArray>({max, max});
    QTest::newRow("483 bytes at the end") << "x\n" + max << QList<QByteArray>({"x", max});
    // The CR without LF counts towards the length: 482 + 1 = 483, which just fits. One more "M"
    // and the file would be refused.
    QTest::newRow("482 bytes and a final CR") << max.left(482) + "\r" << QList<QByteArray>({max.left(482) + "\r"});
}

void TestLinkUpload::lineReading()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<QByteArray>, lines);
    TLinkFixture f;
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.LockedWithFile(content);
    QCOMPARE(d.LineCount(), static_cast<int>(lines.size()));
    f.ClearRecords();
    d.SendNextFirmwareData();
    // The guard ends the loop if an upload never leaves ldWaitNext, so that such an error shows as
    // a failed comparison below and not as a test run that hangs.
    for (int guard = 0; d.State() == ldWaitNext && guard < 100; ++guard) {
        f.Receive(LineReply(kID, 0));
    }
    // An empty file is refused before any line is sent, and the record
    // released (see emptyFile).
    const bool empty = lines.isEmpty();
    QCOMPARE(d.State(), empty ? ldRemoveFromList : ldSendDoneAndUnlock);
    QCOMPARE(LinesIn(f.SentTo()), lines);
    QCOMPARE(d.CurrentLine(), d.LineCount());
    // A finished upload has logged nothing at this point, since the success line comes with the
    // final datagram, which is not awaited here. The empty file has already logged its refusal.
    QCOMPARE(f.log.lines.size(), std::size_t(empty ? 1 : 0));
}

void TestLinkUpload::longLineRefusesFile_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("lineNumber");
    const QByteArray tooLong(484, 'A');
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("pt-br")}) {
        // addRow formats its name like printf and needs a char pointer. The Latin-1 copy is kept
        // in a variable so that the pointer from constData stays valid while the rows are added.
        const QByteArray l = language.toLatin1();
        QTest::addRow("%s: 484 bytes, line 1", l.constData()) << language << tooLong + "\n" << 1;
        QTest::addRow("%s: 484 bytes CR LF, line 3", l.constData()) << language << "a\r\nb\r\n" + tooLong + "\r\n" << 3;
        QTest::addRow("%s: last line without break", l.constData()) << language << "a\n" + tooLong << 2;
        // 483 bytes would fit, but the CR at the end of the file has no LF after it and belongs to
        // the line, which makes 484.
        QTest::addRow("%s: 483 bytes and a final CR", l.constData())
            << language << "a\n" + QByteArray(483, 'A') + "\r" << 2;
        QTest::addRow("%s: 100000 bytes", l.constData()) << language << "a\nb\n" + QByteArray(100000, 'A') << 3;
    }
}

void TestLinkUpload::longLineRefusesFile()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, content);
    QFETCH(int, lineNumber);
    TLinkFixture f(language);
    QVERIFY(f.dir.isValid());
    // A good file is opened first, so that the refusal below has something to replace. If the old
    // file stayed open after the failed call, its lines could be sent under version "12", which
    // the device has already taken over.
    TKorvaneDevice& d = f.LockedWithFile("x\ny\n");
    f.ClearRecords();

    QVERIFY_THROWS_EXCEPTION(
        std::runtime_error, d.OpenFirmwareFile(WriteFile(f.dir, QStringLiteral("miravoone_12.zrn"), content), "12", 3));
    QVERIFY(!d.IsFirmwareFileOpened());
    QCOMPARE(d.NewVersion(), std::string("12"));
    QCOMPARE(d.NewFirmwareType(), std::uint8_t(3));
    QCOMPARE(d.State(), ldIsLockedUserMusTtart);
    const QString front =
        language == QStringLiteral("en")
            ? QStringLiteral("ERROR: firmware file refused, a line is longer than 483 characters:")
            : QStringLiteral("ERRO: arquivo de firmware recusado, uma linha tem mais de 483 caracteres:");
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    QCOMPARE(Line(f.log.lines[0]), front + QStringLiteral(" miravoone_12.zrn (line %1)").arg(lineNumber));
    QVERIFY(f.udp.sent.empty());

    // "Start update" now finds no file: the record goes and its interface
    // is released.
    d.SendNextFirmwareData();
    QCOMPARE(f.SentTo(), QList<QByteArray>{UnlockDatagram()});
    QCOMPARE(d.State(), ldRemoveFromList);
    // The refusal and the failed start each log one line: the first names the file and the line
    // number, the second is the general text for a start without a usable file.
    QCOMPARE(f.log.lines.size(), std::size_t(2));
    QCOMPARE(f.log.lines[1], lErrorFirmwareFile);
}

void TestLinkUpload::unreadableFile_data()
{
    QTest::addColumn<bool>("directory");
    QTest::newRow("missing file") << false;
    QTest::newRow("a folder") << true;
}

void TestLinkUpload::unreadableFile()
{
    QFETCH(bool, directory);
    TLinkFixture f;
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.LockedWithFile("x\ny\n");
    f.ClearRecords();
    const std::string path =
        directory ? f.dir.path().toStdString() : f.dir.filePath(QStringLiteral("none.zrn")).toStdString();
    // The error comes as an exception and, unlike the refusal of a long line, leaves no log line
    // behind. The version and type of the failed call are kept all the same, and the file opened
    // before is closed.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, d.OpenFirmwareFile(path, "34", 7));
    QVERIFY(!d.IsFirmwareFileOpened());
    QCOMPARE(d.NewVersion(), std::string("34"));
    QCOMPARE(d.NewFirmwareType(), std::uint8_t(7));
    QVERIFY(f.log.lines.empty()); // the caller reports it
    QVERIFY(f.udp.sent.empty());
}

void TestLinkUpload::otherVersionBeforeStart()
{
    TLinkFixture f;
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.LockedWithFile("a1\na2\na3\na4\n", "11");
    QCOMPARE(d.LineCount(), 4);
    // Opening a second file before the start replaces everything taken from the first: line count,
    // version and read position. The next line sent is "b1" and the bar is worked out from 2
    // lines, 1 * 20 / 2 + 1 = 11.
    d.OpenFirmwareFile(WriteFile(f.dir, QStringLiteral("b.zrn"), "b1\nb2\n"), "12", 0);
    QCOMPARE(d.LineCount(), 2);
    QCOMPARE(d.NewVersion(), std::string("12"));
    f.ClearRecords();
    d.SendNextFirmwareData();
    QCOMPARE(f.SentTo(), QList<QByteArray>({LineDatagram("b1"), LCDDatagram(11)}));
}

void TestLinkUpload::noFileWhenLineDue()
{
    QFETCH(QString, language);
    TLinkFixture f(language);
    TKorvaneDevice& d = f.RegisterLocked();
    f.ClearRecords();
    d.SendNextFirmwareData();
    // The interface asked for its lock is released, once: a second call on
    // the removed record sends nothing more.
    QCOMPARE(f.SentTo(), QList<QByteArray>{UnlockDatagram()});
    QCOMPARE(d.State(), ldRemoveFromList);
    d.SendNextFirmwareData();
    QCOMPARE(f.SentTo(), QList<QByteArray>{UnlockDatagram()});
    // Both calls logged the same error, although only the first one sent a datagram. The second
    // entry is dropped here and the size check then shows that exactly one other is left.
    f.log.lines.pop_back();
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    QCOMPARE(Line(f.log.lines[0]), language == QStringLiteral("en")
                                       ? QStringLiteral("Firmware file with problems, restart.")
                                       : QStringLiteral("Arquivo de firmware com problemas, reinicie."));

    // A record whose interface was never asked for its lock sends nothing.
    TKorvaneDevice& fresh = f.Register(Hex({0x0A, 0x1B, 0x2C, 0x3E}), "198.51.100.8");
    f.ClearRecords();
    // This record is still in ldSendLock because no cycle has run since it was registered. It has
    // asked its interface for nothing, so there is no lock to give back, yet it leaves the list
    // like the other one.
    fresh.SendNextFirmwareData();
    QCOMPARE(fresh.State(), ldRemoveFromList);
    QVERIFY(f.udp.sent.empty());
}

void TestLinkUpload::strayReplies_data()
{
    QTest::addColumn<int>("state");        // the device's state when the reply comes
    QTest::addColumn<QByteArray>("reply"); // from the device's own address and ID
    QTest::addColumn<int>("after");        // its state afterwards
    QTest::addColumn<bool>("sendsLine");   // the next line and a progress text went out

    const struct {
        const char* name;
        TKorvaneDeviceSM state;
    } states[] = {
        {"ldSendLock", ldSendLock},
        {"ldWaitLocked", ldWaitLocked},
        {"ldIsLockedUserMusTtart", ldIsLockedUserMusTtart},
        {"ldNoFirmwareFileForThisDevice", ldNoFirmwareFileForThisDevice},
        {"ldWaitNext", ldWaitNext},
        {"ldSendDoneAndUnlock", ldSendDoneAndUnlock},
        {"ldRemoveFromList", ldRemoveFromList},
    };
    // Seven states with four replies each give 28 rows. Only two of the combinations have an
    // effect: a lock reply in ldWaitLocked changes the state, and an acknowledgement, 00 or 01, in
    // ldWaitNext sends a line.
    for (const auto& s : states) {
        // A lock reply locks only a device that waits for its lock.
        QTest::addRow("%s: lock reply", s.name)
            << int(s.state) << LockReply(kID) << int(s.state == ldWaitLocked ? ldIsLockedUserMusTtart : s.state)
            << false;
        // An acknowledgement moves on only a device that waits for one.
        for (const int status : {0x00, 0x01}) {
            QTest::addRow("%s: acknowledgement %02X", s.name, status)
                << int(s.state) << LineReply(kID, status) << int(s.state) << (s.state == ldWaitNext);
        }
        // 0xFF is the interface's refusal of a line. Even in ldWaitNext it neither sends anything
        // nor changes the state, so the line is not repeated and the time-out goes on counting.
        QTest::addRow("%s: refused line", s.name) << int(s.state) << LineReply(kID, 0xFF) << int(s.state) << false;
    }
}

void TestLinkUpload::strayReplies()
{
    QFETCH(int, state);
    QFETCH(QByteArray, reply);
    QFETCH(int, after);
    QFETCH(bool, sendsLine);
    TLinkFixture f;
    QVERIFY(f.dir.isValid());
    // Every device holds an open file with lines left, so that only its
    // state decides whether a line goes out.
    TKorvaneDevice& d = f.Register();
    if (state != ldSendLock) {
        f.devices.ProcessSM(); // opLock sent: ldWaitLocked
    }
    d.OpenFirmwareFile(WriteFile(f.dir, QStringLiteral("a.zrn"), "L1\nL2\nL3\n"), "13", 0);
    if (state == ldWaitNext) {
        f.Receive(LockReply(kID));
        f.devices.ProcessSM();
        d.SendNextFirmwareData(); // line 1 sent
    } else if (state != ldSendLock && state != ldWaitLocked) {
        d.SeTtate(static_cast<TKorvaneDeviceSM>(state));
    }
    QCOMPARE(int(d.State()), state);
    const int linesBefore = d.CurrentLine();
    f.ClearRecords();

    f.Receive(reply);

    QCOMPARE(int(d.State()), after);
    if (sendsLine) {
        // The second of three lines: 2 * 20 / 3 is 13, so the bar shows 14.
        QCOMPARE(f.SentTo(), QList<QByteArray>({LineDatagram("L2"), LCDDatagram(14)}));
        QCOMPARE(d.CurrentLine(), linesBefore + 1);
    } else {
        QVERIFY(f.udp.sent.empty());
        QCOMPARE(d.CurrentLine(), linesBefore);
    }
    QVERIFY(f.log.lines.empty());
}

void TestLinkUpload::lockRepliesDuringUploadChangeNothing()
{
    TLinkFixture f;
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.LockedWithFile("a\nb\nc\nd\n", "14");
    f.ClearRecords();
    d.SendNextFirmwareData(); // "Start update"
    for (int guard = 0; d.State() == ldWaitNext && guard < 20; ++guard) {
        // A forged lock reply before and after every acknowledgement.
        f.Receive(LockReply(kID));
        // A cycle between the lock reply and the acknowledgement gives a wrongly changed state the
        // chance to act. Had the reply put the device back to the locked state, the
        // acknowledgement after it would send nothing and the sequence below would have a gap.
        f.devices.ProcessSM();
        f.Receive(LineReply(kID, 0));
        f.Receive(LockReply(kID));
    }
    QCOMPARE(d.State(), ldSendDoneAndUnlock);
    // Forged lock replies inside the quiet window change nothing either.
    testsupport::PassQuietWindow(d, [&] {
        f.Receive(LockReply(kID));
        f.devices.ProcessSM();
    });
    // Every line once, in order, and the final datagram.
    QCOMPARE(f.SentTo(), QList<QByteArray>({LineDatagram("a"), LCDDatagram(6), LineDatagram("b"), LCDDatagram(11),
                                            LineDatagram("c"), LCDDatagram(16), LineDatagram("d"), LCDDatagram(20),
                                            LCDDatagram(20), DoneDatagram("14")}));
    QCOMPARE(f.log.lines, std::vector<std::string>({"Firmware uploaded successfully. 198.51.100.7"}));
}

void TestLinkUpload::changedFile_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("original"); // what the file holds when its lines are counted
    QTest::addColumn<QByteArray>("changed");  // what it holds then, before any line is read
    QTest::addColumn<int>("linesSent");
    QTest::addColumn<QString>("line");
    const QString en = QStringLiteral("ERROR: the firmware file changed during the upload, the interface was "
                                      "released without the new firmware: miravoone_14.zrn 198.51.100.7");
    const QString pt = QStringLiteral("ERRO: o arquivo de firmware mudou durante o envio, a interface foi liberada "
                                      "sem o novo firmware: miravoone_14.zrn 198.51.100.7");
    // Four lines in 8 bytes. Both numbers are taken when the file is opened, and the rows below
    // change one or both of them.
    const QByteArray four("a\nb\nc\nd\n");
    QTest::newRow("en: emptied") << QStringLiteral("en") << four << QByteArray() << 0 << en;
    QTest::newRow("pt-br: emptied") << QStringLiteral("pt-br") << four << QByteArray() << 0 << pt;
    QTest::newRow("en: one line left") << QStringLiteral("en") << four << QByteArray("a\n") << 1 << en;
    // A line that ends with the file although more were counted, or more
    // bytes, is a piece of a line: it is not sent.
    QTest::newRow("en: cut in line 3") << QStringLiteral("en") << four << QByteArray("a\nb\nc") << 2 << en;
    QTest::newRow("en: cut between CR and LF") << QStringLiteral("en") << four << QByteArray("a\r") << 0 << en;
    // Still four lines, but 7 bytes instead of 8: the line count alone would not show the change.
    // The missing break of the last line together with the byte count does, and "d" is held back.
    QTest::newRow("en: cut in the last line") << QStringLiteral("en") << four << QByteArray("a\nb\nc\nd") << 3 << en;
    QTest::newRow("en: cut in a last line without break")
        << QStringLiteral("en") << QByteArray("a\nb\nc\ndd") << QByteArray("a\nb\nc\nd") << 3 << en;
    // The same lines, a byte fewer: seen at the end of the file.
    QTest::newRow("en: a byte fewer, lines kept")
        << QStringLiteral("en") << four << QByteArray("a\nb\nc\n\n") << 4 << en;
    // Lines or bytes beyond those counted are not sent either.
    QTest::newRow("en: a line more") << QStringLiteral("en") << four << QByteArray("a\nb\nc\nd\ne\n") << 4 << en;
    QTest::newRow("pt-br: a byte more") << QStringLiteral("pt-br") << four << QByteArray("a\nb\nc\nd\nx") << 4 << pt;
    // Here the original has no final break either, so a last line without one is normal. It is the
    // byte count, 8 instead of 7, that keeps "dd" from being sent.
    QTest::newRow("en: a longer last line without break")
        << QStringLiteral("en") << QByteArray("a\nb\nc\nd") << QByteArray("a\nb\nc\ndd") << 3 << en;
}

void TestLinkUpload::changedFile()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, changed);
    QFETCH(int, linesSent);
    QFETCH(QString, line);
    TLinkFixture f(language);
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.LockedWithFile(original, "14", 0, QStringLiteral("miravoone_14.zrn"));
    QCOMPARE(d.LineCount(), 4);
    // Changed in place after its lines were counted, before any was read.
    WriteFile(f.dir, QStringLiteral("miravoone_14.zrn"), changed);
    f.ClearRecords();

    d.SendNextFirmwareData();
    for (int guard = 0; d.State() == ldWaitNext && guard < 10; ++guard) {
        f.Receive(LineReply(kID, 0));
    }

    // Not finished: no final datagram, the interface released with opUnlock.
    const QList<QByteArray> sent = f.SentTo();
    QCOMPARE(LinesIn(sent).size(), linesSent);
    // The release is the last thing sent, also when lines have gone out before it. For the emptied
    // files it is the only datagram.
    QCOMPARE(sent.last(), UnlockDatagram());
    for (const QByteArray& datagram : sent) {
        // Index 14 is the operation byte and 6 the final datagram, which carries the new version.
        // It must not appear after an incomplete upload, or the interface would be told that it
        // has the new firmware.
        QVERIFY(datagram[14] != 6);
    }
    QCOMPARE(d.State(), ldRemoveFromList);
    QVERIFY(!d.IsFirmwareFileOpened());
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    QCOMPARE(Line(f.log.lines[0]), line);
    f.ClearRecords();
    f.devices.ProcessSM();
    QVERIFY(f.udp.sent.empty());
}

void TestLinkUpload::shortenedInTheMiddle()
{
    // Long enough that the file is read in several pieces: the shortening is
    // seen in the middle of the upload.
    QByteArray content;
    // The 5000 lines come to 48890 bytes. The number in each line lets the check below tell a
    // skipped, repeated or cut line from a good one.
    for (int i = 0; i < 5000; ++i) {
        content += "line " + QByteArray::number(i) + "\n";
    }
    TLinkFixture f;
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.LockedWithFile(content, "14", 0, QStringLiteral("miravoone_14.zrn"));
    f.ClearRecords();
    d.SendNextFirmwareData();
    for (int i = 0; i < 10; ++i) {
        f.Receive(LineReply(kID, 0));
    }
    WriteFile(f.dir, QStringLiteral("miravoone_14.zrn"), content.left(100));
    for (int guard = 0; d.State() == ldWaitNext && guard < 6000; ++guard) {
        f.Receive(LineReply(kID, 0));
    }
    QCOMPARE(d.State(), ldRemoveFromList);
    const QList<QByteArray> lines = LinesIn(f.SentTo());
    // The exact number is left open: lines read ahead before the file was shortened may still go
    // out. Fixed are only their order, their full length and that the end of the original is not
    // reached.
    QVERIFY(lines.size() < 5000);
    // What went out is the file's beginning, in order.
    for (int i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines[i], "line " + QByteArray::number(i));
    }
    QCOMPARE(f.SentTo().last(), UnlockDatagram());
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    QVERIFY(f.log.lines[0].starts_with(lErrorFirmwareFileChanged + " miravoone_14.zrn"));
}

void TestLinkUpload::timeouts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("cycles");
    // The limit is exceeded, not reached: with the counter at 1000 the device still waits and the
    // following cycle removes it. Waiting for a line works the same way with a limit of 500.
    QTest::newRow("en: lock, 1001st cycle") << QStringLiteral("en") << int(ldWaitLocked) << 1000;
    QTest::newRow("pt-br: lock, 1001st cycle") << QStringLiteral("pt-br") << int(ldWaitLocked) << 1000;
    QTest::newRow("en: line, 501st cycle") << QStringLiteral("en") << int(ldWaitNext) << 500;
    QTest::newRow("pt-br: line, 501st cycle") << QStringLiteral("pt-br") << int(ldWaitNext) << 500;
}

void TestLinkUpload::timeouts()
{
    QFETCH(QString, language);
    QFETCH(int, state);
    QFETCH(int, cycles);
    TLinkFixture f(language);
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.Register();
    f.devices.ProcessSM(); // opLock sent, counter 0
    if (state == ldWaitNext) {
        f.Receive(LockReply(kID));
        f.devices.ProcessSM();
        d.OpenFirmwareFile(WriteFile(f.dir, QStringLiteral("a.zrn"), "1\n2\n"), "11", 0);
        // Sending the line sets the counter to 0 again, so both kinds of row enter the loop below
        // from the same value.
        d.SendNextFirmwareData(); // counter 0
    }
    QCOMPARE(d.State(), static_cast<TKorvaneDeviceSM>(state));
    f.ClearRecords();
    for (int i = 0; i < cycles; ++i) {
        f.devices.ProcessSM();
    }
    // This is the last cycle within the limit. The counter equals the limit, and nothing has been
    // sent or logged so far.
    QCOMPARE(d.State(), static_cast<TKorvaneDeviceSM>(state));
    QCOMPARE(d.TimoutCounter(), cycles);
    QVERIFY(f.log.lines.empty());
    QVERIFY(f.udp.sent.empty());
    f.devices.ProcessSM();
    QCOMPARE(d.State(), ldRemoveFromList);
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    QCOMPARE(Line(f.log.lines[0]),
             language == QStringLiteral("en")
                 ? QStringLiteral("Interface removed from list by TIMEOUT, restart and try again. 198.51.100.7")
                 : QStringLiteral("Interface removida da lista por TIMEOUT, reinicie e tente novamente. 198.51.100.7"));
    // In the same cycle, one opUnlock releases an interface whose reply was
    // lost: 17 bytes, to the interface alone.
    QCOMPARE(f.SentTo(), QList<QByteArray>({QByteArray("KORVANEZRN") + kID + Hex({0x07, 0x00, 0x00})}));
    QCOMPARE(f.udp.sent.size(), std::size_t(1));
    // Once: the record is on its way out.
    f.devices.ProcessSM();
    QCOMPARE(f.udp.sent.size(), std::size_t(1));
    QCOMPARE(f.log.lines.size(), std::size_t(1));
}

void TestLinkUpload::unlockAfterTimeoutThatCannotBeSent()
{
    TLinkFixture f;
    TKorvaneDevice& d = f.Register();
    f.devices.ProcessSM(); // opLock sent
    // Uses up the whole limit for the lock, so that the next cycle is the one that times out and
    // has to send the release.
    for (int i = 0; i < 1000; ++i) {
        f.devices.ProcessSM();
    }
    f.ClearRecords();
    f.udp.failSends = true;
    // The error reaches the caller; the record leaves all the same, with its
    // line, and the opUnlock is not tried again.
    QVERIFY_THROWS_EXCEPTION(EUdpError, f.devices.ProcessSM());
    // The time-out moves the record on even though its datagram failed. Cancelling and the final
    // datagram behave differently and keep the state after a failed send, see
    // endpointFailureOnCancel and endpointFailureKeepsState.
    QCOMPARE(d.State(), ldRemoveFromList);
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    f.udp.failSends = false;
    f.devices.ProcessSM();
    QVERIFY(f.udp.sent.empty());
}

void TestLinkUpload::pingDuringWaitLockedRestartsCount()
{
    TLinkFixture f;
    TKorvaneDevice& d = f.Register();
    f.devices.ProcessSM();
    // 900 of the 1000 cycles are used up before the ping reply. If the count went on instead of
    // starting again, the record would be gone after about 100 more cycles and the check after the
    // second loop would fail.
    for (int i = 0; i < 900; ++i) {
        f.devices.ProcessSM();
    }
    f.Receive(PingReply(kID, 0));
    QCOMPARE(d.State(), ldSendLock);
    f.devices.ProcessSM(); // opLock again
    QCOMPARE(f.SentTo(), QList<QByteArray>({LockDatagram(), LockDatagram()}));
    for (int i = 0; i < 1000; ++i) {
        f.devices.ProcessSM();
    }
    QCOMPARE(d.State(), ldWaitLocked);
    f.devices.ProcessSM();
    QCOMPARE(d.State(), ldRemoveFromList);
}

void TestLinkUpload::noTimeoutWhileWaitingForOperator()
{
    TLinkFixture f;
    TKorvaneDevice& d = f.RegisterLocked();
    TKorvaneDevice& other = f.Register(Hex({1, 2, 3, 4}));
    other.SeTtate(ldNoFirmwareFileForThisDevice);
    f.ClearRecords();
    // 2000 cycles are twice the longer of the two limits, so a count running in either state would
    // have removed its record by now.
    for (int i = 0; i < 2000; ++i) {
        f.devices.ProcessSM();
    }
    QCOMPARE(d.State(), ldIsLockedUserMusTtart);
    QCOMPARE(other.State(), ldNoFirmwareFileForThisDevice);
    QVERIFY(f.udp.sent.empty());
    QVERIFY(f.log.lines.empty());
}

void TestLinkUpload::finalVersion_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("version"); // UTF-8
    QTest::addColumn<QByteArray>("bytes");   // empty: nothing sent
    QTest::newRow("en: 12") << QStringLiteral("en") << QByteArray("12") << QByteArray("12");
    QTest::newRow("pt-br: 1A") << QStringLiteral("pt-br") << QByteArray("1A") << Hex({0x31, 0x41});
    QTest::newRow("XX") << QStringLiteral("en") << QByteArray("XX") << QByteArray("XX");
    // The version must be two characters with codes below 256, each sent as one byte: e acute is
    // two bytes in UTF-8 but code 0xE9. The literal is split because a hex escape takes in all hex
    // digits that follow, and "\xA91" would be read as one number.
    QTest::newRow("e acute and 1 (codes below 256)") << QStringLiteral("en")
                                                     << QByteArray("\xC3\xA9"
                                                                   "1")
                                                     << Hex({0xE9, 0x31});
    QTest::newRow("1 character") << QStringLiteral("en") << QByteArray("1") << QByteArray();
    QTest::newRow("3 characters") << QStringLiteral("pt-br") << QByteArray("123") << QByteArray();
    QTest::newRow("empty") << QStringLiteral("en") << QByteArray() << QByteArray();
    // Two bytes but only one character: the length rule counts characters after decoding, so this
    // is refused like "1".
    QTest::newRow("one 2-byte character") << QStringLiteral("en") << QByteArray("\xC3\xA9") << QByteArray();
    QTest::newRow("euro sign and 1 (code 8364)") << QStringLiteral("en")
                                                 << QByteArray("\xE2\x82\xAC"
                                                               "1")
                                                 << QByteArray();
    QTest::newRow("not UTF-8") << QStringLiteral("en")
                               << QByteArray("\xFF"
                                             "1")
                               << QByteArray();
}

void TestLinkUpload::finalVersion()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, bytes);
    TLinkFixture f(language);
    TKorvaneDevice& d = f.Register();
    d.SetNewVersion(ToStd(version));
    d.SetNewFirmwareType(9);
    // The state is set directly and no line was sent before, so the final datagram goes in the
    // very next cycle and PassQuietWindow is not needed.
    d.SeTtate(ldSendDoneAndUnlock);
    f.ClearRecords();
    f.devices.ProcessSM(); // no exception, whatever the version
    QCOMPARE(d.State(), ldRemoveFromList);
    if (bytes.isEmpty()) {
        // A version that cannot be put into two bytes sends no datagram and logs no success, but
        // the record leaves the list all the same. If it stayed, every later cycle would meet the
        // same version again.
        QVERIFY(f.udp.sent.empty());
        QVERIFY(f.log.lines.empty());
    } else {
        QCOMPARE(f.SentTo(), QList<QByteArray>({DoneDatagram(bytes, 9)}));
        QCOMPARE(Line(f.log.lines.at(0)), QString::fromStdString(lUploadingSuccess) + QStringLiteral(" 198.51.100.7"));
    }
}

void TestLinkUpload::cancelProcess()
{
    TLinkFixture f;
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.LockedWithFile("1\n", "11");
    f.ClearRecords();
    // Cancelling closes the file, sends one release of 17 bytes and marks the record for removal,
    // all within the call and without waiting for a cycle. It logs nothing, since the operator
    // asked for it.
    d.CancelProcess();
    QVERIFY(!d.IsFirmwareFileOpened());
    QCOMPARE(f.SentTo(), QList<QByteArray>({QByteArray("KORVANEZRN") + kID + Hex({0x07, 0x00, 0x00})}));
    QCOMPARE(f.SentTo()[0].size(), 17);
    QCOMPARE(d.State(), ldRemoveFromList);
    QVERIFY(f.log.lines.empty());
}

void TestLinkUpload::releaseAllOnlyTheChosen()
{
    // The end of a program that updates only some interfaces (the command
    // line): the others are not sent anything. Last to first, as every
    // operation on all records.
    TLinkFixture f;
    const QByteArray idA = Hex({0, 0, 0, 1}), idB = Hex({0, 0, 0, 2}), idC = Hex({0, 0, 0, 3});
    TKorvaneDevice& a = f.RegisterLocked(idA);
    TKorvaneDevice& b = f.RegisterLocked(idB);
    TKorvaneDevice& c = f.RegisterLocked(idC);
    f.ClearRecords();
    // The function returns true for the records to release. It compares addresses, so only the
    // record b itself is left out.
    const TReleaseCount count = f.devices.ReleaseAll([&b](const TKorvaneDevice& d) { return &d != &b; });
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, and
    // the comma between the two elements would otherwise split the macro's arguments.
    QCOMPARE(f.SentTo(), (QList<QByteArray>{UnlockDatagram(idC), UnlockDatagram(idA)}));
    QCOMPARE(count.Unlocked, std::size_t(2));
    QCOMPARE(count.Cancelled + count.Finished + count.Failed, std::size_t(0));
    QCOMPARE(a.State(), ldRemoveFromList);
    QCOMPARE(b.State(), ldIsLockedUserMusTtart);
    QCOMPARE(c.State(), ldRemoveFromList);
    QVERIFY(f.log.lines.empty());
    // Released records are finished: a second release sends nothing.
    f.ClearRecords();
    QCOMPARE(f.devices.ReleaseAll([&b](const TKorvaneDevice& d) { return &d != &b; }).Unlocked, std::size_t(0));
    QVERIFY(f.udp.sent.empty());
}

void TestLinkUpload::cancelAllTouchesOnlyWaitLocked()
{
    TLinkFixture f;
    QVERIFY(f.dir.isValid());
    const QByteArray idA = Hex({0, 0, 0, 1}), idB = Hex({0, 0, 0, 2}), idC = Hex({0, 0, 0, 3}), idD = Hex({0, 0, 0, 4}),
                     idE = Hex({0, 0, 0, 5});
    // The references are kept while more devices are registered, so adding a record must not move
    // the ones already in the list.
    TKorvaneDevice& sendLock = f.Register(idA);
    TKorvaneDevice& waitLocked1 = f.Register(idB);
    TKorvaneDevice& locked = f.Register(idC);
    TKorvaneDevice& waitNext = f.Register(idD);
    TKorvaneDevice& waitLocked2 = f.Register(idE);
    f.devices.ProcessSM(); // all send their lock request
    f.Receive(LockReply(idC));
    f.Receive(LockReply(idD));
    f.devices.ProcessSM();
    waitNext.OpenFirmwareFile(WriteFile(f.dir, QStringLiteral("a.zrn"), "1\n2\n"), "11", 0);
    waitNext.SendNextFirmwareData();
    // The ping reply puts A back to ldSendLock and has to come last. One more cycle after it would
    // send the lock request again and turn A into a third record in ldWaitLocked.
    f.Receive(PingReply(idA, 0));
    QCOMPARE(sendLock.State(), ldSendLock);
    QCOMPARE(waitNext.State(), ldWaitNext);
    f.ClearRecords();

    f.devices.CancelAll();

    QCOMPARE(sendLock.State(), ldSendLock);
    QCOMPARE(locked.State(), ldIsLockedUserMusTtart);
    QCOMPARE(waitNext.State(), ldWaitNext);
    QVERIFY(waitNext.IsFirmwareFileOpened());
    QCOMPARE(waitLocked1.State(), ldRemoveFromList);
    QCOMPARE(waitLocked2.State(), ldRemoveFromList);
    // Last record first.
    QCOMPARE(f.SentTo(), QList<QByteArray>({UnlockDatagram(idE), UnlockDatagram(idB)}));
    QVERIFY(f.log.lines.empty());
}

void TestLinkUpload::secondUploadEndsAtFullBar()
{
    TLinkFixture f;
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.RegisterLocked();
    const std::string path = WriteFile(f.dir, QStringLiteral("a.zrn"), "1\n2\n3\n");
    d.OpenFirmwareFile(path, "11", 0);
    d.SendNextFirmwareData();
    f.Receive(LineReply(kID, 0));
    QCOMPARE(d.CurrentLine(), 2);
    // The interface answers a discovery ping: back to the lock, same record.
    f.Receive(PingReply(kID, 0));
    f.devices.ProcessSM();
    f.Receive(LockReply(kID));
    f.devices.ProcessSM();
    d.OpenFirmwareFile(path, "11", 0);
    // Opening the file must set the line counter back. Counting on from 2, the second upload would
    // end at 5 of 3 lines and its bar would be full too early.
    QCOMPARE(d.CurrentLine(), 0);
    f.ClearRecords();
    d.SendNextFirmwareData();
    for (int guard = 0; d.State() == ldWaitNext && guard < 10; ++guard) {
        f.Receive(LineReply(kID, 0));
    }
    QCOMPARE(f.SentTo(), QList<QByteArray>({LineDatagram("1"), LCDDatagram(7), LineDatagram("2"), LCDDatagram(14),
                                            LineDatagram("3"), LCDDatagram(20), LCDDatagram(20)}));
    QCOMPARE(d.CurrentLine(), 3);
    QCOMPARE(d.LineCount(), 3);
}

void TestLinkUpload::endpointFailureKeepsState()
{
    TLinkFixture f;
    TKorvaneDevice& d = f.Register();
    f.udp.failSends = true;
    QVERIFY_THROWS_EXCEPTION(EUdpError, f.devices.ProcessSM());
    // The state changes only after a successful send. A failed lock request is therefore simply
    // tried again in the next cycle, without any further handling.
    QCOMPARE(d.State(), ldSendLock);
    f.udp.failSends = false;
    f.devices.ProcessSM();
    QCOMPARE(d.State(), ldWaitLocked);
    QCOMPARE(f.SentTo(), QList<QByteArray>({LockDatagram()}));

    d.SetNewVersion("12");
    d.SeTtate(ldSendDoneAndUnlock);
    f.ClearRecords();
    f.udp.failSends = true;
    QVERIFY_THROWS_EXCEPTION(EUdpError, f.devices.ProcessSM());
    QCOMPARE(d.State(), ldSendDoneAndUnlock);
    // The success line is written after the datagram has gone out. Written before it, a failed
    // attempt would report a success, and the repeated one would report it again.
    QVERIFY(f.log.lines.empty());
    f.udp.failSends = false;
    f.devices.ProcessSM();
    QCOMPARE(d.State(), ldRemoveFromList);
    QCOMPARE(f.SentTo(), QList<QByteArray>({DoneDatagram("12")}));
    QCOMPARE(f.log.lines.size(), std::size_t(1));
}

void TestLinkUpload::endpointFailureOnLineKeepsState()
{
    TLinkFixture f;
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.LockedWithFile("1\n2\n3\n", "11");
    f.ClearRecords();
    f.udp.failSends = true;
    // The line was read from the file before the send failed. State, line counter and time-out
    // counter stay as they were, but the read position has moved on.
    QVERIFY_THROWS_EXCEPTION(EUdpError, d.SendNextFirmwareData());
    QCOMPARE(d.State(), ldIsLockedUserMusTtart);
    QCOMPARE(d.CurrentLine(), 0);
    QCOMPARE(d.TimoutCounter(), 0);
    // Through the reply handler the error reaches the caller of GotResponse.
    d.SeTtate(ldWaitNext);
    QVERIFY_THROWS_EXCEPTION(EUdpError, f.Receive(LineReply(kID, 0)));
    QCOMPARE(d.State(), ldWaitNext);
    QCOMPARE(d.CurrentLine(), 0);
    f.udp.failSends = false;
    // The file position is past the lines that failed.
    f.Receive(LineReply(kID, 0));
    QCOMPARE(f.SentTo(), QList<QByteArray>({LineDatagram("3"), LCDDatagram(7)}));
    QCOMPARE(d.CurrentLine(), 1);
}

void TestLinkUpload::endpointFailureOnCancel()
{
    TLinkFixture f;
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.LockedWithFile("1\n", "11");
    f.udp.failSends = true;
    QVERIFY_THROWS_EXCEPTION(EUdpError, d.CancelProcess());
    // The file is closed before the release is sent, so it is closed even if the send fails. The
    // state is not changed then, and the record stays in the list.
    QVERIFY(!d.IsFirmwareFileOpened());
    QCOMPARE(d.State(), ldIsLockedUserMusTtart);
}

void TestLinkUpload::lineAndProgressInOneRequest_data()
{
    QTest::addColumn<bool>("stepWhileLocked");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<QList<int>>("batches");
    // A task cycle step while locked sets the progress counter past its
    // threshold: every line has its text. Started before that step, the
    // counter starts from 0 and the first lines go alone.
    QTest::newRow("after a step while locked: line and text")
        << true << QList<QByteArray>{LineDatagram("1"), LCDDatagram(7),  LineDatagram("2"), LCDDatagram(14),
                                     LineDatagram("3"), LCDDatagram(20), LCDDatagram(20)}
        << QList<int>{2, 2, 2};
    QTest::newRow("before any step while locked: lines alone")
        << false << QList<QByteArray>{LineDatagram("1"), LineDatagram("2"), LineDatagram("3")} << QList<int>{1, 1, 1};
}

void TestLinkUpload::lineAndProgressInOneRequest()
{
    QFETCH(bool, stepWhileLocked);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(QList<int>, batches);
    TLinkFixture f;
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.Register();
    f.devices.ProcessSM();
    f.Receive(LockReply(kID));
    // The lock reply alone already gives the locked state, so both rows start with the same state
    // and differ only in the progress counter.
    if (stepWhileLocked) {
        f.devices.ProcessSM();
    }
    QCOMPARE(d.State(), ldIsLockedUserMusTtart);
    d.OpenFirmwareFile(WriteFile(f.dir, QStringLiteral("a.zrn"), "1\n2\n3\n"), "11", 0);
    f.ClearRecords();
    f.udp.batches.clear();
    d.SendNextFirmwareData();
    for (int guard = 0; d.State() == ldWaitNext && guard < 10; ++guard) {
        f.Receive(LineReply(kID, 0));
    }
    QCOMPARE(d.State(), ldSendDoneAndUnlock);
    QCOMPARE(f.SentTo(), expected);
    QCOMPARE(QList<int>(f.udp.batches.begin(), f.udp.batches.end()), batches);
}

void TestLinkUpload::sendFailsWithinLineAndProgress_data()
{
    QTest::addColumn<int>("sendsLeft");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("currentLine");
    QTest::addColumn<QList<QByteArray>>("sent");
    // The number of datagrams that still succeed splits the pair of line and text at either place.
    // With 0 the line itself fails and nothing counts as sent; with 1 the line is out, so the
    // state and the counter must follow it although the call throws.
    QTest::newRow("line not sent: nothing moves") << 0 << int(ldIsLockedUserMusTtart) << 0 << QList<QByteArray>{};
    QTest::newRow("line sent, its text not: the line counts")
        << 1 << int(ldWaitNext) << 1 << QList<QByteArray>{LineDatagram("1")};
}

void TestLinkUpload::sendFailsWithinLineAndProgress()
{
    QFETCH(int, sendsLeft);
    QFETCH(int, state);
    QFETCH(int, currentLine);
    QFETCH(QList<QByteArray>, sent);
    TLinkFixture f;
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.LockedWithFile("1\n2\n3\n", "11");
    f.ClearRecords();
    f.udp.sendsLeft = sendsLeft;
    QVERIFY_THROWS_EXCEPTION(EUdpError, d.SendNextFirmwareData());
    QCOMPARE(int(d.State()), state);
    QCOMPARE(d.CurrentLine(), currentLine);
    QCOMPARE(f.SentTo(), sent);

    // The next acknowledgement goes on after the lines read so far.
    f.udp.sendsLeft = -1;
    f.ClearRecords();
    // Needed for the first row, whose device is still in the locked state. In the second row the
    // device is waiting already and this changes nothing.
    d.SeTtate(ldWaitNext);
    f.Receive(LineReply(kID, 0));
    QCOMPARE(f.SentTo(), QList<QByteArray>({LineDatagram("2"), LCDDatagram(currentLine == 1 ? 14 : 7)}));
    QCOMPARE(d.CurrentLine(), currentLine + 1);
}

void TestLinkUpload::lineNotSentEndsUnfinished()
{
    // Line 2 cannot be sent; an acknowledgement comes all the same (a copy
    // of the one before, say): the upload goes on, but does not end as a
    // success.
    QFETCH(QString, language);
    TLinkFixture f(language);
    QVERIFY(f.dir.isValid());
    TKorvaneDevice& d = f.LockedWithFile("1\n2\n3\n", "11", 0, QStringLiteral("miravoone_11.zrn"));
    d.SendNextFirmwareData();
    f.udp.failSends = true;
    QVERIFY_THROWS_EXCEPTION(EUdpError, f.Receive(LineReply(kID, 0)));
    f.udp.failSends = false;
    f.ClearRecords();
    f.Receive(LineReply(kID, 0));
    f.Receive(LineReply(kID, 0));
    // The first acknowledgement sends "3" as the second line that got out, hence 14. The second
    // finds the file at its end with 2 of 3 lines sent, so the release takes the place of the full
    // bar and the final datagram.
    QCOMPARE(f.SentTo(), QList<QByteArray>({LineDatagram("3"), LCDDatagram(14), UnlockDatagram()}));
    QCOMPARE(d.State(), ldRemoveFromList);
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    QCOMPARE(Line(f.log.lines[0]),
             language == QStringLiteral("en")
                 ? QStringLiteral("ERROR: a line of the firmware file could not be sent, the interface was released "
                                  "without the new firmware: miravoone_11.zrn 198.51.100.7")
                 : QStringLiteral("ERRO: uma linha do arquivo de firmware não pôde ser enviada, a interface foi "
                                  "liberada sem o novo firmware: miravoone_11.zrn 198.51.100.7"));
    f.ClearRecords();
    f.devices.ProcessSM();
    QVERIFY(f.udp.sent.empty());
}

// Builds a main with QCoreApplication, so the tests run without a display. The class with Q_OBJECT
// is defined in this source file, so its generated moc code has to be included below.
QTEST_GUILESS_MAIN(TestLinkUpload)
#include "tst_linkUpload.moc"
