/*
 * Shows the fleet as a table for Qt views, with a proxy that sorts and filters it. The model keeps
 * no cell texts, only FKeys, the IP and ID behind each row; data looks up the fleet's entry by
 * that pair on every request and builds texts, colours and sort keys from it. The fleet reports to
 * the model as a watcher, and FleetRemoving and FleetChanged keep FKeys in step and emit the
 * signals that views need. TFleetSortModel reads rows only through SortRole, FailureRole and
 * FilterRole, so their values decide its order and its matches.
 */
#include "ui/fleetModel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QRegularExpression>

#include "fleet/batchResult.h"
#include "link/addressDoctor.h"
#include "link/uploadRecord.h"
#include "texts/language.h"

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The word of a result in the language loaded now.
QString ResultWord(TBatchResult result)
{
    switch (result) {
    case TBatchResult::Verified:
        return Q(lFleetVerified);
    case TBatchResult::Mismatch:
        return Q(lFleetMismatch);
    case TBatchResult::NotSeen:
        return Q(lFleetNotSeen);
    case TBatchResult::Timeout:
        return Q(lFleetTimedOut);
    case TBatchResult::Cancelled:
        return Q(lFleetCancelled);
    case TBatchResult::Refused:
        return Q(lFleetRefused);
    case TBatchResult::Failed:
        return Q(lFleetFailed);
    case TBatchResult::NotFound:
        return Q(lFleetNotInList);
    case TBatchResult::NoFirmware:
        return Q(lFleetNoFirmware);
    case TBatchResult::Current:
        return Q(lFleetCurrent);
    case TBatchResult::Newer:
        return Q(lFleetNewer);
    }
    return Q(lFleetFailed);
}

QDateTime LocalTime(std::chrono::system_clock::time_point when)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms));
}

// The time of day of a result of this run; with the date when it is not
// today's.
QString WhenText(std::chrono::system_clock::time_point when)
{
    // The date is compared each time the text is built, so a result from 23:50 gains its date once
    // midnight has passed and the cell is read again.
    const QDateTime local = LocalTime(when);
    if (local.date() == QDate::currentDate()) {
        return local.toString(QStringLiteral("HH:mm:ss"));
    }
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The time of a journal row (local ISO 8601 with its offset); the text as it
// is when it reads otherwise.
QDateTime JournalTime(const std::string& text)
{
    return QDateTime::fromString(Q(text), Qt::ISODate);
}

QString JournalWhenText(const std::string& text)
{
    const QDateTime time = JournalTime(text);
    if (!time.isValid()) {
        return Q(text);
    }
    // The row's offset may differ from this computer's: 10:00 at +02:00 is shown as 09:00 where
    // local time is +01:00.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString FindingShort(const TAddressFinding& finding, const TFleetEntry& entry)
{
    switch (finding.Kind) {
    case TFindingKind::OutsideNetworks:
        return Q(lFleetFindingOutside);
    case TFindingKind::SharedAddress:
        // Told to both interfaces: the other one is the one that is not this.
        return Q(FillText(lFleetFindingShared, {finding.ID == entry.ID ? finding.OtherID : finding.ID}));
    case TFindingKind::TwoAddresses:
        return Q(FillText(lFleetFindingTwo, {finding.IP == entry.IP ? finding.OtherIP : finding.IP}));
    case TFindingKind::NoLock:
        return Q(lFleetFindingNoLock);
    case TFindingKind::NoAnswer: // of no one interface
        break;
    }
    return {};
}

// A last result that says the update did not come about as it should: all
// but verified (and the ends of an interface sent nothing because nothing
// was wrong with it).
bool IsFailure(TBatchResult result)
{
    return result != TBatchResult::Verified && result != TBatchResult::Current && result != TBatchResult::Newer;
}

// The IP as a number for sorting; addresses that do not read as one come
// after every address.
qulonglong IPKey(const std::string& ip)
{
    std::uint32_t address = 0;
    if (ParseDottedQuad(ip, address)) {
        return address;
    }
    return std::numeric_limits<qulonglong>::max();
}

int Percent(std::int32_t line, std::int32_t lines)
{
    if (lines <= 0) {
        return 0;
    }
    // The product is formed in 64 bits, since line * 100 leaves 32 bits above 21474836. Division
    // rounds down, so 3 of 8 is 37, and 100 appears only when line has reached lines.
    return static_cast<int>(static_cast<std::int64_t>(std::clamp(line, 0, lines)) * 100 / lines);
}

} // namespace

TFleetModel::TFleetModel(TFleet& fleet, QObject* parent)
    : QAbstractTableModel(parent)
    , FFleet(fleet)
{
    // The present entries are copied without signals, since no view can be attached yet. The fleet
    // must outlive the model, because the destructor calls it to remove the watcher.
    FKeys.reserve(fleet.Count());
    for (std::size_t i = 0; i < fleet.Count(); ++i) {
        FKeys.emplace_back(fleet.Entry(i).IP, fleet.Entry(i).ID);
    }
    FFleet.AddWatcher(this);
}

TFleetModel::~TFleetModel()
{
    FFleet.RemoveWatcher(this);
}

int TFleetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FKeys.size());
}

int TFleetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColCount;
}

std::pair<std::string, std::string> TFleetModel::Pair(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= FKeys.size()) {
        return {};
    }
    return FKeys[static_cast<std::size_t>(row)];
}

// The pointer leads into the fleet, so it is for use at once and not for keeping across a change.
// It is null for a row out of range or a pair the fleet does not have, and data then returns an
// empty value.
const TFleetEntry* TFleetModel::EntryOf(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= FKeys.size()) {
        return nullptr;
    }
    const auto& [ip, id] = FKeys[static_cast<std::size_t>(row)];
    // The common case first: the row is where the fleet has it.
    if (static_cast<std::size_t>(row) < FFleet.Count()) {
        const TFleetEntry& e = FFleet.Entry(static_cast<std::size_t>(row));
        if (e.IP == ip && e.ID == id) {
            return &e;
        }
    }
    // The positions differ while the fleet has dropped an entry and the model has not yet: with
    // entry 0 gone, row 1 has its entry at index 0. Searching by the pair finds it there instead
    // of showing a neighbour's data.
    const std::optional<std::size_t> index = FFleet.Find(ip, id);
    return index ? &FFleet.Entry(*index) : nullptr;
}

QString TFleetModel::CategoryText(TFleetCategory category)
{
    switch (category) {
    case TFleetCategory::Outdated:
        return Q(lFleetOutdated);
    case TFleetCategory::Current:
        return Q(lFleetCurrent);
    case TFleetCategory::Newer:
        return Q(lFleetNewer);
    case TFleetCategory::NoFirmware:
        return Q(lFleetNoFirmware);
    case TFleetCategory::Uploading:
        return Q(lFleetUploading);
    case TFleetCategory::Verified:
        return Q(lFleetVerified);
    case TFleetCategory::Mismatch:
        return Q(lFleetMismatch);
    case TFleetCategory::NotSeen:
        return Q(lFleetNotSeen);
    case TFleetCategory::TimedOut:
        return Q(lFleetTimedOut);
    case TFleetCategory::Refused:
        return Q(lFleetRefused);
    case TFleetCategory::Cancelled:
        return Q(lFleetCancelled);
    case TFleetCategory::Failed:
        return Q(lFleetFailed);
    }
    return {};
}

