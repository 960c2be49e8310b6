// The Qt HTTP client against a real server on 127.0.0.1: what goes out, what
// counts as a completed request and what as a failure, and the time bounds.

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include "platform/qt/qtHttpClient.h"
#include "tests/support/httpTestServer.h"

using namespace std::chrono_literals;

namespace {

// A loopback port that nothing listens on.
quint16 ClosedPort()
{
    // Listening on port 0 lets the system pick a free port. Once the probe is closed nothing
    // answers there, so a connection to that port is refused at once rather than left waiting.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        // 0 is never a port handed out by the system, so it serves as the failure value;
        // noServer() checks for it.
        return 0;
    }
    // Read before close(), because a QTcpServer that is not listening reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A listening socket whose accept queue is full, so that a further
// connection attempt is never answered (its SYN is dropped).
class TFullBacklog {
public:
    // Listens on a port of the system's choosing, then starts more connections than the queue
    // takes. False means a socket call failed; whatever was opened by then is still closed by the
    // destructor.
    bool Open()
    {
        FListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The zeroed address asks bind() for any free port. getsockname() then writes the chosen
        // port back into the same struct, which the clients below use as their target.
        if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(FListener, 0) != 0 ||
            ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return false;
        }
        FPort = ntohs(address.sin_port);
        // Fill the queue; these are never accepted.
        for (int i = 0; i < 3; ++i) {
            // Non-blocking, because a blocking connect() on a full queue would hang the test
            // itself. The result of connect() is not looked at: an attempt still in progress is
            // what is wanted here.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0) {
                return false;
            }
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            // Kept open until the destructor, so that the attempts go on occupying the queue while
            // the test runs.
            FClients.push_back(fd);
        }
        // Gives the kernel time to settle the handshakes, so that the queue is full before the
        // client under test tries to connect.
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
    // 0 until Open() has bound the listener.
    quint16 Port() const { return FPort; }

private:
    // -1 means no socket, which is what keeps the destructor from closing a descriptor that was
    // never opened.
    int FListener = -1;
    quint16 FPort = 0;
    std::vector<int> FClients;
};

} // namespace

// Qt Test runs each private slot as a test, apart from init(), cleanup() and the _data slots,
// which supply the rows for the test of the same name. Url() stays outside the slots section so
// that it is not taken for a test.
class TestQtHttpClient : public QObject {
    Q_OBJECT

private:
    // Made in init() and deleted in cleanup(), which Qt Test runs around every test and every data
    // row. Routes and recorded requests therefore never carry over, and the exact request counts
    // below rely on that.
    THttpTestServer* FServer = nullptr;

    // The path is appended as it stands, so percent escapes in a test reach the client unchanged.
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
        const THttpReply reply = http.GetBody(Url("/dir/file.zrn"));
        QCOMPARE(reply.Status, 200);
        QCOMPARE(QByteArray::fromStdString(reply.Body), body);

        const QList<QJsonObject> requests = FServer->Requests();
        // Also guards first() below: QCOMPARE leaves the test on a mismatch, so an empty list is
        // never read.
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
        // The escapes stand for a space, '%', '#' and '?'. Decoded on the way, '#' would begin a
        // fragment and '?' a query, and the server would see a shorter path.
        FServer->SetRoute(QStringLiteral("/d/a%20b%25%23%3F.zrn"), 200, "x");
        TQtHttpClient http(5s, 10s);
        QCOMPARE(http.GetBody(Url("/d/a%20b%25%23%3F.zrn")).Body, std::string("x"));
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
        // A 204 answer has no body by the HTTP standard, so the expected body is empty for that
        // row.
        route.body = status == 204 ? QByteArray() : QByteArray("body");
        // Sent with every status. /elsewhere answers 200, so a client that followed the redirect
        // would complete and leave a second path in the server's list.
        route.headers.insert(QStringLiteral("Location"), FServer->Origin() + QStringLiteral("/elsewhere"));
        FServer->SetRoute(QStringLiteral("/x"), route);
        FServer->SetRoute(QStringLiteral("/elsewhere"), 200, "moved");

