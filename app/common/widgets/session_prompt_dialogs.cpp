/*
 * Builds the prompts of a remote session and carries their answers to the core. Most functions
 * follow one path: texts and guarded pointers are captured in a builder lambda, the dialog manager
 * shows what it builds, and the button handlers call the core through the window's FFI binding and
 * then `close`. Handlers run long after the function that made them has gone on, so they hold
 * QPointers and test them before use. The coroutines do the same after a wait, because the window
 * or the manager may have been destroyed meanwhile.
 */
#include "session_prompt_dialogs.h"

#include "connection_note_dialog.h"
#include "custom_alert_dialog.h"
#include "dialog_parts.h"
#include "models/audit_client.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "observable.h"
#include "password_widget.h"
#include "desktop/widgets/combo_box.h"
#include "detach.h"
#include "msg_box.h"
#include "overlay_dialog_manager.h"
#include "qv_log.h"
#include "models/platform_model.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QLabel>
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
        // One handler serves both the button and `onCancel`, so either way of cancelling closes
        // the dialog first and then ends the connection.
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
    // Parallel lists: index i in both describes the same session, so an entry must append to both
    // or to neither.
    QStringList sids;
    QStringList names;
    try {
        const auto list = nlohmann::ordered_json::parse(sessions.toStdString());
        for (const auto& entry : list) {
            // A missing key or a value that is not a string gives an empty text instead of an
            // exception. For example, {"sid": 2, "name": "Ann"} adds an empty sid and the name
            // "Ann", and the two lists keep the same length.
            const auto text = [&entry](const char* key) {
                const auto it = entry.find(key);
                return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                            : QString();
            };
            sids << text("sid");
            names << text("name");
        }
    } catch (const std::exception&) {
        qvLog(u"Failed to decode the Windows sessions: "_qs + currentExceptionLogText());
        // Emptying the lists sends a failed decode through the same early return as an empty list.
        sids.clear();
        names.clear();
    }
    // Tested before `dismissAll`, so a list without entries leaves the open dialogs as they are.
    // It also makes the `sids.first()` calls below valid.
    if (sids.isEmpty()) return;
    dialogManager->dismissAll();
    WindowUi* ui = dialogManager->ui();
    QPointer<WindowContext> window = context;
    // Shared between the combo box callback, which writes it, and Connect, which reads it after
    // this function has returned. It starts at the first sid, so Connect without touching the
    // choice sends that one.
    auto selected = std::make_shared<QString>(sids.first());
    auto builder = [ui, window, sessionId, title, text, sids, names, selected](DialogClose close, QWidget*) -> QWidget* {
        auto body = new QWidget;
        auto column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(msgboxContent(ui, QString(), title, text));
        auto choice = new ComboBox(sids, names, sids.first(), [selected](const QString& sid) { *selected = sid; });
        choice->setObjectName(u"windowsSessions"_qs);
        column->addWidget(choice);
        // The sid is read when the button is pressed, not when the dialog is built. If the window
        // is gone nothing is sent, but the dialog still closes.
        auto connect = [window, sessionId, selected, close] {
            if (window)
                detach(window->platformFFI().bind().sessionSendSelectedSessionId(sessionId, *selected),
                       u"session_send_selected_session_id: "_qs);
            close({});
        };
        // No `onCancel` is set here and Connect is the sole action, so this prompt has no handler
        // for leaving without a choice.
        CustomAlertDialog::Params params;
        params.content = body;
        params.actions = {dialogButton(ui, u"Connect"_qs, connect)};
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"windowsSessionsDialog"_qs);
        return dialog;
    };
    dialogManager->showDetached(builder);
}

namespace {

constexpr int kAuditNoteWidth = 250;
constexpr int kAuditNoteHeight = 120;

// The values that the password dialog's fields edit and its submit handler reads. It is a QObject
// so that those handlers can hold it through a QPointer and notice when it is gone.
class OsPasswordState : public QObject {
public:
    Observable<QString> password;
    bool autoLogin = true;
};

} // namespace

