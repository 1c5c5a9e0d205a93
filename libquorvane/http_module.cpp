// The HTTP module: the HTTP library behind the stand-in's one entry point for it, in a shared object
// of its own that the stand-in loads on its first request.
#include "http_client.h"
#include "standin_export.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

std::string seconds(std::chrono::milliseconds time) {
    const auto tenths = (time.count() + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
}

// Ends an exchange that overruns its deadline or whose body crawls: a thread of its own wakes at
// each check and stops the client, which is the one thing the library lets another thread do to a
// running request.
class TransferWatch {
public:
    TransferWatch(httplib::Client& client, const standin::HttpLimits& limits)
        : _client(client), _limits(limits), _deadline(Clock::now() + limits.deadline),
          _thread([this] { run(); }) {}
    ~TransferWatch() {
        {
            std::lock_guard lock(_mutex);
            _done = true;
        }
        _wake.notify_all();
        _thread.join();
    }

    // The reply's headers are in: the body's speed is measured from here.
    void headersArrived() {
        {
            std::lock_guard lock(_mutex);
            _windowStart = Clock::now();
            _windowBytes = 0;
            _measuring = true;
        }
        _wake.notify_all();
    }
    void received(std::size_t bytes) {
        std::lock_guard lock(_mutex);
        _windowBytes += bytes;
    }
    // A limit that the exchange's own thread found broken; the first one found is the error.
    void fail(const std::string& text) {
        std::lock_guard lock(_mutex);
        if (_failure.empty()) _failure = text;
    }
    std::string failure() const {
        std::lock_guard lock(_mutex);
        return _failure;
    }

private:
    void run() {
        std::unique_lock lock(_mutex);
        while (!_done) {
            const bool measuring = _measuring;
            const auto windowEnd = measuring ? _windowStart + _limits.lowSpeedTime : _deadline;
            _wake.wait_until(lock, std::min(_deadline, windowEnd),
                             [this, measuring] { return _done || _measuring != measuring; });
            if (_done) return;
            const auto now = Clock::now();
            if (now >= _deadline) {
                stopWith("The request took longer than " + seconds(_limits.deadline));
                return;
            }
            if (!_measuring || now < _windowStart + _limits.lowSpeedTime) continue;
            const auto wanted = _limits.lowSpeedBytes *
                                std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - _windowStart).count()) /
                                1000;
            if (_windowBytes < wanted) {
                stopWith("The reply came slower than " + std::to_string(_limits.lowSpeedBytes) + " bytes a second for " +
                         seconds(_limits.lowSpeedTime));
                return;
            }
            _windowStart = now;
            _windowBytes = 0;
        }
    }
    void stopWith(const std::string& text) {
        if (_failure.empty()) _failure = text;
        _client.stop();
    }

    httplib::Client& _client;
    const standin::HttpLimits _limits;
    const Clock::time_point _deadline;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    bool _done = false;
    bool _measuring = false;
    Clock::time_point _windowStart;
    std::uint64_t _windowBytes = 0;
    std::string _failure;
    std::thread _thread;
};

std::string tooLarge(std::uint64_t limit) {
    return "The reply is larger than " + std::to_string(limit) + " bytes";
}

} // namespace

// True with `response` filled when a reply came; otherwise `error` says why none did.
QUORVANE_STANDIN_EXPORT bool quorvane_http_send(const standin::HttpRequest* request,
                                                standin::HttpResponse* response, std::string* error) {
    static const char* const kMethods[] = {"get", "post", "put", "delete"};
    if (std::find(std::begin(kMethods), std::end(kMethods), request->method) == std::end(kMethods)) {
        *error = "Unsupported HTTP method";
        return false;
    }
    httplib::Client client(request->origin);
    client.set_connection_timeout(request->connectTimeout);
    client.set_read_timeout(request->readTimeout);
    client.set_write_timeout(request->writeTimeout);
    const std::uint64_t limit = request->limits.maxReplyBytes;

    httplib::Request sent;
    sent.method = upper(request->method);
    sent.path = request->path;
    sent.headers.insert(request->headers.begin(), request->headers.end());
    if (request->method != "get") {
        sent.body = request->body;
        if (!request->contentType.empty()) sent.set_header("Content-Type", request->contentType);
    }
    std::string body;
    TransferWatch watch(client, request->limits);
    // A declared length over the limit is refused before a byte of the body is read.
    sent.response_handler = [&](const httplib::Response& reply) {
        if (reply.has_header("Content-Length")) {
            const std::string declared = reply.get_header_value("Content-Length");
            const bool digits = !declared.empty() && declared.size() <= 19 &&
                                std::all_of(declared.begin(), declared.end(), [](unsigned char c) { return std::isdigit(c); });
            if (!digits || std::stoull(declared) > limit) {
                watch.fail(digits ? tooLarge(limit) : "The reply's length is not a number");
                return false;
            }
        }
        watch.headersArrived();
        return true;
    };
    sent.content_receiver = [&](const char* data, std::size_t length, std::uint64_t, std::uint64_t) {
        if (length > limit - std::min<std::uint64_t>(limit, body.size())) {
            watch.fail(tooLarge(limit));
            return false;
        }
        body.append(data, length);
        watch.received(length);
        return true;
    };
    const httplib::Result result = client.send(sent);
    if (const std::string failure = watch.failure(); !failure.empty()) {
        *error = failure;
        return false;
    }
    if (!result) {
        *error = "The HTTP request failed: " + httplib::to_string(result.error());
        return false;
    }
    const httplib::Response& reply = result.value();
    response->status = reply.status;
    response->headers.assign(reply.headers.begin(), reply.headers.end());
    response->body = std::move(body);
    return true;
}
