/*
 * Runs a Python server as a child process and deals with it through two files in a temporary
 * folder: routes.json, rewritten whole on each route change, and requests.log, parsed afresh on
 * each query. The child tells its port in a line on standard output, from which Origin builds the
 * base address. The constructor writes a routes file without routes, so routes may be set before
 * or after Start.
 */
#include "tests/support/httpTestServer.h"

#include <filesystem>
#include <system_error>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {

QString ScriptPath()
{
    // __FILE__ is the path the compiler was given, so the script is looked for beside this source;
    // a relative path depends on the working directory.
    return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("httpTestServer.py"));
}

} // namespace

THttpTestServer::THttpTestServer()
{
    WriteRoutes();
}

THttpTestServer::~THttpTestServer()
{
    Stop();
}

bool THttpTestServer::Start()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty() || !FDir.isValid()) {
        FError = QStringLiteral("python3 or a temporary folder is missing");
        return false;
    }
    FProcess.setProgram(python);
    FProcess.setArguments(
        {ScriptPath(), FDir.filePath(QStringLiteral("routes.json")), FDir.filePath(QStringLiteral("requests.log"))});
    // Kept apart so that nothing the script prints on standard error can be taken for the port
    // line.
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start();
    if (!FProcess.waitForStarted(10000)) {
        FError = FProcess.errorString();
        return false;
    }
    QByteArray out;
    const QDeadlineTimer deadline(20000);
    // The line may arrive in pieces. Each wait is at most 200 ms, so the deadline and an early end
    // of the child are noticed soon.
    while (!out.contains('\n') && !deadline.hasExpired() && FProcess.state() == QProcess::Running) {
        FProcess.waitForReadyRead(200);
        out += FProcess.readAllStandardOutput();
    }
    const QByteArray line = out.trimmed();
    if (!line.startsWith("PORT ")) {
        FError = QStringLiteral("no port from the server: ") + QString::fromUtf8(out + FProcess.readAllStandardError());
        Stop();
        return false;
    }
    // Text that is not a number gives 0, which counts as a failed start.
    FPort = static_cast<quint16>(line.mid(5).toUInt());
    return FPort != 0;
}

void THttpTestServer::Stop()
{
    // A second call, such as the destructor's after an explicit Stop, finds nothing running and
    // does nothing.
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill(); // our own child, by its process id
        FProcess.waitForFinished(10000);
    }
}

QString THttpTestServer::Origin() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(FPort);
}

void THttpTestServer::SetRoute(const QString& path, const TRoute& route)
{
    FRoutes.insert(path, route);
    WriteRoutes();
}

void THttpTestServer::SetRoute(const QString& path, int status, const QByteArray& body)
{
    TRoute route;
    route.status = status;
    route.body = body;
    SetRoute(path, route);
}

void THttpTestServer::WriteRoutes()
{
    QJsonObject all;
    for (auto it = FRoutes.cbegin(); it != FRoutes.cend(); ++it) {
        QJsonObject route;
        route.insert(QStringLiteral("status"), it->status);
        // Base64 carries bodies of arbitrary bytes, which a JSON string cannot hold as they are.
        route.insert(QStringLiteral("body_b64"), QString::fromLatin1(it->body.toBase64()));
        route.insert(QStringLiteral("mode"), it->mode);
        route.insert(QStringLiteral("delay"), it->delay);
        route.insert(QStringLiteral("size"), it->size);
        route.insert(QStringLiteral("announce"), it->announce);
        QJsonObject headers;
        for (auto h = it->headers.cbegin(); h != it->headers.cend(); ++h) {
            headers.insert(h.key(), h.value());
        }
        route.insert(QStringLiteral("headers"), headers);
        all.insert(it.key(), route);
    }
    // Written beside and renamed, so the server never reads half a file.
    const QString target = FDir.filePath(QStringLiteral("routes.json"));
    const QString temporary = target + QStringLiteral(".new");
    QFile file(temporary);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QJsonDocument(all).toJson());
        file.close();
        std::error_code ec;
        // Replaces an existing target, which QFile::rename refuses to do; with ec given, a failure
        // does not throw.
        std::filesystem::rename(temporary.toStdString(), target.toStdString(), ec);
    }
}

QList<QJsonObject> THttpTestServer::Requests() const
{
    QList<QJsonObject> requests;
    QFile file(FDir.filePath(QStringLiteral("requests.log")));
    if (!file.open(QIODevice::ReadOnly)) {
        return requests;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The piece after the last newline is empty and would otherwise add an empty object.
        if (!line.trimmed().isEmpty()) {
            requests.append(QJsonDocument::fromJson(line).object());
        }
    }
    return requests;
}

QStringList THttpTestServer::RequestPaths() const
{
    QStringList paths;
    for (const QJsonObject& r : Requests()) {
        paths << r.value(QStringLiteral("path")).toString();
    }
    return paths;
}
