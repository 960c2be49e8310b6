#pragma once
// A file read and replaced whole, on Qt: Replace writes through QSaveFile (a
// temporary file beside the target, flushed and synced to the disk, then
// renamed over it), so the file holds its previous content until the new
// one is complete.

#include <string>

#include <QString>

#include "platform/wholeFile.h"

class TQtWholeFile : public TWholeFile {
public:
    explicit TQtWholeFile(QString path);

    std::string Path() const override;
    bool Read(std::string& content, std::string& error) const override;
    bool Replace(const std::string& content, std::string& error) override;

private:
    QString FPath;
};