        TQtHttpClient http(5s, 10s);
        if (completes) {
            const THttpReply reply = http.GetBody(Url("/x"));
            QCOMPARE(reply.Status, status);
            QCOMPARE(QByteArray::fromStdString(reply.Body), route.body);
        } else {
            try {
                http.GetBody(Url("/x"));
                QFAIL("the request completed");
            } catch (const EHttpError& e) {
                QCOMPARE(e.Status, status);
                // Among the failing rows, 301, 302 and 307 must count as Redirect, 400 and above
                // as Status. The casts let a mismatch print as numbers.
                QCOMPARE(int(e.Kind), int(status < 400 ? THttpFailure::Redirect : THttpFailure::Status));
            }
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
        // Only the exception type is checked here; failureKinds() pins the kind, CutOff, for the
        // same route.
        QVERIFY_THROWS_EXCEPTION(EHttpError, http.GetBody(Url("/cut.zrn")));
    }

    void noServer()
    {
        const quint16 port = ClosedPort();
        QVERIFY(port != 0);
        TQtHttpClient http(5s, 10s);
        QVERIFY_THROWS_EXCEPTION(EHttpError,
                                 http.GetBody("http://127.0.0.1:" + std::to_string(port) + "/firmware/files.php"));
    }

    void notHttp()
    {
        TQtHttpClient http(5s, 10s);
        // The host is valid and only the scheme is wrong; the next line has no scheme at all.
        QVERIFY_THROWS_EXCEPTION(EHttpError, http.GetBody("https://127.0.0.1/x"));
        QVERIFY_THROWS_EXCEPTION(EHttpError, http.GetBody("not an address"));
    }

    void silentServerFailsInTime()
    {
        THttpTestServer::TRoute route;
        route.mode = QStringLiteral("stall");
        FServer->SetRoute(QStringLiteral("/files.php"), route);
        // The first argument bounds the connecting, the second the silence afterwards. Only the
        // 500 ms idle bound is short here.
        TQtHttpClient http(5s, 500ms);
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(EHttpError, http.GetBody(Url("/files.php")));
        // Far above the 500 ms bound, so that a heavily loaded machine does not fail the test.
        QVERIFY2(clock.elapsed() < 60000, "the idle bound did not end the request");
        // The lower limit shows that the request really waited and did not fail at once for
        // another reason. It is 400 and not 500 to leave room for timer inaccuracy.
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
        QVERIFY_THROWS_EXCEPTION(EHttpError, http.GetBody("http://127.0.0.1:" + std::to_string(backlog.Port()) + "/x"));
        QVERIFY2(clock.elapsed() < 60000, "the connect bound did not end the request");
    }

    void lateAnswerIsNotAConnectFailure()
    {
        // Connected at once, answered after a while: only the idle bound applies.
        THttpTestServer::TRoute route;
        route.body = "late";
        route.mode = QStringLiteral("late");
        // Three seconds is past the 1 s connect bound and well inside the 30 s idle bound. A
        // connect timer left running after the connection was made would fail this request.
        route.delay = 3;
        FServer->SetRoute(QStringLiteral("/late"), route);
        TQtHttpClient http(1000ms, 30s);
        QCOMPARE(http.GetBody(Url("/late")).Body, std::string("late"));
    }

    void slowButSteadyTransferCompletes()
    {
        // Five pieces 0.6 s apart: longer in all than the idle bound, never
        // silent for that long.
        THttpTestServer::TRoute route;
        route.body = QByteArray(5000, 'k');
        route.mode = QStringLiteral("slow");
        // Five pieces have four gaps, at least 2.4 s in all against an idle bound of 2 s. The
        // transfer completes only if each arriving piece starts the idle time afresh.
        route.delay = 0.6;
        FServer->SetRoute(QStringLiteral("/slow"), route);
        TQtHttpClient http(10s, 2s);
        QCOMPARE(http.GetBody(Url("/slow")).Body.size(), std::size_t(5000));
    }

