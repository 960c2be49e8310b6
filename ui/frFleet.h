#pragma once
// The Fleet window: a non-modal window beside the main window that lists
// every interface of the run (TFleet) in one table, one row per interface,
// with its state (icon and colour), last result with its reason and time,
// and the address doctor's findings. A filter box, a status line with the
// count per state, and the actions on the rows chosen: "Update selected"
// (the confirmation of "Update all outdated" over the plan of those rows,
// then the batch runner), "Cancel selected", "Update all outdated" (the
// main window's), "Export CSV" (the rows as the view shows them). Enter or
// a double click on a row shows its panel in the main window. At the end of
// a batch it shows the batch's summary at its top and lists the rows whose
// last result is a failure first, until the operator sorts by a column.
//
// Beside those: "Retry failed" (one more attempt of every result of the last
// batch another attempt may change, each interface started once it is
// locked again; enabled only then and while no batch runs), "Update as they
// are found" (station mode: every outdated interface updated as it waits for
// its start, once per ID and version; off at every start), "Batches also
// take those still waiting for their lock" (this window's "Update selected"
// and the main window's "Update all outdated" plan them too; they start once
// their lock comes; off at every start), and, while a batch runs, its
// progress at the right of the status line (interfaces done, lines sent,
// time left), followed once per task cycle (CycleDone).
//
// Keyboard: Tab goes filter, table, then the buttons; Enter in the filter
// goes to the table, on a row shows its panel, on a button presses it;
// Ctrl+F goes to the filter; Esc closes the window (it is hidden, and keeps
// its rows, filter and order for the next time).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

#include "fleet/batchProgress.h"
#include "fleet/batchSummary.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TBatchRunner;
class TFleet;
class TFleetModel;
class TFleetSortModel;

// What the window works with (none of it owned).
struct TFleetWindowServices {
    TFleet& fleet;
    TBatchRunner& runner;
    // The main window's "Update all outdated" (its confirmation and batch).
    std::function<void()> updateAllOutdated;
    // Shows the panel of the interface (IP text, ID) in the main window;
    // false when it has none.
    std::function<bool(const std::string& ip, const std::string& id)> showPanel;
};

// "Retry failed", as this window and the box at the end of a batch do it:
// nothing while a batch runs; otherwise the runner's RetryFailed, logged
// (lFleetRetryStarted) when it retries any. Gives how many.
std::size_t RetryFailedBatch(TBatchRunner& runner);

class TfrmFleet : public QWidget {
    Q_OBJECT

public:
    explicit TfrmFleet(const TFleetWindowServices& services, QWidget* parent = nullptr);
    ~TfrmFleet() override;
    TfrmFleet(const TfrmFleet&) = delete;
    TfrmFleet& operator=(const TfrmFleet&) = delete;

    // The texts in the language loaded now.
    void SetText();
    // Shows the window (again) and raises it.
    void Open();
    // The end of a batch: its summary at the top, the failures first, and
    // the window shown and raised.
    void ShowSummary(const TBatchSummary& summary);
    // The same without showing the window (it shows them when opened).
    void NoteSummary(const TBatchSummary& summary);

    // The actions (the buttons' and the rows').
    void UpdateSelected();
    void CancelSelected();
    void UpdateAllOutdated();
    void RetryFailed();
    // Asks for a file, then ExportCsv.
    void ExportWithDialog();
    // Writes the rows the view shows, in its order, as CSV (RFC 4180, UTF-8,
    // CR LF, the column titles first) to path, and says so in the main log
    // and the window; false (said the same way) when it cannot be written.
    bool ExportCsv(const QString& path);
    // Shows the panel of the row at view row row in the main window.
    void ShowPanelOf(int row);

    // The (IP text, ID) pairs of the selected rows, in the view's order.
    std::vector<std::pair<std::string, std::string>> SelectedPairs() const;
    // The CSV of the rows the view shows.
    QByteArray Csv() const;

    // After each task cycle: "Retry failed" enabled or not, and the batch's
    // progress in the status line (its text set only when it changes).
    void CycleDone();
    // How far the batch running now is (nothing before its first cycle).
    std::optional<TBatchProgress> Progress() const;
    // "Batches also take those still waiting for their lock" is checked.


    TFleetModel* Model() const { return FModel; }
    TFleetSortModel* SortModel() const { return FSort; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void FitColumns();
    void UpdateCounts();
    void Message(const QString& text);
    void ShowSummaryText();
    void ShowProgress();
    std::chrono::steady_clock::time_point Now() const;

    TFleetWindowServices FServices;
    TFleetModel* FModel = nullptr;
    TFleetSortModel* FSort = nullptr;

    QFrame* pnlSummary = nullptr;
    QLabel* imgSummary = nullptr;
    QLabel* lbSummary = nullptr;
    QLineEdit* edFilter = nullptr;
    QTableView* tvFleet = nullptr;
    QWidget* pnlCounts = nullptr;
    QLabel* lbTotal = nullptr;
    std::vector<std::pair<QLabel*, QLabel*>> FCountLabels; // icon and text per state
    QLabel* lbMessage = nullptr;
    QPushButton* btUpdateSelected = nullptr;
    QPushButton* btCancelSelected = nullptr;
    QPushButton* btUpdateAll = nullptr;
    QPushButton* btExport = nullptr;
    QPushButton* btRetryFailed = nullptr;
    QCheckBox* cbWatch = nullptr;
    QLabel* lbProgress = nullptr;

    std::optional<TBatchSummary> FSummary;
    std::chrono::system_clock::time_point FSummaryTime{};
    bool FPlaced = false;
    bool FColumnsFitted = false;
    bool FWatchStarted = false; // this window started the runner's watch

    // The batch running now, as the progress counts it: since when (the
    // runner's clock), the items that had ended before it began (IP, ID,
    // version, attempt: their lines are not this run's), and the line counts
    // of the files known so far.
    using TItemKey = std::tuple<std::string, std::string, std::string, std::int32_t>;
    std::optional<std::chrono::steady_clock::time_point> FRunStart;
    std::set<TItemKey> FEndedBefore;
    mutable std::map<std::string, std::int32_t> FFileLines;
    QString FProgressText;
};
