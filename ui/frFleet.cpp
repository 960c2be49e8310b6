#include "ui/frFleet.h"

#include <algorithm>
#include <array>
#include <exception>
#include <set>

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "fleet/batchRunner.h"
#include "fleet/retry.h"
#include "fleet/fleet.h"
#include "link/logMain.h"
#include "link/updateJournal.h"
#include "link/uploadRecord.h"
#include "fleet/updatePlan.h"
#include "texts/language.h"
#include "ui/fleetIcons.h"
#include "ui/fleetModel.h"
#include "ui/frBatchDone.h"
#include "ui/frUpdateAll.h"
#include "ui/styleKorvaneDark.h"
#include "ui/uiDialogs.h"

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

constexpr int kIconSize = 16;

// The states of the status line, in its order.
constexpr std::array<TFleetCategory, kFleetCategoryCount> kCountOrder = {
    TFleetCategory::Outdated,  TFleetCategory::Current,  TFleetCategory::Newer,     TFleetCategory::NoFirmware,
    TFleetCategory::Uploading, TFleetCategory::Verified, TFleetCategory::Mismatch,  TFleetCategory::NotSeen,
    TFleetCategory::TimedOut,  TFleetCategory::Refused,  TFleetCategory::Cancelled, TFleetCategory::Failed,
};

QPushButton* MakeButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    // Keeps Enter from pressing a button that merely happens to have become the automatic default.
    button->setAutoDefault(false);
    return button;
}

// The state's colour on rows that are not selected; a selected row's text is
// the selection's, readable on its colour.
class TFleetDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call must come first: it puts the model's foreground colour into the Text role,
        // which the lines below then replace on selected rows.
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->state & QStyle::State_Selected) {
            option->palette.setBrush(QPalette::Text, option->palette.brush(QPalette::HighlightedText));
        }
    }
};

// One CSV record: the fields (RFC 4180) and its CR LF.
std::string CsvRecord(const QStringList& fields)
{
    std::string record;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        // The comma goes before each field but the first, so three fields give two commas and none
        // trails at the end.
        if (i > 0) {
            record += ',';
        }
        record += TUpdateJournal::Field(fields[i].toStdString());
    }
    record += "\r\n";
    return record;
}

} // namespace

std::size_t RetryFailedBatch(TBatchRunner& runner)
{
    if (runner.Running()) {
        return 0;
    }
    const std::size_t again = runner.RetryFailed();
    if (again > 0) {
        LogMain(FillText(lFleetRetryStarted, {std::to_string(again)}));
    }
    return again;
}

