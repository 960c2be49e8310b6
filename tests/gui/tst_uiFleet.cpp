// The Fleet window over a fleet on a fake endpoint: the model's rows and
// what it tells its views (only the rows that changed, nothing while nothing
// changes), the texts of the states and results, the filter, the counts,
// "Update selected" (exactly the selected interfaces get their first line),
// "Cancel selected", no row moving when an interface's record is made anew,
// the failures first after a batch, the CSV export, the keyboard and the
// accessible names, both languages, "Newest local" as the firmware folder
// changes; and, on the main window, Ctrl+L, the panel shown for a row, and
// the end of a batch. Then a batch that finishes: the interfaces still
// waiting for their lock and the local files that carry no version in the
// confirmation, "Retry failed" in the window and in the box at the end of a
// batch, the station mode's check box, the progress in the status line, and
// the look of the box after each kind of end.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

#include "fleet/batchRunner.h"
#include "fleet/retry.h"
#include "platform/taskPeriod.h"
#include "tests/support/quietWindow.h"
#include "tests/unit/fleetTestHelpers.h"
#include "ui/fleetIcons.h"
#include "ui/fleetModel.h"
#include "ui/frBatchDone.h"
#include "ui/frFleet.h"
#include "ui/frUpdateAll.h"
#include "uiTestHelpers.h"

using fleettest::TFleetFixture;
using uitest::Child;
using uitest::TModalWatcher;

namespace {

// Opcodes as Sent() compares them with byte 14 of a datagram.
constexpr int kFirmwareLine = 4;
constexpr int kUnlock = 7;

// n becomes the last byte of the ID, so it must stay within 0 to 255. The ID shows it in
// hexadecimal and IPOf() in decimal: 0x21 gives 5D1A0021 and .33, while a plain 21 gives 5D1A0015
// and .21. The tests use both ways of writing n.
QByteArray IdOf(int n)
{
    return fleettest::Id(0x5D, 0x1A, 0x00, n);
}

std::string IPOf(int n)
{
    return "198.51.100." + std::to_string(n);
}

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The fleet with the Fleet window over it: MIRAVO ONE firmware 12 (three
// lines) and MIRAVO TWO firmware 09 in the folder. Interfaces are known by
// a number n: ID 5D1A00nn (hexadecimal), address 198.51.100.n.
struct TWindowFixture : TFleetFixture {
    std::vector<std::pair<std::string, std::string>> panelsShown;
    int updateAllCalls = 0;
    bool panelExists = true;
    std::unique_ptr<TfrmFleet> window;
    std::unique_ptr<QAbstractItemModelTester> modelTester;
    std::unique_ptr<QAbstractItemModelTester> viewTester;

    explicit TWindowFixture(std::size_t maxInterfaces = kDefaultMaxInterfaces)
        : TFleetFixture(maxInterfaces)
    {
        AddFirmware("miravoone_12.zrn");
        AddFirmware("miravotwo_09.zrn", "A\r\nB\r\n");
        // The times of the results are shown as times of today.
        now = fleettest::TClock::now();
    }
    ~TWindowFixture()
    {
        viewTester.reset();
        modelTester.reset();
        window.reset();
    }

    TfrmFleet& Open()
    {
        window = std::make_unique<TfrmFleet>(TFleetWindowServices{core.Fleet, core.Runner, [this] { ++updateAllCalls; },
                                                                  [this](const std::string& ip, const std::string& id) {
                                                                      panelsShown.emplace_back(ip, id);
                                                                      return panelExists;
                                                                  }});
        // Every change the models make is checked against Qt's rules for
        // models, the table's and the sorted and filtered view over it.
        modelTester = std::make_unique<QAbstractItemModelTester>(
            window->Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        viewTester = std::make_unique<QAbstractItemModelTester>(Table()->model(),
                                                                QAbstractItemModelTester::FailureReportingMode::QtTest);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            qWarning("the Fleet window was not exposed");
        }
        return *window;
    }

    // Interface n answers the discovery; locked: it is also granted its lock
    // (two cycles in all).
    void Found(int n, int model, const char* version, bool locked = true)
    {
        Ping(IdOf(n), IPOf(n), model, version);
        Cycles();
        if (locked) {
            Lock(IdOf(n), IPOf(n));
        }
        Cycles();
    }
    TKorvaneDevice* RecordOf(int n) { return Record(IdOf(n), IPOf(n)); }
    // count task cycles, each followed by the window's step as the main
    // window makes it.
    void WindowCycles(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            Cycles();
            window->CycleDone();
        }
    }
    // Interface n takes every line of its upload and is through the quiet
    // window (its final datagram sent).
    void TakesAll(int n, int lines)
    {
        for (int k = 0; k < lines; ++k) {
            Ack(IdOf(n), IPOf(n));
        }
        testsupport::PassQuietWindow(*RecordOf(n), [this] { WindowCycles(); });
    }

    // The table's model is the sorted and filtered one. Row numbers taken from it are view rows
    // and need not match the rows of window->Model().
    QTableView* Table() const { return Child<QTableView>(window.get(), "tvFleet"); }
    // The cells of one column, top to bottom, as the view shows them.
    QStringList Column(int column) const
    {
        QStringList cells;
        const QAbstractItemModel* model = Table()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            cells << model->index(row, column).data().toString();
        }
        return cells;
    }
    QStringList ViewIPs() const { return Column(TFleetModel::ColIP); }
    // Selects the rows of these addresses in the view (and no other).
    void Select(const std::vector<int>& numbers)
    {
        QTableView* table = Table();
        // The selection is emptied first because the flags used below add rows to it rather than
        // replace it.
        table->clearSelection();
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QString ip = table->model()->index(row, TFleetModel::ColIP).data().toString();
            for (const int n : numbers) {
                // Rows are found by their address text, so sorting does not matter. A number that
                // has no row, or whose row the filter hides, is passed over without a failure.
                if (ip == Q(IPOf(n))) {
                    table->selectionModel()->select(table->model()->index(row, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
                }
            }
        }
    }
    // The addresses sent a datagram of opcode, each once, in the order of
    // their first such datagram.
    QStringList Sent(int opcode) const
    {
        QStringList hosts;
        for (const auto& s : udp.sent) {
            // Broadcasts such as a discovery are left out, and the size is checked before byte 14
            // is read. The list covers everything sent since the fixture was made and is not
            // emptied between steps, so a later step that sends nothing leaves it as it was.
            if (!s.broadcast && s.data.size() > 14 && s.data[14] == opcode && !hosts.contains(Q(s.host))) {
                hosts << Q(s.host);
            }
        }
        return hosts;
    }
    QString When() const
    {
        // The fixture's clock as local time, to the second. It matches a shown result only while
        // the clock still stands in the second in which that result was made.
        return QDateTime::fromMSecsSinceEpoch(
                   std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count())
            .toString(QStringLiteral("HH:mm:ss"));
    }
};

QStringList IPs(std::initializer_list<int> numbers)
{
    QStringList ips;
    for (const int n : numbers) {
        ips << Q(IPOf(n));
    }
    return ips;
}

} // namespace

class TestUiFleet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each of its data rows. Several tests leave
    // the language on Portuguese, and the ones after them expect English texts again.
    void init() { TGlobalStateReset::Reset(); }

    void rowsAndColumns_data();
    void rowsAndColumns();
    void viewsHearOnlyOfChangedRows();
    void stateAndResult_data();
    void stateAndResult();
    void journalRowBeforeAnyResult();
    void filter_data();
    void filter();
    void countsPerState();
    void updateSelectedStartsExactlyTheSelectedRows();
    void updateSelectedWithNothingToUpdate();
    void cancelSelected();
    void rowsLeaveInQtsOrder();
    void noRowMovesWhenARecordIsMadeAnew_data();
    void noRowMovesWhenARecordIsMadeAnew();
    void failuresFirstAfterABatch();
    void exportCsv();
    void newestLocalFollowsTheFolder();
    void keyboardAndNames();
    void iconsDifferPerState();
    void mainWindowOpensItAndShowsPanels();
    void endOfABatch();
    void summaryBoxPlacement_data();
    void summaryBoxPlacement();
    void confirmationWaitingAndNotVersions_data();
    void confirmationWaitingAndNotVersions();
    void retryFailedInTheWindow();
    void checkBoxesOffAtStartAndTheWatch();
    void progressInTheStatusLine_data();
    void progressInTheStatusLine();
    void endBoxLook_data();
    void endBoxLook();
    void endBoxRetry_data();
    void endBoxRetry();
};

