#include "platform/qt/qtWholeFile.h"

#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

TQtWholeFile::TQtWholeFile(QString path)
    : FPath(std::move(path))
{
}

std::string TQtWholeFile::Path() const
{
    return QFile::encodeName(FPath).toStdString();
}

bool TQtWholeFile::Read(std::string& content, std::string& error) const
{
    content.clear();
    error.clear();
    QFile file(FPath);
    if (!file.exists()) {
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString().toStdString();
        return false;
    }
    // A file of held locks is a few lines; more than 16 MiB is not one.
    const QByteArray bytes = file.read(16 * 1024 * 1024);
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString().toStdString();
        return false;
    }
    content.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

bool TQtWholeFile::Replace(const std::string& content, std::string& error)
{
    error.clear();
    const QFileInfo info(FPath);
    if (!QDir().mkpath(info.absolutePath())) {
        error = "cannot create the folder " + QFile::encodeName(info.absolutePath()).toStdString();
        return false;
    }
    // QSaveFile writes a temporary file beside the target, syncs it to the
    // disk at commit and renames it over the target; cancelled, it leaves
    // the target as it was.
    QSaveFile file(FPath);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString().toStdString();
        return false;
    }
    const auto size = static_cast<qint64>(content.size());
    if (file.write(content.data(), size) != size) {
        error = file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString().toStdString();
        return false;
    }
    return true;
}
