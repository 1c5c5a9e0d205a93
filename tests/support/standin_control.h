#pragma once

// The real stand-in core of the build tree, steered through its test-control exports.
#include <QLibrary>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>
#include <string>

class StandinControl {
public:
    using Json = nlohmann::ordered_json;

    // A test of another bundle (the support edition's) names that bundle's copy of the core.
#ifndef KESTRUNE_STANDIN_LIBRARY
#define KESTRUNE_STANDIN_LIBRARY KESTRUNE_BINARY_DIR "/bundle/libquorvane.so"
#endif
    static QString libraryPath() { return QStringLiteral(KESTRUNE_STANDIN_LIBRARY); }

    StandinControl() : library(std::make_shared<QLibrary>(libraryPath())) {
        if (!library->load()) throw std::runtime_error(library->errorString().toStdString());
    }

    // How many global streams of `appType` got the event.
    int injectEvent(const char* appType, const Json& event) { return injectText(appType, event.dump().c_str()); }
    // A global event's text as it is, also one that is no JSON object.
    int injectText(const char* appType, const char* text) {
        return entry<int (*)(const char*, const char*)>("quorvane_standin_inject_event")(appType, text);
    }
    void setFlag(const char* name, const Json& value) {
        entry<int (*)(const char*, const char*)>("quorvane_standin_set_flag")(name, value.dump().c_str());
    }
    // The peer store holds that many recent, favourite and discovered peers (platforms, aliases,
    // tags, passwords, online states), replacing what it held.
    void fillPeers(int recent, int fav, int lan) {
        if (entry<int (*)(int, int, int)>("quorvane_standin_fill_peers")(recent, fav, lan) != 0)
            throw std::runtime_error("fill peers failed");
    }
    void failNext(const char* operation, const char* message) {
        entry<void (*)(const char*, const char*)>("quorvane_standin_fail_next")(operation, message);
    }
    // [{"operation", "args"}, ...] in call order.
    Json recordedCalls() {
        char* text = entry<char* (*)()>("quorvane_standin_recorded_calls")();
        auto calls = Json::parse(text ? text : "[]");
        entry<void (*)(char*)>("quorvane_standin_free_text")(text);
        return calls;
    }
    // The arguments of each recorded call of `operation`.
    Json callsOf(const std::string& operation) {
        Json result = Json::array();
        for (const auto& call : recordedCalls())
            if (call.value("operation", "") == operation) result.push_back(call["args"]);
        return result;
    }
    void clearRecordedCalls() { entry<void (*)()>("quorvane_standin_clear_recorded_calls")(); }
    // The input calls in the order the application made them: [{"operation", "args"}, ...].
    Json inputCallOrder() {
        char* text = entry<char* (*)()>("quorvane_standin_input_call_order")();
        auto calls = Json::parse(text ? text : "[]");
        entry<void (*)(char*)>("quorvane_standin_free_text")(text);
        return calls;
    }
    void clearInputCallOrder() { entry<void (*)()>("quorvane_standin_clear_input_call_order")(); }

    // A simulated incoming client (missing keys completed) arrives on the "cm" stream; its id.
    int addClient(const Json& client) {
        return entry<int (*)(const char*)>("quorvane_standin_add_client")(client.dump().c_str());
    }
    // The client's connection ends: removed (close) or kept as disconnected; false for an unknown id.
    bool removeClient(int id, bool close) {
        return entry<int (*)(int, int)>("quorvane_standin_remove_client")(id, close ? 1 : 0) == 0;
    }
    // A simulated session (its UUID text) does something by itself ("accept", "advance", "restart", ...).
    bool sessionTrigger(const std::string& sessionId, const char* what) {
        return entry<int (*)(const char*, const char*)>("quorvane_standin_session_trigger")(sessionId.c_str(),
                                                                                            what) == 0;
    }
    bool injectSessionEvent(const std::string& sessionId, const Json& event) {
        return entry<int (*)(const char*, const char*)>("quorvane_standin_inject_session_event")(
                   sessionId.c_str(), event.dump().c_str()) == 0;
    }
    // {"phase", "displays", "shown", "pointer", ...}; null for an unknown session.
    Json sessionState(const std::string& sessionId) {
        return ownedText(entry<char* (*)(const char*)>("quorvane_standin_session_state")(sessionId.c_str()));
    }
    // The input calls of a session in order: [{"operation", "session", "args"}, ...].
    Json inputCalls(const std::string& sessionId) {
        return ownedText(entry<char* (*)(const char*)>("quorvane_standin_input_calls")(sessionId.c_str()));
    }
    // The connection-manager scenario: "start", "step", "advance" or "stop"; false when nothing was left.
    bool cmScenario(const char* command) {
        return entry<int (*)(const char*)>("quorvane_standin_cm_scenario")(command) == 0;
    }
    void remoteClick() { entry<void (*)()>("quorvane_standin_remote_click")(); }

    // `operation` answers `payload` from now on (test-only entry of the stand-in).
    void answer(const char* operation, const Json& payload) {
        entry<void (*)(const char*, const char*)>("quorvane_standin_test_answer")(operation,
                                                                                  payload.dump().c_str());
    }

    // `operation` answers as the stand-in itself does again (see AnswerRestore).
    void restore(const char* operation) {
        entry<void (*)(const char*)>("quorvane_standin_test_restore")(operation);
    }

    // Text the stand-in handed out, parsed and released; null for none.
    Json ownedText(char* text) {
        auto value = text ? Json::parse(text) : Json();
        entry<void (*)(char*)>("quorvane_standin_free_text")(text);
        return value;
    }

    // An exported function of the stand-in; throws when it is missing.
    template <typename Fn> Fn entry(const char* name) const {
        auto fn = reinterpret_cast<Fn>(library->resolve(name));
        if (!fn) throw std::runtime_error(std::string("missing entry ") + name);
        return fn;
    }

    std::shared_ptr<QLibrary> library;
};

// Gives `operation` its own answers back when it goes: a test's answer lasts for that test only.
class AnswerRestore {
public:
    explicit AnswerRestore(const char* operation) : _operation(operation) {}
    ~AnswerRestore() { StandinControl().restore(_operation); }
    AnswerRestore(const AnswerRestore&) = delete;
    AnswerRestore& operator=(const AnswerRestore&) = delete;

private:
    const char* _operation;
};
