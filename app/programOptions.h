#pragma once
// The options both programs share, read once at start: the firmware folder,
// the firmware web server, the log file and the most interfaces registered
// at once.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include "app/appRoot.h"

class TCommonOptions {
public:
    TCommonOptions();
    // Adds --firmware-dir, --firmware-server, --log-file and
    // --max-interfaces to parser.
    void AddTo(QCommandLineParser& parser) const;
    // Fills options from a parser that has processed the command line.
    // False, with a one-line reason in *error, for a --firmware-server that
    // is not http://host[:port] or a --max-interfaces that is not a whole
    // number from 1 to 1000000.
    bool Read(const QCommandLineParser& parser, TAppOptions& options, QString* error) const;

private:
    QCommandLineOption FFirmwareDir;
    QCommandLineOption FFirmwareServer;
    QCommandLineOption FLogFile;
    QCommandLineOption FMaxInterfaces;
};

// "firmware" beside the program, as a folder path ending in a separator.
std::string DefaultFirmwarePath();
// A folder as the standard library takes it: absolute, clean, ending in a
// separator, in the file system's encoding.
std::string FolderPath(const QString& folder);
