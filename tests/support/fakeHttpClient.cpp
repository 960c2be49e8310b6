/*
 * Plays one request from the table of answers. The address and bounds are recorded first and the
 * callback runs before the lookup, so it can still set the answer for that same address. Status is
 * judged before size, and size before the sink sees a byte; the failures are thrown as EHttpError.
 */
#include "tests/support/fakeHttpClient.h"

#include <algorithm>
#include <string_view>

int TFakeHttpClient::Get(const std::string& url, const THttpBounds& requestBounds, const THttpSink& sink)
{
    requests.push_back(url);
    bounds.push_back(requestBounds);
    if (onGet) {
        onGet(url);
    }
    const auto it = answers.find(url);
    if (it == answers.end()) {
        throw EHttpError("no connection: " + url, THttpFailure::NoConnection);
    }
    const TAnswer& answer = it->second;
    if (answer.fail && answer.status == 0) {
        throw EHttpError("request failed: " + url, answer.failKind, 0, {}, answer.failCause);
    }
    const bool statusOk = answer.status >= 200 && answer.status <= 299;
    if (!statusOk) {
        const THttpFailure kind =
            answer.status >= 300 && answer.status <= 399 ? THttpFailure::Redirect : THttpFailure::Status;
        throw EHttpError("request failed: " + url, kind, answer.status);
    }
    // substr() stops at the end of the body, so a failAfter beyond it hands on the whole body.
    const std::string_view body =
        answer.fail ? std::string_view(answer.body).substr(0, answer.failAfter) : std::string_view(answer.body);
    if (!answer.fail && body.size() > requestBounds.MaxBody) {
        throw EHttpError("body too large: " + url, THttpFailure::TooLarge, answer.status);
    }
    // With a step of 0 the loop would never advance.
    const std::size_t step = std::max<std::size_t>(1, pieceSize);
    // 10000 bytes with a pieceSize of 4096 arrive as 4096, 4096 and 1808.
    for (std::size_t at = 0; at < body.size(); at += step) {
        if (!sink(body.substr(at, step))) {
            throw EHttpError("body refused: " + url, THttpFailure::Refused, answer.status);
        }
    }
    if (answer.fail) {
        throw EHttpError("request failed: " + url, answer.failKind, answer.status, {}, answer.failCause);
    }
    return answer.status;
}