// Expected rows for n = 0x15 to 0x18, that is .21 to .24. The state follows from version against
// newest local: 10 is below 12, so outdated; 12 equals 12, so current; 14 is above 12, so newer.
// The third was not granted its lock, which the state adds after a comma. Nothing was uploaded, so
// result and findings are empty and each row ends in two bars.
void TestUiFleet::rowsAndColumns_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("rows"); // the cells of each row, by "|"
    QTest::newRow("en") << QStringLiteral("en")
                        << QStringList{QStringLiteral("IP"),           QStringLiteral("ID"),
                                       QStringLiteral("Model"),        QStringLiteral("Version"),
                                       QStringLiteral("Newest local"), QStringLiteral("State"),
                                       QStringLiteral("Last result"),  QStringLiteral("Findings")}
                        << QStringList{
                               QStringLiteral("198.51.100.21|5D1A0015|MIRAVO ONE|10|12|outdated||"),
                               QStringLiteral("198.51.100.22|5D1A0016|MIRAVO ONE|12|12|current||"),
                               QStringLiteral(
                                   "198.51.100.23|5D1A0017|MIRAVO TWO|07|09|outdated, waiting for its lock||"),
                               QStringLiteral("198.51.100.24|5D1A0018|MIRAVO ONE|14|12|newer||"),
                           };
    QTest::newRow("pt-br") << QStringLiteral("pt-br")
                           << QStringList{QStringLiteral("IP"),
                                          QStringLiteral("ID"),
                                          QStringLiteral("Modelo"),
                                          QStringLiteral("Versão"),
                                          QStringLiteral("Mais nova local"),
                                          QStringLiteral("Estado"),
                                          QStringLiteral("Último resultado"),
                                          QStringLiteral("Constatações")}
                           << QStringList{
                                  QStringLiteral("198.51.100.21|5D1A0015|MIRAVO ONE|10|12|desatualizada||"),
                                  QStringLiteral("198.51.100.22|5D1A0016|MIRAVO ONE|12|12|em dia||"),
                                  QStringLiteral(
                                      "198.51.100.23|5D1A0017|MIRAVO TWO|07|09|desatualizada, aguardando o bloqueio||"),
                                  QStringLiteral("198.51.100.24|5D1A0018|MIRAVO ONE|14|12|mais nova||"),
                              };
}

void TestUiFleet::rowsAndColumns()
{
    QFETCH(QString, language);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, rows);
    TWindowFixture f;
    f.Found(0x15, 0, "10");
    f.Found(0x16, 0, "12");
    f.Found(0x17, 1, "07", false);
    f.Found(0x18, 0, "14");
    // Made after the entries: it shows them all.
    TfrmFleet& window = f.Open();
    // The window was built in English; SetText() has to bring its title, the column titles and the
    // cell texts over to the new language.
    if (language == QLatin1String("pt-br")) {
        SetPortugues();
        window.SetText();
    }
    QCOMPARE(window.windowTitle(), language == QLatin1String("en") ? QStringLiteral("Fleet") : QStringLiteral("Frota"));
    QStringList shownTitles;
    for (int c = 0; c < TFleetModel::ColCount; ++c) {
        shownTitles << f.Table()->model()->headerData(c, Qt::Horizontal).toString();
    }
    QCOMPARE(shownTitles, titles);
    QStringList shownRows;
    for (int row = 0; row < f.Table()->model()->rowCount(); ++row) {
        QStringList cells;
        for (int c = 0; c < TFleetModel::ColCount; ++c) {
            cells << f.Table()->model()->index(row, c).data().toString();
        }
        shownRows << cells.join(QLatin1Char('|'));
    }
    QCOMPARE(shownRows, rows);
    // Each state's text in its own colour, with its icon.
    const QModelIndex state = f.Table()->model()->index(0, TFleetModel::ColState);
    // Row 0 is the interface with version 10 against a local 12, hence the outdated colour.
    QCOMPARE(state.data(Qt::ForegroundRole).value<QColor>(), FleetColor(TFleetCategory::Outdated));
    QVERIFY(!state.data(Qt::DecorationRole).value<QIcon>().isNull());
}

// Spies watch the window's own model for rows and cells, and the sorting model for a new layout. A
// model that reset itself or announced every row in each cycle would still show the right texts,
// but the view would be redrawn all the time; these counts catch that.
void TestUiFleet::viewsHearOnlyOfChangedRows()
{
    TWindowFixture f;
    // Opened while the fleet is still empty, so that the rows arrive as insertions the spies can
    // count.
    TfrmFleet& window = f.Open();
    TFleetModel* model = window.Model();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy layout(window.SortModel(), &QAbstractItemModel::layoutChanged);

    // Three found in one cycle: one insertion of three rows.
    for (const int n : {0x21, 0x22, 0x23}) {
        f.Ping(IdOf(n), IPOf(n), 0, "10");
    }
    f.Cycles();
    QCOMPARE(inserted.size(), 1);
    // The arguments of rowsInserted are the parent, the first row and the last row: 0 to 2 here.
    QCOMPARE(inserted[0][1].toInt(), 0);
    QCOMPARE(inserted[0][2].toInt(), 2);
    QCOMPARE(f.Table()->model()->rowCount(), 3);
    // New rows are announced by the insertion alone, with no change reported on top of it.
    QVERIFY(changed.isEmpty());

    // The middle one locked: its row alone.
    f.Lock(IdOf(0x22), IPOf(0x22));
    f.Cycles();
    // One signal whose top left and bottom right corners both lie in row 1, the second of the
    // three; its neighbours are not touched.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].value<QModelIndex>().row(), 1);
    QCOMPARE(changed[0][1].value<QModelIndex>().row(), 1);

    // Nothing changes for 150 cycles (two wait for their lock, one for its
    // start): the views hear nothing.
    changed.clear();
    layout.clear();
    // Well below the number of cycles after which a lock that is not granted times out (see
    // stateAndResult_data), so no state may change meanwhile.
    f.Cycles(150);
    QVERIFY(changed.isEmpty());
    QCOMPARE(inserted.size(), 1);
    QVERIFY(removed.isEmpty());
    QVERIFY(layout.isEmpty());

    // Its upload: its row, once per cycle that moved it on.
    QCOMPARE(StartUpload(*f.RecordOf(0x22), (f.folder.Folder() / "miravoone_12.zrn").string(), "12"),
             TStartOutcome::Started);
    f.Ack(IdOf(0x22), IPOf(0x22));
    f.Cycles();
    f.Cycles();
    // The start and the acknowledgement are both picked up by the first of the two cycles and
    // reported once; the second cycle finds nothing new and stays silent. With the first of three
    // lines acknowledged the second is under way: 2 of 3, and 200 / 3 cut down to 66 %.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].value<QModelIndex>().row(), 1);
    QCOMPARE(f.Column(TFleetModel::ColState).at(1), QStringLiteral("uploading 2/3 (66 %)"));
}

void TestUiFleet::stateAndResult_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("result"); // %T: the time of the result
    QTest::addColumn<int>("category");

    const int uploading = static_cast<int>(TFleetCategory::Uploading);
    QTest::newRow("uploading") << QStringLiteral("start,ack") << QStringLiteral("uploading 2/3 (66 %)") << QString()
                               << uploading;
    QTest::newRow("every line acknowledged, inside the quiet window")
        << QStringLiteral("start,ack:3") << QStringLiteral("uploading 3/3 (100 %)") << QString() << uploading;
    QTest::newRow("sent whole") << QStringLiteral("start,ack:3,quiet")
                                << QStringLiteral("sent 3 lines, waiting to see it again") << QString() << uploading;
    QTest::newRow("verified") << QStringLiteral("start,ack:3,quiet,ping:12")
                              << QStringLiteral("verified, waiting for its lock")
                              << QStringLiteral("verified: reports 12, %T")
                              << static_cast<int>(TFleetCategory::Verified);
    QTest::newRow("mismatch") << QStringLiteral("start,ack:3,quiet,ping:10")
                              << QStringLiteral("other version, waiting for its lock")
                              << QStringLiteral("other version: reports 10, 12 was sent, %T")
                              << static_cast<int>(TFleetCategory::Mismatch);
    QTest::newRow("refused") << QStringLiteral("start,refuse") << QStringLiteral("refused")
                             << QStringLiteral("refused: refused line 1 of 3, %T")
                             << static_cast<int>(TFleetCategory::Refused);
    QTest::newRow("refused, record gone at its time-out")
        << QStringLiteral("start,refuse,cycles:501") << QStringLiteral("refused, not in the list")
        << QStringLiteral("refused: refused line 1 of 3, %T") << static_cast<int>(TFleetCategory::Refused);
    QTest::newRow("refused, seen again") << QStringLiteral("start,refuse,cycles:501,ping:10")
                                         << QStringLiteral("outdated, waiting for its lock")
                                         << QStringLiteral("refused: refused line 1 of 3, %T")
                                         << static_cast<int>(TFleetCategory::Outdated);
    QTest::newRow("cancelled") << QStringLiteral("start,ack,cancel") << QStringLiteral("cancelled, not in the list")
                               << QStringLiteral("cancelled: cancelled at line 2 of 3, %T")
                               << static_cast<int>(TFleetCategory::Cancelled);
    QTest::newRow("lock not granted") << QStringLiteral("unlock,cycles:1002")
                                      << QStringLiteral("timed out, not in the list")
                                      << QStringLiteral("timed out: lock not granted, %T")
                                      << static_cast<int>(TFleetCategory::TimedOut);
}

void TestUiFleet::stateAndResult()
{
    QFETCH(QString, script);
    QFETCH(QString, state);
    QFETCH(QString, result);
    QFETCH(int, category);
    TWindowFixture f;
    TfrmFleet& window = f.Open();
    const int n = 0x21;
    const bool locked = !script.startsWith(QLatin1String("unlock"));
    f.Found(n, 0, "10", locked);
    for (const QString& step : script.split(QLatin1Char(','))) {
        const QString word = step.section(QLatin1Char(':'), 0, 0);
        const QString arg = step.section(QLatin1Char(':'), 1, 1);
        if (word == QLatin1String("start")) {
            QCOMPARE(StartUpload(*f.RecordOf(n), (f.folder.Folder() / "miravoone_12.zrn").string(), "12"),
                     TStartOutcome::Started);
        } else if (word == QLatin1String("ack")) {
            for (int k = 0; k < (arg.isEmpty() ? 1 : arg.toInt()); ++k) {
                f.Ack(IdOf(n), IPOf(n));
            }
        } else if (word == QLatin1String("refuse")) {
            f.Ack(IdOf(n), IPOf(n), 0xFF);
        } else if (word == QLatin1String("cancel")) {
            f.RecordOf(n)->CancelProcess();
        } else if (word == QLatin1String("ping")) {
            f.Ping(IdOf(n), IPOf(n), 0, arg.toLatin1().constData());
        } else if (word == QLatin1String("cycles")) {
            f.Cycles(arg.toInt());
        } else if (word == QLatin1String("quiet")) {
            // The rest of the quiet window, to the final datagram.
            testsupport::PassQuietWindow(*f.RecordOf(n), [&f] { f.Cycles(); });
            continue;
        }
        f.Cycles();
    }
    QCOMPARE(f.Column(TFleetModel::ColState), QStringList{state});
    QCOMPARE(f.Column(TFleetModel::ColResult), QStringList{QString(result).replace(QLatin1String("%T"), f.When())});
    QCOMPARE(window.Model()->index(0, 0).data(TFleetModel::CategoryRole).toInt(), category);
}

