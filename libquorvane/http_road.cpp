#include "http_road.h"

#include "http_client.h"
#include "service_support.h"
#include "standin_config.h"

#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

namespace standin {
namespace {

// A request started by main_http_request: no answer while pending, then the reply text (or the
// text {"error": why} when no reply came).
struct HttpExchange {
    std::optional<Json> answer;
};

struct HttpRoad {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<HttpExchange>> byUrl;
};

// Never destroyed: request threads may still finish while the process exits.
HttpRoad& road() {
    static auto* instance = new HttpRoad;
    return *instance;
}

bool isHeader(const std::string& name, const std::string& wanted) {
    return name.size() == wanted.size() &&
           std::equal(name.begin(), name.end(), wanted.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// A limit as configured (tests shorten them), else the default.
template <typename Value> Value configured(std::string_view key, Value fallback) {
    const Json value = config::value(key);
    if (value.is_number_unsigned()) return Value(value.get<std::uint64_t>());
    return fallback;
}

HttpLimits configuredLimits() {
    using std::chrono::milliseconds;
    const HttpLimits defaults;
    return {.maxReplyBytes = configured("http_max_reply_bytes", defaults.maxReplyBytes),
            .deadline = milliseconds(configured("http_deadline_ms", defaults.deadline.count())),
            .lowSpeedBytes = configured("http_low_speed_bytes", defaults.lowSpeedBytes),
            .lowSpeedTime = milliseconds(configured("http_low_speed_ms", defaults.lowSpeedTime.count()))};
}

// The reply as the application reads it, or {"error": why} when none came.
Json perform(const std::string& url, const std::string& method, const Json& body, const Json& headerJson) {
    static const std::regex shape(R"(^(https?://[^/?#]+)([^#]*))", std::regex::icase);
    std::smatch match;
    if (!std::regex_search(url, match, shape)) return Json{{"error", "Invalid URL"}}.dump();
    const std::string path = match[2].length() ? match[2].str() : "/";

    HttpRequest request{.origin = match[1].str(), .path = path, .method = method, .limits = configuredLimits()};
    const Json parsed =
        Json::parse(headerJson.is_string() ? headerJson.get<std::string>() : "{}", nullptr, false);
    if (parsed.is_object())
        for (const auto& [name, value] : parsed.items()) {
            if (!value.is_string()) continue;
            // The HTTP library sets the content type from its own argument and the length from the
            // body; passing either on as well would send it twice.
            if (isHeader(name, "content-type") && method != "get")
                request.contentType = value.get<std::string>();
            else if (isHeader(name, "content-length"))
                continue;
            else
                request.headers.emplace_back(name, value.get<std::string>());
        }
    request.body = body.is_string() ? body.get<std::string>() : "";

    const auto response = sendHttp(request);
    if (!response) return Json{{"error", response.error}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    Json replyHeaders = Json::object();
    for (const auto& [name, value] : response->headers) {
        auto& slot = replyHeaders[name];
        slot = slot.is_string() ? slot.get<std::string>() + ", " + value : value;
    }
    const Json reply{{"body", response->body}, {"headers", replyHeaders}, {"status_code", response->status}};
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

void registerHttpOperations() {
    serveCall("main_http_request", [](const Args& args) {
        const std::string url = argText(args, 0);
        const std::string method = argText(args, 1);
        const Json body = args.size() > 2 ? args[2] : Json();
        const Json header = args.size() > 3 ? args[3] : Json();
        auto exchange = std::make_shared<HttpExchange>();
        {
            std::lock_guard lock(road().mutex);
            road().byUrl[url] = exchange; // a request is known only by its URL: the latest wins
        }
        std::thread([exchange, url, method, body, header] {
            Json answer = perform(url, method, body, header);
            std::lock_guard lock(road().mutex);
            exchange->answer = std::move(answer);
        }).detach();
        return Json();
    });
    serveCall("main_get_http_status", [](const Args& args) {
        const std::string url = argText(args, 0);
        std::lock_guard lock(road().mutex);
        const auto found = road().byUrl.find(url);
        if (found == road().byUrl.end()) return Json();
        if (!found->second->answer) return Json(" ");
        Json answer = *found->second->answer;
        road().byUrl.erase(found); // delivered once
        return answer;
    });
}

} // namespace standin
