#pragma once
// Blocking HTTP GET as the firmware download needs it, the body handed on
// piece by piece as it arrives. Real implementation: platform/qt/qtHttpClient;
// tests use a real server on loopback or a fake.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// Why a request failed.
enum class THttpFailure {
    BadAddress,   // not an http://host address
    NoConnection, // no connection could be made, or it broke before a reply
    Timeout,      // no connection within the connect time, or nothing received for the idle time
    Deadline,     // not complete within the request's overall deadline
    Status,       // a status outside 200..299 other than a redirect
    Redirect,     // a redirect (3xx), never followed
    CutOff,       // the body ended before its announced length, or the transfer broke
    TooLarge,     // the body is larger than the request's MaxBody (announced or received)
    Refused,      // the body's sink refused it
};

// What the network reported of a request that made no connection or broke
// off, where it tells more than the failure's kind.
enum class THttpCause {
    None,
    HostNotFound,       // the host's name could not be resolved
    ConnectionRefused,  // the host refused the connection
    ConnectionClosed,   // the server closed the connection before the end
    NetworkUnreachable, // no network or no route to the host
    BadReply,           // what came back is not an HTTP reply that can be read
};

// A request that failed. Status is the HTTP status when a reply came (0
// otherwise); Cause what the network said, where it said more; Detail a short
// technical text of the HTTP library, in English, for diagnosis only (may be
// empty; never shown in a log line, which speaks the program's language).
class EHttpError : public std::runtime_error {
public:
    EHttpError(const std::string& what, THttpFailure kind, int status = 0, std::string detail = {},
               THttpCause cause = THttpCause::None)
        : std::runtime_error(what)
        , Kind(kind)
        , Status(status)
        , Detail(std::move(detail))
        , Cause(cause)
    {
    }
    THttpFailure Kind;
    int Status;
    std::string Detail;
    THttpCause Cause;
};

struct THttpReply {
    int Status = 0;   // 200..299
    std::string Body; // the body's bytes as received
};

// The bounds of one request, on top of the client's own connect and idle
// times.
struct THttpBounds {
    std::chrono::milliseconds Deadline = std::chrono::minutes(2); // from the start of the request to its end
    std::uint64_t MaxBody = 32 * 1024 * 1024;                     // bytes of body at most
};

// Takes one piece of a body; false refuses the rest (the request then fails
// with THttpFailure::Refused). An exception thrown here ends the request and
// reaches the caller of Get.
using THttpSink = std::function<bool(std::string_view piece)>;

class THttpClient {
public:
    virtual ~THttpClient() = default;

    // GET url (HTTP/1.1, Accept and User-Agent headers of the download, no
    // proxy, no redirects); the body goes to sink as it arrives, only once
    // the status is known to be from 200 to 299. Returns that status once the
    // whole body has arrived; throws EHttpError for every other end (the
    // sink may then have had part of a body).
    virtual int Get(const std::string& url, const THttpBounds& bounds, const THttpSink& sink) = 0;

    // GET url with the whole body gathered in memory (at most
    // bounds.MaxBody bytes); throws as Get does.
    THttpReply GetBody(const std::string& url, const THttpBounds& bounds = THttpBounds())
    {
        THttpReply reply;
        reply.Status = Get(url, bounds, [&reply](std::string_view piece) {
            reply.Body.append(piece);
            return true;
        });
        return reply;
    }
};
