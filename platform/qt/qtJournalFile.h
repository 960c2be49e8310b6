#pragma once
// The update journal's file: each append opens the file (creating it and its
// folder when missing), writes the whole piece in one write and flushes it to
// the disk before closing it again, so a removed folder is created again on
// the next row and nothing is held open between uploads. On POSIX systems the
// append holds an exclusive lock on the file (two programs appending to one
// journal write one header and whole rows), and a write that stops part of
// the way (disk full) is cut off again, leaving the file as it was.

#include <string>

#include <QString>

#include "platform/journalFile.h"

class TQtJournalFile : public TAppendFile {
public:
    explicit TQtJournalFile(QString path);

    std::string Path() const override;
    bool Append(const std::string& header, const std::string& bytes, std::string& error) override;
    std::string FirstLine() const override;

private:
    QString FPath;
};
