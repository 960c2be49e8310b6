#pragma once
// THttpClient on QNetworkAccessManager: blocking GET as the firmware download
// needs it. Runs a local event loop until the reply is complete, excluding
// user input, so no click or key reaches any window meanwhile (timers and
// sockets are still served: the caller holds what must not run).
//
// Failures (EHttpError): no connection within connectTimeout, nothing
// received for idleTimeout, a broken or cut-off transfer, a redirect (never
// followed) or a status outside 200..299. Needs a QCoreApplication.

#include <chrono>

#include <QNetworkAccessManager>

#include "platform/httpClient.h"

class TQtHttpClient : public THttpClient {
public:
    explicit TQtHttpClient(std::chrono::milliseconds connectTimeout = std::chrono::seconds(10),
                           std::chrono::milliseconds idleTimeout = std::chrono::seconds(30));

    // GET url over HTTP/1.1 with the download's Accept and User-Agent
    // headers and no proxy.
    THttpReply Get(const std::string& url) override;

private:
    std::chrono::milliseconds FConnectTimeout;
    std::chrono::milliseconds FIdleTimeout;
    QNetworkAccessManager FManager;
};
