#pragma once

// The main window of the real application module with its multi-window layer, against the stand-in:
// tests open session windows in it and find their pages.
#include "app_process_fixture.h"
#include "await_task.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "desktop/pages/remote_page.h"
#include "desktop/screen/session_placeholder_screen.h"
#include "generated_bridge.h"
#include "models/canvas_model.h"
#include "models/image_model.h"
#include "models/model.h"
#include "standin_core.h"

#include <QAbstractButton>

class SessionWindowFixture : public AppProcessTest {
protected:
    void SetUp() override { start({}, {}, Textures::registered); }

    // Lent frames are painted; textures only where a test asks for them.
    void useFrames() { awaitTask(WindowContext::of(engine.get())->platformFFI().bind().mainSetLocalOption(
        u"use-texture-render"_qs, u"N"_qs)); }

    // A session window of `type` (1 remote desktop, 3 camera) for `peer`, sized for the checks.
    int openWindow(const QString& peer, int type = 1) {
        const int id = host.createWindow(QString::fromStdString(Json{{"type", type}, {"id", peer.toStdString()}}.dump()));
        EXPECT_TRUE(QTest::qWaitFor([this, id] { return host.window(id) && page(id); }, kTestWaitMs));
        host.window(id)->setFrame(QRect(0, 0, 1000, 700));
        host.window(id)->show();
        return id;
    }
    RemotePage* page(int windowId, const QString& peer = {}) const {
        for (auto* found : host.engine(windowId)->view()->findChildren<RemotePage*>())
            if (peer.isEmpty() || found->peerId() == peer) return found;
        return nullptr;
    }
    SessionPlaceholderScreen* screen(int windowId) const {
        return host.engine(windowId)->view()->findChild<SessionPlaceholderScreen*>();
    }
    QuorvaneImpl& bind(int windowId) const { return WindowContext::of(host.engine(windowId))->platformFFI().bind(); }

    static bool firstImage(RemotePage* shown) {
        return QTest::qWaitFor([shown] { return shown->hasSession() && shown->ffi().imageModel().hasImage(); },
                               kTestWaitMs);
    }
    static void setViewStyle(RemotePage* shown, const QString& style) {
        auto& ffi = shown->ffi();
        awaitTask(ffi.context()->platformFFI().bind().sessionSetViewStyle(ffi.sessionId(), style));
        awaitTask(ffi.canvasModel().updateViewStyle());
        // An update the window began meanwhile (a resize, an activation) applies the style instead.
        EXPECT_TRUE(QTest::qWaitFor([&ffi, style] { return ffi.canvasModel().viewStyle() == style; }, kTestWaitMs));
    }

    // The end-of-connection note shown in `top`, if any; Cancel on it keeps the session.
    static CustomAlertDialog* closingNote(QWidget* top) {
        if (!top) return nullptr;
        for (auto* dialog : top->findChildren<CustomAlertDialog*>())
            if (dialog->isVisible() && dialog->property(kDialogNameProperty).toString() == u"connEndAuditDialog"_qs)
                return dialog;
        return nullptr;
    }
    static bool cancelClosingNote(QWidget* top) {
        auto* note = closingNote(top);
        if (!note) return false;
        for (auto* button : note->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->text() == u"Cancel"_qs) return button->click(), true;
        return false;
    }

    StandinCore core;
};