// An interface without a result from this run shows its last one from the journal. The journal row
// is matched by .33 and 5D1A0021, which is n = 0x21.
void TestUiFleet::journalRowBeforeAnyResult()
{
    TWindowFixture f;
    // Placed beside the firmware folder, not in it.
    const std::string path = (f.folder.Folder().parent_path() / "journal.csv").string();
    // The stream is a temporary: it is closed, and the file written out, at the end of this
    // statement, before ReadJournal() opens it.
    std::ofstream(path, std::ios::binary)
        << "start,end,ip,id,model,version_before,version_sent,file,sha256,lines,result,seconds\r\n"
        << "2026-12-01T10:00:00+00:00,2026-12-01T10:00:05+00:00,198.51.100.33,5D1A0021,MIRAVO ONE,08,10,"
           "miravoone_10.zrn,aa,3,refused,5.0\r\n";
    f.core.ReadJournal(path);
    f.Found(0x21, 0, "08");
    f.Open();
    // The journal holds UTC and the window shows local time, so the expected text is converted
    // here and holds in any time zone. A journal result carries its date, unlike one from this
    // run, which shows the time alone.
    const QString end = QDateTime::fromString(QStringLiteral("2026-12-01T10:00:05+00:00"), Qt::ISODate)
                            .toLocalTime()
                            .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    QCOMPARE(f.Column(TFleetModel::ColResult),
             QStringList{QStringLiteral("refused, ") + end + QStringLiteral(" (journal)")});
    QCOMPARE(f.Table()->model()->index(0, TFleetModel::ColResult).data(Qt::ToolTipRole).toString(),
             QStringLiteral("From the update journal: 08 -> 10, file miravoone_10.zrn"));
}

// Numbers are decimal here: 21 to 26 have the IDs 5D1A0015 to 5D1A001A. The filter takes the words
// typed, ignores case and shows a row when it contains all of them, as "outdated two" proves by
// leaving only 23.
void TestUiFleet::filter_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    const QString en = QStringLiteral("en");
    const QStringList all = IPs({21, 22, 23, 24, 25, 26});
    QTest::newRow("nothing typed: every row") << en << QString() << all;
    QTest::newRow("blanks only") << en << QStringLiteral("   ") << all;
    QTest::newRow("an address") << en << QStringLiteral("198.51.100.23") << IPs({23});
    QTest::newRow("part of an address") << en << QStringLiteral("100.2") << all;
    QTest::newRow("an ID in lower case") << en << QStringLiteral("5d1a0018") << IPs({24});
    QTest::newRow("a model") << en << QStringLiteral("miravo two") << IPs({23, 26});
    QTest::newRow("a version") << en << QStringLiteral("14") << IPs({24});
    // Every interface of the first model has 12 as its newest local version, yet only 22 runs it.
    // The newest local column is thus not searched; otherwise 21, 24 and 25 would show as well.
    QTest::newRow("not the newest local version") << en << QStringLiteral("12") << IPs({22});
    // 25 is among them: its version XX is no number and still counts as outdated against 12. It is
    // also the one without a lock, so "waiting" finds it alone.
    QTest::newRow("a state, any case") << en << QStringLiteral("OUTDATED") << IPs({21, 23, 25});
    QTest::newRow("state and model") << en << QStringLiteral("outdated two") << IPs({23});
    QTest::newRow("what it waits for") << en << QStringLiteral("waiting") << IPs({25});
    QTest::newRow("current") << en << QStringLiteral("current") << IPs({22, 26});
    QTest::newRow("nothing matches") << en << QStringLiteral("verified") << QStringList();
    QTest::newRow("a state in Portuguese")
        << QStringLiteral("pt-br") << QStringLiteral("desatualizada") << IPs({21, 23, 25});
    // Parts of words match, so no state's text may be contained in another's: a word for current
    // that also occurs within "desatualizada" would bring up the outdated rows too.
    QTest::newRow("current in Portuguese, no part of outdated")
        << QStringLiteral("pt-br") << QStringLiteral("em dia") << IPs({22, 26});
}

void TestUiFleet::filter()
{
    QFETCH(QString, language);
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    TWindowFixture f;
    f.Found(21, 0, "10");
    f.Found(22, 0, "12");
    f.Found(23, 1, "05");
    f.Found(24, 0, "14");
    f.Found(25, 0, "XX", false);
    f.Found(26, 1, "09");
    TfrmFleet& window = f.Open();
    if (language == QLatin1String("pt-br")) {
        SetPortugues();
        window.SetText();
    }
    // The rows are compared directly after the typing, so the filter has to act on each change of
    // its text and not after a delay.
    QTest::keyClicks(Child<QLineEdit>(&window, "edFilter"), text);
    QCOMPARE(f.ViewIPs(), shown);
}

void TestUiFleet::countsPerState()
{
    TWindowFixture f;
    f.Found(0x21, 0, "10");
    f.Found(0x22, 0, "12");
    f.Found(0x23, 1, "07");
    f.Found(0x24, 0, "14");
    f.Found(0x25, 0, "10");
    TfrmFleet& window = f.Open();
    // Gives the total first and then the five counts in the order of the words, so index 2 is
    // "current". A hidden label gives an empty text: a state that no interface is in shows no
    // label rather than a zero.
    const auto shown = [&window] {
        QStringList texts{Child<QLabel>(&window, "lbTotal")->text()};
        for (const char* word : {"outdated", "current", "newer", "uploading", "refused"}) {
            auto* label = Child<QLabel>(&window, (std::string("lbCount_") + word).c_str());
            texts << (label->isVisible() ? label->text() : QString());
        }
        return texts;
    };
    // Outdated are 0x21 and 0x25 with 10 against 12, and 0x23 with 07 against 09.
    QCOMPARE(shown(), (QStringList{QStringLiteral("5 interface(s)"), QStringLiteral("3 outdated"),
                                   QStringLiteral("1 current"), QStringLiteral("1 newer"), QString(), QString()}));

    // One upload, one refusal: counted as they happen.
    const std::string file = (f.folder.Folder() / "miravoone_12.zrn").string();
    QCOMPARE(StartUpload(*f.RecordOf(0x21), file, "12"), TStartOutcome::Started);
    QCOMPARE(StartUpload(*f.RecordOf(0x25), file, "12"), TStartOutcome::Started);
    f.Ack(IdOf(0x25), IPOf(0x25), 0xFF);
    f.Cycles();
    // Of the three outdated, 0x21 now uploads and 0x25 has refused, which leaves 0x23; the total
    // stays five.
    QCOMPARE(shown(),
             (QStringList{QStringLiteral("5 interface(s)"), QStringLiteral("1 outdated"), QStringLiteral("1 current"),
                          QStringLiteral("1 newer"), QStringLiteral("1 uploading"), QStringLiteral("1 refused")}));
    // The counts are the fleet's; the total says how many rows the filter shows.
    QTest::keyClicks(Child<QLineEdit>(&window, "edFilter"), QStringLiteral("refused"));
    QCOMPARE(shown().at(0), QStringLiteral("1 of 5 shown"));
    // The filter hides the current interface, but it is still counted.
    QCOMPARE(shown().at(2), QStringLiteral("1 current"));
    QVERIFY(Child<QWidget>(&window, "pnlCounts")->accessibleDescription().contains(QStringLiteral("1 refused")));
}

void TestUiFleet::updateSelectedStartsExactlyTheSelectedRows()
{
    TWindowFixture f;
    for (const int n : {0x21, 0x22, 0x23, 0x24, 0x25}) {
        // 0x24 is of the second model with 07, so the selection needs two different firmware
        // files.
        f.Found(n, n == 0x24 ? 1 : 0, n == 0x24 ? "07" : "10");
    }
    f.Found(0x26, 0, "12"); // current
    TfrmFleet& window = f.Open();
    f.Select({0x22, 0x24, 0x26});
    QString title, count, list;
    // Set up before the click: the dialog is modal, so mouseClick() does not return until it is
    // closed, and everything about it must be read and answered in here.
    TModalWatcher<TfrmUpdateAll> confirm([&](TfrmUpdateAll* dialog) {
        title = dialog->windowTitle();
        count = Child<QLabel>(dialog, "lbCount")->text();
        list = Child<QPlainTextEdit>(dialog, "memList")->toPlainText();
        QVERIFY(f.Sent(kFirmwareLine).isEmpty()); // nothing before the confirmation
        // Accepting starts the batch and lets the click below return.
        dialog->accept();
    });
    QTest::mouseClick(Child<QPushButton>(&window, "btUpdateSelected"), Qt::LeftButton);
    QVERIFY(confirm.Seen());
    QCOMPARE(title, QStringLiteral("Update selected"));
    QCOMPARE(count, QStringLiteral("Interfaces to update: 2"));
    // The chosen ones only: the one already current is left out with its
    // reason; the others are not mentioned.
    QCOMPARE(list, QStringLiteral("MIRAVO ONE (5D1A0022) IP:198.51.100.34   10 -> 12\n"
                                  "MIRAVO TWO (5D1A0024) IP:198.51.100.36   07 -> 09\n"
                                  "\n"
                                  "MIRAVO ONE (5D1A0026) IP:198.51.100.38   already runs 12"));
    // No cycle has run since the dialog closed, so the first lines go out with the confirmation
    // itself. 0x21, 0x23 and 0x25 are outdated as well and must not be in this list.
    QCOMPARE(f.Sent(kFirmwareLine), IPs({0x22, 0x24}));
    QVERIFY(f.core.Runner.Running());
    // The current interface was selected but is no item of the batch.
    QCOMPARE(f.core.Runner.Items().size(), std::size_t(2));
}

