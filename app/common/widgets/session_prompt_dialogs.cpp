#include "session_prompt_dialogs.h"

#include "custom_alert_dialog.h"
#include "dialog_parts.h"
#include "desktop/widgets/combo_box.h"
#include "detach.h"
#include "msg_box.h"
#include "overlay_dialog_manager.h"
#include "qv_log.h"
#include "models/platform_model.h"
#include "window_context.h"
#include "window_ui.h"

#include <QPointer>
#include <QVBoxLayout>

#include <memory>
#include <nlohmann/json.hpp>

void showWaitAcceptDialog(const QString& type, const QString& title, const QString& text,
                          OverlayDialogManager* dialogManager) {
    if (!dialogManager) return;
    dialogManager->dismissAll();
    WindowUi* ui = dialogManager->ui();
    auto builder = [ui, type, title, text](DialogClose close, QWidget*) -> QWidget* {
        auto cancel = [close, ui] {
            close({});
            ui->closeConnection();
        };
        CustomAlertDialog::Params params;
        params.content = msgboxContent(ui, type, title, text);
        params.actions = {dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true})};
        params.onCancel = cancel;
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"waitAcceptDialog"_qs);
        return dialog;
    };
    dialogManager->showDetached(builder);
}

void showWindowsSessionsDialog(WindowContext* context, const QString& title, const QString& text,
                               OverlayDialogManager* dialogManager, const QUuid& sessionId, const QString& sessions) {
    if (!dialogManager) return;
    QStringList sids;
    QStringList names;
    try {
        const auto list = nlohmann::ordered_json::parse(sessions.toStdString());
        for (const auto& entry : list) {
            const auto text = [&entry](const char* key) {
                const auto it = entry.find(key);
                return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                            : QString();
            };
            sids << text("sid");
            names << text("name");
        }
    } catch (const std::exception& error) {
        qvLog(u"Failed to decode the Windows sessions: "_qs + QString::fromUtf8(error.what()));
        sids.clear();
        names.clear();
    }
    if (sids.isEmpty()) return;
    dialogManager->dismissAll();
    WindowUi* ui = dialogManager->ui();
    QPointer<WindowContext> window = context;
    auto selected = std::make_shared<QString>(sids.first());
    auto builder = [ui, window, sessionId, title, text, sids, names, selected](DialogClose close, QWidget*) -> QWidget* {
        auto body = new QWidget;
        auto column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(msgboxContent(ui, QString(), title, text));
        auto choice = new ComboBox(sids, names, sids.first(), [selected](const QString& sid) { *selected = sid; });
        choice->setObjectName(u"windowsSessions"_qs);
        column->addWidget(choice);
        auto connect = [window, sessionId, selected, close] {
            if (window)
                detach(window->platformFFI().bind().sessionSendSelectedSessionId(sessionId, *selected),
                       u"session_send_selected_session_id: "_qs);
            close({});
        };
        CustomAlertDialog::Params params;
        params.content = body;
        params.actions = {dialogButton(ui, u"Connect"_qs, connect)};
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"windowsSessionsDialog"_qs);
        return dialog;
    };
    dialogManager->showDetached(builder);
}
