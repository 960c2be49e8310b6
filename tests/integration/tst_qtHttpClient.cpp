// The Qt HTTP client against a real server on 127.0.0.1: what goes out, what
// counts as a completed request and what as a failure, and the time bounds.

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

#include "platform/qt/qtHttpClient.h"
#include "tests/support/httpTestServer.h"

using namespace std::chrono_literals;

namespace {

// A loopback port that nothing listens on.
quint16 ClosedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A listening socket whose accept queue is full, so that a further
// connection attempt is never answered (its SYN is dropped).
class TFullBacklog {
public:
    bool Open()
    {
        FListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(FListener, 0) != 0 ||
            ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return false;
        }
        FPort = ntohs(address.sin_port);
        // Fill the queue; these are never accepted.
        for (int i = 0; i < 3; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0) {
                return false;
            }
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            FClients.push_back(fd);
        }
        QTest::qWait(300);
        return true;
    }
    ~TFullBacklog()
    {
        for (const int fd : FClients) {
            ::close(fd);
        }
        if (FListener >= 0) {
            ::close(FListener);
        }
    }
    quint16 Port() const { return FPort; }

private:
    int FListener = -1;
    quint16 FPort = 0;
    std::vector<int> FClients;
};

} // namespace

class TestQtHttpClient : public QObject {
    Q_OBJECT

private:
    THttpTestServer* FServer = nullptr;

    std::string Url(const char* path) const { return (FServer->Origin() + QString::fromLatin1(path)).toStdString(); }

private Q_SLOTS:
    void init()
    {
        FServer = new THttpTestServer;
        QVERIFY2(FServer->Start(), qPrintable(FServer->Error()));
    }

    void cleanup()
    {
        delete FServer;
        FServer = nullptr;
    }

