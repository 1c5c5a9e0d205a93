#pragma once

// One HTTP exchange, made by the HTTP library in a module of its own (libquorvane_http.so beside the
// stand-in). That library and the TLS stack it pulls in cost the program's start-up several
// megabytes and milliseconds, and nothing at start-up speaks HTTP: the module is loaded on the first
// request.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// What one exchange may cost, as curl's --max-filesize, --max-time and --speed-limit/--speed-time:
// a reply over `maxReplyBytes` is refused without being read to its end, the whole exchange ends at
// `deadline`, and once the reply's headers are in, a body that brings fewer than `lowSpeedBytes`
// bytes a second over `lowSpeedTime` ends it too.
struct HttpLimits {
    std::uint64_t maxReplyBytes = 4 << 20;
    std::chrono::milliseconds deadline{30000};
    std::uint64_t lowSpeedBytes = 1024;
    std::chrono::milliseconds lowSpeedTime{10000};
};

struct HttpRequest {
    std::string origin; // scheme://host[:port]
    std::string path;   // with its query
    std::string method; // get, post, put or delete
    HttpHeaders headers;
    std::string body;
    std::string contentType; // of the body; empty for get
    std::chrono::seconds connectTimeout{10};
    std::chrono::seconds readTimeout{60};
    std::chrono::seconds writeTimeout{60};
    HttpLimits limits;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
};

// The server's reply, or why none came: the server could not be reached, a limit ended the exchange,
// the method is not one of the four, or the HTTP module could not be loaded (which is logged once).
struct HttpOutcome {
    std::optional<HttpResponse> response;
    std::string error;

    explicit operator bool() const { return response.has_value(); }
    const HttpResponse* operator->() const { return &*response; }
};
HttpOutcome sendHttp(const HttpRequest& request);

// `text` percent-encoded for a URL query: everything but unreserved characters.
std::string encodeQueryValue(const std::string& text);

} // namespace standin
