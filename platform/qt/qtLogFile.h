#pragma once
// The log file of the --log-file option: every line of the program's logs is
// appended to it as UTF-8 with a line break and flushed at once, so the file
// is complete up to the last line even when the program is killed.

#include <string>

#include <QFile>
#include <QString>

class TQtLogFile {
public:
    // Opens path for appending (created when missing). False, with the
    // reason in *error, when it cannot be opened; lines are then dropped.
    bool Open(const QString& path, QString* error = nullptr);
    bool IsOpen() const { return FFile.isOpen(); }
    // Appends line and a line break (nothing while not open).
    void Write(const std::string& line);

private:
    QFile FFile;
};
