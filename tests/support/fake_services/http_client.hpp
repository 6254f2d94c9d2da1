// A small blocking libcurl client for talking to the fake services from tests: the kit's own
// self-tests and the control calls of RemoteFakeServices. It never uses a proxy (a CI
// http_proxy would capture loopback traffic), follows no redirect and records every piece of
// the body as libcurl delivered it, with its arrival time.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "support/fake_services/script.hpp"

namespace lumora::fake {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;                  // sent in this order
    std::optional<std::string> body;  // sent with CURLOPT_POSTFIELDS (binary safe)
    std::chrono::milliseconds timeout{10000};
    // Called on the handle just before the transfer (multipart bodies, read callbacks, …).
    std::function<void(CURL*)> customize;
};

struct HttpRead {
    std::string bytes;
    std::chrono::milliseconds at;  // since the transfer started
};

struct HttpResponse {
    CURLcode code = CURLE_OK;
    std::string error;  // libcurl's error text when code is not CURLE_OK
    long status = 0;
    Headers headers;  // the final response's headers, in order
    std::string body;
    std::vector<HttpRead> reads;
    long connects = 0;  // new connections this transfer opened (0 when one was reused)
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // One exchange; the handle, and with it an open connection, is kept for the next one.
    HttpResponse perform(const HttpRequest& request);

private:
    CURL* curl_;
};

// One exchange on a fresh handle.
HttpResponse http_fetch(const HttpRequest& request);

}  // namespace lumora::fake
