#pragma once
// THttpClient on QNetworkAccessManager: blocking GET as the firmware download
// needs it. Runs a local event loop until the reply is complete, excluding
// user input, so no click or key reaches any window meanwhile (timers and
// sockets are still served: the caller holds what must not run). The body is
// handed to the sink as it arrives; Qt holds at most a small read buffer of
// it, so a body of any size costs little memory.
//
// Failures (EHttpError): no connection within connectTimeout, nothing
// received for idleTimeout, the request's deadline passed (however steadily
// data comes), a body larger than the request's MaxBody (refused as soon as
// its announced length says so), a broken or cut-off transfer, a redirect
// (never followed) or a status outside 200..299. Needs a QCoreApplication.

#include <chrono>

#include <QNetworkAccessManager>

#include "platform/httpClient.h"

class TQtHttpClient : public THttpClient {
public:
    explicit TQtHttpClient(std::chrono::milliseconds connectTimeout = std::chrono::seconds(10),
                           std::chrono::milliseconds idleTimeout = std::chrono::seconds(30));

    // GET url over HTTP/1.1 with the download's Accept and User-Agent
    // headers and no proxy.
    int Get(const std::string& url, const THttpBounds& bounds, const THttpSink& sink) override;

private:
    std::chrono::milliseconds FConnectTimeout;
    std::chrono::milliseconds FIdleTimeout;
    QNetworkAccessManager FManager;
};
