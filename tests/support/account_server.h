#pragma once

// A real HTTP server on 127.0.0.1 standing in for the account server: tests add handlers, read what
// arrived, and may hold a handler until released (for time-outs and pending replies).
#include <httplib.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class AccountServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::multimap<std::string, std::string> headers;
        std::string body;

        bool hasHeader(const std::string& name) const { return findHeader(name) != nullptr; }
        std::string header(const std::string& name) const {
            const auto* value = findHeader(name);
            return value ? *value : std::string();
        }

    private:
        const std::string* findHeader(const std::string& name) const {
            for (const auto& [key, value] : headers)
                if (key.size() == name.size() &&
                    std::equal(key.begin(), key.end(), name.begin(),
                               [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                    return &value;
            return nullptr;
        }
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    AccountServer() {
        _server.set_keep_alive_max_count(1); // stopping never waits for an idle connection
        _port = _server.bind_to_any_port("127.0.0.1");
        if (_port <= 0) throw std::runtime_error("no port for the account server");
    }
    ~AccountServer() {
        release();
        _server.stop();
        if (_serving.joinable()) _serving.join();
    }

    // Handlers for every method on `pattern` (a regular expression of httplib); add before start().
    void on(const std::string& pattern, const Handler& handler) {
        // Recorded here rather than before routing: only now has the body been read.
        auto recorded = [this, handler](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(_mutex);
                _requests.push_back({request.method,
                                     request.path,
                                     {request.headers.begin(), request.headers.end()},
                                     request.body});
            }
            handler(request, response);
        };
        _server.Get(pattern, recorded);
        _server.Post(pattern, recorded);
        _server.Put(pattern, recorded);
        _server.Delete(pattern, recorded);
    }
    // A handler that answers only after release() (or the server's end).
    void onHeld(const std::string& pattern, const Handler& handler) {
        on(pattern, [this, handler](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(_mutex);
            _released.wait(lock, [this] { return _isReleased; });
            lock.unlock();
            handler(request, response);
        });
    }
    void start() {
        // The socket already listens: requests made before the loop runs wait in its backlog.
        _serving = std::thread([this] {
            _server.listen_after_bind();
            _listenEnded = true;
        });
        // httplib's stop() ends only a loop that has begun: a test that sends nothing could
        // otherwise reach the destructor first and wait forever on the join.
        while (!_server.is_running() && !_listenEnded)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void release() {
        std::lock_guard lock(_mutex);
        _isReleased = true;
        _released.notify_all();
    }

    int port() const { return _port; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }
    QString url(const QString& path) const { return base() + path; }

    std::vector<Request> requests() const {
        std::lock_guard lock(_mutex);
        return _requests;
    }

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _serving;
    mutable std::mutex _mutex;
    std::condition_variable _released;
    bool _isReleased = false;
    std::atomic<bool> _listenEnded = false;
    std::vector<Request> _requests;
};
