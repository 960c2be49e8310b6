#pragma once
// Per-user persistent settings (the language choice). Real implementation:
// platform/qt/qtSettingsStore over QSettings("KORVANE", "ZRN").

#include <optional>
#include <string>

class TSettingsStore {
public:
    virtual ~TSettingsStore() = default;
    // The text stored under name; nothing when absent or not a text value.
    virtual std::optional<std::string> ReadText(const std::string& name) = 0;
    // Stores value under name, creating the store when needed; false when
    // the store cannot be opened or written.
    virtual bool WriteText(const std::string& name, const std::string& value) = 0;
};
