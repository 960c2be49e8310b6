#include "ui/panelColumn.h"

#include <algorithm>
#include <utility>

#include <QScrollArea>
#include <QWidget>

#include "link/deviceLink.h"
#include "ui/frameKorvaneDevice.h"

TPanelColumn::TPanelColumn(QScrollArea& box, QWidget& content, TPanelBlinker& blinker, TUdpEndpoint& endpoint)
    : FBox(box)
    , FContent(content)
    , FBlinker(blinker)
    , FEndpoint(endpoint)
{
}

TPanelColumn::~TPanelColumn()
{
    if (FFleet) {
        FFleet->RemoveWatcher(this);
    }
    for (const TSlot& slot : FSlots) {
        delete slot.Panel;
    }
}

void TPanelColumn::Attach(TDeviceLink& link, TFleet& fleet)
{
    if (FFleet) {
        FFleet->RemoveWatcher(this);
    }
    FLink = &link;
    FFleet = &fleet;
    FFleet->AddWatcher(this);
}

QList<TfraKorvaneDevice*> TPanelColumn::Panels() const
{
    QList<TfraKorvaneDevice*> panels;
    panels.reserve(static_cast<qsizetype>(FSlots.size()));
    for (const TSlot& slot : FSlots) {
        if (slot.Panel) {
            panels.append(slot.Panel);
        }
    }
    return panels;
}

TfraKorvaneDevice* TPanelColumn::PanelOf(const std::string& IP, const std::string& ID) const
{
    for (const TSlot& slot : FSlots) {
        if (slot.Panel && slot.Device->IP() == IP && slot.Device->GetIDAsText() == ID) {
            return slot.Panel;
        }
    }
    return nullptr;
}

void TPanelColumn::Reorder()
{
    int top = 0;
    const int width = FBox.width() - 25;
    for (const TSlot& slot : FSlots) {
        TfraKorvaneDevice* panel = slot.Panel;
        if (!panel) {
            continue;
        }
        panel->setGeometry(0, top, width, panel->height());
        top += panel->height() + 1;
    }
    // The scroll box scrolls over the whole column.
    FContent.setMinimumHeight(top);
}

void TPanelColumn::RedrawAll()
{
    // Last to first; a redraw may log (a model without firmware).
    for (auto it = FSlots.crbegin(); it != FSlots.crend(); ++it) {
        if (it->Panel) {
            it->Panel->RefreshAll();
        }
    }
}

void TPanelColumn::Remove(const TKorvaneDevice& device)
{
    const auto it = FIndex.find(&device);
    if (it == FIndex.end()) {
        return;
    }
    TSlot& slot = FSlots[it->second];
    FIndex.erase(it);
    delete slot.Panel;
    slot = {};
    FGaps = true;
}

void TPanelColumn::FleetChanged(const TFleetChanges& changes)
{
    const auto named = [this](std::size_t index, bool versions = false) {
        if (const TKorvaneDevice* record = FFleet->Record(index)) {
            Due(*record, versions);
        }
    };
    for (const std::size_t index : changes.Changed) {
        named(index);
    }
    for (const std::size_t index : changes.Marks) {
        named(index);
    }
    for (const std::size_t index : changes.Versions) {
        named(index, true);
    }
    // A new entry's record has no panel yet, unless the fleet was made after
    // the column's first panels.
    for (std::size_t index = changes.FirstNew; index < FFleet->Count(); ++index) {
        named(index);
    }
}

void TPanelColumn::Due(const TKorvaneDevice& device, bool versions)
{
    const auto it = FIndex.find(&device);
    if (it == FIndex.end()) {
        return;
    }
    TSlot& slot = FSlots[it->second];
    slot.Versions = slot.Versions || versions;
    if (!slot.Due) {
        slot.Due = true;
        FDue.push_back(it->second);
    }
}

void TPanelColumn::Sync()
{
    if (!FLink) {
        return;
    }
    const bool removed = FGaps;
    CloseGaps();
    // Stacked once, for the panels gone and the panels new, before anything
    // is painted.
    if (CreateMissing() || removed) {
        Reorder();
    }
    DrawDue();
}

void TPanelColumn::CloseGaps()
{
    if (!FGaps) {
        return;
    }
    FGaps = false;
    FDue.clear();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        if (FSlots[i].Panel) {
            FSlots[kept] = FSlots[i];
            FIndex[FSlots[kept].Device] = kept;
            if (FSlots[kept].Due) {
                FDue.push_back(kept);
            }
            ++kept;
        }
    }
    FSlots.resize(kept);
}

bool TPanelColumn::CreateMissing()
{
    // Every record has its panel when there are as many panels as records:
    // a panel leaves only with its record (Remove), and no record has two.
    if (FIndex.size() == FLink->Devices.Count()) {
        return false;
    }
    // One look-up per record, not a walk through every panel (the list may
    // hold a thousand).
    bool created = false;
    for (std::size_t i = 0; i < FLink->Devices.Count(); ++i) {
        TKorvaneDevice* device = &FLink->Devices.Items(i);
        const auto [it, added] = FIndex.try_emplace(device, FSlots.size());
        if (!added) {
            continue;
        }
        auto* panel = new TfraKorvaneDevice(&FContent);
        panel->SetKorvaneDevice(device);
        panel->SetVerifier(&FLink->Verifier);
        panel->SetDoctor(&FLink->Doctor);
        panel->SetBlinker(&FBlinker);
        panel->show();
        // Drawn for its record's state in this cycle, before it is painted.
        FDue.push_back(FSlots.size());
        FSlots.push_back({panel, device, true});
        created = true;
        if (FSlots.size() % kPanelsPerDrain == 0) {
            FEndpoint.Drain();
        }
    }
    return created;
}

void TPanelColumn::DrawDue()
{
    // In the column's order (a drawing may log); a drawing names no panel.
    std::vector<std::size_t> due = std::move(FDue);
    FDue.clear();
    std::sort(due.begin(), due.end());
    for (const std::size_t index : due) {
        TSlot& slot = FSlots[index];
        slot.Due = false;
        const bool versions = std::exchange(slot.Versions, false);
        if (slot.Panel) {
            slot.Panel->TestNeedRefresh();
            // After its state is drawn: only a panel still waiting lists anew.
            if (versions) {
                slot.Panel->RefreshVersionList();
            }
        }
    }
}