QString TFleetModel::StateText(const TFleetEntry& e)
{
    if (e.Category == TFleetCategory::Uploading) {
        if (e.State == TFleetState::Verifying) {
            return Q(FillText(lFleetVerifying, {std::to_string(e.Lines)}));
        }
        return Q(FillText(lFleetUploadingLine,
                          {std::to_string(e.Line), std::to_string(e.Lines), std::to_string(Percent(e.Line, e.Lines))}));
    }
    QString text = CategoryText(e.Category);
    if (!e.Present) {
        text += QStringLiteral(", ") + Q(lFleetNotInList);
    } else if (e.State == TFleetState::WaitingLock) {
        text += QStringLiteral(", ") + Q(lFleetWaitingLock);
    }
    return text;
}

QString TFleetModel::ResultText(const TFleetEntry& e)
{
    if (e.Result) {
        return Q(FillText(lFleetResultText, {ResultWord(e.Result->Result).toStdString(), FleetReasonText(*e.Result),
                                             WhenText(e.Result->When).toStdString()}));
    }
    if (e.JournalRow) {
        // A journal word that BatchResultFromWord does not know is shown as written, not lost.
        const std::optional<TBatchResult> result = BatchResultFromWord(e.JournalRow->Result);
        const QString word = result ? ResultWord(*result) : Q(e.JournalRow->Result);
        return Q(FillText(lFleetJournalResult, {word.toStdString(), JournalWhenText(e.JournalRow->End).toStdString()}));
    }
    return {};
}

QString TFleetModel::FindingsText(const TFleetEntry& e)
{
    QStringList parts;
    for (const TAddressFinding& finding : e.Findings) {
        const QString text = FindingShort(finding, e);
        // Different findings can shorten to the same text, which is then shown once; the tool tip
        // still lists each of them.
        if (!text.isEmpty() && !parts.contains(text)) {
            parts << text;
        }
    }
    return parts.join(QStringLiteral("; "));
}

QString TFleetModel::Text(const TFleetEntry& e, int column) const
{
    switch (column) {
    case ColIP:
        return Q(e.IP);
    case ColID:
        return Q(e.ID);
    case ColModel:
        return Q(ModelText(e.Model));
    case ColVersion:
        return Q(e.Version);
    case ColNewest:
        return Q(e.LocalVersion);
    case ColState:
        return StateText(e);
    case ColResult:
        return ResultText(e);
    case ColFindings:
        return FindingsText(e);
    default:
        break;
    }
    return {};
}

QVariant TFleetModel::SortKey(const TFleetEntry& e, int column) const
{
    // Within a column the keys have one type, so QVariant can compare counts and times as numbers.
    // As text, 10 findings would come before 9.
    switch (column) {
    case ColIP:
        return IPKey(e.IP);
    // Percent is 0..100, so a factor of 1000 keeps the categories apart: category value 4 at 37
    // percent gives 4037, still below the 5000 of the next.
    case ColState:
        // By state, then by how far an upload has come.
        return static_cast<qlonglong>(static_cast<int>(e.Category)) * 1000 + Percent(e.Line, e.Lines);
    case ColResult:
        if (e.Result) {
            return static_cast<qlonglong>(LocalTime(e.Result->When).toMSecsSinceEpoch());
        }
        if (e.JournalRow) {
            const QDateTime time = JournalTime(e.JournalRow->End);
            return static_cast<qlonglong>(time.isValid() ? time.toMSecsSinceEpoch() : 0);
        }
        // Below every other key of this column, so rows without a result stay together at one end.
        // A journal row whose time cannot be read has 0 instead and stands between them and the
        // dated rows.
        return static_cast<qlonglong>(std::numeric_limits<qlonglong>::min());
    case ColFindings:
        return static_cast<qlonglong>(e.Findings.size());
    default:
        break;
    }
    return Text(e, column).toLower();
}

