#pragma once
// The pictures and colours of the Fleet window's states: one small icon per
// state, each of its own shape as well as colour (so that the states can be
// told apart without the colour), drawn here with QPainter for the dark
// style, and the colour of the state's text.

#include <array>

#include <QColor>
#include <QIcon>

#include "fleet/fleet.h"

// The icon of a state, drawn anew; for Uploading, eighths (0..8) is how much
// of the ring is filled.
QIcon FleetIcon(TFleetCategory category, int eighths = 8);

// The icons drawn once each, when first asked for (a view asks on every
// paint).
class TFleetIconCache {
public:
    QIcon Icon(TFleetCategory category, int eighths = 8);

private:
    std::array<QIcon, kFleetCategoryCount> FIcons;
    std::array<QIcon, 9> FUploading; // 0..8 eighths
};
// The colour of the state's text and of its icon, readable on the dark style.
QColor FleetColor(TFleetCategory category);
// True for the states of a failed update: the window lists them first after
// a batch.
bool IsFleetFailure(TFleetCategory category);