QCoro::Task<> showRestartRemoteDevice(WindowContext* context, const PeerInfo& peerInfo, const QString& peerId,
                                      const QUuid& sessionId, OverlayDialogManager* dialogManager) {
    if (!dialogManager) co_return;
    QPointer<WindowContext> window = context;
    WindowUi* ui = dialogManager->ui();
    // For user "ann" on host "pc" with id "123", the untranslated text reads "Are you sure you
    // want to restart", then on the next line "ann@pc(123) ?".
    const QString text = ui->tr(u"Are you sure you want to restart"_qs) + u" \n"_qs + peerInfo.username + u"@"_qs +
                         peerInfo.hostname + u"("_qs + peerId + u") ?"_qs;
    auto builder = [ui, text](DialogClose close, QWidget*) -> QWidget* {
        auto cancel = [close] { close({}); };
        auto ok = [close] { close(true); };
        auto title = dialogTitle(ui, u"Restart remote device"_qs, u"warning"_qs, QColor::fromRgba(0xFFFFA000));
        return okCancelDialog(ui, title, createDialogContent(ui, text), ok, cancel, u"restartRemoteDeviceDialog"_qs);
    };
    // OK closes with true, while Cancel closes with an empty QVariant, whose `toBool()` is false.
    // The restart therefore needs an explicit OK and a window that outlived the wait.
    const QVariant answer = co_await dialogManager->show(builder);
    if (answer.toBool() && window)
        detach(window->platformFFI().bind().sessionRestartRemoteDevice(sessionId), u"session_restart_remote_device: "_qs);
}

void showConfirmSwitchSidesDialog(WindowContext* context, const QUuid& sessionId, const QString& peerId,
                                  OverlayDialogManager* dialogManager) {
    if (!dialogManager) return;
    QPointer<WindowContext> window = context;
    WindowUi* ui = dialogManager->ui();
    // The raw `ui` serves while the dialog is being built; the guard is for the OK handler, which
    // goes on after a call to the core.
    QPointer<WindowUi> uiGuard = ui;
    auto builder = [ui, uiGuard, window, sessionId, peerId](DialogClose close, QWidget*) -> QWidget* {
        auto cancel = [close] { close({}); };
        auto ok = [close, window, uiGuard, sessionId, peerId] {
            // The lambda captures nothing and takes all it needs as parameters. Parameters are
            // copied into the coroutine's frame, whereas captures would stay in the temporary
            // lambda object and be gone after the first suspension.
            detach([](QPointer<WindowContext> context, QPointer<WindowUi> windowUi, QUuid id, QString peer,
                      DialogClose done) -> QCoro::Task<> {
                // The order matters: the switch request needs the session, so the connection is
                // closed only after the call has finished. If the call throws, the two lines below
                // do not run, and both the dialog and the connection stay open.
                if (context) co_await context->platformFFI().bind().sessionSwitchSides(id);
                done({});
                if (windowUi) windowUi->closeConnection(peer);
            }(window, uiGuard, sessionId, peerId, close),
                   u"session_switch_sides: "_qs);
        };
        return okCancelDialog(ui, nullptr,
                              msgboxContent(ui, u"info"_qs, u"Switch Sides"_qs,
                                            u"Please confirm if you want to share your desktop?"_qs),
                              ok, cancel, u"switchSidesDialog"_qs);
    };
    dialogManager->showDetached(builder);
}

