#pragma once
// The column of device panels in the main window's scroll box: one panel per
// record of the device list, in the order the records were made, stacked
// from the top 1 pixel apart (Reorder). The task cycle makes a panel for
// every record without one (Sync), and frees a record's panel in its removal
// step, before the record is freed (Remove). A panel is drawn again only when
// the fleet names its interface among the changes it tells its watchers of
// (its record's state, an upload's line, its result, its findings and the
// marks read from the verifier and the doctor), so that a cycle in which
// nothing changed touches no panel; the panels named are drawn in the
// column's order, at the end of the cycle (Sync). A panel the fleet names
// because the catalogue was read again (TFleetChanges::Versions) lists its
// versions again then too (RefreshVersionList).

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include <QList>

#include "fleet/fleet.h"

class QScrollArea;
class QWidget;
class TDeviceLink;
class TKorvaneDevice;
class TPanelBlinker;
class TUdpEndpoint;
class TfraKorvaneDevice;

class TPanelColumn : public TFleetWatcher {
public:
    // box: the scroll box; content: the widget inside it that owns and holds
    // the panels; blinker: handed to every panel; endpoint: drained while
    // many panels are made. None of them owned.
    TPanelColumn(QScrollArea& box, QWidget& content, TPanelBlinker& blinker, TUdpEndpoint& endpoint);
    // Frees the panels and stops watching the fleet.
    ~TPanelColumn() override;
    TPanelColumn(const TPanelColumn&) = delete;
    TPanelColumn& operator=(const TPanelColumn&) = delete;

    // From now on the panels follow link's device list, with the marks of its
    // verifier and doctor, and are drawn when fleet (over link) says so.
    void Attach(TDeviceLink& link, TFleet& fleet);

    // Stacks the panels from the top of the scroll box, in creation order,
    // 1 pixel apart, 25 pixels narrower than the scroll box; the box scrolls
    // over the whole column.
    void Reorder();
    // The removal step's part: frees the record's panel, if it has one. The
    // gap it leaves is closed by the next Sync, so that many removals in one
    // cycle move each other panel once.
    void Remove(const TKorvaneDevice& device);
    // The panels brought in step with the records: gaps closed, missing
    // panels made (the endpoint drained every 32 of them), the column stacked
    // again when panels came or went, and every panel new or named by the
    // fleet since the last Sync drawn (TestNeedRefresh).
    void Sync();
    // Every panel, from the last to the first, redrawn for its state
    // (RefreshAll: after a switch of language).
    void RedrawAll();

    // The panels, in creation order.
    QList<TfraKorvaneDevice*> Panels() const;
    // The panel of the interface (IP text, ID); nullptr when it has none.
    TfraKorvaneDevice* PanelOf(const std::string& IP, const std::string& ID) const;

    // TFleetWatcher.
    void FleetChanged(const TFleetChanges& changes) override;

private:
    // A panel with its record; Due while it is to be drawn at the next Sync,
    // Versions while it is to list its versions again then. A removed panel
    // leaves an empty slot (Panel nullptr) until CloseGaps.
    struct TSlot {
        TfraKorvaneDevice* Panel = nullptr;
        const TKorvaneDevice* Device = nullptr;
        bool Due = false;
        bool Versions = false;
    };
    // New panels made between two drains of the endpoint's socket.
    static constexpr std::size_t kPanelsPerDrain = 32;

    void Due(const TKorvaneDevice& device, bool versions = false);
    void CloseGaps();
    // Creates the panels of records without one; true when it made any.
    bool CreateMissing();
    void DrawDue();

    QScrollArea& FBox;
    QWidget& FContent;
    TPanelBlinker& FBlinker;
    TUdpEndpoint& FEndpoint;
    TDeviceLink* FLink = nullptr;
    TFleet* FFleet = nullptr;
    std::vector<TSlot> FSlots;
    // Where each record's panel is in FSlots.
    std::unordered_map<const TKorvaneDevice*, std::size_t> FIndex;
    // The slots to draw at the next Sync (each once).
    std::vector<std::size_t> FDue;
    bool FGaps = false;
};