void TestUiFleet::updateSelectedWithNothingToUpdate()
{
    TWindowFixture f;
    f.Found(0x21, 0, "12");
    // Waiting for its lock: it would be planned, but it is current.
    f.Found(0x22, 0, "12", false);
    TfrmFleet& window = f.Open();
    auto* button = Child<QPushButton>(&window, "btUpdateSelected");
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(Child<QLabel>(&window, "lbMessage")->text(), QStringLiteral("Select one or more rows first."));

    f.Select({0x21, 0x22});
    TModalWatcher<TfrmUpdateAll> confirm([](TfrmUpdateAll* dialog) { dialog->reject(); }, {}, 500);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!confirm.Seen());
    const QString line = QStringLiteral("Update selected: nothing to update (already current: 2, no firmware file: 0, "
                                        "busy: 0, not in the list now: 0).");
    QCOMPARE(Child<QLabel>(&window, "lbMessage")->text(), line);
    QCOMPARE(std::count(f.log.lines.begin(), f.log.lines.end(), line.toStdString()), 1);
    QVERIFY(f.Sent(kFirmwareLine).isEmpty());
}

// Cancelling covers two cases at once, an interface waiting for its lock (0x22) and a running
// upload (0x23). 0x21 holds a lock but is not selected, so it must be left alone.
void TestUiFleet::cancelSelected()
{
    TWindowFixture f;
    f.Found(0x21, 0, "10");
    f.Found(0x22, 0, "10", false);
    f.Found(0x23, 0, "10");
    TfrmFleet& window = f.Open();
    QCOMPARE(StartUpload(*f.RecordOf(0x23), (f.folder.Folder() / "miravoone_12.zrn").string(), "12"),
             TStartOutcome::Started);
    f.Cycles();
    auto* button = Child<QPushButton>(&window, "btCancelSelected");
    auto* message = Child<QLabel>(&window, "lbMessage");

    // An upload among them: asked first; "Keep uploading" cancels nothing.
    f.Select({0x22, 0x23});
    {
        QString text;
        TModalWatcher<QMessageBox> question([&text](QMessageBox* box) {
            text = box->text();
            Child<QPushButton>(box, "btKeepUploading")->click();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(question.Seen());
        // Only the upload is counted in the question; ending the wait for a lock needs no
        // confirmation.
        QVERIFY(text.startsWith(QStringLiteral("1 of the selected interfaces are being updated.")));
    }
    // Neither of the two was released, not even the one that only waits for its lock: the answer
    // holds for the whole selection.
    QVERIFY(f.Sent(kUnlock).isEmpty());
    {
        TModalWatcher<QMessageBox> question(
            [](QMessageBox* box) { Child<QPushButton>(box, "btStopUploads")->click(); });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(question.Seen());
    }
    // Both released, the one waiting for its lock and the upload; the third
    // was not selected.
    QCOMPARE(f.Sent(kUnlock), IPs({0x23, 0x22}));
    QCOMPARE(message->text(), QStringLiteral("Cancel selected: 2 interface(s) released."));
    // The cancelled records go in this cycle; until then there would still be something to cancel.
    f.Cycles();

    // Nothing left to cancel among the selected: said so, no question.
    f.Select({0x22});
    // No watcher is set up here: a question would keep this click from returning.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(message->text(),
             QStringLiteral("Cancel selected: none of them is locked, waiting for its lock or updating."));
    // The two from before; this last click released nothing.
    QCOMPARE(f.Sent(kUnlock).size(), 2);
}

void TestUiFleet::rowsLeaveInQtsOrder()
{
    // Past the fleet's bound its oldest entries without a record go: the
    // rows leave while they still read as they did (the model tester checks
    // the rest of Qt's rules), the views keep the rows that stay.
    TWindowFixture f(2); // a bound of 8 entries
    f.Open();
    const QAbstractItemModel* model = f.window->Model();
    QStringList leaving;
    bool readBeforeTheyLeft = true;
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, model,
                     [&](const QModelIndex&, int first, int last) {
                         for (int row = first; row <= last; ++row) {
                             const QString ip = model->index(row, TFleetModel::ColIP).data().toString();
                             readBeforeTheyLeft = readBeforeTheyLeft && !ip.isEmpty();
                             leaving << ip;
                         }
                     });
    for (int n = 30; n < 39; ++n) {
        f.Found(n, 0, "10", false);
        f.RecordOf(n)->CancelProcess();
        f.Cycles();
    }
    QVERIFY(readBeforeTheyLeft);
    QCOMPARE(leaving, (QStringList{QStringLiteral("198.51.100.30"), QStringLiteral("198.51.100.31"),
                                   QStringLiteral("198.51.100.32")}));
    QCOMPARE(model->rowCount(), 6);
    QCOMPARE(f.ViewIPs().first(), QStringLiteral("198.51.100.33"));
    QCOMPARE(f.ViewIPs().last(), QStringLiteral("198.51.100.38"));
}

// The interfaces are found in the order 0x15, 100, 5, which is the fleet's order. As texts the
// addresses would sort .100, .21, .5. By ID the last bytes count: 05, 15 and 64 in hexadecimal.
void TestUiFleet::noRowMovesWhenARecordIsMadeAnew_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("ips"); // top to bottom
    // The addresses sort as numbers: .5 before .21 before .100.
    QTest::newRow("by IP") << int(TFleetModel::ColIP) << int(Qt::AscendingOrder) << IPs({5, 0x15, 100});
    QTest::newRow("by IP, descending") << int(TFleetModel::ColIP) << int(Qt::DescendingOrder) << IPs({100, 0x15, 5});
    QTest::newRow("by ID") << int(TFleetModel::ColID) << int(Qt::AscendingOrder) << IPs({5, 0x15, 100});
    // All three outdated: equal keys keep the fleet's order.
    QTest::newRow("by state") << int(TFleetModel::ColState) << int(Qt::AscendingOrder) << IPs({0x15, 100, 5});
}

// The device list drops a record and puts the new one at its end, while the fleet keeps its entry.
// The view follows the fleet, so the operator's place in the table is not lost when an interface
// goes away and comes back.
void TestUiFleet::noRowMovesWhenARecordIsMadeAnew()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QStringList, ips);
    TWindowFixture f;
    f.Found(0x15, 0, "10");
    f.Found(100, 0, "10");
    f.Found(5, 0, "10");
    f.Open();
    QTableView* table = f.Table();
    table->sortByColumn(column, static_cast<Qt::SortOrder>(order));
    QCOMPARE(f.ViewIPs(), ips);
    const int row = static_cast<int>(ips.indexOf(Q(IPOf(0x15))));
    table->setCurrentIndex(table->model()->index(row, 0));
    // A persistent index follows its row when that moves and becomes invalid when the row is
    // removed, so it shows both.
    const QPersistentModelIndex current(table->currentIndex());
    QSignalSpy inserted(table->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(table->model(), &QAbstractItemModel::rowsRemoved);

    // Its record goes (cancelled), and a new one is made when it answers
    // again: the same row, in the same place, still the current one.
    f.RecordOf(0x15)->CancelProcess();
    f.Cycles();
    QVERIFY(f.RecordOf(0x15) == nullptr);
    // Checked while there is no record as well: the row must stay even then.
    QCOMPARE(f.ViewIPs(), ips);
    f.Ping(IdOf(0x15), IPOf(0x15), 0, "10");
    f.Cycles();
    f.Lock(IdOf(0x15), IPOf(0x15));
    f.Cycles();
    QVERIFY(f.RecordOf(0x15) != nullptr);
    // The device list is now 100, 5, 0x15, yet the fleet still finds 0x15 at its first place, as
    // checked below.
    QCOMPARE(f.link.Devices.Items(2).IP(), IPOf(0x15)); // last in the device list now
    QCOMPARE(f.ViewIPs(), ips);
    QCOMPARE(f.core.Fleet.Find(IPOf(0x15), fleettest::IdText(IdOf(0x15))), std::optional<std::size_t>(0));
    QCOMPARE(current.row(), row);
    QCOMPARE(table->currentIndex().row(), row);
    // Removing the row and inserting it again at the same place would pass the comparisons of the
    // order; these two spies rule it out.
    QVERIFY(inserted.isEmpty());
    QVERIFY(removed.isEmpty());
}