QCoro::Task<> showSetOSPassword(WindowContext* context, QUuid sessionId, bool login,
                                OverlayDialogManager* dialogManager, std::optional<QString> password,
                                std::function<void()> afterClose) {
    QPointer<WindowContext> window = context;
    QPointer<OverlayDialogManager> manager = dialogManager;
    if (!window || !manager) co_return;
    // Only a missing password is looked up. A caller that passes an empty string gets an empty
    // field, not the stored value.
    if (!password) {
        password = (co_await window->platformFFI().bind().sessionGetOption(sessionId, u"os-password"_qs))
                       .value_or(QString());
        if (!window || !manager) co_return;
    }
    const auto autoLogin = co_await window->platformFFI().bind().sessionGetOption(sessionId, u"auto-login"_qs);
    if (!window || !manager) co_return;
    WindowUi* ui = manager->ui();
    const QString stored = *password;
    // The comparison is between an optional and an empty string: no value gives on, "Y" gives on,
    // and an empty string gives off. The last is what submit writes for a cleared box, so the
    // state survives reopening the dialog.
    const bool autoLoginOn = autoLogin != QString(); // also on when never set
    auto builder = [ui, window, sessionId, login, stored, autoLoginOn, afterClose](DialogClose close,
                                                                                   QWidget*) -> QWidget* {
        auto state = new OsPasswordState;
        state->password.set(stored);
        state->autoLogin = autoLoginOn;
        QPointer<OsPasswordState> holder = state;
        QVBoxLayout* column = nullptr;
        auto body = dialogColumn(column, 360);
        auto field = new PasswordWidget(ui, state->password, {.autoFocus = true});
        field->setObjectName(u"osPasswordField"_qs);
        column->addWidget(field);
        auto box = dialogCheckBox(ui, u"Auto Login"_qs, state->autoLogin, [holder](bool on) {
            if (holder) holder->autoLogin = on;
        });
        box->setObjectName(u"autoLogin"_qs);
        column->addWidget(box);
        // `afterClose` follows `close` here and in submit, so the caller is told whichever button
        // ends the dialog. It may be empty.
        auto cancel = [close, afterClose] {
            close({});
            if (afterClose) afterClose();
        };
        auto submit = [holder, window, sessionId, login, close, afterClose] {
            // With the state or the window gone there is nothing to read or to write to, so the
            // handler stops without closing or calling back.
            if (!holder || !window) return;
            auto& bind = window->platformFFI().bind();
            // Blanks around the password are dropped: " abc " is stored as "abc", and a field of
            // blanks stores an empty password.
            const QString text = holder->password.value().trimmed();
            detach(bind.sessionPeerOption(sessionId, u"os-password"_qs, text), u"session_peer_option: "_qs);
            detach(bind.sessionPeerOption(sessionId, u"auto-login"_qs, holder->autoLogin ? u"Y"_qs : QString()),
                   u"session_peer_option: "_qs);
            // An empty password is stored above but not typed on the remote side, even when
            // `login` is set.
            if (!text.isEmpty() && login)
                detach(bind.sessionInputOsPassword(sessionId, text), u"session_input_os_password: "_qs);
            close({});
            if (afterClose) afterClose();
        };
        return okCancelDialog(ui, dialogTitle(ui, u"OS Password"_qs, u"lock_outline"_qs, QColor::fromRgba(0xFF0071FF)), body, submit, cancel, u"osPasswordDialog"_qs, state);
    };
    manager->showDetached(builder);
}

void showAuditDialog(FFI* ffi, OverlayDialogManager* dialogManager) {
    // The context is tested as well because it is dereferenced just below to fetch the last note.
    if (!ffi || !dialogManager || !ffi->context()) return;
    QPointer<WindowContext> window = ffi->context();
    const auto sessionId = ffi->sessionId();
    const QString last = window->platformFFI().bind().sessionGetLastAuditNote(sessionId);
    WindowUi* ui = dialogManager->ui();
    auto builder = [ui, window, sessionId, last](DialogClose close, QWidget*) -> QWidget* {
        auto cancel = [close] { close({}); };
        auto note = new NoteTextField(cancel);
        note->setPlainText(last);
        note->setFixedSize(kAuditNoteWidth, kAuditNoteHeight);
        QPointer<NoteTextField> noteGuard = note;
        // The text is taken from the field at the moment of OK. If the window or the field is
        // gone, the dialog closes without sending.
        auto ok = [close, window, sessionId, noteGuard] {
            if (window && noteGuard)
                detach(window->platformFFI().bind().sessionSendNote(sessionId, noteGuard->toPlainText()),
                       u"session_send_note: "_qs);
            close({});
        };
        return okCancelDialog(ui, dialogTitle(ui, u"Note"_qs), note, ok, cancel, u"auditDialog"_qs);
    };
    dialogManager->showDetached(builder);
}

QCoro::Task<> clientClose(FFI* ffi, OverlayDialogManager* dialogManager) {
    QPointer<FFI> session = ffi;
    QPointer<OverlayDialogManager> manager = dialogManager;
    if (!session || !manager) co_return;
    // Two ways to leave: where a note may be asked for, its dialog also decides about closing;
    // otherwise a plain question does.
    if (allowAskForNoteAtEndOfConnection(session, true)) {
        // True means that the user backed out, so the connection stays; false closes it, provided
        // that the manager still exists after the wait.
        const bool keep = co_await showConnEndAuditDialogCloseCanceled(
            session, manager, std::nullopt, session->ffiModel().timings.auditNoteTimeout);
        if (!keep && manager) manager->ui()->closeConnection();
        co_return;
    }
    // This path is not awaited: the coroutine ends once the question has been handed to the
    // message box.
    msgBox(session->sessionId(), u"info"_qs, u"Close"_qs, u"Are you sure to close the connection?"_qs, QString(),
           manager);
}
