// The HTTP module: the HTTP library behind the stand-in's one entry point for it, in a shared object
// of its own that the stand-in loads on its first request.
#include "http_client.h"
#include "standin_export.h"

#include <httplib.h>

namespace {

std::optional<httplib::Result> send(httplib::Client& client, const standin::HttpRequest& request) {
    httplib::Headers headers(request.headers.begin(), request.headers.end());
    if (request.method == "get") return client.Get(request.path, headers);
    if (request.method == "post") return client.Post(request.path, headers, request.body, request.contentType);
    if (request.method == "put") return client.Put(request.path, headers, request.body, request.contentType);
    if (request.method == "delete")
        return client.Delete(request.path, headers, request.body, request.contentType);
    return std::nullopt;
}

} // namespace

// True with `response` filled when a reply came.
QUORVANE_STANDIN_EXPORT bool quorvane_http_send(const standin::HttpRequest* request,
                                                standin::HttpResponse* response) {
    httplib::Client client(request->origin);
    client.set_connection_timeout(request->connectTimeout);
    client.set_read_timeout(request->readTimeout);
    client.set_write_timeout(request->writeTimeout);
    const auto result = send(client, *request);
    if (!result || !*result) return false;
    const httplib::Response& reply = result->value();
    response->status = reply.status;
    response->headers.assign(reply.headers.begin(), reply.headers.end());
    response->body = reply.body;
    return true;
}
