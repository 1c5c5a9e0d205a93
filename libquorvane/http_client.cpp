#include "http_client.h"

#include "own_folder.h"
#include "standin_log.h"

#include <dlfcn.h>

#include <mutex>

namespace standin {
namespace {

using SendFunction = bool (*)(const HttpRequest*, HttpResponse*, std::string*);

// Loaded once, by absolute path from the stand-in's own folder; kept loaded for the process's life.
SendFunction httpModule() {
    static std::once_flag once;
    static SendFunction send = nullptr;
    std::call_once(once, [] {
        const auto path = ownFolder() / "libquorvane_http.so";
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module) send = reinterpret_cast<SendFunction>(::dlsym(module, "quorvane_http_send"));
        if (!send) {
            const char* error = ::dlerror();
            log("HTTP is unavailable: " + std::string(error ? error : "no quorvane_http_send in " + path.string()));
        }
    });
    return send;
}

} // namespace

HttpOutcome sendHttp(const HttpRequest& request) {
    const auto send = httpModule();
    if (!send) return {.error = "HTTP is unavailable"};
    HttpResponse response;
    std::string error;
    if (!send(&request, &response, &error)) return {.error = error.empty() ? "The HTTP request failed" : error};
    return {.response = std::move(response)};
}

std::string encodeQueryValue(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        // ASCII only: the C classifiers follow the process's locale, which may count other bytes as letters.
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace standin
