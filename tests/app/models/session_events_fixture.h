/*
 * Gives each test a live session: events go in at one end, and what the user would have been shown
 * comes out at the other as a list of strings. The constructor creates the session, hands the
 * recorder to its model and keeps the dispatcher which the model returns for the peer. A test
 * builds an event, sends it through that dispatcher and compares the recorder's list. The recorder
 * only appends, so a test empties the list before a step it wants to see alone.
 */
#pragma once

// A session of the real stand-in core whose events the tests hand to its real dispatcher, with the
// window's common UI, and a prompt recorder or the real session dialogs.
#include "await_task.h"
#include "detach.h"
#include "models/ffi_model.h"
#include "models/session_prompts.h"
#include "standin_session_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Records what the model asked to show, as "kind:detail".
class RecordingPrompts : public SessionPrompts {
public:
    QStringList shown;
    // Set by msgBox and showRelayHint alone. It is empty until the first of them, keeps its value
    // through other prompts, and is not reset when a test clears the shown list.
    std::optional<MsgBoxActions> lastActions;
    std::optional<SessionMessage> lastMessage;
    bool keepOnNote = false;

    void dismissAll() override { shown << u"dismissAll"_qs; }
    void dismissByTag(const QString& tag) override { shown << u"dismissByTag:"_qs + tag; }
    bool isShown(const QString&) const override { return false; }
    void closeConnection() override { shown << u"closeConnection"_qs; }
    void showLoading(const QString& text) override { shown << u"loading:"_qs + text; }
    void msgBox(const SessionMessage& message, MsgBoxActions actions) override {
        shown << u"msgBox:"_qs + message.type + u'/' + message.text;
        lastMessage = message;
        lastActions = std::move(actions);
    }
    void showPrompt(const SessionMessage& message) override { shown << u"prompt:"_qs + message.type; }
    void showRelayHint(const SessionMessage& message, Reconnect reconnect) override {
        shown << u"relayHint:"_qs + message.text;
        lastMessage = message;
        // Keeps the callback, so that a test can call it in place of the user's choice.
        lastActions = MsgBoxActions{std::move(reconnect), {}, {}};
    }
    void showWaitingForImage(const SessionMessage&) override { shown << u"waitingForImage"_qs; }
    void showWindowsSessions(const QString&, const QString&, const QString& sessions) override {
        shown << u"windowsSessions:"_qs + sessions;
    }
    void showScreenshotActions() override { shown << u"screenshotActions"_qs; }
    void showPrinterRequest(int id, const QString& path) override {
        shown << u"printer:%1:%2"_qs.arg(id).arg(path);
    }
    // Answers without waiting for anything, with the value the test put in keepOnNote. A call
    // without a message is recorded as "note:close".
    QCoro::Task<bool> showConnEndAudit(std::optional<SessionMessage> message) override {
        shown << u"note:"_qs + (message ? message->type : u"close"_qs);
        co_return keepOnNote;
    }
};

class SessionEventsTest : public StandinSessionTest {
protected:
    SessionEventsTest() {
        ffi = std::make_unique<FFI>(context);
        // The recorder is set before the listener starts, so that it is in place for the first
        // event.
        ffi->ffiModel().setPrompts(&prompts);
        dispatch = ffi->ffiModel().startEventListener(ffi->sessionId(), peerId);
    }

    FfiModel& model() { return ffi->ffiModel(); }
    // Returns when the handler has finished, so that a test can check its effects on the next
    // line.
    void send(const Json& event) { awaitTask(dispatch(event)); }
    // Hands the event over without waiting for its handler (which may wait for a dialog).
    void post(const Json& event) { detach(dispatch(event), u"[test] "_qs); }
    void message(const QString& type, const QString& title, const QString& text, bool hasRetry = false) {
        Json event{{"name", "msgbox"},
                   {"type", type.toStdString()},
                   {"title", title.toStdString()},
                   {"text", text.toStdString()},
                   {"link", ""}};
        // The key is left out when there is no retry, and its value is the string "true", not a
        // JSON boolean.
        if (hasRetry) event["hasRetry"] = "true";
        send(event);
    }
    // A peer information as the core sends it, with displays given as {x, y, width, height}.
    static Json peerInfo(const std::vector<std::array<int, 4>>& displays, int current = 0,
                         const char* version = "1.4.0") {
        auto list = Json::array();
        for (const auto& [x, y, width, height] : displays)
            list.push_back({{"x", x}, {"y", y}, {"width", width}, {"height", height}, {"cursor_embedded", 0}});
        // The display list travels as JSON text inside a string, hence the dump, and the current
        // display is a string as well.
        return {{"name", "peer_info"},         {"version", version},     {"username", "demo"},
                {"hostname", "SIM"},           {"platform", "Windows"},  {"sas_enabled", "false"},
                {"current_display", std::to_string(current)},           {"displays", list.dump()},
                {"features", "{}"},            {"resolutions", "[]"},   {"platform_additions", ""}};
    }

    RecordingPrompts prompts;
    const QString peerId = u"100000002"_qs;
    FfiModel::Dispatcher dispatch;
};