void TestUiFleet::failuresFirstAfterABatch()
{
    TWindowFixture f;
    for (const int n : {0x21, 0x22, 0x23}) {
        f.Found(n, 0, "10");
    }
    TfrmFleet& window = f.Open();
    TPlanChoice choice;
    const TUpdatePlan plan = f.core.Runner.Plan(choice);
    QCOMPARE(f.core.Runner.StartReady(plan), std::size_t(3));
    // The first two take the file and come back with it; the last refuses.
    for (const int n : {0x21, 0x22}) {
        for (int k = 0; k < 3; ++k) {
            f.Ack(IdOf(n), IPOf(n));
        }
    }
    f.Ack(IdOf(0x23), IPOf(0x23), 0xFF);
    testsupport::PassQuietWindow(*f.RecordOf(0x21), [&f] { f.Cycles(); }); // the final datagrams
    for (const int n : {0x21, 0x22}) {
        f.Ping(IdOf(n), IPOf(n), 0, "12");
    }
    f.Cycles();
    QVERIFY(!f.core.Runner.Running());
    QCOMPARE(f.ViewIPs(), IPs({0x21, 0x22, 0x23}));

    // A filter that shows the failure stays; one that hides it goes.
    auto* filter = Child<QLineEdit>(&window, "edFilter");
    QTest::keyClicks(filter, QStringLiteral("refused"));
    window.NoteSummary(f.core.Runner.Summary());
    QCOMPARE(filter->text(), QStringLiteral("refused"));
    filter->setText(QStringLiteral("verified"));
    window.hide();
    window.ShowSummary(f.core.Runner.Summary());
    QCOMPARE(filter->text(), QString());
    QVERIFY(window.isVisible());
    auto* summary = Child<QLabel>(&window, "lbSummary");
    QVERIFY(summary->isVisible());
    QVERIFY2(summary->text().startsWith(QStringLiteral("Batch finished: 2 verified, 0 mismatched, 0 not seen, 0 timed "
                                                       "out, 0 cancelled, 1 refused, 0 failed (")),
             qPrintable(summary->text()));
    QVERIFY(window.SortModel()->FailuresFirst());
    QCOMPARE(f.ViewIPs(), IPs({0x23, 0x21, 0x22}));

    // A failure still listed when its record has gone and come back.
    f.Cycles(501);
    f.Ping(IdOf(0x23), IPOf(0x23), 0, "10");
    f.Cycles();
    QCOMPARE(f.ViewIPs(), IPs({0x23, 0x21, 0x22}));
    QVERIFY(f.Column(TFleetModel::ColResult).at(0).startsWith(QStringLiteral("refused: refused line 1 of 3")));

    // The operator sorts by a column: the failures first no longer.
    QHeaderView* header = f.Table()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(TFleetModel::ColIP) + 5, header->height() / 2));
    // (A click on the column sorted by turns its order round.)
    QVERIFY(!window.SortModel()->FailuresFirst());
    QCOMPARE(f.ViewIPs(), IPs({0x23, 0x22, 0x21}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(TFleetModel::ColIP) + 5, header->height() / 2));
    QCOMPARE(f.ViewIPs(), IPs({0x21, 0x22, 0x23}));
}

void TestUiFleet::exportCsv()
{
    TWindowFixture f;
    f.Found(0x21, 0, "10");
    f.Found(0x22, 1, "07");
    TfrmFleet& window = f.Open();
    QCOMPARE(StartUpload(*f.RecordOf(0x21), (f.folder.Folder() / "miravoone_12.zrn").string(), "12"),
             TStartOutcome::Started);
    f.Ack(IdOf(0x21), IPOf(0x21), 0xFF);
    f.Cycles();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fleet.csv"));
    QVERIFY(window.ExportCsv(path));
    // Opened without text mode, so the line ends are compared as they are in the file. If it
    // cannot be opened, the text returned makes the comparison fail with the reason in view.
    const auto read = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
    };
    // RFC 4180: CR LF, a field with a comma between double quotes.
    QCOMPARE(read(), QByteArray("IP,ID,Model,Version,Newest local,State,Last result,Findings\r\n"
                                "198.51.100.33,5D1A0021,MIRAVO ONE,10,12,refused,\"refused: refused line 1 of 3, ") +
                         f.When().toUtf8() +
                         QByteArray("\",\r\n"
                                    "198.51.100.34,5D1A0022,MIRAVO TWO,07,09,outdated,,\r\n"));
    // The same line serves the log and the window's message.
    const std::string logged = "Fleet table exported: 2 row(s) to " + path.toStdString();
    QVERIFY(std::find(f.log.lines.begin(), f.log.lines.end(), logged) != f.log.lines.end());
    QCOMPARE(Child<QLabel>(&window, "lbMessage")->text(), Q(logged));

    // The rows the filter shows, in UTF-8 in Portuguese.
    SetPortugues();
    window.SetText();
    QTest::keyClicks(Child<QLineEdit>(&window, "edFilter"), QStringLiteral("two"));
    // Written over the first export: the comparison takes the whole file, so a row left from
    // before would show.
    QVERIFY(window.ExportCsv(path));
    QCOMPARE(QString::fromUtf8(read()),
             QStringLiteral("IP,ID,Modelo,Versão,Mais nova local,Estado,Último resultado,Constatações\r\n"
                            "198.51.100.34,5D1A0022,MIRAVO TWO,07,09,desatualizada,,\r\n"));

    // A file that cannot be written: said in the log and the window.
    SetEnglish();
    // The folders do not exist and are not created by the export.
    const QString bad = dir.filePath(QStringLiteral("no/such/folder/fleet.csv"));
    QVERIFY(!window.ExportCsv(bad));
    QVERIFY(Child<QLabel>(&window, "lbMessage")
                ->text()
                .startsWith(QStringLiteral("ERROR: the fleet table could not be written to ") + bad));
}

// Files added to and removed from the firmware folder: "Newest local" and
// the states follow within a second's cycles; a version that no interface
// can report (not two digits) is never the newest, as a batch never sends it.
void TestUiFleet::newestLocalFollowsTheFolder()
{
    const int period = TaskCycles(TFleet::kFolderLookPeriod);
    TWindowFixture f; // MIRAVO ONE 12
    f.Found(0x15, 0, "10");
    f.Found(0x16, 0, "12");
    f.Found(0x17, 0, "13", false);
    f.Open();
    const auto categories = [&f] {
        QStringList words;
        const QAbstractItemModel* model = f.Table()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            words << QString::fromUtf8(FleetCategoryWord(
                static_cast<TFleetCategory>(model->index(row, 0).data(TFleetModel::CategoryRole).toInt())));
        }
        return words;
    };
    QCOMPARE(f.ViewIPs(), IPs({0x15, 0x16, 0x17}));
    QCOMPARE(f.Column(TFleetModel::ColNewest), fleettest::L({"12", "12", "12"}));
    QCOMPARE(categories(), fleettest::L({"outdated", "current", "newer"}));

    const std::string file14 = f.AddFirmware("miravoone_14.zrn");
    f.AddFirmware("miravoone_1b.zrn"); // after 14 in the panels' order
    f.Cycles(period);
    QCOMPARE(f.Column(TFleetModel::ColNewest), fleettest::L({"14", "14", "14"}));
    QCOMPARE(categories(), fleettest::L({"outdated", "outdated", "outdated"}));
    TPlanChoice choice;
    choice.RequireReady = false;
    QCOMPARE(f.core.Runner.Plan(choice).Updates().size(), std::size_t(3));

    std::filesystem::remove(file14);
    f.Cycles(period);
    QCOMPARE(f.Column(TFleetModel::ColNewest), fleettest::L({"12", "12", "12"}));
    QCOMPARE(categories(), fleettest::L({"outdated", "current", "newer"}));
    QCOMPARE(f.core.Runner.Plan(choice).Updates().size(), std::size_t(1));
}

void TestUiFleet::keyboardAndNames()
{
    TWindowFixture f;
    f.Found(0x21, 0, "10");
    f.Found(0x22, 0, "10");
    TfrmFleet& window = f.Open();
    // Focus and key events depend on the window being the active one, so the test waits for that
    // first.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* filter = Child<QLineEdit>(&window, "edFilter");
    QTableView* table = f.Table();
    QTRY_VERIFY(filter->hasFocus());

    // Tab: the filter, the table, then the buttons in their row.
    QStringList order;
    // Follows Qt's focus chain as Tab would, passing over widgets that take no focus or are not
    // visible. The chain is a ring and the filter itself qualifies, so the inner loop ends.
    QWidget* w = filter;
    for (int k = 0; k < 6; ++k) {
        order << w->objectName();
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || !w->isVisible()) {
            w = w->nextInFocusChain();
        }
    }
    QCOMPARE(order, (QStringList{QStringLiteral("edFilter"), QStringLiteral("tvFleet"),
                                 QStringLiteral("btUpdateSelected"), QStringLiteral("btCancelSelected"),
                                 QStringLiteral("btUpdateAll"), QStringLiteral("btExport")}));

    // Enter in the filter: on to the rows; Enter on a row: its panel.
    QTest::keyClicks(filter, QStringLiteral(".34"));
    QTest::keyClick(filter, Qt::Key_Return);
    QVERIFY(table->hasFocus());
    // No row was clicked: Enter in the filter must have made the row current as well, or there
    // would be none to open.
    QTest::keyClick(table, Qt::Key_Return);
    QCOMPARE(f.panelsShown, (std::vector<std::pair<std::string, std::string>>{{IPOf(0x22), "5D1A0022"}}));
    // A row without a panel says so.
    f.panelExists = false;
    QTest::keyClick(table, Qt::Key_Return);
    QCOMPARE(Child<QLabel>(&window, "lbMessage")->text(),
             QStringLiteral("MIRAVO ONE (5D1A0022) IP:198.51.100.34 is not in the list now: it has no panel until it "
                            "answers again."));
    // A double click does the same.
    f.panelExists = true;
    // visualRect() is in the viewport's coordinates, so the clicks go to the viewport and not to
    // the table.
    const QRect cell = table->visualRect(table->model()->index(0, TFleetModel::ColID));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    // One for each Enter, the one without a panel included, and one for the double click. The
    // single click before it must add none.
    QCOMPARE(f.panelsShown.size(), std::size_t(3));

    // Enter on a button presses it.
    auto* updateAll = Child<QPushButton>(&window, "btUpdateAll");
    updateAll->setFocus(Qt::TabFocusReason);
    QTest::keyClick(updateAll, Qt::Key_Return);
    QTRY_COMPARE(f.updateAllCalls, 1);

    // Every control has a name for assistive tools.
    for (const char* name : {"edFilter", "tvFleet", "btUpdateSelected", "btCancelSelected", "btUpdateAll", "btExport",
                             "pnlCounts", "lbMessage", "lbSummary"}) {
        QVERIFY2(!Child<QWidget>(&window, name)->accessibleName().isEmpty(), name);
    }

    // Esc closes it (it stays, hidden, for the next time).
    QTest::keyClick(table, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
}