QVariant TFleetModel::data(const QModelIndex& index, int role) const
{
    const TFleetEntry* entry = index.isValid() ? EntryOf(index.row()) : nullptr;
    if (!entry) {
        return {};
    }
    const TFleetEntry& e = *entry;
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return Text(e, column);
    case Qt::DecorationRole:
        if (column == ColState) {
            // Percent * 8 / 100 rounds down: 37 gives 2 eighths and 99 gives 7, so the full
            // picture appears only at 100 percent.
            return FIcons.Icon(e.Category, Percent(e.Line, e.Lines) * 8 / 100);
        }
        break;
    case Qt::ForegroundRole:
        if (column == ColState) {
            return FleetColor(e.Category);
        }
        if (column == ColResult && e.Result && IsFailure(e.Result->Result)) {
            return FleetColor(TFleetCategory::Failed);
        }
        break;
    case Qt::ToolTipRole:
        if (column == ColResult && !e.Result && e.JournalRow) {
            return Q(FillText(lFleetJournalToolTip,
                              {e.JournalRow->VersionBefore, e.JournalRow->VersionSent, e.JournalRow->File}));
        }
        if (column == ColFindings && !e.Findings.empty()) {
            QStringList texts;
            for (const TAddressFinding& finding : e.Findings) {
                texts << Q(FindingText(finding));
            }
            return texts.join(QLatin1Char('\n'));
        }
        if (column == ColState || column == ColResult) {
            const QString text = Text(e, column);
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        break;
    case SortRole:
        return SortKey(e, column);
    case FailureRole:
        // A row without a result of this run counts as no failure, even when its journal row tells
        // of one, so TFleetSortModel does not lift it to the top.
        return e.Result.has_value() && IsFailure(e.Result->Result);
    case FilterRole:
        // The terms in TFleetSortModel hold no white space, so the line breaks stop a term from
        // matching across the end of one field and the start of the next. Lower case here matches
        // the lower case that SetFilterText gives the terms.
        return QStringList({Q(e.IP), Q(e.ID), Q(ModelText(e.Model)), Q(e.Version), StateText(e)})
            .join(QLatin1Char('\n'))
            .toLower();
    case CategoryRole:
        return static_cast<int>(e.Category);
    default:
        break;
    }
    return {};
}

QVariant TFleetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case ColIP:
        return Q(lFleetColIP);
    case ColID:
        return Q(lFleetColID);
    case ColModel:
        return Q(lFleetColModel);
    case ColVersion:
        return Q(lFleetColVersion);
    case ColNewest:
        return Q(lFleetColNewest);
    case ColState:
        return Q(lFleetColState);
    case ColResult:
        return Q(lFleetColResult);
    case ColFindings:
        return Q(lFleetColFindings);
    default:
        break;
    }
    return {};
}

// Texts are built on request, so it is enough to tell the views to ask again. An empty model has
// no last row to form the range with, hence the check.
void TFleetModel::LanguageChanged()
{
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColCount - 1);
    if (!FKeys.empty()) {
        Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(FKeys.size()) - 1, ColCount - 1));
    }
}

// The flag tells the next FleetChanged that these rows are gone; removing the same indexes again
// would take out rows that have moved up into their places.
void TFleetModel::FleetRemoving(const std::vector<std::size_t>& indexes)
{
    RemoveRows(indexes);
    FRemovalsDone = true;
}

// The indexes must be ascending and without repeats. Working from the end keeps the smaller ones
// valid: for {2, 3, 7} row 7 goes first, then 2 to 3 as one run.
void TFleetModel::RemoveRows(const std::vector<std::size_t>& removed)
{
    // From the last, in runs of neighbours.
    for (std::size_t k = removed.size(); k-- > 0;) {
        const std::size_t last = removed[k];
        std::size_t first = last;
        while (k > 0 && removed[k - 1] + 1 == first) {
            --k;
            first = removed[k];
        }
        if (last >= FKeys.size()) {
            continue;
        }
        // Views and proxies adjust their own indexes around these two calls, so FKeys may change
        // only between them and by exactly the rows announced.
        beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(last));
        FKeys.erase(FKeys.begin() + static_cast<std::ptrdiff_t>(first),
                    FKeys.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        endRemoveRows();
    }
}

