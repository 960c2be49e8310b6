#pragma once
// The options both programs share, read once at start: the firmware folder,
// the firmware web server and the log file.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include "app/appRoot.h"

class TCommonOptions {
public:
    TCommonOptions();
    // Adds --firmware-dir, --firmware-server and --log-file to parser.
    void AddTo(QCommandLineParser& parser) const;
    // Fills options from a parser that has processed the command line.
    // False, with a one-line reason in *error, for a --firmware-server that
    // is not http://host[:port].
    bool Read(const QCommandLineParser& parser, TAppOptions& options, QString* error) const;

private:
    QCommandLineOption FFirmwareDir;
    QCommandLineOption FFirmwareServer;
    QCommandLineOption FLogFile;
};

// "firmware" beside the program, as a folder path ending in a separator.
std::string DefaultFirmwarePath();
// A folder as the standard library takes it: absolute, clean, ending in a
// separator, in the file system's encoding.
std::string FolderPath(const QString& folder);