TfrmFleet::TfrmFleet(const TFleetWindowServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , FServices(services)
{
    InitUiResources();
    setObjectName(QStringLiteral("frmFleet"));
    setFont(DefaultFont());
    // Both models are children of the window, so Qt deletes them with it.
    FModel = new TFleetModel(FServices.fleet, this);
    FSort = new TFleetSortModel(this);
    FSort->setSourceModel(FModel);
    CreateControls();
    SetText();
    UpdateCounts();
}

TfrmFleet::~TfrmFleet()
{
    // The watch this window started ends with it.
    if (FWatchStarted) {
        FServices.runner.StopWatching();
        FServices.runner.SetRetries(0);
    }
    // The view lets go of the models before they go.
    tvFleet->setModel(nullptr);
}

void TfrmFleet::CreateControls()
{
    resize(1180, 640);
    setMinimumSize(640, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    // The summary of the last batch, hidden until one ends.
    pnlSummary = new QFrame(this);
    pnlSummary->setObjectName(QStringLiteral("pnlSummary"));
    pnlSummary->setFrameShape(QFrame::StyledPanel);
    auto* summaryLayout = new QHBoxLayout(pnlSummary);
    summaryLayout->setContentsMargins(8, 6, 8, 6);
    imgSummary = new QLabel(pnlSummary);
    imgSummary->setObjectName(QStringLiteral("imgSummary"));
    imgSummary->setFixedSize(kIconSize, kIconSize);
    lbSummary = new QLabel(pnlSummary);
    lbSummary->setObjectName(QStringLiteral("lbSummary"));
    lbSummary->setTextFormat(Qt::PlainText);
    lbSummary->setWordWrap(true);
    lbSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = DefaultFont();
    bold.setBold(true);
    lbSummary->setFont(bold);
    summaryLayout->addWidget(imgSummary, 0, Qt::AlignTop);
    summaryLayout->addWidget(lbSummary, 1);
    pnlSummary->hide();
    layout->addWidget(pnlSummary);

    edFilter = new QLineEdit(this);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    edFilter->setClearButtonEnabled(true);
    edFilter->installEventFilter(this);
    layout->addWidget(edFilter);
    connect(edFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        FSort->SetFilterText(text);
        UpdateCounts();
    });

    tvFleet = new QTableView(this);
    tvFleet->setObjectName(QStringLiteral("tvFleet"));
    tvFleet->setModel(FSort);
    tvFleet->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvFleet->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvFleet->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvFleet->setTabKeyNavigation(false);
    tvFleet->setAlternatingRowColors(true);
    tvFleet->setWordWrap(false);
    tvFleet->setIconSize(QSize(kIconSize, kIconSize));
    tvFleet->verticalHeader()->hide();
    tvFleet->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tvFleet->verticalHeader()->setDefaultSectionSize(QFontMetrics(DefaultFont()).height() + 8);
    QHeaderView* header = tvFleet->horizontalHeader();
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(TFleetModel::ColResult, QHeaderView::Stretch);
    header->setMinimumSectionSize(40);
    header->setSectionsMovable(false);
    tvFleet->setItemDelegate(new TFleetDelegate(tvFleet));
    tvFleet->setSortingEnabled(true);
    tvFleet->sortByColumn(TFleetModel::ColIP, Qt::AscendingOrder);
    tvFleet->installEventFilter(this);
    layout->addWidget(tvFleet, 1);
    // Sorting by a column puts an end to "failures first".
    connect(header, &QHeaderView::sectionClicked, this, [this] { FSort->SetFailuresFirst(false); });
    connect(tvFleet, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { ShowPanelOf(index.row()); });

    // The status line: the interfaces shown, and the count of each state
    // there is.
    pnlCounts = new QWidget(this);
    pnlCounts->setObjectName(QStringLiteral("pnlCounts"));
    pnlCounts->setFocusPolicy(Qt::NoFocus);
    auto* countsLayout = new QHBoxLayout(pnlCounts);
    countsLayout->setContentsMargins(0, 0, 0, 0);
    countsLayout->setSpacing(4);
    lbTotal = new QLabel(pnlCounts);
    lbTotal->setObjectName(QStringLiteral("lbTotal"));
    countsLayout->addWidget(lbTotal);
    countsLayout->addSpacing(8);
    for (const TFleetCategory category : kCountOrder) {
        auto* icon = new QLabel(pnlCounts);
        icon->setPixmap(FleetIcon(category).pixmap(kIconSize, kIconSize));
        icon->setFixedSize(kIconSize, kIconSize);
        auto* text = new QLabel(pnlCounts);
        text->setObjectName(QStringLiteral("lbCount_") +
                            QLatin1String(FleetCategoryWord(category).data(), FleetCategoryWord(category).size()));
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, FleetColor(category));
        text->setPalette(palette);
        countsLayout->addWidget(icon);
        countsLayout->addWidget(text);
        countsLayout->addSpacing(6);
        FCountLabels.emplace_back(icon, text);
    }
    countsLayout->addStretch(1);
    // While a batch runs: how far it is.
    lbProgress = new QLabel(pnlCounts);
    lbProgress->setObjectName(QStringLiteral("lbProgress"));
    lbProgress->setTextFormat(Qt::PlainText);
    lbProgress->hide();
    countsLayout->addWidget(lbProgress);
    layout->addWidget(pnlCounts);

    lbMessage = new QLabel(this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbMessage->setTextFormat(Qt::PlainText);
    lbMessage->setWordWrap(true);
    lbMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbMessage->hide();
    layout->addWidget(lbMessage);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    btUpdateSelected = MakeButton(this, "btUpdateSelected");
    btUpdateSelected->setIcon(FleetIcon(TFleetCategory::Outdated));
    btCancelSelected = MakeButton(this, "btCancelSelected");
    btCancelSelected->setIcon(FleetIcon(TFleetCategory::Cancelled));
    btUpdateAll = MakeButton(this, "btUpdateAll");
    btUpdateAll->setIcon(QIcon(QStringLiteral(":/images/updateall.png")));
    btExport = MakeButton(this, "btExport");
    for (QPushButton* button : {btUpdateSelected, btCancelSelected, btUpdateAll}) {
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    buttons->addWidget(btExport);
    layout->addLayout(buttons);

    // The end of a batch and the station mode, on a row of their own.
    auto* more = new QHBoxLayout();
    more->setSpacing(8);
    btRetryFailed = MakeButton(this, "btRetryFailed");
    btRetryFailed->setIcon(FleetIcon(TFleetCategory::TimedOut));
    btRetryFailed->setEnabled(false);
    cbWatch = new QCheckBox(this);
    cbWatch->setObjectName(QStringLiteral("cbWatch"));
    more->addWidget(btRetryFailed);
    more->addSpacing(12);
    more->addWidget(cbWatch);
    more->addStretch(1);
    layout->addLayout(more);
    connect(btRetryFailed, &QPushButton::clicked, this, [this] { RetryFailed(); });
    connect(cbWatch, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            TPlanChoice choice;
            choice.Mode = TPlanChoice::TMode::AllOutdated;
            choice.JoinWaiting = false;
            // As zornflash-cli watch does: an attempt the network spoilt is
            // tried again (fleet/retry.h), without the operator.
            FServices.runner.SetRetries(kDefaultRetries);
            FServices.runner.Watch(choice, false);
        } else {
            FServices.runner.StopWatching();
            FServices.runner.SetRetries(0);
        }
        FWatchStarted = on;
    });
    connect(btUpdateSelected, &QPushButton::clicked, this, [this] { UpdateSelected(); });
    connect(btCancelSelected, &QPushButton::clicked, this, [this] { CancelSelected(); });
    connect(btUpdateAll, &QPushButton::clicked, this, [this] { UpdateAllOutdated(); });
    connect(btExport, &QPushButton::clicked, this, [this] { ExportWithDialog(); });

    setTabOrder(edFilter, tvFleet);
    setTabOrder(tvFleet, btUpdateSelected);
    setTabOrder(btUpdateSelected, btCancelSelected);
    setTabOrder(btCancelSelected, btUpdateAll);
    setTabOrder(btUpdateAll, btExport);
    setTabOrder(btExport, btRetryFailed);
    setTabOrder(btRetryFailed, cbWatch);

    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    find->setObjectName(QStringLiteral("scFilter"));
    connect(find, &QShortcut::activated, this, [this] {
        edFilter->setFocus(Qt::ShortcutFocusReason);
        edFilter->selectAll();
    });

    connect(FModel, &TFleetModel::Changed, this, [this] { UpdateCounts(); });
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(FSort, signal, this, [this] { UpdateCounts(); });
    }
    connect(FSort, &QAbstractItemModel::modelReset, this, [this] { UpdateCounts(); });
    connect(FSort, &QAbstractItemModel::layoutChanged, this, [this] { UpdateCounts(); });
}

