#pragma once
// A settings store in memory: values by name, some of which can be marked as
// stored with a type other than text, and writes that can be made to fail.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/settingsStore.h"

class TFakeSettingsStore : public TSettingsStore {
public:
    std::map<std::string, std::string> texts;                // text values by name
    std::set<std::string> nonText;                           // names holding a value that is not text
    bool failWrites = false;                                 // WriteText stores nothing and returns false
    std::vector<std::pair<std::string, std::string>> writes; // every WriteText call, in order
    int reads = 0;

    std::optional<std::string> ReadText(const std::string& name) override
    {
        ++reads;
        if (nonText.count(name) != 0) {
            return std::nullopt;
        }
        const auto it = texts.find(name);
        if (it == texts.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    bool WriteText(const std::string& name, const std::string& value) override
    {
        writes.emplace_back(name, value);
        if (failWrites) {
            return false;
        }
        nonText.erase(name);
        texts[name] = value;
        return true;
    }
};
