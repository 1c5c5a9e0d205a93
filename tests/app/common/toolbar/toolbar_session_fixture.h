#pragma once

// A remote-desktop session of the real stand-in core to one of its preset peers, with the window's
// shared states, for the toolbar's entries and menus. What the entries ask the user for is recorded.
#include "await_task.h"
#include "common/shared_state.h"
#include "common/toolbar/toolbar_menu_entries.h"
#include "models/ffi_model.h"
#include "standin_session_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Records each request as "kind" or "kind:detail"; the consent runs at once when `consentAtOnce`.
class RecordingToolbarPrompts : public ToolbarPrompts {
public:
    QStringList shown;
    QString clipboard = u"typed text"_qs;
    bool loginAnswer = false;
    std::function<QCoro::Task<>()> pendingConsent;
    std::function<void()> pendingOsPasswordClose;

    void requestElevation() override { shown << u"elevation"_qs; }
    QCoro::Task<> setOsPassword(bool login, std::function<void()> onClose) override {
        shown << (login ? u"osPassword:login"_qs : u"osPassword:edit"_qs);
        pendingOsPasswordClose = std::move(onClose);
        co_return;
    }
    QCoro::Task<> restartRemoteDevice() override {
        shown << u"restart"_qs;
        co_return;
    }
    void confirmSwitchSides() override { shown << u"switchSides"_qs; }
    QCoro::Task<bool> login() override {
        shown << u"login"_qs;
        co_return loginAnswer;
    }
    void connectionNote() override { shown << u"note"_qs; }
    void msgBox(const QString& type, const QString& title, const QString& text) override {
        shown << u"msgBox:"_qs + type + u'/' + title + u'/' + text;
    }
    void waylandKeyboardConsent(std::function<QCoro::Task<>()> onConsent) override {
        shown << u"waylandConsent"_qs;
        pendingConsent = std::move(onConsent);
    }
    void customImageQuality() override { shown << u"customImageQuality"_qs; }
    void trackpadSpeed() override { shown << u"trackpadSpeed"_qs; }
    void kbLayoutTypeChooser(const QString& localPlatform) override { shown << u"kbLayout:"_qs + localPlatform; }
    void toast(const QString& text) override { shown << u"toast:"_qs + text; }
    QString clipboardText() override { return clipboard; }
};

class ToolbarSessionTest : public StandinSessionTest {
protected:
    ~ToolbarSessionTest() override {
        // Closed in the core as a page closes it: a session left open there counts for its peer in the
        // next test ("Switch Sides" is offered only to a peer's single session).
        if (ffi) awaitTask(ffi->close(true));
        ffi.reset();
        standin.setFlag("is_disable_account", nullptr);
    }

    // A started session to `peer`, once its peer information and permissions have arrived.
    FFI& start(const QString& peer, ConnType type = ConnType::defaultConn) {
        peerId = peer;
        initSharedStates(context->registry(), peerId);
        ffi = std::make_unique<FFI>(context);
        SessionStartOptions options;
        options.isViewCamera = type == ConnType::viewCamera;
        ffi->start(peerId, options);
        auto& model = ffi->ffiModel();
        EXPECT_TRUE(eventually([&model] { return model.peerInfo().isSet.value() && !model.permissions().empty(); }));
        standin.clearRecordedCalls();
        return *ffi;
    }

    RecordingToolbarPrompts prompts;
    QString peerId;
};

// The rows of a list as "label" with "(off)" for a disabled one, "[x]"/"[ ]" for a check or radio row.
template <typename Entry> QStringList describe(const QList<Entry>& entries) {
    QStringList rows;
    for (const auto& entry : entries) {
        QString row;
        if constexpr (std::is_same_v<Entry, TTextMenu>) {
            row = entry.divider ? u"---"_qs : entry.label;
        } else if constexpr (std::is_same_v<Entry, TToggleMenu>) {
            row = (entry.value ? u"[x] "_qs : u"[ ] "_qs) + entry.label;
        } else {
            row = (entry.selected() ? u"(o) "_qs : u"( ) "_qs) + entry.label;
        }
        if constexpr (std::is_same_v<Entry, TTextMenu>) {
            if (!entry.divider && !entry.enabled()) row += u" (off)"_qs;
        } else if (!entry.enabled()) {
            row += u" (off)"_qs;
        }
        rows << row;
    }
    return rows;
}
