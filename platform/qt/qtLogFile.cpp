/*
 * Keeps one file open across calls, so Write has an effect only after a successful Open; opening
 * again switches to the new path.
 */
#include "platform/qt/qtLogFile.h"

bool TQtLogFile::Open(const QString& path, QString* error)
{
    FFile.close();
    FFile.setFileName(path);
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error) {
            *error = FFile.errorString();
        }
        return false;
    }
    return true;
}

void TQtLogFile::Write(const std::string& line)
{
    if (!FFile.isOpen()) {
        return;
    }
    FFile.write(line.data(), static_cast<qint64>(line.size()));
    FFile.write("\n", 1);
    FFile.flush();
}
