#pragma once
// Starts tests/support/httpTestServer.py on a free port of 127.0.0.1 as a
// child process and ends it (by its process id) when stopped or destroyed.
// Routes can be changed while it runs; every request it receives is logged.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class THttpTestServer {
public:
    struct TRoute {
        int status = 200;
        QByteArray body;
        QString mode = QStringLiteral("normal"); // normal, stall, never, cut, slow, late, drip, big
        double delay = 600;                      // seconds, for stall, slow, late and drip
        qint64 size = 0;                         // bytes, for big
        bool announce = true;                    // for big and drip: send Content-Length
        QMap<QString, QString> headers;
    };

    THttpTestServer();
    ~THttpTestServer();
    THttpTestServer(const THttpTestServer&) = delete;
    THttpTestServer& operator=(const THttpTestServer&) = delete;

    // Starts the server; false (with the reason in Error()) when it did not
    // come up within a few seconds.
    bool Start();
    void Stop();

    quint16 Port() const { return FPort; }
    // "http://127.0.0.1:<port>"
    QString Origin() const;
    QString Error() const { return FError; }

    // Answers path (as requested, percent-encoding included) with route.
    void SetRoute(const QString& path, const TRoute& route);
    void SetRoute(const QString& path, int status, const QByteArray& body);

    // Every request received so far, oldest first (method, path, version,
    // accept, user_agent).
    QList<QJsonObject> Requests() const;
    QStringList RequestPaths() const;

private:
    void WriteRoutes();

    QTemporaryDir FDir;
    QProcess FProcess;
    QMap<QString, TRoute> FRoutes;
    quint16 FPort = 0;
    QString FError;
};