void TestUiFleet::iconsDifferPerState()
{
    // Each state has a picture of its own (not only a colour of its own).
    QList<QImage> pictures;
    // Goes through all categories by number, so a new one is covered as soon as the count includes
    // it.
    for (std::size_t k = 0; k < kFleetCategoryCount; ++k) {
        const auto category = static_cast<TFleetCategory>(k);
        // In grey the hue is gone, so two pictures that differ only in hue no longer pass as
        // different.
        const QImage image = FleetIcon(category).pixmap(16, 16).toImage().convertToFormat(QImage::Format_Grayscale8);
        QVERIFY2(!pictures.contains(image), FleetCategoryWord(category).data());
        pictures << image;
    }
    // The second argument alone changes the uploading picture, so the icon can show how far an
    // upload is.
    QVERIFY(FleetIcon(TFleetCategory::Uploading, 2).pixmap(16, 16).toImage() !=
            FleetIcon(TFleetCategory::Uploading, 6).pixmap(16, 16).toImage());
}

void TestUiFleet::mainWindowOpensItAndShowsPanels()
{
    uitest::TMainFixture f("pt-br");
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    TfrmMain& frm = f.Build();
    // Enough panels to overfill the scroll area, which the check of the last panel needs.
    for (int n = 1; n <= 8; ++n) {
        f.DiscoverLocked(IdOf(n), IPOf(n));
    }
    QCOMPARE(frm.Panels().size(), 8);
    // The window is made when it is first opened, not together with the main window.
    QVERIFY(frm.FleetWindow() == nullptr);

    // Ctrl+L, and an entry of the panel area's menu.
    auto* action = Child<QAction>(&frm, "actFleet");
    QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    QVERIFY(Child<QMenu>(&frm, "mnuPanels")->actions().contains(action));
    QCOMPARE(action->text(), QStringLiteral("Frota..."));
    frm.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    // A shortcut is only delivered in the active window, hence the wait above.
    QTest::keyClick(&frm, Qt::Key_L, Qt::ControlModifier);
    TfrmFleet* window = frm.FleetWindow();
    QVERIFY(window != nullptr);
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Frota"));
    QCOMPARE(Child<QTableView>(window, "tvFleet")->model()->rowCount(), 8);
    // Not modal: the main window goes on with its cycle.
    QVERIFY(!window->isModal());
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // The last interface's panel is below the scroll box's bottom: shown.
    auto* sc = Child<QScrollArea>(&frm, "sc");
    QCOMPARE(sc->verticalScrollBar()->value(), 0);
    // True when there is a panel, which is scrolled into sight; false for an interface that has
    // none, such as number 9 below.
    QVERIFY(frm.ShowPanelOf(IPOf(8), fleettest::IdText(IdOf(8))));
    TfraKorvaneDevice* last = f.PanelOf(f.Device(IdOf(8), IPOf(8)));
    QVERIFY(sc->verticalScrollBar()->value() > 0);
    const QRect inView(last->mapTo(sc->viewport(), QPoint(0, 0)), last->size());
    // The panel must lie within the visible part with its whole area, not just by an edge.
    QVERIFY(sc->viewport()->rect().contains(inView));
    QVERIFY(!frm.ShowPanelOf(IPOf(9), fleettest::IdText(IdOf(9))));

    // A language switch reaches the window.
    QTest::mouseClick(Child<QToolButton>(&frm, "btLanguage"), Qt::LeftButton);
    QCOMPARE(window->windowTitle(), QStringLiteral("Fleet"));
}

void TestUiFleet::endOfABatch()
{
    uitest::TMainFixture f("en");
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    TfrmMain& frm = f.Build();
    f.DiscoverLocked(IdOf(1), IPOf(1));
    // Put together by hand and given to BatchFinished() directly; no batch runs in this test. The
    // refusal in it is what makes it a summary with a failure.
    TBatchSummary summary;
    summary.Add(TUploadResult::Verified);
    summary.Add(TUploadResult::Refused);

    // The Fleet window closed: a box beside the main window says it, and
    // opens the window.
    frm.BatchFinished(summary);
    // Searched by name without demanding it, so that a missing box is reported by the check below.
    auto* box = frm.findChild<TfrmBatchDone*>(QStringLiteral("frmBatchDone"));
    QVERIFY(box != nullptr);
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    QCOMPARE(box->windowTitle(), QStringLiteral("Batch finished"));
    QCOMPARE(Child<QLabel>(box, "lbSummary")->text(), Q(summary.Text()));
    // Telling of the end does not make the Fleet window; only the button in the box does.
    QVERIFY(frm.FleetWindow() == nullptr);
    QTest::mouseClick(Child<QPushButton>(box, "btOpenFleet"), Qt::LeftButton);
    QVERIFY(!box->isVisible());
    TfrmFleet* window = frm.FleetWindow();
    QVERIFY(window != nullptr && window->isVisible());
    // The window made by the button was not there when the batch ended, so the main window must
    // hand the summary on to it. The box shows the summary's text exactly, the window may add to
    // it.
    QVERIFY(Child<QLabel>(window, "lbSummary")->text().startsWith(Q(summary.Text())));
    QVERIFY(window->SortModel()->FailuresFirst());

    // Open: the window itself shows the next summary; no box.
    TBatchSummary second;
    second.Add(TUploadResult::Verified);
    frm.BatchFinished(second);
    QVERIFY(!box->isVisible());
    QVERIFY(Child<QLabel>(window, "lbSummary")->text().startsWith(Q(second.Text())));

    // Closed again: the box, and the window keeps the summary for later.
    window->close();
    frm.BatchFinished(summary);
    QVERIFY(box->isVisible());
    QVERIFY(Child<QLabel>(window, "lbSummary")->text().startsWith(Q(summary.Text())));
    QTest::keyClick(box, Qt::Key_Escape);
    QVERIFY(!box->isVisible());
}

// The box is 360 by 180 on a screen of 1024 by 768, with 8 pixels between it and the frame. Right:
// 650 + 8 = 658, and 658 + 360 = 1018 still fits. Left: 400 - 8 - 360 = 32. Over the corner: 900 -
// 8 - 360 = 532 and 700 - 8 - 180 = 512. Kept on the screen: 600 + 180 would pass the bottom, so
// the top moves up to 768 - 180 = 588.
void TestUiFleet::summaryBoxPlacement_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("at");
    QTest::newRow("room on the right") << QRect(0, 0, 650, 550) << QPoint(658, 0);
    QTest::newRow("room on the left only") << QRect(400, 100, 620, 550) << QPoint(32, 100);
    QTest::newRow("no room: over the bottom right corner") << QRect(100, 0, 800, 700) << QPoint(532, 512);
    QTest::newRow("kept on the screen") << QRect(0, 600, 650, 550) << QPoint(658, 588);
}

void TestUiFleet::summaryBoxPlacement()
{
    QFETCH(QRect, frame);
    QFETCH(QPoint, at);
    // The screen is passed in as a rectangle, so the result does not depend on the display the
    // test runs on.
    QCOMPARE(TfrmBatchDone::PlaceBeside(frame, QSize(360, 180), QRect(0, 0, 1024, 768)), at);
}

void TestUiFleet::confirmationWaitingAndNotVersions_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QStringList>("list");
    QTest::newRow("en: the one waiting for its lock joins")
        << QStringLiteral("en") << QStringLiteral("Interfaces to update: 2")
        << QStringList{QStringLiteral("MIRAVO ONE (5D1A0021) IP:198.51.100.33   10 -> 12"),
                       QStringLiteral("MIRAVO ONE (5D1A0022) IP:198.51.100.34   10 -> 12, waiting for its lock"),
                       QString(), QStringLiteral("MIRAVO ONE   1a: not a version")};
    QTest::newRow("pt-br: the one waiting for its lock joins")
        << QStringLiteral("pt-br") << QStringLiteral("Interfaces a atualizar: 2")
        << QStringList{QStringLiteral("MIRAVO ONE (5D1A0021) IP:198.51.100.33   10 -> 12"),
                       QStringLiteral("MIRAVO ONE (5D1A0022) IP:198.51.100.34   10 -> 12, aguardando o bloqueio"),
                       QString(), QStringLiteral("MIRAVO ONE   1a: não é uma versão")};
}

