/*
 * Adds rows to a file so that a failed append tries to leave the earlier content as it was, and
 * reads the first line back. Append makes the folder, opens the file, picks the piece to write by
 * the file's size and answers a short write by cutting back to that size. Windows goes through
 * QFile; elsewhere system calls give the lock and the fsync. No descriptor or size is kept between
 * calls, so each one starts from what is on the disk.
 */
#include "platform/qt/qtJournalFile.h"

#include <cstddef>
#include <exception>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN
std::string ErrnoText(const char* what, int code)
{
    return std::string(what) + ": " + std::strerror(code);
}

// The file's descriptor, closed when it goes out of scope.
class TDescriptor {
public:
    // Takes ownership of fd; the negative value of a failed open is accepted and not closed.
    explicit TDescriptor(int fd)
        : FFd(fd)
    {
    }
    ~TDescriptor()
    {
        if (FFd >= 0) {
            ::close(FFd);
        }
    }
    // A copy would close the same descriptor twice.
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};
#endif

} // namespace

TQtJournalFile::TQtJournalFile(QString path)
    : FPath(std::move(path))
{
}

std::string TQtJournalFile::Path() const
{
    return FPath.toStdString();
}

bool TQtJournalFile::Append(const std::string& header, const std::string& bytes, std::string& error)
{
    try {
        const QString folder = QFileInfo(FPath).absolutePath();
        if (!QDir().mkpath(folder)) {
            error = "cannot create the folder " + folder.toStdString();
            return false;
        }
#ifdef Q_OS_WIN
        QFile file(FPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            error = file.errorString().toStdString();
            return false;
        }
        const qint64 before = file.size();
        const std::string piece = before == 0 ? header + bytes : bytes;
        const qint64 written = file.write(piece.data(), static_cast<qint64>(piece.size()));
        if (written != static_cast<qint64>(piece.size()) || !file.flush()) {
            error = file.errorString().toStdString();
            file.resize(before);
            return false;
        }
        return true;
#else
        const QByteArray name = QFile::encodeName(FPath);
        // O_APPEND puts the write at the current end of the file; O_CLOEXEC keeps a program
        // started meanwhile from inheriting the descriptor, and with it the lock.
        TDescriptor fd(::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        if (fd.Get() < 0) {
            error = ErrnoText("open", errno);
            return false;
        }
        // Waits for another holder to finish, and starts over when a signal interrupts the wait.
        // Closing the descriptor gives the lock back on every return path.
        while (::flock(fd.Get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                error = ErrnoText("lock", errno);
                return false;
            }
        }
        struct stat status { };
        if (::fstat(fd.Get(), &status) != 0) {
            error = ErrnoText("stat", errno);
            return false;
        }
        // Measured under the lock: before it, two programs could both see 0 and both write the
        // header.
        const off_t before = status.st_size;
        const std::string piece = before == 0 ? header + bytes : bytes;
        ssize_t written = -1;
        do {
            written = ::write(fd.Get(), piece.data(), piece.size());
        } while (written < 0 && errno == EINTR);
        if (written < 0) {
            error = ErrnoText("write", errno);
            return false;
        }
        if (static_cast<std::size_t>(written) != piece.size()) {
            // Stopped part of the way (the disk is full): the part written is
            // cut off again.
            error = "write: only " + std::to_string(written) + " of " + std::to_string(piece.size()) +
                    " bytes could be written";
            // With before at 1000 and 120 of 200 bytes written, the file is cut from 1120 back to
            // 1000.
            if (written > 0 && ::ftruncate(fd.Get(), before) != 0) {
                error += "; " + ErrnoText("cutting them off again", errno);
            }
            return false;
        }
        if (::fsync(fd.Get()) != 0) {
            // The text is built first, since the calls below may overwrite errno.
            error = ErrnoText("fsync", errno);
            // Not known to be on the disk: taken out again, and reported.
            if (::ftruncate(fd.Get(), before) == 0) {
                ::fsync(fd.Get());
            }
            return false;
        }
        return true;
#endif
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

std::string TQtJournalFile::FirstLine() const
{
    try {
        QFile file(FPath);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        // Takes at most 4096 bytes and keeps the line break when it falls within them.
        const QByteArray line = file.readLine(4096);
        return std::string(line.constData(), static_cast<std::size_t>(line.size()));
    } catch (const std::exception&) {
        return {};
    }
}