void TfrmFleet::SetText()
{
    setWindowTitle(Q(lFleetTitle));
    edFilter->setPlaceholderText(Q(lFleetFilterHint));
    edFilter->setAccessibleName(Q(lFleetFilter));
    tvFleet->setAccessibleName(Q(lFleetTable));
    pnlCounts->setAccessibleName(Q(lFleetCounts));
    lbMessage->setAccessibleName(Q(lFleetMessage));
    pnlSummary->setAccessibleName(Q(lFleetSummary));
    lbSummary->setAccessibleName(Q(lFleetSummary));
    const std::array<std::pair<QAbstractButton*, const std::string*>, 6> captions = {{
        {btUpdateSelected, &lFleetUpdateSelected},
        {btCancelSelected, &lFleetCancelSelected},
        {btUpdateAll, &lUpdateAllTitle},
        {btExport, &lFleetExport},
        {btRetryFailed, &lFleetRetryFailed},
        {cbWatch, &lFleetWatch},
    }};
    for (const auto& [button, caption] : captions) {
        button->setText(Q(*caption));
        button->setAccessibleName(Q(*caption));
    }
    lbProgress->setAccessibleName(Q(lFleetProgress));
    // The progress in the language loaded now.
    FProgressText.clear();
    ShowProgress();
    FModel->LanguageChanged();
    FitColumns();
    UpdateCounts();
    ShowSummaryText();
}

