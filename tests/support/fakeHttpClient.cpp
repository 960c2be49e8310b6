#include "tests/support/fakeHttpClient.h"

THttpReply TFakeHttpClient::Get(const std::string& url)
{
    requests.push_back(url);
    if (onGet) {
        onGet(url);
    }
    const auto it = answers.find(url);
    if (it == answers.end()) {
        throw EHttpError("no connection: " + url);
    }
    if (it->second.fail || it->second.status < 200 || it->second.status > 299) {
        throw EHttpError("request failed: " + url);
    }
    return THttpReply{it->second.status, it->second.body};
}
