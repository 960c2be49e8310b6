#pragma once
// An HTTP client that answers from a table by address, records every request
// with its bounds, hands bodies on in pieces as the real client does, and can
// run a callback at the start of each request (to look at the caller while it
// waits for the answer).

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/httpClient.h"

class TFakeHttpClient : public THttpClient {
public:
    struct TAnswer {
        int status = 200;
        std::string body;
        bool fail = false; // the request fails (EHttpError of failKind), as a 404 or a broken transfer would
        THttpFailure failKind = THttpFailure::Status;
        // With fail: the bytes of body handed to the sink before the failure
        // (a transfer that breaks or runs out of time part of the way).
        std::size_t failAfter = 0;
        // With fail: what the network said of it. With status 0 as well, the
        // request fails before any reply (no connection).
        THttpCause failCause = THttpCause::None;
    };

    // Answers by address; an address missing here fails like a server that
    // cannot be reached.
    std::map<std::string, TAnswer> answers;
    // Every address asked for, in order, and the bounds it was asked with.
    std::vector<std::string> requests;
    std::vector<THttpBounds> bounds;
    // Bytes handed to the sink at once.
    std::size_t pieceSize = 4096;
    // Called with the address before the answer is given.
    std::function<void(const std::string& url)> onGet;

    // As the real client: a status outside 200..299 fails before any body;
    // a body larger than MaxBody fails (TooLarge) before any of it; a sink
    // that refuses a piece ends the request (Refused).
    int Get(const std::string& url, const THttpBounds& requestBounds, const THttpSink& sink) override;
};
