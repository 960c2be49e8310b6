#pragma once
// The options both programs share, read once at start: the firmware folder,
// the firmware web server, the log file, the update journal and the time an
// updated interface has to come back.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include "app/appRoot.h"

class TCommonOptions {
public:
    TCommonOptions();
    // Adds --firmware-dir, --firmware-server, --log-file, --journal and
    // --verify-seconds to parser.
    void AddTo(QCommandLineParser& parser) const;
    // Fills options from a parser that has processed the command line.
    // False, with a one-line reason in *error, for a --firmware-server that
    // is not http://host[:port], an empty --journal, or a --verify-seconds
    // that is not a whole number from 1 to 3600.
    bool Read(const QCommandLineParser& parser, TAppOptions& options, QString* error) const;

private:
    QCommandLineOption FFirmwareDir;
    QCommandLineOption FFirmwareServer;
    QCommandLineOption FLogFile;
    QCommandLineOption FJournal;
    QCommandLineOption FVerifySeconds;
};

// "journal.csv" in the window program's application data folder
// (~/.local/share/zornflash/journal.csv), the same for both programs.
QString DefaultJournalPath();
// "firmware" beside the program, as a folder path ending in a separator.
std::string DefaultFirmwarePath();
// A folder as the standard library takes it: absolute, clean, ending in a
// separator, in the file system's encoding.
std::string FolderPath(const QString& folder);