void TfrmFleet::FitColumns()
{
    // Wide enough for the usual content and for the column's title with the
    // sort mark; never narrower than before (the operator may have widened
    // them). Measuring every row's content would read all of them. The last
    // result takes the room left (its full text is its tooltip).
    const QFontMetrics metrics(tvFleet->font());
    // Room for the style's focus margin on both sides plus 14 pixels. With a style margin of 2
    // this makes 2 * 2 + 14 = 18.
    const int margin = 2 * tvFleet->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 14;
    const int sortMark = 16;
    const auto state = [](TFleetCategory category, const std::string& detail) {
        return TFleetModel::CategoryText(category) + QStringLiteral(", ") + QString::fromStdString(detail);
    };
    // Indexed by column number, so the entries must follow the model's column order. A column
    // added at the end without a sample would get an empty string and be sized by its title alone.
    // Where two candidates compete, the one with more characters wins, which only approximates the
    // wider one on screen.
    const std::array<QString, TFleetModel::ColCount> samples = {
        QStringLiteral("198.151.100.255"),
        QStringLiteral("DDDDDDDD"),
        QStringLiteral("MIRAVO TWO"),
        QStringLiteral("XX"),
        QStringLiteral("XX"),
        std::max(state(TFleetCategory::Outdated, lFleetWaitingLock), state(TFleetCategory::TimedOut, lFleetNotInList),
                 [](const QString& a, const QString& b) { return a.size() < b.size(); }),
        QString(),
        // The usual finding; a longer one is elided (its tooltip is whole).
        std::max(Q(lFleetFindingNoLock), Q(lFleetFindingOutside),
                 [](const QString& a, const QString& b) { return a.size() < b.size(); }),
    };
    for (int column = 0; column < TFleetModel::ColCount; ++column) {
        if (column == TFleetModel::ColResult) {
            continue;
        }
        const QString title = FModel->headerData(column, Qt::Horizontal).toString();
        // The wider of sample and title decides. With a margin of 18, a sample of 100 pixels needs
        // 118 and a title of 90 needs 90 + 18 + 16 = 124, so the column gets 124. The state column
        // adds 22 more for its icon and the gap, making 146.
        int width = std::max(metrics.horizontalAdvance(samples[static_cast<std::size_t>(column)]) + margin,
                             metrics.horizontalAdvance(title) + margin + sortMark);
        if (column == TFleetModel::ColState) {
            width += kIconSize + 6;
        }
        // The first run sets the width outright; later runs can only widen. A column dragged to
        // 200 stays there if 150 is needed and grows if 220 is needed.
        if (!FColumnsFitted || width > tvFleet->columnWidth(column)) {
            tvFleet->setColumnWidth(column, width);
        }
    }
    FColumnsFitted = true;
}

