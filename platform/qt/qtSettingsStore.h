#pragma once
// TSettingsStore on QSettings for the organisation "KORVANE" and the
// application "ZRN": on Linux the file ~/.config/KORVANE/ZRN.conf, on Windows
// the registry key HKEY_CURRENT_USER\SOFTWARE\KORVANE\ZRN (text values,
// REG_SZ), and only that key.

#include <optional>
#include <string>

#include "platform/settingsStore.h"

class TQtSettingsStore : public TSettingsStore {
public:
    // Nothing when name is absent or holds a value that is not a text
    // (a list, a byte array, ...).
    std::optional<std::string> ReadText(const std::string& name) override;
    // Stores value under name and writes the store out at once; false when
    // QSettings reports an error (the file cannot be created or written).
    bool WriteText(const std::string& name, const std::string& value) override;
};
