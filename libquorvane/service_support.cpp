/*
 * Wraps operation handlers before they are registered, checks their arguments, and opens the
 * option stores they share. A call runs through guarded(), which first lets test control note it
 * and then runs the handler, so a failure from either is logged and leaves as a CoreFailure. The
 * arg functions throw "invalid_argument" themselves and rely on that wrapper for the log line.
 * stores() builds the one shared set on first use, and userDefaultOption() reads from it.
 */
#include "service_support.h"

#include "standin_home.h"
#include "standin_log.h"
#include "test_control.h"

#include <map>

namespace standin {
namespace {

const Json& arg(const Args& args, std::size_t index) {
    // Indexes count from 0 but messages from 1: a missing index 0 is reported as "Missing argument
    // 1".
    if (index >= args.size())
        throw CoreFailure("invalid_argument", "Missing argument " + std::to_string(index + 1));
    return args[index];
}

// Every failure leaves as a CoreFailure with one log line; library errors (a configuration value
// of the wrong type, a file system error) never escape as anything else.
template <typename Body> auto guarded(const std::string& operation, Body&& body) {
    try {
        return body();
    } catch (const CoreFailure& failure) {
        // Rethrown unchanged, so the caller still sees the code the handler chose, such as
        // "invalid_argument".
        log(operation + " failed: " + failure.message);
        throw;
    } catch (const std::exception& error) {
        log(operation + " failed: " + error.what());
        throw CoreFailure("internal", error.what());
    }
}

} // namespace

void serveCall(std::string_view operation, CallHandler handler) {
    // The name is copied into the closure because a string_view does not own its text and the
    // handler runs long after registration.
    registerCall(operation, [name = std::string(operation), handler = std::move(handler)](const Args& args) {
        return guarded(name, [&name, &handler, &args] {
            // Noted inside guarded() and before the handler, so a failure raised here is logged
            // under the operation's name and the handler does not run.
            testcontrol::noteCall(name, args);
            return handler(args);
        });
    });
}

void serveStream(std::string_view operation, StreamHandler handler) {
    registerStream(operation, [name = std::string(operation), handler = std::move(handler)](
                                  const Args& args, std::shared_ptr<StreamSink> sink) {
        guarded(name, [&name, &handler, &args, &sink] {
            testcontrol::noteCall(name, args);
            handler(args, std::move(sink));
        });
    });
}

void serveConstant(std::string_view operation, Json answer) {
    serveCall(operation, [answer = std::move(answer)](const Args&) { return answer; });
}

std::string argText(const Args& args, std::size_t index) {
    const Json& value = arg(args, index);
    if (!value.is_string())
        throw CoreFailure("invalid_argument", "Argument " + std::to_string(index + 1) + " must be text");
    return value.get<std::string>();
}

bool argBool(const Args& args, std::size_t index) {
    const Json& value = arg(args, index);
    if (!value.is_boolean())
        throw CoreFailure("invalid_argument", "Argument " + std::to_string(index + 1) + " must be a bool");
    return value.get<bool>();
}

std::int64_t argInt(const Args& args, std::size_t index) {
    const Json& value = arg(args, index);
    // Checks the JSON type, not the value: 3 passes, while 3.0 and "3" are refused.
    if (!value.is_number_integer())
        throw CoreFailure("invalid_argument",
                          "Argument " + std::to_string(index + 1) + " must be an integer");
    return value.get<std::int64_t>();
}

std::vector<std::string> argTextList(const Args& args, std::size_t index) {
    const Json& value = arg(args, index);
    std::vector<std::string> out;
    if (value.is_array()) {
        for (const auto& item : value) {
            // One item that is not text fails the whole argument; an empty array is valid and
            // gives an empty list.
            if (item.is_string())
                out.push_back(item.get<std::string>());
            else
                throw CoreFailure("invalid_argument",
                                  "Argument " + std::to_string(index + 1) + " must be a list of text");
        }
        return out;
    }
    throw CoreFailure("invalid_argument",
                      "Argument " + std::to_string(index + 1) + " must be a list of text");
}

Stores& stores() {
    // Never destroyed: the core's threads may use the stores while the process exits.
    static auto* instance = [] {
        // A static's initializer runs once even when several threads arrive together. All four
        // stores get the same box, so they seal with one key.
        const auto home = standinHome();
        auto secrets = std::make_shared<SecretBox>(home / "secret.key");
        return new Stores{secrets, OptionStore(home / "options.json", secrets),
                          OptionStore(home / "local_options.json", secrets),
                          OptionStore(home / "local_ui_options.json", secrets),
                          OptionStore(home / "user_default_options.json", secrets)};
    }();
    return *instance;
}

std::string userDefaultOption(const std::string& key) {
    static const std::map<std::string, std::string, std::less<>> builtIn = {
        {"view_style", "adaptive"},
        {"scroll_style", "scrollauto"},
        {"image_quality", "balanced"},
        {"codec-preference", "auto"},
    };
    std::string value = stores().userDefault.get(key);
    // A stored empty text counts as not set: "codec-preference" stored as "" still gives "auto".
    if (value.empty())
        if (const auto found = builtIn.find(key); found != builtIn.end()) value = found->second;
    return value;
}

std::string joinIds(const std::vector<std::string>& ids) {
    std::string joined;
    for (const auto& id : ids)
        joined += (joined.empty() ? "" : ",") + id;
    return joined;
}

} // namespace standin
