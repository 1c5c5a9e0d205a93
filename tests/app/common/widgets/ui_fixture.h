/*
 * Owns an engine, a window context and its UI as members, then shows the window and shortens the
 * timings before a test runs. Two hooks are replaced by recorders whose results tests read from
 * the fixture. The dialog helpers walk the live widget tree, from shown masks to the last one's
 * dialog and on to its buttons, so run settle() before checking that a dialog is gone.
 */
#pragma once

#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "engine.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

// A window with its common UI, shown offscreen, with short timings and recording hooks.
class UiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine.view()->resize(900, 700);
        engine.view()->show();
        engine.view()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(engine.view()));
        ui->timings.countDownTick = std::chrono::milliseconds(20);
        ui->timings.toastDuration = std::chrono::milliseconds(100);
        ui->hooks.launchUrl = [this](const QUrl& url) { launched.push_back(url.toString()); };
        ui->hooks.closeTab = [this](std::optional<QString>) { ++closeConnectionCalls; };
    }

    // Runs deferred deletions so that closed dialogs are really gone.
    static void settle() {
        // processEvents() alone skips deleteLater() requests posted outside a running event loop,
        // so they are sent explicitly first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QList<DialogMask*> shownMasks() const {
        QList<DialogMask*> shown;
        for (auto mask : engine.view()->findChildren<DialogMask*>())
            if (!mask->isHidden()) shown << mask;
        return shown;
    }

    CustomAlertDialog* topDialog() const {
        const auto masks = shownMasks();
        // Qt moves a raised child to the end of its parent's list, so the last mask counts as
        // topmost. Content of another type gives null.
        return masks.isEmpty() ? nullptr : qobject_cast<CustomAlertDialog*>(masks.last()->content());
    }

    static QStringList buttonTexts(const CustomAlertDialog* dialog) {
        QStringList texts;
        if (!dialog) return texts;
        for (auto action : dialog->actions())
            if (auto button = qobject_cast<QPushButton*>(action)) texts << button->text();
        return texts;
    }

    static QPushButton* button(const CustomAlertDialog* dialog, const QString& prefix) {
        // A null dialog yields an empty list, and so nullptr.
        for (auto action : dialog ? dialog->actions() : QList<QWidget*>())
            if (auto b = qobject_cast<QPushButton*>(action); b && b->text().startsWith(prefix)) return b;
        return nullptr;
    }

    // Declaration order matters: each initialiser below uses a member above it.
    Engine engine{{}};
    WindowContext* context = new WindowContext(&engine);
    WindowUi* ui = context->ui();
    OverlayDialogManager* manager = ui->dialogManager();
    std::vector<QString> launched;
    int closeConnectionCalls = 0;
};