void TfrmFleet::Open()
{
    // A minimized window has to be restored, since show() would leave it minimized.
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void TfrmFleet::showEvent(QShowEvent* event)
{
    if (!FPlaced) {
        FPlaced = true;
        // As wide as the columns want, within the screen.
        if (const QScreen* screen = this->screen()) {
            const QRect room = screen->availableGeometry();
            resize(std::min(width(), room.width() - 40), std::min(height(), room.height() - 60));
        }
        CenterOnScreen(this);
        edFilter->setFocus(Qt::OtherFocusReason);
    }
    QWidget::showEvent(event);
    CycleDone();
}

void TfrmFleet::NoteSummary(const TBatchSummary& summary)
{
    // Kept as a copy, because SetText() may need to write the summary again long after the batch
    // has ended.
    FSummary = summary;
    FSummaryTime = std::chrono::system_clock::now();
    ShowSummaryText();
    // The failures are to be seen: a filter that hides one of them goes.
    if (!edFilter->text().isEmpty()) {
        for (int row = 0; row < FModel->rowCount(); ++row) {
            const QModelIndex index = FModel->index(row, 0);
            // The source rows are walked because a filtered-out row has no index in FSort:
            // mapFromSource() returns an invalid one for it. The first hidden failure settles the
            // matter, and a filter that hides none stays.
            if (index.data(TFleetModel::FailureRole).toBool() && !FSort->mapFromSource(index).isValid()) {
                edFilter->clear();
                break;
            }
        }
    }
    // Stays in force until the operator clicks a column header.
    FSort->SetFailuresFirst(true);
    tvFleet->scrollToTop();
}

void TfrmFleet::ShowSummary(const TBatchSummary& summary)
{
    // The summary and the new order are in place before the window appears. Unlike Open(), this
    // does not call activateWindow().
    NoteSummary(summary);
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
}

void TfrmFleet::ShowSummaryText()
{
    if (!FSummary) {
        return;
    }
    const bool allVerified = TfrmBatchDone::AllVerified(*FSummary);
    imgSummary->setPixmap(
        FleetIcon(allVerified ? TFleetCategory::Verified : TFleetCategory::Mismatch).pixmap(kIconSize, kIconSize));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(FSummaryTime.time_since_epoch()).count();
    const QString time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms)).toString(QStringLiteral("HH:mm:ss"));
    lbSummary->setText(Q(FillText(lFleetSummaryAt, {FSummary->Text(), time.toStdString()})));
    pnlSummary->show();
}

void TfrmFleet::UpdateCounts()
{
    const TFleet& fleet = FServices.fleet;
    const int total = static_cast<int>(fleet.Count());
    // Rows left by the filter, against the size of the whole fleet. With 3 of 40 showing, the text
    // names both numbers; when they are equal, it names just the total.
    const int shown = FSort->rowCount();
    lbTotal->setText(shown == total ? Q(FillText(lFleetTotal, {std::to_string(total)}))
                                    : Q(FillText(lFleetShown, {std::to_string(shown), std::to_string(total)})));
    QStringList spoken{lbTotal->text()};
    for (std::size_t i = 0; i < kCountOrder.size(); ++i) {
        // Counted over the whole fleet, so the filter does not change these numbers.
        const std::size_t count = fleet.CountOf(kCountOrder[i]);
        auto [icon, text] = FCountLabels[i];
        const bool any = count != 0;
        // A state without devices is hidden together with its icon and left out of the spoken
        // description, which joins the visible texts with commas.
        if (any) {
            text->setText(QString::number(count) + QLatin1Char(' ') + TFleetModel::CategoryText(kCountOrder[i]));
            spoken << text->text();
        }
        icon->setVisible(any);
        text->setVisible(any);
    }
    pnlCounts->setAccessibleDescription(spoken.join(QStringLiteral(", ")));
}

