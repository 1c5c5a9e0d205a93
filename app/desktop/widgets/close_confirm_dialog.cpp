/*
 * Decides whether a window with several tabs may close, asking the user when the stored option
 * says so. confirmCloseTabs reads the option, shows the dialog if needed and clears the tabs once
 * closing is settled. The dialog's answer carries two things: whether it was confirmed at all, and
 * the state of the box that is written back to the option. Window and tabs can vanish while the
 * dialog is open, so they are held weakly and checked again after the wait.
 */
#include "desktop/widgets/close_confirm_dialog.h"

#include "common/option_wrappers.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/images.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "detach.h"
#include "models/desktop_tab_controller.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr int kWarningIconSize = 28;
constexpr int kTitleGap = 10;
const QColor kWarningColor = QColor::fromRgba(0xFFE04F5F);

QWidget* warningTitle(const WindowUi* ui) {
    auto title = new QWidget;
    auto row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    auto icon = new QLabel;
    icon->setFixedSize(kWarningIconSize, kWarningIconSize);
    icon->setPixmap(svgPixmap(u":/assets/icons/warning.svg"_qs, QSize(kWarningIconSize, kWarningIconSize),
                              kWarningColor, icon->devicePixelRatioF()));
    row->addWidget(icon);
    row->addSpacing(kTitleGap);
    auto text = new QLabel(ui->tr(u"Warning"_qs));
    // Keeps markup characters in a translation from being read as rich text.
    text->setTextFormat(Qt::PlainText);
    row->addWidget(text);
    row->addStretch();
    return title;
}
} // namespace

QCoro::Task<bool> closeConfirmDialog(WindowContext* context) {
    QPointer<WindowContext> guard = context;
    WindowUi* ui = context->ui();
    // The dialog answers whether the box was ticked; no answer means it was not confirmed.
    auto builder = [ui](DialogClose close, QWidget*) -> QWidget* {
        auto content = new QWidget;
        auto column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        auto question = new QLabel(ui->tr(u"Disconnect all devices?"_qs));
        question->setTextFormat(Qt::PlainText);
        column->addWidget(question);
        auto confirm = new QCheckBox(ui->tr(u"Confirm before closing multiple tabs"_qs));
        confirm->setObjectName(u"confirmClosingTabs"_qs);
        confirm->setChecked(true);
        column->addWidget(confirm);

        const QPointer<QCheckBox> box = confirm;
        auto submit = [close, box] { close(box ? box->isChecked() : true); };
        // An empty answer marks a cancel; it must stay distinct from the false that an unticked
        // box gives.
        auto cancel = [close] { close({}); };
        CustomAlertDialog::Params params;
        params.title = warningTitle(ui);
        params.content = content;
        params.maxWidth = 500;
        params.actions = {dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true}),
                          dialogButton(ui, u"OK"_qs, submit)};
        params.onSubmit = submit;
        params.onCancel = cancel;
        return new CustomAlertDialog(std::move(params));
    };
    const QVariant answer = co_await ui->dialogManager()->show(builder);
    // Tests validity, not the value: OK with the box unticked answers false, which is valid, so
    // false is stored and the close still goes ahead.
    if (!answer.isValid()) co_return false;
    // The window went while the dialog was open; the confirmation stands, but nothing is stored.
    if (!guard) co_return true;
    try {
        co_await mainSetLocalBoolOption(guard, QString::fromLatin1(kConfirmClosingTabsOption),
                                        answer.toBool());
    } catch (...) {
        qvLog(u"Failed to store "_qs + QString::fromLatin1(kConfirmClosingTabsOption) + u": "_qs +
              currentExceptionLogText());
    }
    co_return true;
}

// With one tab, or no controller, the question is skipped and the result is true. With three tabs
// and the option on, Cancel returns false and leaves the tabs as they were.
QCoro::Task<bool> confirmCloseTabs(WindowContext* context, DesktopTabController* controller) {
    QPointer<DesktopTabController> tabs = controller;
    if (tabs && tabs->length() >= 2) {
        const QString key = QString::fromLatin1(kConfirmClosingTabsOption);
        // Stays true when the option cannot be read, so a failed read leads to the question and
        // not to a silent close.
        bool ask = true;
        try {
            ask = mainGetLocalBoolOptionSync(context, key);
        } catch (...) {
            qvLog(u"Failed to read "_qs + key + u": "_qs + currentExceptionLogText());
        }
        if (ask && !co_await closeConfirmDialog(context)) co_return false;
    }
    // Checked again because the controller may have been destroyed during the dialog.
    if (tabs) tabs->clear();
    co_return true;
}
