/*
 * Sends HTTP requests through libcurl and returns status, headers, body and the arrival time of
 * each piece of the body. perform() sets the options afresh; during the transfer libcurl calls
 * on_header() and on_body(), which fill the response through a Transfer on perform()'s stack. The
 * handle lives as long as the HttpClient, so calls can reuse a connection.
 */
#include "support/fake_services/http_client.hpp"

#include <mutex>
#include <stdexcept>

namespace lumora::fake {

namespace {

struct Transfer {
    HttpResponse* response;
    std::chrono::steady_clock::time_point start;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->response->body.append(data, n);
    t->response->reads.push_back(HttpRead{std::string(data, n), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                    std::chrono::steady_clock::now() - t->start)});
    // A return value other than the number of bytes offered makes libcurl abort with a write
    // error.
    return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        t->response->headers.clear();  // a new response (after 100 Continue, say)
        return n;
    }
    const auto colon = line.find(':');
    // The blank line that ends the headers has no colon; it is accepted without being stored.
    if (colon == std::string_view::npos) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    t->response->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return n;
}

}  // namespace

HttpClient::HttpClient() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_ = curl_easy_init();
    if (!curl_) throw std::runtime_error("curl_easy_init failed");
}

HttpClient::~HttpClient() { curl_easy_cleanup(curl_); }

HttpResponse HttpClient::perform(const HttpRequest& request) {
    HttpResponse response;
    Transfer transfer{&response, std::chrono::steady_clock::now()};
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());

    // Clears the last request's options but keeps live connections, so a second call to the same
    // server can report 0 connects.
    curl_easy_reset(curl_);
    curl_easy_setopt(curl_, CURLOPT_URL, request.url.c_str());
    // Matches every host, so proxy variables in the environment have no effect.
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &transfer);
    if (headers) curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    if (request.body) {
        // The explicit size lets a body contain zero bytes. libcurl does not copy the data, so
        // request.body must stay unchanged until the transfer ends.
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, request.body->data());
    }
    if (request.method == "HEAD") {
        // With "HEAD" set as a custom verb alone, libcurl would wait for a body that never comes.
        curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" || request.body) {
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // Runs after the options above, so it can override them.
    if (request.customize) request.customize(curl_);

    response.code = curl_easy_perform(curl_);
    // An HTTP status such as 500 is not a transfer error by default: the code stays CURLE_OK and
    // the error text empty.
    if (response.code != CURLE_OK) response.error = error[0] ? error : curl_easy_strerror(response.code);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &response.status);
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &response.connects);
    curl_slist_free_all(headers);
    return response;
}

HttpResponse http_fetch(const HttpRequest& request) {
    HttpClient client;
    return client.perform(request);
}

}  // namespace lumora::fake
