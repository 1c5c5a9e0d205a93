/*
 * Asks the user the questions that come up during file transfers and turns the dialog results into
 * typed answers. Each question hands a builder to the overlay manager, waits for the dialog to
 * close and then checks the type of the result, because a dialog closed from outside yields an
 * invalid one. The manager is tested before use: without it questions return no answer and
 * messages are dropped. confirmStopTransfers() stands apart and takes its manager from the caller.
 */
#include "desktop/pages/file_transfer_dialogs.h"

#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "common/widgets/msg_box.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "utils/text_formats.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Width reserved for the content of the dialogs here, and also the upper limit of the overwrite
// question.
constexpr int kQuestionWidth = 400;
constexpr int kNameWidth = 500;
const QColor kWarning = QColor::fromRgba(0xFFFF0000);
// The Skip button's answer (an invalid result means the dialog was closed from outside).
const QString kSkip = u"skip"_qs;

// Names and paths may contain characters that look like markup; the plain format shows them
// literally. It is set before the text, so that the label never interprets it.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

// Tells a real yes or no from everything else. The Skip text and the invalid result of a dialog
// closed from outside both become "no answer".
std::optional<bool> boolAnswer(const QVariant& result) {
    if (result.typeId() == QMetaType::Bool) return result.toBool();
    return std::nullopt;
}

// Callers add this box only when onRemember is set, so the callback is not empty here.
QCheckBox* rememberBox(const WindowUi* ui, const FileDialogs::OnRemember& onRemember) {
    return dialogCheckBox(ui, u"Do this for all conflicts"_qs, false, onRemember);
}

} // namespace

FileTransferDialogs::FileTransferDialogs(OverlayDialogManager* manager, QObject* parent)
    : FileDialogs(parent), _manager(manager) {}

// True removes, false is the Cancel button, and no value means the dialog was closed from outside
// or there is no manager. The arguments are taken by value because the coroutine is suspended
// while the dialog is open, and references could outlive what they point to.
QCoro::Task<std::optional<bool>> FileTransferDialogs::confirmRemove(QString title, QString content,
                                                                    OnRemember onRemember) {
    if (!_manager) co_return std::nullopt;
    auto* ui = _manager->ui();
    const auto builder = [ui, title, content, onRemember](DialogClose close, QWidget*) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        reserveContentWidth(column, kQuestionWidth);
        column->addWidget(plainLabel(content, body));
        column->addSpacing(20);
        auto* irreversible = plainLabel(ui->tr(u"This is irreversible!"_qs), body);
        irreversible->setStyleSheet(u"color: #FF0000; font-weight: bold;"_qs);
        column->addWidget(irreversible);
        if (onRemember) column->addWidget(rememberBox(ui, onRemember));
        auto* dialog = okCancelDialog(
            ui, dialogTitle(ui, title, u"warning"_qs, kWarning), body, [close] { close(true); },
            [close] { close(false); }, u"removeFileDialog"_qs);
        return dialog;
    };
    const auto result = co_await _manager->show(builder);
    co_return boolAnswer(result);
}

// Three choices fit into an optional bool: OK gives true, Cancel gives false and Skip gives no
// value. A dialog closed from outside, or a missing manager, therefore looks the same to the
// caller as Skip.
QCoro::Task<std::optional<bool>> FileTransferDialogs::confirmOverwrite(QString title, QString path, bool isIdentical,
                                                                       OnRemember onRemember) {
    if (!_manager) co_return std::nullopt;
    auto* ui = _manager->ui();
    const auto builder = [ui, title, path, isIdentical, onRemember](DialogClose close, QWidget*) -> QWidget* {
        auto* body = new QWidget;
        body->setObjectName(u"overwriteQuestion"_qs);
        auto* column = new QVBoxLayout(body);
        reserveContentWidth(column, kQuestionWidth);
        auto* question = plainLabel(ui->tr(u"This file exists, skip or overwrite this file?"_qs), body);
        question->setStyleSheet(u"font-weight: bold;"_qs);
        column->addWidget(question);
        column->addWidget(plainLabel(displayPeerText(path), body));
        if (isIdentical) {
            column->addSpacing(8);
            auto* identical = plainLabel(ui->tr(u"identical_file_tip"_qs), body);
            identical->setObjectName(u"identicalTip"_qs);
            column->addWidget(identical);
        }
        if (onRemember) column->addWidget(rememberBox(ui, onRemember));
        CustomAlertDialog::Params params;
        params.title = dialogTitle(ui, title, u"warning"_qs, kWarning);
        params.content = body;
        params.maxWidth = kQuestionWidth;
        // Skip closes with a text instead of a bool, and boolAnswer() turns that into no value.
        params.actions << dialogButton(ui, u"Cancel"_qs, [close] { close(false); }, {.isOutline = true})
                       << dialogButton(ui, u"Skip"_qs, [close] { close(kSkip); }, {.isOutline = true})
                       << dialogButton(ui, u"OK"_qs, [close] { close(true); });
        // Submitting and cancelling without a button give the same answers as OK and Cancel; Skip
        // can be chosen by its button alone.
        params.onSubmit = [close] { close(true); };
        params.onCancel = [close] { close(false); };
        return new CustomAlertDialog(std::move(params));
    };
    const auto result = co_await _manager->show(builder, {.tag = u"overwrite-question"_qs});
    co_return boolAnswer(result);
}