void TfrmFleet::Message(const QString& text)
{
    lbMessage->setText(text);
    lbMessage->setVisible(!text.isEmpty());
}

std::vector<std::pair<std::string, std::string>> TfrmFleet::SelectedPairs() const
{
    QModelIndexList rows = tvFleet->selectionModel()->selectedRows();
    // The selection model makes no promise about order, so the rows are sorted as they stand on
    // screen.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(static_cast<std::size_t>(rows.size()));
    for (const QModelIndex& index : rows) {
        // A view row says nothing about the source row once the table is sorted or filtered; view
        // row 0 may be source row 7. The result holds pairs and not indexes, so it remains usable
        // if rows move while a dialog is open.
        pairs.push_back(FModel->Pair(FSort->mapToSource(index).row()));
    }
    return pairs;
}

void TfrmFleet::UpdateSelected()
{
    const auto pairs = SelectedPairs();
    if (pairs.empty()) {
        Message(Q(lFleetSelectFirst));
        return;
    }
    try {
        FServices.fleet.RefreshCatalogue();
        TPlanChoice choice;
        choice.Mode = TPlanChoice::TMode::ByPair;
        choice.JoinWaiting = true;
        for (const auto& [ip, id] : pairs) {
            choice.Targets.push_back(ip + " " + id);
        }
        const TUpdatePlan plan = FServices.runner.Plan(choice);
        if (plan.Updates().empty()) {
            const std::string text =
                FillText(lFleetUpdateSelectedNothing,
                         {std::to_string(plan.SkippedFor(TPlanSkip::AlreadyCurrent)),
                          std::to_string(plan.SkippedFor(TPlanSkip::NoFirmware)),
                          std::to_string(plan.SkippedFor(TPlanSkip::Busy)), std::to_string(plan.NotFound().size())});
            LogMain(text);
            Message(Q(text));
            return;
        }
        {
            TfrmUpdateAll dialog(plan, this, lFleetUpdateSelected);
            if (!dialog.Confirm()) {
                return;
            }
        }
        Message({});
        FServices.runner.StartReady(plan);
        CycleDone();
    } catch (const std::exception& e) {
        LogMain(e.what());
        Message(Q(e.what()));
    }
}

void TfrmFleet::CancelSelected()
{
    const auto pairs = SelectedPairs();
    if (pairs.empty()) {
        Message(Q(lFleetSelectFirst));
        return;
    }
    // Uploads under way are stopped only when the operator says so.
    std::size_t uploading = 0;
    for (const auto& [ip, id] : pairs) {
        if (const std::optional<std::size_t> index = FServices.fleet.Find(ip, id)) {
            uploading += FServices.fleet.Entry(*index).State == TFleetState::Uploading ? 1 : 0;
        }
    }
    if (uploading > 0) {
        QMessageBox question(QMessageBox::Warning, Q(lFleetCancelSelected),
                             Q(FillText(lFleetCancelQuestion, {std::to_string(uploading)})), QMessageBox::NoButton,
                             this);
        question.setObjectName(QStringLiteral("msgCancelUploads"));
        QPushButton* stop = question.addButton(Q(lFleetStopUploads), QMessageBox::DestructiveRole);
        QPushButton* keep = question.addButton(Q(lFleetKeepUploading), QMessageBox::RejectRole);
        stop->setObjectName(QStringLiteral("btStopUploads"));
        keep->setObjectName(QStringLiteral("btKeepUploading"));
        question.setDefaultButton(keep);
        question.setEscapeButton(keep);
        RunModal(question);
        if (question.clickedButton() != stop) {
            return;
        }
    }
    try {
        const std::size_t cancelled = FServices.runner.Cancel(pairs);
        Message(cancelled == 0 ? Q(lFleetCancelNone) : Q(FillText(lFleetCancelDone, {std::to_string(cancelled)})));
    } catch (const std::exception& e) {
        LogMain(e.what());
        Message(Q(e.what()));
    }
}

