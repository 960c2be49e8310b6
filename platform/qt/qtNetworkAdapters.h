/*
 * Asks Qt afresh on each call and keeps no list.
 */
#pragma once
// TNetworkAdapters on QNetworkInterface.

#include "platform/networkAdapters.h"

class TQtNetworkAdapters : public TNetworkAdapters {
public:
    std::vector<TAdapterAddress> Addresses() override;
};
