#pragma once
// The fleet (TFleet) as a table for the Fleet window: one row per entry, in
// the fleet's order (first sight), with the columns IP, ID, model, version,
// newest local version, state, last result and findings. The model watches
// the fleet and passes on only what the fleet says changed: rows appended
// (beginInsertRows), rows changed (dataChanged of those rows), rows dropped
// past the fleet's bound; with nothing changing it does nothing. A row is
// an entry, not a device record, so an interface whose record is removed
// and made anew keeps its row.
//
// TFleetSortModel over it sorts by any column (IP numerically, a stable
// order: equal keys keep the fleet's order), filters by the text typed
// (IP, ID, model, version and state), and can put the rows whose last
// result is a failure first.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include "fleet/fleet.h"
#include "ui/fleetIcons.h"

class TFleetModel : public QAbstractTableModel, public TFleetWatcher {
    Q_OBJECT

public:
    enum TColumn {
        ColIP,
        ColID,
        ColModel,
        ColVersion,
        ColNewest,
        ColState,
        ColResult,
        ColFindings,
        ColCount
    };
    enum TRole {
        SortRole = Qt::UserRole + 1, // a key that sorts the column (the IP as a number)
        FailureRole,                 // bool: the last result of this run is a failure
        FilterRole,                  // the texts the filter matches, in lower case
        CategoryRole,                // int: TFleetCategory
    };

    // Watches fleet until destroyed (before fleet).
    explicit TFleetModel(TFleet& fleet, QObject* parent = nullptr);
    ~TFleetModel() override;
    TFleetModel(const TFleetModel&) = delete;
    TFleetModel& operator=(const TFleetModel&) = delete;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const TFleet& Fleet() const { return FFleet; }
    // The (IP text, ID) pair of a row.
    std::pair<std::string, std::string> Pair(int row) const;

    // The texts in the language loaded now (after a switch of language).
    void LanguageChanged();

    // TFleetWatcher.
    void FleetChanged(const TFleetChanges& changes) override;
    void FleetRemoving(const std::vector<std::size_t>& indexes) override;

    // The texts of one entry, as the columns show them.
    static QString StateText(const TFleetEntry& entry);
    static QString ResultText(const TFleetEntry& entry);
    static QString FindingsText(const TFleetEntry& entry);
    // The word of a state in the language loaded now.
    static QString CategoryText(TFleetCategory category);

Q_SIGNALS:
    // After the rows have followed a change of the fleet (the counts may
    // have changed).
    void Changed();

private:
    QString Text(const TFleetEntry& entry, int column) const;
    QVariant SortKey(const TFleetEntry& entry, int column) const;

    // Takes the rows at removed (ascending) out, in Qt's order.
    void RemoveRows(const std::vector<std::size_t>& removed);
    // The entry of a row, found by the row's pair; nullptr for a row whose
    // entry the fleet has dropped (only while its removal is under way).
    const TFleetEntry* EntryOf(int row) const;

    TFleet& FFleet;
    // The (IP text, ID) pair of every row the model has told its views of,
    // in the fleet's order: the rows follow the fleet's changes by these
    // keys, so a removal is told (beginRemoveRows) while the rows left
    // still read as they did.
    std::vector<std::pair<std::string, std::string>> FKeys;
    // The rows of the next FleetChanged's Removed have gone already
    // (FleetRemoving).
    bool FRemovalsDone = false;
    mutable TFleetIconCache FIcons;
};

class TFleetSortModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit TFleetSortModel(QObject* parent = nullptr);

    // Rows whose IP, ID, model, version or state hold every word of text
    // (any case); empty: every row.
    void SetFilterText(const QString& text);
    QString FilterText() const { return FTerms.join(QLatin1Char(' ')); }

    // Rows whose last result is a failure before the others (in the order
    // of the sort column among themselves), until switched off.
    void SetFailuresFirst(bool on);
    bool FailuresFirst() const { return FFailuresFirst; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QStringList FTerms;
    bool FFailuresFirst = false;
};
