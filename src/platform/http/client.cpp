/*
 * Sends HTTP requests through libcurl and returns either a response or a typed error. perform()
 * and stream() both enter Impl::run(), which takes a handle from a pool, sends one hop after
 * another through run_hop() and follows redirects itself, so that it can decide which headers go
 * along. Within a hop, libcurl calls back into on_header() and on_body(), which fill the response
 * or pass the body to the caller. Handles are used by one request at a time, while DNS results and
 * TLS sessions are shared between them under locks. An HTTP error status is a normal response
 * here; errors are for transfers that did not complete.
 */
#include "platform/http/client.hpp"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>

#include "platform/http/redact.hpp"

namespace lumora::http {

namespace {

// Limits how many finished handles are kept, not how many requests may run at once; handles beyond
// it are closed on release.
constexpr std::size_t kMaxIdleHandles = 16;
// Loopback never goes through a proxy: local model servers and test servers live there.
constexpr const char* kNoProxy = "localhost,127.0.0.1,::1";

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 turns an upper-case letter into its lower-case form, so one range test
    // serves both: 'Q' is 0x51 and becomes 0x71, 'q'.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    // strchr() also finds the terminating zero of the string, so a zero byte has to be excluded
    // separately.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool valid_header(const Header& h) {
    if (h.name.empty()) return false;
    for (unsigned char c : h.name)
        if (!is_token_char(c)) return false;
    // A line break would end the header line early and a zero byte would cut it short, as libcurl
    // takes the line as a C string.
    for (char c : h.value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

// One request as sent on one hop of a redirect chain.
struct Hop {
    std::string method;
    std::string url;
    std::vector<Header> headers;  // the bearer token already among them
    bool send_body = true;
};

// What the callbacks share during one hop. Each hop starts with a fresh one, so the size limit and
// the choice of streaming apply to a single response, not to the whole redirect chain.
struct Transfer {
    CURL* curl = nullptr;
    const OnData* on_data = nullptr;  // null: keep the body
    std::size_t cap = 0;
    bool truncate = false;
    Response* response = nullptr;
    bool decided = false;
    bool streaming = false;
    bool cancelled = false;
    bool too_large = false;
    std::size_t received = 0;
    std::FILE* file = nullptr;
};

// Returning less than the number of bytes given makes libcurl stop with a write error. The flags
// set before each return of 0 tell run_hop() the real reason.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (!t->decided) {
        // The status of the final response is known once its body starts.
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        // Just a 2xx body goes to the caller's callback. The body of a redirect or an error status
        // is collected in the response, so the callback does not mistake it for content.
        t->streaming = t->on_data && status >= 200 && status <= 299;
        t->decided = true;
    }
    const std::size_t before = t->received;
    t->received += n;
    if (t->cap != 0 && t->received > t->cap) {
        if (t->truncate) {
            // The bytes up to the cap are kept; the rest of the body is read and dropped.
            const std::size_t keep = before < t->cap ? t->cap - before : 0;
            if (keep == 0) return n;
            if (t->streaming) {
                if (!(*t->on_data)(std::string_view(data, keep))) {
                    t->cancelled = true;
                    return 0;
                }
            } else {
                t->response->body.append(data, keep);
            }
            return n;
        }
        // The chunk that crosses the limit is not delivered at all, but a streaming caller has
        // already received the ones before it.
        t->too_large = true;
        return 0;
    }
    if (t->streaming) {
        if (!(*t->on_data)(std::string_view(data, n))) {
            t->cancelled = true;
            return 0;
        }
        return n;
    }
    t->response->body.append(data, n);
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
    // The blank line that ends the headers has no colon and is skipped here.
    if (colon == std::string_view::npos) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() &&
           (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    // Repeated headers are all kept, in the order they arrived.
    t->response->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return n;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t got = std::fread(buffer, 1, size * count, t->file);
    // fread() returns 0 both at the end of the file and on an error. Without the abort, an error
    // would look like the end of the body.
    if (got == 0 && std::ferror(t->file)) return CURL_READFUNC_ABORT;
    return got;
}

// libcurl rewinds the body when it has to send it again, for instance after a reused connection
// turned out to be closed.
int on_seek(void* user, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(user);
    return ::fseeko(t->file, static_cast<off_t>(offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// scheme://host:port in lower case, or empty when the address does not parse.
std::string origin_of(const std::string& url) {
    CURLU* u = curl_url();
    std::string out;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        // Asking for the default port makes an https address without a port equal to one that
        // names 443.
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            out = std::string(scheme) + "://" + host + ":" + port;
            for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // Parts that were not fetched are still null, which curl_free() accepts.
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return out;
}

Error make_error(Error::Kind kind, std::string text) {
    std::string summary = text;
    return Error{kind, std::move(text), std::move(summary)};
}

}  // namespace

// The handle pool and the state shared between handles. mu guards the idle list alone; the shared
// data has one mutex for each kind, which libcurl takes through lock() and unlock().
struct Client::Impl {
    CURLSH* share = nullptr;
    std::mutex share_locks[CURL_LOCK_DATA_LAST];
    mutable std::mutex mu;
    std::vector<CURL*> idle;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        // The kind of access is ignored, so readers exclude each other too.
        static_cast<Impl*>(user)->share_locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Impl*>(user)->share_locks[data].unlock(); }

    CURL* acquire() {
        {
            std::lock_guard lk(mu);
            if (!idle.empty()) {
                // The handle released last is taken first, which gives the best chance that its
                // connection is still open.
                CURL* h = idle.back();
                idle.pop_back();
                return h;
            }
        }
        CURL* h = curl_easy_init();
        // Needed just for a new handle, because a reset leaves the share in place.
        if (h && share) curl_easy_setopt(h, CURLOPT_SHARE, share);
        return h;
    }

    void release(CURL* h) {
        curl_easy_reset(h);  // keeps the open connections
        std::lock_guard lk(mu);
        // A handle keeps its own connections, so closing it here closes them as well.
        if (idle.size() < kMaxIdleHandles) {
            idle.push_back(h);
            return;
        }
        curl_easy_cleanup(h);
    }

    Result<Response, Error> run(const Request& request, const Options& options, const OnData* on_data);
    Result<Response, Error> run_hop(CURL* h, const Hop& hop, const Request& request, const Options& options,
                                    const OnData* on_data, std::span<const std::string_view> secrets);
};

Client::Client() : impl_(std::make_unique<Impl>()) {
    static std::once_flag once;
    // Global initialisation must happen once and before any handle exists, even when several
    // clients are created at the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    impl_->share = curl_share_init();
    if (impl_->share) {
        curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
        curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
        // The callbacks get the Impl itself, which lives on the heap and keeps its address for as
        // long as the client exists.
        curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
        curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
}

Client::~Client() {
    // The handles go before the share, since a share that is still in use cannot be freed. No
    // request may be running at this point.
    for (CURL* h : impl_->idle) curl_easy_cleanup(h);
    if (impl_->share) curl_share_cleanup(impl_->share);
}

std::size_t Client::idle_handles() const {
    std::lock_guard lk(impl_->mu);
    return impl_->idle.size();
}

Result<Response, Error> Client::perform(const Request& request, const Options& options) {
    return impl_->run(request, options, nullptr);
}

Result<Response, Error> Client::stream(const Request& request, const Options& options, const OnData& on_data) {
    return impl_->run(request, options, &on_data);
}

Result<Response, Error> Client::Impl::run(const Request& request, const Options& options, const OnData* on_data) {
    Hop hop{request.method.empty() ? std::string("GET") : request.method, request.url, request.headers, true};
    if (!request.bearer.empty()) hop.headers.push_back({"Authorization", "Bearer " + request.bearer, true});

    // Copies: the headers change on a redirect, the texts to redact do not.
    std::vector<std::string> secret_values;
    for (const auto& h : hop.headers) {
        if (!h.secret) continue;
        secret_values.push_back(h.value);
        // The token is listed with and without its prefix, because an error text might show it
        // alone: "Bearer abc" gives both "Bearer abc" and "abc".
        if (h.value.starts_with("Bearer ")) secret_values.push_back(h.value.substr(7));
    }
    // The views point into secret_values, so they are made after the last insertion; a growing
    // vector would move the strings.
    const std::vector<std::string_view> secrets(secret_values.begin(), secret_values.end());
    for (const auto& h : hop.headers)
        if (!valid_header(h)) return Err{make_error(Error::Kind::InvalidRequest, "invalid value in header " + h.name)};

    CURL* h = acquire();
    if (!h) return Err{make_error(Error::Kind::Transport, "the HTTP client could not be created")};
    long connections = 0;
    for (int redirects = 0;; ++redirects) {
        auto res = run_hop(h, hop, request, options, on_data, secrets);
        if (!res.ok()) {
            release(h);
            return res;
        }
        connections += res->new_connections;
        const long status = res->status;
        char* location = nullptr;
        // libcurl has already resolved the Location header against the current address, so
        // location is absolute. A redirect status without that header is returned as an ordinary
        // response.
        const bool redirect = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
                              curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location;
        // With redirects turned off, the 3xx response itself goes to the caller.
        if (!redirect || options.max_redirects <= 0) {
            release(h);
            res->new_connections = connections;
            return res;
        }
        // With a limit of 2 the first and second redirects are followed, so up to three requests
        // are sent, and a third redirect is an error.
        if (redirects >= options.max_redirects) {
            release(h);
            return Err{make_error(Error::Kind::Transport,
                                  "Maximum (" + std::to_string(options.max_redirects) + ") redirects followed")};
        }
        // The string belongs to the handle and must be copied before the reset. The reset then
        // clears the last hop's options, such as its method and body.
        std::string next(location);
        curl_easy_reset(h);
        // Credentials stay with the origin they were meant for.
        if (origin_of(next) != origin_of(hop.url)) std::erase_if(hop.headers, [](const Header& x) { return x.secret; });
        // 303 asks for the result to be fetched with GET, and a POST is treated the same way on
        // 301 and 302. On 307 and 308, and for a PUT or DELETE on 301, method and body are sent
        // again unchanged.
        if (status == 303 || ((status == 301 || status == 302) && hop.method == "POST")) {
            if (hop.method != "HEAD") hop.method = "GET";
            hop.send_body = false;
        }
        hop.url = std::move(next);
    }
}

Result<Response, Error> Client::Impl::run_hop(CURL* h, const Hop& hop, const Request& request, const Options& options,
                                              const OnData* on_data, std::span<const std::string_view> secrets) {
    Response response;
    Transfer t;
    t.curl = h;
    t.on_data = on_data;
    t.cap = options.max_body_bytes;
    t.truncate = options.truncate_body;
    t.response = &response;
    char error[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
    // Keeps libcurl from using signals for its time-outs, which would not work in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed in run(), where secret headers can be dropped between hops.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, kNoProxy);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    // The limit holds for one hop, and 0 means none. With 10 seconds and two redirects, a call can
    // take up to 30 seconds.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    if (options.connect_timeout.count() > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    if (!options.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);

    const bool has_body = hop.send_body && (request.body || request.body_file || !request.form.empty());
    curl_slist* list = nullptr;
    for (const auto& x : hop.headers) {
        // "Name;" sends a header with an empty value ("Name:" would remove it).
        const std::string line = x.value.empty() ? x.name + ";" : x.name + ": " + x.value;
        list = curl_slist_append(list, line.c_str());
    }
    if (has_body) list = curl_slist_append(list, "Expect:");  // no 100-continue round trip
    if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

    curl_mime* mime = nullptr;
    // A GET with a body names its method, or libcurl would send the body as a POST.
    const bool custom = (hop.method != "GET" || has_body) && hop.method != "POST" && hop.method != "HEAD";
    if (has_body && request.body) {
        // The size is given explicitly because the body may contain zero bytes. libcurl does not
        // copy it, so the request must stay alive until the transfer ends.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    } else if (has_body && request.body_file) {
        // The file is opened anew for each hop, so a body repeated after a redirect starts from
        // its first byte.
        t.file = std::fopen(request.body_file->c_str(), "rb");
        struct stat st {};
        if (!t.file || ::fstat(::fileno(t.file), &st) != 0) {
            // errno is saved before fclose(), which may change it.
            const int err = errno;
            if (t.file) std::fclose(t.file);
            curl_slist_free_all(list);
            return Err{make_error(Error::Kind::InvalidRequest,
                                  std::string("cannot read the request body: ") + std::strerror(err))};
        }
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
        curl_easy_setopt(h, CURLOPT_READDATA, &t);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, on_seek);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &t);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    } else if (has_body) {
        mime = curl_mime_init(h);
        for (const auto& p : request.form) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, p.name.c_str());
            if (p.file) {
                curl_mime_filedata(part, p.file->c_str());
            } else {
                curl_mime_data(part, p.data.data(), p.data.size());
            }
            // Set after the file, because curl_mime_filedata() puts in the file's own base name
            // and this must override it.
            if (!p.filename.empty()) curl_mime_filename(part, p.filename.c_str());
            if (!p.content_type.empty()) curl_mime_type(part, p.content_type.c_str());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
    } else if (hop.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (hop.method == "POST") {
        // POSTFIELDS also selects the method, so a POST without a body needs it too, with an
        // explicit length of 0.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }
    if (custom) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());

    const CURLcode code = curl_easy_perform(h);
    // The values are read while the handle still holds this transfer. new_connections is 0 when an
    // open connection was reused.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &response.new_connections);
    char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) response.url = effective;

    // The header list, the form and the file are used during the transfer, so they are freed after
    // it, on success and failure alike.
    curl_slist_free_all(list);
    if (mime) curl_mime_free(mime);
    if (t.file) std::fclose(t.file);
    // The buffer is on this stack frame while the handle lives on, so the handle must forget it
    // before the return.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);

    if (code == CURLE_OK) return response;
    // A cancelled and an oversized transfer both reach libcurl as the same write error, so the
    // flags are checked before its code.
    if (t.cancelled) return Err{make_error(Error::Kind::Cancelled, "the transfer was cancelled")};
    if (t.too_large)
        return Err{make_error(Error::Kind::TooLarge,
                              "the response body is larger than " + std::to_string(options.max_body_bytes) + " bytes")};
    // The detailed message is used when libcurl wrote one, otherwise its general text for the
    // code. The summary below is always the general text.
    std::string text = redact(error[0] ? std::string_view(error) : curl_easy_strerror(code), secrets);
    return Err{Error{code == CURLE_OPERATION_TIMEDOUT ? Error::Kind::TimedOut : Error::Kind::Transport, std::move(text),
                     curl_easy_strerror(code)}};
}

Client& shared_client() {
    // Never destroyed: background threads may still send while the process exits.
    static Client* client = new Client();
    return *client;
}

}  // namespace lumora::http