// Returns the accepted name, or no value when the user cancels. The check returns a refusal
// message to keep the dialog open, or nothing to accept the text.
QCoro::Task<std::optional<QString>> FileTransferDialogs::askName(QString title, QString label, QString initial,
                                                                 NameCheck check) {
    if (!_manager) co_return std::nullopt;
    auto* ui = _manager->ui();
    const auto builder = [ui, title, label, initial, check](DialogClose close, QWidget*) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        reserveContentWidth(column, kQuestionWidth);
        column->addWidget(plainLabel(label, body));
        auto* field = new QLineEdit(initial, body);
        field->setObjectName(u"nameField"_qs);
        column->addWidget(field);
        auto* error = plainLabel(QString(), body);
        error->setObjectName(u"nameError"_qs);
        error->setStyleSheet(u"color: #FF3B30;"_qs);
        error->hide();
        column->addWidget(error);
        // The message refers to the text that was refused, so it disappears with the first edit.
        QObject::connect(field, &QLineEdit::textChanged, error, [error] { error->hide(); });
        // Runs on each attempt to submit. A refused text leaves the dialog open with the input
        // untouched, so the user can correct it and try again.
        const auto submit = [ui, field, error, check, close] {
            const auto text = field->text();
            if (const auto refused = check(text)) {
                // An empty refusal keeps the dialog open without a message.
                error->setText(ui->tr(*refused));
                error->setVisible(!refused->isEmpty());
                return;
            }
            close(text);
        };
        // Cancel closes with an empty result, which is not a string and so cannot be mistaken for
        // a name.
        auto* dialog = okCancelDialog(ui, dialogTitle(ui, title), body, submit, [close] { close({}); },
                                      u"fileNameDialog"_qs);
        field->setFocus();
        return dialog;
    };
    const auto result = co_await _manager->show(builder);
    // The type is tested rather than the content: an empty name that the check accepts is returned
    // as an empty string, not as a cancel.
    if (result.typeId() != QMetaType::QString) co_return std::nullopt;
    co_return result.toString();
}

void FileTransferDialogs::showMsgBox(const QUuid& sessionId, const QString& type, const QString& title,
                                     const QString& text) {
    if (_manager) msgBox(sessionId, type, title, text, QString(), _manager);
}

OverlayDialogManager* FileTransferDialogs::dialogManager() const {
    return _manager.data();
}

// Returns the tag to pass to dismissByTag() later, or an empty string when there is no manager and
// so nothing was shown.
QString FileTransferDialogs::showLoading(const QString& text) {
    return _manager ? _manager->showLoading(_manager->ui()->tr(text)) : QString();
}

void FileTransferDialogs::dismissByTag(const QString& tag) {
    if (_manager) _manager->dismissByTag(tag);
}

void FileTransferDialogs::dismissAll() {
    if (_manager) _manager->dismissAll();
}

// Nobody waits for this dialog, so every way of closing it gives the same empty result. The
// builder copies the title and text, since it may run after this function has returned.
void FileTransferDialogs::showError(const QString& title, const QString& text) {
    if (!_manager) return;
    auto* ui = _manager->ui();
    const auto builder = [ui, title, text](DialogClose close, QWidget*) -> QWidget* {
        auto* body = new QWidget;
        body->setObjectName(u"fileTransferError"_qs);
        auto* column = new QVBoxLayout(body);
        reserveContentWidth(column, kQuestionWidth);
        column->addWidget(plainLabel(text, body));
        CustomAlertDialog::Params params;
        params.title = dialogTitle(ui, title, u"warning"_qs, kWarning);
        params.content = body;
        params.actions << dialogButton(ui, u"Close"_qs, [close] { close({}); });
        params.onSubmit = [close] { close({}); };
        params.onCancel = [close] { close({}); };
        return new CustomAlertDialog(std::move(params));
    };
    _manager->showDetached(builder, {.tag = u"file-transfer-error"_qs});
}

// Answers true at once when nothing is running or no dialog can be shown, so the caller can close
// without further tests. With three transfers the question ends in a second line reading "Running:
// 3", in the user's language.
QCoro::Task<bool> confirmStopTransfers(OverlayDialogManager* manager, int running) {
    if (!manager || running < 1) co_return true;
    auto* ui = manager->ui();
    const auto builder = [ui, running](DialogClose close, QWidget*) -> QWidget* {
        auto* body = new QWidget;
        body->setObjectName(u"stopTransfersQuestion"_qs);
        auto* column = new QVBoxLayout(body);
        reserveContentWidth(column, kQuestionWidth);
        column->addWidget(plainLabel(ui->tr(u"Transfers are still running. Stop them and close?"_qs) +
                                         u"\n"_qs + ui->tr(u"Running"_qs) + u": "_qs +
                                         QString::number(running),
                                     body));
        return okCancelDialog(
            ui, dialogTitle(ui, ui->tr(u"Close"_qs), u"warning"_qs, kWarning), body, [close] { close(true); },
            [close] { close(false); }, u"stopTransfersDialog"_qs);
    };
    const auto answer = co_await manager->show(builder);
    // Just an explicit OK stops the transfers. A dialog closed from outside gives no bool and
    // counts as a refusal, so the transfers go on.
    co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
}