// The order matters: the indexes in Changed are applied to the list as it is after the removals,
// and new rows come last, behind all known ones. New entries are expected at the end of the fleet,
// since a new row takes its pair from the entry of the same index.
void TFleetModel::FleetChanged(const TFleetChanges& changes)
{
    // Dropped rows: told while they were still there (FleetRemoving), or
    // now.
    if (!FRemovalsDone) {
        RemoveRows(changes.Removed);
    }
    FRemovalsDone = false;
    // Changed rows the views know, in runs of neighbours.
    const std::vector<std::size_t>& changed = changes.Changed;
    for (std::size_t k = 0; k < changed.size();) {
        const std::size_t first = changed[k];
        std::size_t last = first;
        while (k + 1 < changed.size() && changed[k + 1] == last + 1) {
            ++k;
            last = changed[k];
        }
        ++k;
        const int rows = static_cast<int>(FKeys.size());
        // Entries the model has no row for yet are left to the insertion below. A run across the
        // boundary is cut: with 10 rows known, 8 to 11 becomes 8 to 9.
        if (static_cast<int>(first) >= rows) {
            continue;
        }
        const int to = std::min(static_cast<int>(last), rows - 1);
        Q_EMIT dataChanged(index(static_cast<int>(first), 0), index(to, ColCount - 1));
    }
    // New rows at the end. (A model made between two reports knows some of
    // them already.)
    const std::size_t count = FFleet.Count();
    if (count > FKeys.size()) {
        beginInsertRows(QModelIndex(), static_cast<int>(FKeys.size()), static_cast<int>(count) - 1);
        for (std::size_t i = FKeys.size(); i < count; ++i) {
            FKeys.emplace_back(FFleet.Entry(i).IP, FFleet.Entry(i).ID);
        }
        endInsertRows();
    }
    Q_EMIT Changed();
}

TFleetSortModel::TFleetSortModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    setSortRole(TFleetModel::SortRole);
}

void TFleetSortModel::SetFilterText(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList terms = text.toLower().split(blanks, Qt::SkipEmptyParts);
    if (terms == FTerms) {
        return;
    }
    FTerms = terms;
    invalidateFilter();
}

void TFleetSortModel::SetFailuresFirst(bool on)
{
    if (on == FFailuresFirst) {
        return;
    }
    FFailuresFirst = on;
    // The order itself changes, so invalidateFilter would not be enough; invalidate sorts again
    // too.
    invalidate();
}

bool TFleetSortModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (FTerms.isEmpty()) {
        return true;
    }
    // FilterRole gives the same text in each column, so column 0 serves for the whole row. Every
    // term must occur, in any field and in any order.
    const QString fields = sourceModel()->index(sourceRow, 0, sourceParent).data(TFleetModel::FilterRole).toString();
    return std::all_of(FTerms.begin(), FTerms.end(), [&fields](const QString& term) { return fields.contains(term); });
}

bool TFleetSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (FFailuresFirst) {
        const bool a = left.data(TFleetModel::FailureRole).toBool();
        const bool b = right.data(TFleetModel::FailureRole).toBool();
        // For a descending sort the proxy calls lessThan with the two sides exchanged. Answering b
        // there turns the exchange round again, so a failure still comes before a row that is
        // none.
        if (a != b) {
            // On top in either direction of the sort.
            return sortOrder() == Qt::AscendingOrder ? a : b;
        }
    }
    const QVariant a = left.data(TFleetModel::SortRole);
    const QVariant b = right.data(TFleetModel::SortRole);
    // Keys that cannot be ordered are treated like equal ones and fall through to the row numbers,
    // which differ for different rows.
    const QPartialOrdering order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less) {
        return true;
    }
    if (order == QPartialOrdering::Greater) {
        return false;
    }
    // Equal keys: the fleet's order, so that no row moves among its equals.
    // (Reversed by a descending sort, as the keys are.)
    return left.row() < right.row();
}
