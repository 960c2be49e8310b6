#include "platform/qt/qtHttpClient.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

// The most of a body Qt holds before it is read, and the most read at once.
constexpr qint64 kReadBufferSize = 256 * 1024;
constexpr qint64 kPieceSize = 64 * 1024;

// A QTimer interval from a duration, kept within what QTimer takes.
std::chrono::milliseconds TimerInterval(std::chrono::milliseconds interval)
{
    // A negative duration becomes 0 and fires as soon as the loop runs; the upper end, 2147483647
    // ms, is a little under 25 days. 0 is thus an immediate end, not "no bound".
    return std::clamp(interval, std::chrono::milliseconds(0),
                      std::chrono::milliseconds(std::numeric_limits<int>::max()));
}

// What Qt's error of a reply tells of its cause (Qt's own text is English
// and stays out of the log).
THttpCause CauseOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return THttpCause::HostNotFound;
    case QNetworkReply::ConnectionRefusedError:
        return THttpCause::ConnectionRefused;
    case QNetworkReply::RemoteHostClosedError:
        return THttpCause::ConnectionClosed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return THttpCause::NetworkUnreachable;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownContentError:
        return THttpCause::BadReply;
    // Errors without a cause of their own here, such as those Qt makes from a 404 status, give
    // None.
    default:
        return THttpCause::None;
    }
}

EHttpError StatusError(int status, const std::string& url)
{
    // Each 3xx counts as a redirect, so 302 gives Redirect, while 404 and 500 give Status.
    const THttpFailure kind = status >= 300 && status <= 399 ? THttpFailure::Redirect : THttpFailure::Status;
    return EHttpError("status " + std::to_string(status) + " from " + url, kind, status);
}

} // namespace

TQtHttpClient::TQtHttpClient(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds idleTimeout)
    : FConnectTimeout(connectTimeout)
    , FIdleTimeout(idleTimeout)
{
    // Requests go straight to the host, whatever proxy the system has set.
    FManager.setProxy(QNetworkProxy::NoProxy);
    FManager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

int TQtHttpClient::Get(const std::string& url, const THttpBounds& bounds, const THttpSink& sink)
{
    const QUrl address(QString::fromStdString(url));
    if (!address.isValid() || address.scheme() != QLatin1String("http") || address.host().isEmpty()) {
        throw EHttpError("not an http address: " + url, THttpFailure::BadAddress);
    }

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    request.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");

    const std::unique_ptr<QNetworkReply> reply(FManager.get(request));
    reply->setReadBufferSize(kReadBufferSize);

    QEventLoop loop;
    QTimer connectTimer;
    QTimer idleTimer;
    QTimer deadlineTimer;
    // The bounds are promises to the caller: a coarse timer may fire up to
    // 5 % early and end a request that still had time.
    for (QTimer* timer : {&connectTimer, &idleTimer, &deadlineTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }

    // The first reason to end the request early wins; abort() then finishes
    // the reply, which ends the loop.
    std::optional<EHttpError> failure;
    std::exception_ptr sinkError;
    const auto giveUp = [&](EHttpError error) {
        if (!failure && !sinkError) {
            failure = std::move(error);
        }
        reply->abort();
    };

    int status = 0;
    bool statusChecked = false;
    std::uint64_t received = 0;
    // True once the reply's status is known to be from 200 to 299 and its
    // announced length (if any) within the bound.
    const auto statusAccepted = [&]() -> bool {
        if (statusChecked) {
            return status != 0;
        }
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttribute.isValid()) {
            return false;
        }
        statusChecked = true;
        const int got = statusAttribute.toInt();
        if (got < 200 || got > 299) {
            giveUp(StatusError(got, url));
            return false;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toULongLong() > bounds.MaxBody) {
            giveUp(EHttpError("announced body too large from " + url, THttpFailure::TooLarge, got));
            return false;
        }
        status = got;
        return true;
    };
    const auto readBody = [&] {
        if (failure || sinkError || !statusAccepted()) {
            return;
        }
        while (reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(kPieceSize);
            if (piece.isEmpty()) {
                break;
            }
            received += static_cast<std::uint64_t>(piece.size());
            if (received > bounds.MaxBody) {
                giveUp(EHttpError("body too large from " + url, THttpFailure::TooLarge, status));
                return;
            }
            bool taken = false;
            try {
                taken = sink(std::string_view(piece.constData(), static_cast<std::size_t>(piece.size())));
            } catch (...) {
                sinkError = std::current_exception();
                reply->abort();
                return;
            }
            if (!taken) {
                giveUp(EHttpError("body refused from " + url, THttpFailure::Refused, status));
                return;
            }
        }
    };

    // Until the request is out, the connection is being made; afterwards
    // every sign of life restarts the idle bound. The deadline holds from
    // the start to the end, whatever arrives.
    const auto activity = [&] {
        connectTimer.stop();
        idleTimer.start(TimerInterval(FIdleTimeout));
    };
    QObject::connect(&connectTimer, &QTimer::timeout, &loop,
                     [&] { giveUp(EHttpError("no connection in time to " + url, THttpFailure::Timeout)); });
    QObject::connect(&idleTimer, &QTimer::timeout, &loop,
                     [&] { giveUp(EHttpError("no answer in time from " + url, THttpFailure::Timeout, status)); });
    QObject::connect(&deadlineTimer, &QTimer::timeout, &loop, [&] {
        giveUp(EHttpError("not complete within the deadline: " + url, THttpFailure::Deadline, status));
    });
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &loop, activity);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        activity();
        statusAccepted();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        activity();
        readBody();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connectTimer.start(TimerInterval(FConnectTimeout));
    deadlineTimer.start(TimerInterval(bounds.Deadline));
    if (!reply->isFinished()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // The loop ended before the reply did (the program ends: every event
    // loop is told to end): whatever arrived is not the whole body.
    if (!reply->isFinished() && !failure && !sinkError) {
        failure = status != 0 ? EHttpError("transfer cut off: " + url, THttpFailure::CutOff, status)
                              : EHttpError("no answer from " + url, THttpFailure::NoConnection);
        reply->abort();
    }
    connectTimer.stop();
    idleTimer.stop();
    deadlineTimer.stop();

    if (sinkError) {
        std::rethrow_exception(sinkError);
    }
    if (failure) {
        throw *failure;
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int finalStatus = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (finalStatus == 0 || reply->error() != QNetworkReply::NoError) {
        if (finalStatus != 0 && (finalStatus < 200 || finalStatus > 299)) {
            throw StatusError(finalStatus, url);
        }
        const std::string detail = reply->errorString().toStdString();
        const THttpFailure kind = finalStatus == 0 ? THttpFailure::NoConnection : THttpFailure::CutOff;
        throw EHttpError(detail + " (" + url + ")", kind, finalStatus, detail, CauseOf(reply->error()));
    }
    if (finalStatus < 200 || finalStatus > 299) {
        throw StatusError(finalStatus, url);
    }
    // What arrived with the end of the reply.
    readBody();
    if (failure) {
        throw *failure;
    }
    if (sinkError) {
        std::rethrow_exception(sinkError);
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (length.isValid() && (encoding.isEmpty() || encoding == "identity") && received < length.toULongLong()) {
        throw EHttpError("transfer cut off: " + url, THttpFailure::CutOff, finalStatus);
    }
    return finalStatus;
}
