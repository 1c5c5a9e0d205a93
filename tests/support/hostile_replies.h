#pragma once

// Replies of a hostile account server, as handlers for a real httplib server on 127.0.0.1: a body
// that never ends, one that drips, one far over any limit. Each counts what it got onto the wire,
// so that a test can tell the client stopped reading, and each ends on its own at last, so that a
// server can always stop. Bodies whose pace matters are sent as a type the server does not
// compress: a compressor holds back what it was given, which would make any pace a crawl.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace hostile {

struct Sent {
    std::atomic<std::uint64_t> bytes = 0;
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

inline constexpr const char* kRaw = "application/octet-stream";

// A chunked JSON-looking body without end (until 1 GB).
inline Handler endlessBody(std::shared_ptr<Sent> sent) {
    return [sent](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/json", [sent](std::size_t, httplib::DataSink& sink) {
            static const std::string block = "[" + std::string(64 * 1024 - 1, ' ');
            if (sent->bytes >= (1ull << 30) || !sink.write(block.data(), block.size())) return false;
            sent->bytes += block.size();
            return true;
        });
    };
}

// One byte every `every`, chunked (until 600 bytes).
inline Handler drip(std::shared_ptr<Sent> sent, std::chrono::milliseconds every) {
    return [sent, every](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(kRaw, [sent, every](std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(every);
            if (sent->bytes >= 600 || !sink.write(" ", 1)) return false;
            ++sent->bytes;
            return true;
        });
    };
}

// A body of `size` bytes with its length declared, or chunked without one.
inline Handler hugeBody(std::shared_ptr<Sent> sent, std::uint64_t size, bool declared) {
    return [sent, size, declared](const httplib::Request&, httplib::Response& response) {
        auto provide = [sent, size](std::size_t offset, httplib::DataSink& sink) {
            static const std::string block(64 * 1024, ' ');
            if (offset >= size) return false;
            const std::size_t length = std::min<std::uint64_t>(block.size(), size - offset);
            if (!sink.write(block.data(), length)) return false;
            sent->bytes += length;
            return true;
        };
        if (declared) {
            response.set_content_provider(size, kRaw,
                                          [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              return provide(offset, sink);
                                          });
        } else {
            response.set_chunked_content_provider(kRaw,
                                                  [provide, size](std::size_t offset, httplib::DataSink& sink) {
                                                      if (offset >= size) {
                                                          sink.done();
                                                          return true;
                                                      }
                                                      return provide(offset, sink);
                                                  });
        }
    };
}

// A body that keeps coming fast enough for any speed limit and never ends (until 1 GB): `block`
// bytes every `every`.
inline Handler steadyEndless(std::shared_ptr<Sent> sent, std::size_t block, std::chrono::milliseconds every) {
    return [sent, block, every](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(kRaw,
                                              [sent, block, every](std::size_t, httplib::DataSink& sink) {
                                                  const std::string bytes(block, ' ');
                                                  std::this_thread::sleep_for(every);
                                                  if (sent->bytes >= (1ull << 30) ||
                                                      !sink.write(bytes.data(), bytes.size()))
                                                      return false;
                                                  sent->bytes += bytes.size();
                                                  return true;
                                              });
    };
}

} // namespace hostile