    void getSendsTheDownloadHeaders()
    {
        const QByteArray body("line 1\r\nline 2\0\xff\n", 17);
        FServer->SetRoute(QStringLiteral("/dir/file.zrn"), 200, body);
        TQtHttpClient http(5s, 10s);
        const THttpReply reply = http.Get(Url("/dir/file.zrn"));
        QCOMPARE(reply.Status, 200);
        QCOMPARE(QByteArray::fromStdString(reply.Body), body);

        const QList<QJsonObject> requests = FServer->Requests();
        QCOMPARE(requests.size(), 1);
        const QJsonObject r = requests.first();
        QCOMPARE(r.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
        QCOMPARE(r.value(QStringLiteral("path")).toString(), QStringLiteral("/dir/file.zrn"));
        QCOMPARE(r.value(QStringLiteral("version")).toString(), QStringLiteral("HTTP/1.1"));
        QCOMPARE(r.value(QStringLiteral("accept")).toString(),
                 QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
        QCOMPARE(r.value(QStringLiteral("user_agent")).toString(),
                 QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    }

    void percentEncodedPathKept()
    {
        FServer->SetRoute(QStringLiteral("/d/a%20b%25%23%3F.zrn"), 200, "x");
        TQtHttpClient http(5s, 10s);
        QCOMPARE(http.Get(Url("/d/a%20b%25%23%3F.zrn")).Body, std::string("x"));
        QCOMPARE(FServer->RequestPaths(), QStringList{QStringLiteral("/d/a%20b%25%23%3F.zrn")});
    }

    void status_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("completes");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("203") << 203 << true;
        QTest::newRow("204") << 204 << true;
        QTest::newRow("299") << 299 << true;
        QTest::newRow("301 redirect") << 301 << false;
        QTest::newRow("302 redirect") << 302 << false;
        QTest::newRow("307 redirect") << 307 << false;
        QTest::newRow("400") << 400 << false;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("500") << 500 << false;
        QTest::newRow("503") << 503 << false;
    }

    void status()
    {
        QFETCH(int, status);
        QFETCH(bool, completes);
        THttpTestServer::TRoute route;
        route.status = status;
        route.body = status == 204 ? QByteArray() : QByteArray("body");
        route.headers.insert(QStringLiteral("Location"), FServer->Origin() + QStringLiteral("/elsewhere"));
        FServer->SetRoute(QStringLiteral("/x"), route);
        FServer->SetRoute(QStringLiteral("/elsewhere"), 200, "moved");

        TQtHttpClient http(5s, 10s);
        if (completes) {
            const THttpReply reply = http.Get(Url("/x"));
            QCOMPARE(reply.Status, status);
            QCOMPARE(QByteArray::fromStdString(reply.Body), route.body);
        } else {
            QVERIFY_THROWS_EXCEPTION(EHttpError, http.Get(Url("/x")));
        }
        // Redirects are never followed.
        QCOMPARE(FServer->RequestPaths(), QStringList{QStringLiteral("/x")});
    }

    void bodyCutOff()
    {
        THttpTestServer::TRoute route;
        route.body = QByteArray(64 * 1024, 'z');
        route.mode = QStringLiteral("cut");
        FServer->SetRoute(QStringLiteral("/cut.zrn"), route);
        TQtHttpClient http(5s, 10s);
        QVERIFY_THROWS_EXCEPTION(EHttpError, http.Get(Url("/cut.zrn")));
    }

    void noServer()
    {
        const quint16 port = ClosedPort();
        QVERIFY(port != 0);
        TQtHttpClient http(5s, 10s);
        QVERIFY_THROWS_EXCEPTION(EHttpError,
                                 http.Get("http://127.0.0.1:" + std::to_string(port) + "/firmware/files.php"));
    }

    void notHttp()
    {
        TQtHttpClient http(5s, 10s);
        QVERIFY_THROWS_EXCEPTION(EHttpError, http.Get("https://127.0.0.1/x"));
        QVERIFY_THROWS_EXCEPTION(EHttpError, http.Get("not an address"));
    }

    void silentServerFailsInTime()
    {
        THttpTestServer::TRoute route;
        route.mode = QStringLiteral("stall");
        FServer->SetRoute(QStringLiteral("/files.php"), route);
        TQtHttpClient http(5s, 500ms);
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(EHttpError, http.Get(Url("/files.php")));
        QVERIFY2(clock.elapsed() < 60000, "the idle bound did not end the request");
        QVERIFY(clock.elapsed() >= 400);
    }

    void connectionNeverMadeFailsInTime()
    {
        TFullBacklog backlog;
        QVERIFY(backlog.Open());
        // The idle bound is long: only the connect bound can end this early.
        TQtHttpClient http(500ms, 120s);
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(EHttpError, http.Get("http://127.0.0.1:" + std::to_string(backlog.Port()) + "/x"));
        QVERIFY2(clock.elapsed() < 60000, "the connect bound did not end the request");
    }

    void lateAnswerIsNotAConnectFailure()
    {
        // Connected at once, answered after a while: only the idle bound applies.
        THttpTestServer::TRoute route;
        route.body = "late";
        route.mode = QStringLiteral("late");
        route.delay = 3;
        FServer->SetRoute(QStringLiteral("/late"), route);
        TQtHttpClient http(1000ms, 30s);
        QCOMPARE(http.Get(Url("/late")).Body, std::string("late"));
    }

    void slowButSteadyTransferCompletes()
    {
        // Five pieces 0.6 s apart: longer in all than the idle bound, never
        // silent for that long.
        THttpTestServer::TRoute route;
        route.body = QByteArray(5000, 'k');
        route.mode = QStringLiteral("slow");
        route.delay = 0.6;
        FServer->SetRoute(QStringLiteral("/slow"), route);
        TQtHttpClient http(10s, 2s);
        QCOMPARE(http.Get(Url("/slow")).Body.size(), std::size_t(5000));
    }

    void clientServesSeveralRequests()
    {
        FServer->SetRoute(QStringLiteral("/a"), 200, "a");
        FServer->SetRoute(QStringLiteral("/b"), 404, "b");
        TQtHttpClient http(5s, 10s);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(http.Get(Url("/a")).Body, std::string("a"));
            QVERIFY_THROWS_EXCEPTION(EHttpError, http.Get(Url("/b")));
        }
        QCOMPARE(FServer->RequestPaths().size(), 6);
    }
};

QTEST_GUILESS_MAIN(TestQtHttpClient)
#include "tst_qtHttpClient.moc"