    void bodyArrivesInPieces()
    {
        THttpTestServer::TRoute route;
        route.mode = QStringLiteral("big");
        route.size = 3 * 1024 * 1024;
        FServer->SetRoute(QStringLiteral("/big.zrn"), route);
        TQtHttpClient http(5s, 10s);
        std::uint64_t total = 0;
        int pieces = 0;
        std::size_t largest = 0;
        // Gathered in a flag and checked after Get(), since the QVERIFY macro returns without a
        // value and cannot be used in a lambda that returns bool.
        bool pattern = true;
        const int status = http.Get(Url("/big.zrn"), THttpBounds{30s, 32 * 1024 * 1024}, [&](std::string_view piece) {
            for (std::size_t i = 0; i < piece.size(); ++i) {
                // The byte at offset n of the body must be n modulo 256, so offset 65541 holds 5.
                // total is still the offset where this piece begins, which is why it is raised
                // only after the loop.
                pattern = pattern && static_cast<unsigned char>(piece[i]) == ((total + i) & 0xFF);
            }
            total += piece.size();
            largest = std::max(largest, piece.size());
            ++pieces;
            return true;
        });
        QCOMPARE(status, 200);
        QCOMPARE(total, std::uint64_t(3 * 1024 * 1024));
        QVERIFY(pattern);
        QVERIFY(pieces > 1);
        // With at most 64 KiB at a time, 3 MiB takes at least 48 pieces: the sink gets the body in
        // portions, never gathered into one block.
        QVERIFY(largest <= 64 * 1024);
    }

