#pragma once
// An HTTP client that answers from a table by address, records every request,
// and can run a callback at the start of each request (to look at the caller
// while it waits for the answer).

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
        bool fail = false; // the request fails (EHttpError), as a 404 or a broken transfer would
    };

    // Answers by address; an address missing here fails like a server that
    // cannot be reached.
    std::map<std::string, TAnswer> answers;
    // Every address asked for, in order.
    std::vector<std::string> requests;
    // Called with the address before the answer is given.
    std::function<void(const std::string& url)> onGet;

    THttpReply Get(const std::string& url) override;
};
