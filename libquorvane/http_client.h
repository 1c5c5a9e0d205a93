#pragma once

// One HTTP exchange, made by the HTTP library in a module of its own (libquorvane_http.so beside the
// stand-in). That library and the TLS stack it pulls in cost the program's start-up several
// megabytes and milliseconds, and nothing at start-up speaks HTTP: the module is loaded on the first
// request.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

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
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
};

// The server's reply, or nothing when none came: the server could not be reached, the method is not
// one of the four, or the HTTP module could not be loaded (which is logged once).
std::optional<HttpResponse> sendHttp(const HttpRequest& request);

// `text` percent-encoded for a URL query: everything but unreserved characters.
std::string encodeQueryValue(const std::string& text);

} // namespace standin