    void sizeBound_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("announce");
        QTest::addColumn<bool>("completes");
        // Must equal the MaxBody that sizeBound() passes to Get(); the rows around the limit mean
        // nothing if the two differ.
        const qint64 bound = 1024 * 1024;
        QTest::newRow("at the bound, announced") << bound << true << true;
        QTest::newRow("at the bound, not announced") << bound << false << true;
        // 1048577 bytes against a limit of 1048576: with the rows above, this fixes the limit as
        // inclusive.
        QTest::newRow("a byte more, announced") << bound + 1 << true << false;
        QTest::newRow("a byte more, not announced") << bound + 1 << false << false;
        QTest::newRow("40 MiB, announced") << qint64(40) * bound << true << false;
        QTest::newRow("40 MiB, not announced") << qint64(40) * bound << false << false;
    }

    void sizeBound()
    {
        QFETCH(qint64, size);
        QFETCH(bool, announce);
        QFETCH(bool, completes);
        THttpTestServer::TRoute route;
        route.mode = QStringLiteral("big");
        route.size = size;
        // Decides whether the client can know the size beforehand or has to find the excess by
        // counting.
        route.announce = announce;
        FServer->SetRoute(QStringLiteral("/big.zrn"), route);
        TQtHttpClient http(5s, 10s);
        std::uint64_t total = 0;
        const THttpSink sink = [&total](std::string_view piece) {
            total += piece.size();
            return true;
        };
        const THttpBounds bounds{60s, 1024 * 1024};
        if (completes) {
            QCOMPARE(http.Get(Url("/big.zrn"), bounds, sink), 200);
            QCOMPARE(total, std::uint64_t(size));
            return;
        }
        try {
            http.Get(Url("/big.zrn"), bounds, sink);
            QFAIL("the request completed");
        } catch (const EHttpError& e) {
            QCOMPARE(int(e.Kind), int(THttpFailure::TooLarge));
            // The status had already arrived when the size was found too large, so the error
            // carries it even though the request failed.
            QCOMPARE(e.Status, 200);
        }
        // Never more than the bound handed on; nothing at all when the
        // length was announced.
        QVERIFY(total <= bounds.MaxBody);
        if (announce) {
            QCOMPARE(total, std::uint64_t(0));
        }
    }

    void deadlineEndsASteadyDrip()
    {
        // One byte every 0.3 s: the idle bound (10 s) never ends it, the
        // deadline does.
        THttpTestServer::TRoute route;
        // At 0.3 s a byte the whole body would take about 60 s, so the 2 s deadline strikes after
        // roughly six bytes. The 1024-byte limit is never reached.
        route.body = QByteArray(200, 'd');
        route.mode = QStringLiteral("drip");
        route.delay = 0.3;
        FServer->SetRoute(QStringLiteral("/drip.zrn"), route);
        TQtHttpClient http(5s, 10s);
        QElapsedTimer clock;
        clock.start();
        std::uint64_t total = 0;
        try {
            http.Get(Url("/drip.zrn"), THttpBounds{2s, 1024}, [&total](std::string_view piece) {
                total += piece.size();
                return true;
            });
            QFAIL("the request completed");
        } catch (const EHttpError& e) {
            QCOMPARE(int(e.Kind), int(THttpFailure::Deadline));
            QCOMPARE(e.Status, 200);
        }
        QVERIFY(clock.elapsed() >= 1900);
        // Below the 10 s idle bound, so that an end brought about by that bound would not pass for
        // the deadline.
        QVERIFY2(clock.elapsed() < 9000, "the deadline did not end the request");
        // Some bytes, but not all: the deadline has to act while a body is being received, not
        // just before the answer.
        QVERIFY(total > 0 && total < 200);
    }

    void programEndCutsATransferOff_data()
    {
        QTest::addColumn<bool>("announce");
        QTest::newRow("length announced") << true;
        QTest::newRow("no length: the end of the connection ends the body") << false;
    }

    void programEndCutsATransferOff()
    {
        // The program ends in the middle of a body (every event loop told to
        // end, as at SIGTERM): the request fails, whether or not a length
        // was announced, and no part of a body passes for the whole.
        QFETCH(bool, announce);
        THttpTestServer::TRoute route;
        route.body = QByteArray(200, 'e');
        route.mode = QStringLiteral("drip");
        // 200 bytes at 0.2 s each take about 40 s, so the transfer cannot finish by itself within
        // the 9 s allowed below.
        route.delay = 0.2;
        route.announce = announce;
        FServer->SetRoute(QStringLiteral("/end.zrn"), route);
        TQtHttpClient http(5s, 10s);
        QElapsedTimer clock;
        clock.start();
        std::uint64_t total = 0;
        bool ended = false;
        try {
            http.Get(Url("/end.zrn"), THttpBounds{30s, 1024}, [&](std::string_view piece) {
                total += piece.size();
                // Waits for three bytes so that the end falls inside the body, and acts once only,
                // as later pieces may still come in.
                if (!ended && total >= 3) {
                    ended = true;
                    // The sink is called from within Get(), so the loops are told to end while the
                    // transfer is under way.
                    QCoreApplication::exit(0);
                }
                // Still accepts the piece, so the failure has to be CutOff and cannot come from a
                // refusal by the sink.
                return true;
            });
            QFAIL("the request completed");
        } catch (const EHttpError& e) {
            QCOMPARE(int(e.Kind), int(THttpFailure::CutOff));
            QCOMPARE(e.Status, 200);
        }
        QVERIFY2(clock.elapsed() < 9000, "the end did not end the request");
        // Fewer than 200 bytes proves that the body really was incomplete when the request failed.
        QVERIFY(total >= 3 && total < 200);
        // The event loops may run again (QCoreApplication::exec starts and
        // ends with them allowed), and the client serves the next request.
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        FServer->SetRoute(QStringLiteral("/a"), 200, "abc");
        // Uses the same client object on purpose: the transfer that was cut off must leave nothing
        // behind that spoils the next one.
        QCOMPARE(http.GetBody(Url("/a")).Body, std::string("abc"));
    }

    void deadlineEndsASilentServer()
    {
        THttpTestServer::TRoute route;
        route.mode = QStringLiteral("never");
        FServer->SetRoute(QStringLiteral("/files.php"), route);
        TQtHttpClient http(5s, 60s);
        QElapsedTimer clock;
        clock.start();
        try {
            // The 1.5 s deadline is the only short bound; the idle bound is 60 s, and the 30 s
            // check below would catch a request that ended by it.
            http.GetBody(Url("/files.php"), THttpBounds{1500ms, 1024});
            QFAIL("the request completed");
        } catch (const EHttpError& e) {
            QCOMPARE(int(e.Kind), int(THttpFailure::Deadline));
            // No status had been received when the deadline struck, so it stays 0, unlike the 200
            // in deadlineEndsASteadyDrip().
            QCOMPARE(e.Status, 0);
        }
        QVERIFY2(clock.elapsed() < 30000, "the deadline did not end the request");
    }

    void sinkRefuses()
    {
        FServer->SetRoute(QStringLiteral("/a"), 200, QByteArray(10000, 'a'));
        TQtHttpClient http(5s, 10s);
        try {
            // A sink that returns false ends the transfer, and the caller learns of it as a
            // failure of kind Refused.
            http.Get(Url("/a"), THttpBounds(), [](std::string_view) { return false; });
            QFAIL("the request completed");
        } catch (const EHttpError& e) {
            QCOMPARE(int(e.Kind), int(THttpFailure::Refused));
            QCOMPARE(e.Status, 200);
        }
        // The client goes on serving requests.
        QCOMPARE(http.GetBody(Url("/a")).Body.size(), std::size_t(10000));
    }

    void sinkErrorReachesTheCaller()
    {
        FServer->SetRoute(QStringLiteral("/a"), 200, "abc");
        TQtHttpClient http(5s, 10s);
        // An exception thrown by the sink must come out of Get() with its own type, not turned
        // into an EHttpError, so that the caller can tell its own errors from those of the
        // transfer.
        QVERIFY_THROWS_EXCEPTION(std::length_error, http.Get(Url("/a"), THttpBounds(), [](std::string_view) -> bool {
            throw std::length_error("sink failed");
        }));
    }

    void failureKinds()
    {
        TQtHttpClient http(5s, 10s);
        // Gives the failure kind as a number, or -1 if the request completed, so that an
        // unexpected success shows up as a mismatch in the QCOMPARE.
        const auto kindOf = [&http](const std::string& url) {
            try {
                http.GetBody(url);
            } catch (const EHttpError& e) {
                return int(e.Kind);
            }
            return -1;
        };
        QCOMPARE(kindOf("https://127.0.0.1/x"), int(THttpFailure::BadAddress));
        QCOMPARE(kindOf("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x"), int(THttpFailure::NoConnection));
        THttpTestServer::TRoute cut;
        cut.body = QByteArray(64 * 1024, 'z');
        cut.mode = QStringLiteral("cut");
        FServer->SetRoute(QStringLiteral("/cut.zrn"), cut);
        QCOMPARE(kindOf(Url("/cut.zrn")), int(THttpFailure::CutOff));
        THttpTestServer::TRoute stall;
        stall.mode = QStringLiteral("stall");
        FServer->SetRoute(QStringLiteral("/stall"), stall);
        // A second client, because the 10 s idle bound of the first would make the stalled request
        // take that long.
        TQtHttpClient impatient(5s, 500ms);
        try {
            impatient.GetBody(Url("/stall"));
            QFAIL("the request completed");
        } catch (const EHttpError& e) {
            QCOMPARE(int(e.Kind), int(THttpFailure::Timeout));
        }
    }

    void clientServesSeveralRequests()
    {
        FServer->SetRoute(QStringLiteral("/a"), 200, "a");
        FServer->SetRoute(QStringLiteral("/b"), 404, "b");
        TQtHttpClient http(5s, 10s);
        for (int i = 0; i < 3; ++i) {
            // Success and failure alternate on one client, so that state left by a 404 would show
            // in the next round.
            QCOMPARE(http.GetBody(Url("/a")).Body, std::string("a"));
            QVERIFY_THROWS_EXCEPTION(EHttpError, http.GetBody(Url("/b")));
        }
        // Three rounds of two requests: the exact 6 also rules out a silent retry after the 404.
        QCOMPARE(FServer->RequestPaths().size(), 6);
    }
};

// Creates a QCoreApplication without any GUI; the event loops and QCoreApplication::exit() used
// above need it. The .moc include after it is required because a class with Q_OBJECT is defined in
// a source file.
QTEST_GUILESS_MAIN(TestQtHttpClient)
#include "tst_qtHttpClient.moc"
