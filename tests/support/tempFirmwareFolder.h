#pragma once
// A firmware folder of its own for one test: a "firmware" folder inside a
// fresh temporary folder, installed as FirmwarePath for the fixture's life.

#include <filesystem>
#include <set>
#include <string>

#include <QTemporaryDir>

#include "store/firmwareManager.h"

class TTempFirmwareFolder {
public:
    TTempFirmwareFolder()
        : FFolder(std::filesystem::path(FDir.path().toStdString()) / "firmware")
    {
        std::filesystem::create_directory(FFolder);
        FirmwarePath = FFolder.string() + "/";
    }

    ~TTempFirmwareFolder() { FirmwarePath.clear(); }

    TTempFirmwareFolder(const TTempFirmwareFolder&) = delete;
    TTempFirmwareFolder& operator=(const TTempFirmwareFolder&) = delete;

    bool IsValid() const { return FDir.isValid(); }
    const std::filesystem::path& Folder() const { return FFolder; }

    // Names of everything in the firmware folder.
    std::set<std::string> Content() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(FFolder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

private:
    QTemporaryDir FDir;
    std::filesystem::path FFolder;
};
