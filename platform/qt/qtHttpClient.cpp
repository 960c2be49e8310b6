#include "platform/qt/qtHttpClient.h"

#include <memory>

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

TQtHttpClient::TQtHttpClient(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds idleTimeout)
    : FConnectTimeout(connectTimeout)
    , FIdleTimeout(idleTimeout)
{
    FManager.setProxy(QNetworkProxy::NoProxy);
    FManager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

THttpReply TQtHttpClient::Get(const std::string& url)
{
    const QUrl address(QString::fromStdString(url));
    if (!address.isValid() || address.scheme() != QLatin1String("http") || address.host().isEmpty()) {
        throw EHttpError("not an http address: " + url);
    }

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    request.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");

    const std::unique_ptr<QNetworkReply> reply(FManager.get(request));

    QEventLoop loop;
    QTimer connectTimer;
    QTimer idleTimer;
    connectTimer.setSingleShot(true);
    idleTimer.setSingleShot(true);
    bool timedOut = false;
    const auto giveUp = [&] {
        timedOut = true;
        reply->abort();
    };
    // Until the request is out, the connection is being made; afterwards
    // every sign of life restarts the idle bound.
    const auto activity = [&] {
        connectTimer.stop();
        idleTimer.start(FIdleTimeout);
    };
    QObject::connect(&connectTimer, &QTimer::timeout, &loop, giveUp);
    QObject::connect(&idleTimer, &QTimer::timeout, &loop, giveUp);
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &loop, activity);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, activity);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, activity);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connectTimer.start(FConnectTimeout);
    if (!reply->isFinished()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    connectTimer.stop();
    idleTimer.stop();

    if (timedOut) {
        throw EHttpError("no answer in time from " + url);
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (status == 0 || reply->error() != QNetworkReply::NoError) {
        if (status != 0 && (status < 200 || status > 299)) {
            throw EHttpError("status " + std::to_string(status) + " from " + url);
        }
        throw EHttpError(reply->errorString().toStdString() + " (" + url + ")");
    }
    if (status < 200 || status > 299) {
        throw EHttpError("status " + std::to_string(status) + " from " + url);
    }

    const QByteArray body = reply->readAll();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (length.isValid() && (encoding.isEmpty() || encoding == "identity") && body.size() < length.toLongLong()) {
        throw EHttpError("transfer cut off: " + url);
    }
    return THttpReply{status, body.toStdString()};
}