void TfrmFleet::UpdateAllOutdated()
{
    // An empty std::function would throw when called, so without a handler the button does
    // nothing.
    if (FServices.updateAllOutdated) {
        FServices.updateAllOutdated();
    }
}

void TfrmFleet::RetryFailed()
{
    try {
        const std::size_t again = RetryFailedBatch(FServices.runner);
        Message(again > 0 ? Q(FillText(lFleetRetryStarted, {std::to_string(again)})) : QString());
    } catch (const std::exception& e) {
        LogMain(e.what());
        Message(Q(e.what()));
    }
    CycleDone();
}

std::chrono::steady_clock::time_point TfrmFleet::Now() const
{
    return FServices.runner.Clock ? FServices.runner.Clock() : std::chrono::steady_clock::now();
}

void TfrmFleet::CycleDone()
{
    const TBatchRunner& runner = FServices.runner;
    const bool running = runner.Running();
    if (running && !FRunStart) {
        // A batch has begun (or a retry, or the watch took more): what had
        // ended before is not this run's.
        FRunStart = Now();
        FEndedBefore.clear();
        FFileLines.clear();
        for (const TBatchItem& item : runner.Items()) {
            if (item.Ended) {
                FEndedBefore.emplace(item.IP, item.ID, item.Version, item.Attempt);
            }
        }
    } else if (!running) {
        FRunStart.reset();
    }
    btRetryFailed->setEnabled(!running && runner.RetryableCount() > 0);
    if (isVisible()) {
        ShowProgress();
    }
}

std::optional<TBatchProgress> TfrmFleet::Progress() const
{
    const TBatchRunner& runner = FServices.runner;
    if (!FRunStart || !runner.Running()) {
        return std::nullopt;
    }
    const std::vector<TBatchItem>& items = runner.Items();
    TBatchProgress progress;
    progress.Planned = items.size();
    for (const TBatchItem& item : items) {
        progress.Done += item.Ended ? 1 : 0;
        if (item.Lines > 0) {
            FFileLines[item.File] = item.Lines;
        }
    }
    const TFleet& fleet = FServices.fleet;
    for (const TBatchItem& item : items) {
        if (item.Ended) {
            if (FEndedBefore.count({item.IP, item.ID, item.Version, item.Attempt}) != 0) {
                continue;
            }
            // What it sent is all it sends.
            const std::int64_t sent = item.Upload ? item.Upload->LinesSent : 0;
            progress.LinesSent += sent;
            progress.LinesTotal += sent;
            continue;
        }
        if (item.Started) {
            std::int32_t lines = item.Lines;
            std::int32_t line = 0;
            if (const std::optional<std::size_t> index = fleet.Find(item.IP, item.ID)) {
                const TFleetEntry& entry = fleet.Entry(*index);
                if (lines <= 0) {
                    lines = entry.Lines;
                }
                line = entry.State == TFleetState::Uploading                                           ? entry.Line
                       : entry.State == TFleetState::Verifying || entry.State == TFleetState::Finished ? lines
                                                                                                       : 0;
            }
            progress.LinesSent += std::clamp(line, 0, std::max(lines, 0));
            progress.LinesTotal += std::max(lines, 0);
            continue;
        }
        // Not started yet: its file's lines when known, else left out.
        const auto known = FFileLines.find(item.File);
        progress.LinesTotal += known == FFileLines.end() ? 0 : known->second;
    }
    progress.Seconds = std::chrono::duration<double>(Now() - *FRunStart).count();
    return progress;
}

void TfrmFleet::ShowProgress()
{
    const std::optional<TBatchProgress> progress = Progress();
    const QString text = progress ? Q(BatchProgressText(*progress)) : QString();
    if (text == FProgressText && lbProgress->isHidden() == text.isEmpty()) {
        return;
    }
    FProgressText = text;
    lbProgress->setText(text);
    lbProgress->setVisible(!text.isEmpty());
}