void TestUiFleet::confirmationWaitingAndNotVersions()
{
    QFETCH(QString, language);
    QFETCH(QString, count);
    QFETCH(QStringList, list);
    TWindowFixture f;
    // Files a panel lists but a batch never sends; the one of a model no
    // chosen interface has is not named.
    f.AddFirmware("miravoone_1a.zrn");
    f.AddFirmware("miravotwo_zz.zrn");
    f.Found(0x21, 0, "10");
    f.Found(0x22, 0, "10", false); // asked for its lock, not granted yet
    f.Found(0x23, 1, "07");
    TfrmFleet& window = f.Open();
    if (language == QLatin1String("pt-br")) {
        SetPortugues();
        window.SetText();
    }
    f.Select({0x21, 0x22});
    QString shownCount, shownList;
    TModalWatcher<TfrmUpdateAll> confirm([&](TfrmUpdateAll* dialog) {
        shownCount = Child<QLabel>(dialog, "lbCount")->text();
        shownList = Child<QPlainTextEdit>(dialog, "memList")->toPlainText();
        dialog->accept();
    });
    QTest::mouseClick(Child<QPushButton>(&window, "btUpdateSelected"), Qt::LeftButton);
    QVERIFY(confirm.Seen());
    QCOMPARE(shownCount, count);
    QCOMPARE(shownList.split(QLatin1Char('\n')), list);

    // The first starts now; the one waiting for its lock is in the batch
    // and starts once the lock comes.
    QCOMPARE(f.Sent(kFirmwareLine), IPs({0x21}));
    QCOMPARE(f.core.Runner.Items().size(), std::size_t(2));
    f.Lock(IdOf(0x22), IPOf(0x22));
    f.WindowCycles(2);
    QCOMPARE(f.Sent(kFirmwareLine), IPs({0x21, 0x22}));
}

void TestUiFleet::retryFailedInTheWindow()
{
    std::chrono::steady_clock::time_point steady{}; // the runner's clock, outliving it
    TWindowFixture f;
    f.core.Runner.Clock = [&steady] { return steady; };
    f.Found(0x21, 0, "10");
    f.Found(0x22, 0, "10");
    TfrmFleet& window = f.Open();
    auto* retry = Child<QPushButton>(&window, "btRetryFailed");
    QVERIFY(!retry->isEnabled()); // no batch yet
    QCOMPARE(f.core.Runner.StartReady(f.core.Runner.Plan(TPlanChoice{})), std::size_t(2));
    f.window->CycleDone();
    QVERIFY(!retry->isEnabled());

    // 0x22 never acknowledges its first line: a time-out, which another
    // attempt may change; 0x21 goes on slowly meanwhile.
    f.Ack(IdOf(0x21), IPOf(0x21));
    f.WindowCycles(260);
    f.Ack(IdOf(0x21), IPOf(0x21));
    f.WindowCycles(260);
    QCOMPARE(f.core.Runner.RetryableCount(), std::size_t(1));
    QVERIFY(f.core.Runner.Running());
    QVERIFY(!retry->isEnabled()); // not while the batch runs
    f.TakesAll(0x21, 1);
    f.Ping(IdOf(0x21), IPOf(0x21), 0, "12");
    f.WindowCycles();
    QVERIFY(!f.core.Runner.Running());
    QVERIFY(retry->isEnabled());

    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(f.core.Runner.Running());
    QVERIFY(!retry->isEnabled());
    const QString said = QStringLiteral("Retry failed: 1 interface(s) to update again, each once it is locked again.");
    QCOMPARE(Child<QLabel>(&window, "lbMessage")->text(), said);
    QCOMPARE(std::count(f.log.lines.begin(), f.log.lines.end(), said.toStdString()), 1);
    // Nothing goes to it before it is found and locked again; then its
    // upload starts from the first line, and only its own.
    f.WindowCycles();
    QCOMPARE(f.SentTo(IPOf(0x22), kFirmwareLine), 1);
    f.Found(0x22, 0, "10");
    QCOMPARE(f.SentTo(IPOf(0x22), kFirmwareLine), 2);
    QCOMPARE(f.SentTo(IPOf(0x21), kFirmwareLine), 3);
    // The retry's progress: both interfaces of the batch, the lines of this
    // attempt only.
    f.window->CycleDone();
    QCOMPARE(Child<QLabel>(&window, "lbProgress")->text(),
             QStringLiteral("1 of 2 interfaces done, 1 of 3 lines sent, time left not known yet"));
    f.TakesAll(0x22, 3);
    f.Ping(IdOf(0x22), IPOf(0x22), 0, "12");
    f.WindowCycles();
    QVERIFY(!f.core.Runner.Running());
    QCOMPARE(f.core.Runner.Summary().Count(TUploadResult::Verified), 2);
    QCOMPARE(f.core.Runner.Retried(), std::size_t(1));
    // Every result verified: nothing left to retry.
    QVERIFY(!retry->isEnabled());
}

void TestUiFleet::checkBoxesOffAtStartAndTheWatch()
{
    TWindowFixture f;
    f.Found(0x21, 0, "10");
    f.Found(0x22, 0, "12"); // current
    TfrmFleet& window = f.Open();
    auto* watch = Child<QCheckBox>(&window, "cbWatch");
    QVERIFY(!watch->isChecked());
    QVERIFY(!f.core.Runner.Watching());
    QCOMPARE(watch->text(), QStringLiteral("Update as they are found"));

    // Checked: every outdated interface that waits for its start is taken,
    // without a confirmation; one found later too.
    QTest::mouseClick(watch, Qt::LeftButton);
    QVERIFY(f.core.Runner.Watching());
    QCOMPARE(f.core.Runner.Retries(), kDefaultRetries); // as zornflash-cli watch
    f.WindowCycles(kWatchCycles);
    QCOMPARE(f.Sent(kFirmwareLine), IPs({0x21}));
    f.Found(0x23, 1, "07");
    f.WindowCycles(kWatchCycles);
    QCOMPARE(f.Sent(kFirmwareLine), IPs({0x21, 0x23}));

    // Unchecked: no more.
    QTest::mouseClick(watch, Qt::LeftButton);
    QVERIFY(!f.core.Runner.Watching());
    QCOMPARE(f.core.Runner.Retries(), 0);
    f.Found(0x24, 0, "10");
    f.WindowCycles(2 * kWatchCycles);
    QCOMPARE(f.Sent(kFirmwareLine), IPs({0x21, 0x23}));

    // Checked again and the window made anew (as at the next start): off,
    // and the watch of the window before has ended with it.
    QTest::mouseClick(watch, Qt::LeftButton);
    QVERIFY(f.core.Runner.Watching());
    f.window.reset();
    QVERIFY(!f.core.Runner.Watching());
    TfrmFleet& again = f.Open();
    QVERIFY(!Child<QCheckBox>(&again, "cbWatch")->isChecked());
    SetPortugues();
    again.SetText();
    QCOMPARE(Child<QCheckBox>(&again, "cbWatch")->text(), QStringLiteral("Atualizar conforme forem encontradas"));
    QCOMPARE(Child<QPushButton>(&again, "btRetryFailed")->text(), QStringLiteral("Tentar novamente as falhas"));
}

void TestUiFleet::progressInTheStatusLine_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("texts");
    // Two uploads of 3 lines each start; the third interface waits for its
    // lock with the same file (its lines known from theirs). 10 s later the
    // first is through and the second has 2 lines sent; then the third
    // starts, and the first is verified.
    QTest::newRow("en") << QStringLiteral("en")
                        << QStringList{
                               QStringLiteral("0 of 3 interfaces done, 2 of 9 lines sent, time left not known yet"),
                               QStringLiteral("0 of 3 interfaces done, 5 of 9 lines sent, about 8 s left"),
                               QStringLiteral("1 of 3 interfaces done, 6 of 9 lines sent, about 5 s left"),
                           };
    QTest::newRow("pt-br") << QStringLiteral("pt-br")
                           << QStringList{
                                  QStringLiteral("0 de 3 interfaces concluídas, 2 de 9 linhas enviadas, tempo "
                                                 "restante ainda desconhecido"),
                                  QStringLiteral("0 de 3 interfaces concluídas, 5 de 9 linhas enviadas, faltam cerca "
                                                 "de 8 s"),
                                  QStringLiteral("1 de 3 interfaces concluídas, 6 de 9 linhas enviadas, faltam cerca "
                                                 "de 5 s"),
                              };
}

void TestUiFleet::progressInTheStatusLine()
{
    QFETCH(QString, language);
    QFETCH(QStringList, texts);
    std::chrono::steady_clock::time_point steady{}; // the runner's clock, outliving it
    TWindowFixture f;
    f.core.Runner.Clock = [&steady] { return steady; };
    f.Found(0x21, 0, "10");
    f.Found(0x22, 0, "10");
    f.Found(0x23, 0, "10", false);
    TfrmFleet& window = f.Open();
    if (language == QLatin1String("pt-br")) {
        SetPortugues();
        window.SetText();
    }
    auto* progress = Child<QLabel>(&window, "lbProgress");
    QVERIFY(progress->isHidden());
    f.Select({0x21, 0x22, 0x23});
    TModalWatcher<TfrmUpdateAll> confirm([](TfrmUpdateAll* dialog) { dialog->accept(); });
    QTest::mouseClick(Child<QPushButton>(&window, "btUpdateSelected"), Qt::LeftButton);
    QVERIFY(confirm.Seen());
    f.WindowCycles();
    QVERIFY(progress->isVisible());
    QCOMPARE(progress->text(), texts[0]);
    // The status line's place: beside the counts.
    QCOMPARE(progress->parentWidget(), Child<QWidget>(&window, "pnlCounts"));

    steady += std::chrono::seconds(10);
    for (int k = 0; k < 3; ++k) {
        f.Ack(IdOf(0x21), IPOf(0x21));
    }
    f.Ack(IdOf(0x22), IPOf(0x22));
    f.WindowCycles();
    QCOMPARE(progress->text(), texts[1]);

    f.Lock(IdOf(0x23), IPOf(0x23));
    testsupport::PassQuietWindow(*f.RecordOf(0x21), [&f] { f.WindowCycles(); });
    f.Ping(IdOf(0x21), IPOf(0x21), 0, "12");
    f.WindowCycles();
    QCOMPARE(progress->text(), texts[2]);

    // At the end of the batch it goes.
    f.Ack(IdOf(0x22), IPOf(0x22));
    f.TakesAll(0x23, 3);
    testsupport::PassQuietWindow(*f.RecordOf(0x22), [&f] { f.WindowCycles(); });
    f.Ping(IdOf(0x22), IPOf(0x22), 0, "12");
    f.Ping(IdOf(0x23), IPOf(0x23), 0, "12");
    f.WindowCycles();
    QVERIFY(!f.core.Runner.Running());
    QVERIFY(progress->isHidden());
}

