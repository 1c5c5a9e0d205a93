/*
 * Asks the user how to answer an incoming print job and sends the reply to the session. Saved
 * options fill a PrinterDialogState; the radio buttons, list and check boxes edit it, and the
 * submit and cancel closures read it. The closures hold the state and the window through QPointer
 * and check both before use. Requests to the core are detached, so the dialog closes without
 * waiting for their results.
 */
#include "printer_dialog.h"

#include "common/option_wrappers.h"
#include "custom_alert_dialog.h"
#include "detach.h"
#include "dialog_parts.h"
#include "models/printer_model.h"
#include "overlay_dialog_manager.h"
#include "models/platform_model.h"
#include "window_context.h"
#include "window_ui.h"

#include <QButtonGroup>
#include <QLabel>
#include <QCheckBox>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kListWidth = 500;
constexpr int kRowHeight = 30;
constexpr int kMinRows = 3;
constexpr int kMaxRows = 8;

// What the user has picked so far, shared by the widgets' handlers and both closing actions. An
// empty choice means the default printer; "selected" means the one in printerName. It is a QObject
// so that QPointer can tell when it is gone.
class PrinterDialogState : public QObject {
public:
    bool saveSettings = false;
    bool dontShowAgain = false;
    QString printerName;
    QString choice;
};

} // namespace

void showPrinterJobDialog(WindowContext* context, const QUuid& sessionId, int id, const QString& path,
                          OverlayDialogManager* dialogManager) {
    if (!context || !dialogManager) return;
    WindowUi* ui = dialogManager->ui();
    QPointer<WindowContext> window = context;
    auto builder = [ui, window, sessionId, id, path](DialogClose close, QWidget*) -> QWidget* {
        const auto options = PrinterOptions::load(window);
        auto state = new PrinterDialogState;
        state->saveSettings = mainGetLocalBoolOptionSync(window, QString::fromLatin1(kAllowPrinterDialogSave));
        state->printerName = options.printerName;
        // A saved "dismiss" comes from an earlier cancel and names no printer, so the dialog opens
        // on the default one.
        state->choice = options.action == u"dismiss"_qs ? QString() : options.action;
        QPointer<PrinterDialogState> holder = state;

        auto body = new QWidget;
        auto column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(dialogDescription(ui, u"print-incoming-job-confirm-tip"_qs, 14));
        auto group = new QButtonGroup(body);
        auto useDefault = new QRadioButton(ui->tr(u"use-the-default-printer-tip"_qs));
        useDefault->setObjectName(u"useDefaultPrinter"_qs);
        auto useSelected = new QRadioButton(ui->tr(u"use-the-selected-printer-tip"_qs));
        useSelected->setObjectName(u"useSelectedPrinter"_qs);
        group->addButton(useDefault);
        group->addButton(useSelected);
        (state->choice == u"selected"_qs ? useSelected : useDefault)->setChecked(true);
        column->addWidget(useDefault);
        column->addWidget(useSelected);

        auto list = new QListWidget;
        list->setObjectName(u"printerList"_qs);
        list->addItems(options.printerNames);
        // Room is made for 3 to 8 rows: 1 printer still gives 3 rows, or 90 pixels plus the frame,
        // and 20 printers give 8 rows, or 240 pixels, with the rest reached by scrolling.
        const int rows = std::clamp(int(options.printerNames.size()), kMinRows, kMaxRows);
        list->setFixedSize(kListWidth, kRowHeight * rows + 2 * list->frameWidth());
        for (int row = 0; row < list->count(); ++row) {
            list->item(row)->setSizeHint(QSize(kListWidth, kRowHeight));
            if (list->item(row)->text() == state->printerName) list->setCurrentRow(row);
        }
        list->setEnabled(state->choice == u"selected"_qs);
        column->addWidget(list);
        QPointer<QListWidget> listGuard = list;
        // Connected after the initial setChecked, so opening the dialog does not run this handler.
        // Going back to the default printer clears the choice but keeps printerName, so a second
        // switch finds it again.
        QObject::connect(useSelected, &QRadioButton::toggled, list, [holder, listGuard](bool on) {
            if (!holder) return;
            holder->choice = on ? u"selected"_qs : QString();
            if (listGuard) listGuard->setEnabled(on);
        });
        QObject::connect(list, &QListWidget::currentTextChanged, list, [holder](const QString& name) {
            if (holder && holder->choice == u"selected"_qs) holder->printerName = name;
        });
        // This preference is written as soon as the box is toggled, so Cancel does not undo it.
        column->addWidget(dialogCheckBox(ui, u"save-settings-tip"_qs, state->saveSettings, [holder, window](bool on) {
            if (!holder) return;
            holder->saveSettings = on;
            if (window)
                detach(mainSetLocalBoolOption(window, QString::fromLatin1(kAllowPrinterDialogSave), on),
                       u"main_set_local_option: "_qs);
        }));
        column->addWidget(dialogCheckBox(ui, u"dont-show-again-tip"_qs, false, [holder](bool on) {
            if (holder) holder->dontShowAgain = on;
        }));

        auto submit = [holder, window, sessionId, id, path, close] {
            if (!holder || !window) return;
            auto& bind = window->platformFFI().bind();
            // An empty choice sends an empty name, even when printerName still holds one from the
            // list.
            const QString printer = holder->choice.isEmpty() ? QString() : holder->printerName;
            detach(bind.sessionPrinterResponse(sessionId, id, path, printer), u"session_printer_response: "_qs);
            // Either box stores the answer for later jobs. With an empty choice both values are
            // stored empty, which replaces an earlier selection.
            if (holder->saveSettings || holder->dontShowAgain) {
                detach(bind.mainSetLocalOption(QString::fromLatin1(kPrinterSelectedName), printer),
                       u"main_set_local_option: "_qs);
                detach(bind.mainSetLocalOption(QString::fromLatin1(kPrinterIncomingJobAction), holder->choice),
                       u"main_set_local_option: "_qs);
            }
            if (holder->dontShowAgain)
                detach(mainSetLocalBoolOption(window, QString::fromLatin1(kAllowPrinterAutoPrint), true),
                       u"main_set_local_option: "_qs);
            close({});
        };
        // Only the don't-show-again box matters here: it stores "dismiss" as the action for
        // incoming jobs, and the auto-print option is left as it was.
        auto cancel = [holder, window, close] {
            if (holder && holder->dontShowAgain && window)
                detach(window->platformFFI().bind().mainSetLocalOption(
                           QString::fromLatin1(kPrinterIncomingJobAction), u"dismiss"_qs),
                       u"main_set_local_option: "_qs);
            close({});
        };
        return okCancelDialog(ui, dialogTitle(ui, u"Incoming Print Job"_qs), body, submit, cancel, u"printerJobDialog"_qs, state);
    };
    dialogManager->showDetached(builder);
}
