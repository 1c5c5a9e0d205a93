#pragma once

// A shown main window on the real stand-in core, for the dialogs of the settings pages: find the
// dialog on top by name, its buttons and fields, and the toasts.
#include "../../core_window.h"

#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/toast.h"
#include "window_ui.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

class CoreDialogTest : public CoreWindowTest {
protected:
    void SetUp() override {
        CoreWindowTest::SetUp();
        engine.view()->resize(900, 700);
        engine.view()->show();
        engine.view()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(engine.view()));
        ui()->timings.asyncStatusPoll = std::chrono::milliseconds(5);
    }

    WindowUi* ui() const { return context->ui(); }

    // The shown dialog named `name`, waiting for it to appear; nullptr when it does not.
    CustomAlertDialog* waitFor(const QString& name) {
        CustomAlertDialog* found = nullptr;
        (void)eventually([this, &name, &found] { return (found = shown(name)) != nullptr; });
        return found;
    }
    CustomAlertDialog* shown(const QString& name) const {
        for (auto* dialog : engine.view()->findChildren<CustomAlertDialog*>())
            if (dialog->isVisible() && dialog->property(kDialogNameProperty).toString() == name) return dialog;
        return nullptr;
    }
    // Waits until no dialog named `name` is shown.
    bool closed(const QString& name) {
        return eventually([this, &name] { return shown(name) == nullptr; });
    }
    static QPushButton* button(const CustomAlertDialog* dialog, const QString& text) {
        for (auto* action : dialog ? dialog->actions() : QList<QWidget*>())
            if (auto* b = qobject_cast<QPushButton*>(action); b && b->text() == text) return b;
        return nullptr;
    }
    static QStringList buttonTexts(const CustomAlertDialog* dialog) {
        QStringList texts;
        for (auto* action : dialog ? dialog->actions() : QList<QWidget*>())
            if (auto* b = qobject_cast<QPushButton*>(action)) texts << b->text();
        return texts;
    }
    template <typename W> static W* part(const QWidget* dialog, const QString& name) {
        return dialog ? dialog->findChild<W*>(name) : nullptr;
    }
    QStringList toasts() const {
        QStringList texts;
        for (auto* toast : engine.view()->findChildren<Toast*>()) texts << toast->text();
        return texts;
    }
    bool toastShown(const QString& text) {
        return eventually([this, &text] { return toasts().contains(text); });
    }
    QString option(const QString& key) { return core().mainGetOptionSync(key); }
    static void enter(QWidget* widget) { QTest::keyClick(widget, Qt::Key_Return); }
};
