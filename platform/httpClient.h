#pragma once
// Blocking HTTP GET as the firmware download needs it. Real implementation:
// platform/qt/qtHttpClient; tests use a real server on loopback or a fake.

#include <stdexcept>
#include <string>

// A request that failed: no connection, broken or timed-out transfer, a
// redirect, or a status outside 200..299.
class EHttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct THttpReply {
    int Status = 0;   // 200..299
    std::string Body; // the body's bytes as received
};

class THttpClient {
public:
    virtual ~THttpClient() = default;
    // GET url (HTTP/1.1, Accept and User-Agent headers of the download, no
    // proxy, no redirects). Returns only for a status from 200 to 299;
    // throws EHttpError otherwise.
    virtual THttpReply Get(const std::string& url) = 0;
};
