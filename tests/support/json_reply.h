#pragma once

// How the tests' fake servers answer: a JSON body with its status, or {"error": text}.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

inline void replyJson(httplib::Response& response, int status, const nlohmann::ordered_json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

inline void replyError(httplib::Response& response, int status, const std::string& error) {
    replyJson(response, status, nlohmann::ordered_json{{"error", error}});
}