void TfrmFleet::ShowPanelOf(int row)
{
    // Takes a row of the view. Enter in a table without a current row passes -1, which is dropped
    // here.
    if (row < 0 || row >= FSort->rowCount()) {
        return;
    }
    const int source = FSort->mapToSource(FSort->index(row, 0)).row();
    const auto [ip, id] = FModel->Pair(source);
    // A missing callback and one that returns false end alike: the message below says that there
    // is no panel for the device.
    if (FServices.showPanel && FServices.showPanel(ip, id)) {
        Message({});
        return;
    }
    // The source row is also the index of the device in the fleet.
    const std::uint8_t model = FServices.fleet.Entry(static_cast<std::size_t>(source)).Model;
    Message(Q(FillText(lFleetNoPanel, {ModelText(model), id, ip})));
}

QByteArray TfrmFleet::Csv() const
{
    std::string csv;
    QStringList titles;
    for (int column = 0; column < TFleetModel::ColCount; ++column) {
        // Titles and cells are read through FSort, so the file holds the rows the filter lets
        // through, in the order shown and in the current language.
        titles << FSort->headerData(column, Qt::Horizontal).toString();
    }
    csv += CsvRecord(titles);
    for (int row = 0; row < FSort->rowCount(); ++row) {
        QStringList fields;
        for (int column = 0; column < TFleetModel::ColCount; ++column) {
            fields << FSort->index(row, column).data().toString();
        }
        csv += CsvRecord(fields);
    }
    return QByteArray::fromStdString(csv);
}

void TfrmFleet::ExportWithDialog()
{
    const QString name = QDir::home().filePath(
        QStringLiteral("fleet-%1.csv").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    // As QFileDialog::getSaveFileName makes it, run as every dialog of ours.
    QFileDialog dialog(this, Q(lFleetExport), name, QStringLiteral("CSV (*.csv)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = dialog.selectedFiles().constFirst();
    if (!path.isEmpty()) {
        ExportCsv(path);
    }
}

bool TfrmFleet::ExportCsv(const QString& path)
{
    const QByteArray csv = Csv();
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target on commit(), so a failure at
    // any of the three steps leaves an existing file as it was. The file is not opened in text
    // mode, which on Windows would turn each CR LF into CR CR LF.
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
        const std::string text = FillText(lFleetExportFailed, {path.toStdString(), file.errorString().toStdString()});
        LogMain(text);
        Message(Q(text));
        return false;
    }
    // Counts the data rows; the title record is not included.
    const std::string text = FillText(lFleetExported, {std::to_string(FSort->rowCount()), path.toStdString()});
    LogMain(text);
    Message(Q(text));
    return true;
}

bool TfrmFleet::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter with a modifier passes on to the widget itself.
        if (enter && key->modifiers() == Qt::NoModifier) {
            if (watched == edFilter) {
                // On to the rows found.
                tvFleet->setFocus(Qt::TabFocusReason);
                // A current row that is still there is kept; otherwise the first row found becomes
                // current, so the next Enter can open its panel. With no rows, just the focus
                // moves.
                if (!tvFleet->currentIndex().isValid() && FSort->rowCount() > 0) {
                    tvFleet->setCurrentIndex(FSort->index(0, 0));
                }
                // Returning true consumes the key, so the widget does not act on it a second time.
                return true;
            }
            if (watched == tvFleet) {
                ShowPanelOf(tvFleet->currentIndex().row());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmFleet::keyPressEvent(QKeyEvent* event)
{
    // Reached by keys that the focused control did not use; what HandleWindowKeys() does not take
    // goes on to Qt's default handling.
    if (!HandleWindowKeys(this, event)) {
        QWidget::keyPressEvent(event);
    }
}