namespace {

// The main window's Ctrl+U over interfaces 1 and 2 (MIRAVO ONE on 10,
// firmware 12 of three lines), with the Fleet window opened first and closed
// again: 1 takes its file and comes back with it; 2 does what how says:
// "verified" the same, "timeout" never acknowledges its first line, "waiting"
// never grants its lock (planned with "Batches also take those still
// waiting for their lock"). The runner's clock is the test's.
struct TEndFixture : uitest::TMainFixture {
    std::chrono::steady_clock::time_point steady{};

    explicit TEndFixture(const char* language)
        : TMainFixture(language)
    {
        AddFirmware(QStringLiteral("miravoone_12.zrn"));
        core.Runner.Clock = [this] { return steady; };
    }
    ~TEndFixture()
    {
        frm.reset();
        core.Runner.Clock = {};
    }
    TEndFixture(const TEndFixture&) = delete;
    TEndFixture& operator=(const TEndFixture&) = delete;

    void Interface(int n, bool locked)
    {
        Discover(IdOf(n), IPOf(n), 0, "10");
        frm->Tasks();
        if (locked) {
            Lock(IdOf(n), IPOf(n));
        }
        frm->Tasks();
    }

    // 1 is through and verified; ends 2 as how says.
    void RunBatch(const QString& how)
    {
        Interface(1, true);
        Interface(2, how != QLatin1String("waiting"));
        frm->OpenFleet();
        frm->FleetWindow()->close();
        TModalWatcher<TfrmUpdateAll> confirm([](TfrmUpdateAll* dialog) { dialog->accept(); });
        frm->UpdateAllOutdated();
        QVERIFY(confirm.Seen());
        TakesAll(1);
        if (how == QLatin1String("verified")) {
            TakesAll(2);
        }
        Discover(IdOf(1), IPOf(1), 0, "12");
        if (how == QLatin1String("verified")) {
            Discover(IdOf(2), IPOf(2), 0, "12");
        } else if (how == QLatin1String("timeout")) {
            for (int i = 0; i < 502; ++i) {
                frm->Tasks();
            }
        } else {
            steady += kJoinWait + std::chrono::seconds(1);
            frm->Tasks();
        }
    }

    void TakesAll(int n)
    {
        for (int k = 0; k < 3; ++k) {
            endpoint.Receive(uitest::Bytes(uitest::LineReply(IdOf(n))), IPOf(n));
        }
        if (TKorvaneDevice* record = Device(IdOf(n), IPOf(n))) {
            testsupport::PassQuietWindow(
                *record, [this] { frm->Tasks(); }, &endpoint);
        }
    }

    TfrmBatchDone* Box() const { return frm->findChild<TfrmBatchDone*>(QStringLiteral("frmBatchDone")); }
};

QImage Picture(TFleetCategory category, int size)
{
    return FleetIcon(category).pixmap(size, size).toImage();
}

} // namespace

void TestUiFleet::endBoxLook_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("retry");
    QTest::newRow("all verified") << QStringLiteral("verified") << true
                                  << QStringLiteral(
                                         "Batch finished: 2 verified, 0 mismatched, 0 not seen, 0 timed out, "
                                         "0 cancelled, 0 refused, 0 failed")
                                  << false;
    QTest::newRow("one timeout") << QStringLiteral("timeout") << false
                                 << QStringLiteral("Batch finished: 1 verified, 0 mismatched, 0 not seen, 1 timed out, "
                                                   "0 cancelled, 0 refused, 0 failed")
                                 << true;
    QTest::newRow("one waiting for its lock that timed out")
        << QStringLiteral("waiting") << false
        << QStringLiteral("Batch finished: 1 verified, 0 mismatched, 0 not seen, 1 timed out, 0 cancelled, 0 refused, "
                          "0 failed")
        << true;
}

void TestUiFleet::endBoxLook()
{
    QFETCH(QString, how);
    QFETCH(bool, success);
    QFETCH(QString, summary);
    QFETCH(bool, retry);
    TEndFixture f("en");
    f.Build();
    f.RunBatch(how);
    QVERIFY(!f.core.Runner.Running());
    // Every planned interface is counted with its result.
    QCOMPARE(f.core.Runner.Items().size(), std::size_t(2));
    TfrmBatchDone* box = f.Box();
    QVERIFY(box != nullptr && box->isVisible());
    QCOMPARE(Child<QLabel>(box, "lbSummary")->text(), summary);
    const QImage shown = Child<QLabel>(box, "imgResult")->pixmap().toImage();
    QCOMPARE(shown, Picture(success ? TFleetCategory::Verified : TFleetCategory::Mismatch, 24));
    QVERIFY(shown != Picture(success ? TFleetCategory::Mismatch : TFleetCategory::Verified, 24));
    QCOMPARE(Child<QPushButton>(box, "btRetryFailed")->isEnabled(), retry);
    QVERIFY(Child<QLabel>(box, "lbRetried")->isHidden());
    // The Fleet window's summary has the same look.
    const QImage inWindow = Child<QLabel>(f.frm->FleetWindow(), "imgSummary")->pixmap().toImage();
    QCOMPARE(inWindow, Picture(success ? TFleetCategory::Verified : TFleetCategory::Mismatch, 16));
}

void TestUiFleet::endBoxRetry_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("retried");
    QTest::addColumn<QString>("summary");
    QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("Retry failed")
                        << QStringLiteral("A retry was needed for 1 interface(s).")
                        << QStringLiteral("Batch finished: 2 verified, 0 mismatched, 0 not seen, 0 timed out, 0 "
                                          "cancelled, 0 refused, 0 failed");
    QTest::newRow("pt-br") << QStringLiteral("pt-br") << QStringLiteral("Tentar novamente as falhas")
                           << QStringLiteral("Foi preciso tentar de novo em 1 interface(s).")
                           << QStringLiteral("Lote concluído: 2 verificada(s), 0 com outra versão, 0 não vista(s), 0 "
                                             "por tempo esgotado, 0 cancelada(s), 0 recusada(s), 0 com falha");
}

void TestUiFleet::endBoxRetry()
{
    QFETCH(QString, language);
    QFETCH(QString, button);
    QFETCH(QString, retried);
    QFETCH(QString, summary);
    const std::string stored = language.toStdString();
    TEndFixture f(stored.c_str());
    f.Build();
    f.RunBatch(QStringLiteral("waiting"));
    TfrmBatchDone* box = f.Box();
    QVERIFY(box != nullptr && box->isVisible());
    auto* retry = Child<QPushButton>(box, "btRetryFailed");
    QCOMPARE(retry->text(), button);
    // The row of buttons fits the box in either language.
    QVERIFY(box->layout()->minimumSize().width() <= box->width());
    QVERIFY(retry->isEnabled());
    const qsizetype logBefore = f.LogLines().size();

    // Pressed: the box closes and the one that timed out is tried again,
    // once its lock comes; nothing else is sent an upload.
    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(!box->isVisible());
    QVERIFY(f.core.Runner.Running());
    QCOMPARE(f.LogLines().size(), logBefore + 1);
    QCOMPARE(f.SentTo(IPOf(2), kFirmwareLine), 0);
    f.frm->Tasks();
    QCOMPARE(f.SentTo(IPOf(2), kFirmwareLine), 0);
    QVERIFY(!Child<QPushButton>(f.frm->FleetWindow(), "btRetryFailed")->isEnabled()); // the batch runs
    f.Lock(IdOf(2), IPOf(2));
    f.frm->Tasks();
    f.frm->Tasks();
    QCOMPARE(f.SentTo(IPOf(2), kFirmwareLine), 1);
    QCOMPARE(f.SentTo(IPOf(1), kFirmwareLine), 3);
    f.TakesAll(2);
    f.Discover(IdOf(2), IPOf(2), 0, "12");
    QVERIFY(!f.core.Runner.Running());

    // The box again: the summary line as ever, and how many needed a retry.
    QVERIFY(box->isVisible());
    QCOMPARE(Child<QLabel>(box, "lbSummary")->text(), summary);
    auto* retriedLabel = Child<QLabel>(box, "lbRetried");
    QVERIFY(retriedLabel->isVisible());
    QCOMPARE(retriedLabel->text(), retried);
    QCOMPARE(Child<QLabel>(box, "imgResult")->pixmap().toImage(), Picture(TFleetCategory::Verified, 24));
    QVERIFY(!retry->isEnabled()); // every one verified
    QVERIFY(f.LogLines().contains(summary));
}

// Makes the QApplication that the widgets need and runs the slots. The class with Q_OBJECT is
// defined in this source file, so moc's output has to be included after it.
QTEST_MAIN(TestUiFleet)
#include "tst_uiFleet.moc"
