/*
 * Builds message boxes and hands them to the overlay dialog manager. The type string steers the
 * result: substring and exact tests on it choose the buttons, icon and colour, and
 * insecure-connection types take a path of their own. msgBox dismisses open dialogs, derives a tag
 * and passes on a builder that creates the widgets when it is run. Button handlers hold guarded
 * pointers because they run later, when the manager or its window may be gone. Text is cut to a
 * bounded head before layout, with a button to copy the whole.
 */
#include "msg_box.h"

#include "custom_alert_dialog.h"
#include "detach.h"
#include "dialog_text.h"
#include "images.h"
#include "overlay_dialog_manager.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int kTitleFontPx = 21;
constexpr int kTextFontPx = 15;
constexpr int kIconSize = 50;
constexpr int kTextMinWidthCap = 380;
constexpr QRgb kLinkColor = 0xFF2196F3;

// Selectable plain text; with a valid `linkColor` its http(s) links can be clicked. Tab moves between
// the buttons only.
DialogText* plainLabel(const QString& text, int pixelSize, QColor linkColor = {}) {
    auto label = new DialogText(text, linkColor);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

// Detaches the Disconnect path's wait on the core.
QCoro::Task<> disconnectInsecure(QPointer<OverlayDialogManager> manager, QUuid sessionId) {
    // The window is fetched up front and guarded separately, as either object may be destroyed
    // while the coroutine is suspended. The arguments are taken by value for the same reason: the
    // caller has returned by then.
    const auto ui = manager ? QPointer<WindowUi>(manager->ui()) : QPointer<WindowUi>();
    if (ui && ui->hooks.sessionSetCommon) {
        // A failed call is only logged, so the dialogs are still dismissed and the connection is
        // still closed afterwards.
        try {
            co_await ui->hooks.sessionSetCommon(sessionId.toString(QUuid::WithoutBraces),
                                                u"continue-insecure-connection"_qs, u"N"_qs);
        } catch (const std::exception&) {
            qvLog(u"session_set_common failed: "_qs + currentExceptionLogText());
        }
    }
    if (manager) manager->dismissAll();
    if (ui) ui->closeConnection();
}

void showInsecureConnectionBox(const QUuid& sessionId, const QString& tag, const QString& type,
                               const QString& title, const QString& text, OverlayDialogManager* manager) {
    QPointer<OverlayDialogManager> guard = manager;
    WindowUi* ui = manager->ui();
    auto disconnect = [guard, sessionId] { detach(disconnectInsecure(guard, sessionId), u"[msgBox] "_qs); };
    auto continueInsecure = [guard, sessionId] {
        if (!guard) return;
        // The answer is sent without waiting and the box goes at once, unlike the disconnect path,
        // which closes the connection only after its call has finished or failed.
        if (auto& setCommon = guard->ui()->hooks.sessionSetCommon)
            detach(setCommon(sessionId.toString(QUuid::WithoutBraces), u"continue-insecure-connection"_qs,
                             u"Y"_qs),
                   u"session_set_common failed: "_qs);
        guard->dismissAll();
    };
    auto builder = [ui, type, title, text, disconnect, continueInsecure](DialogClose, QWidget*) -> QWidget* {
        CustomAlertDialog::Params params;
        params.content = msgboxContent(ui, type, title, text);
        params.actions = {dialogButton(ui, u"Continue"_qs, continueInsecure, {.isOutline = true}),
                          dialogButton(ui, u"Disconnect"_qs, disconnect)};
        // Submitting and cancelling the dialog both disconnect, so the insecure connection
        // continues only through the Continue button.
        params.onSubmit = disconnect;
        params.onCancel = disconnect;
        return new CustomAlertDialog(std::move(params));
    };
    manager->showDetached(builder, DialogOptions{tag});
}

} // namespace

QString msgBoxTag(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                  const QString& link) {
    // Boxes that differ in one of these parts normally get different tags. An empty link still
    // adds its separator: type "error", title "Failed" and text "Timeout" give
    // "<session>-error-Failed-Timeout-".
    return QStringList{sessionId.toString(QUuid::WithoutBraces), type, title, text, link}.join(u'-');
}

void msgBox(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
            const QString& link, OverlayDialogManager* dialogManager, MsgBoxOptions options) {
    if (!dialogManager) return;
    // Runs before the split into insecure and ordinary boxes, so either kind replaces the dialogs
    // already open.
    dialogManager->dismissAll();
    const QString tag = msgBoxTag(sessionId, type, title, text, link);
    if (type.contains(u"insecure-connection"_qs)) {
        showInsecureConnectionBox(sessionId, tag, type, title, text, dialogManager);
        return;
    }

    WindowUi* ui = dialogManager->ui();
    QPointer<OverlayDialogManager> manager = dialogManager;
    // Read once when the box opens and kept for the submit handler. Without a window it stays
    // empty, which compares unequal to portForward, so OK then closes the connection for types
    // that are not custom.
    const auto desktopType = ui->window() ? ui->window()->currentDesktopType : std::nullopt;
    auto submit = [manager, onSubmit = options.onSubmit, type, desktopType] {
        if (!manager) return;
        QPointer<WindowUi> ui = manager->ui();
        manager->dismissAll();
        // A caller's handler replaces the default action altogether. Without one, OK closes the
        // connection, except for custom types and port forwarding, where it only dismisses the
        // box.
        if (onSubmit)
            onSubmit();
        else if (!type.contains(u"custom"_qs) && desktopType != DesktopType::portForward && ui)
            ui->closeConnection();
    };
    auto cancel = [manager] {
        if (manager) manager->dismissAll();
    };

    // Some tests are exact and others look for a substring, so a type can carry flags. "error"
    // gets OK alone, "connecting" gets Cancel alone, and "info-nocancel-nook-hasclose" gets Close
    // alone.
    const bool hasOk = type != u"connecting"_qs && type != u"success"_qs && !type.contains(u"nook"_qs);
    const bool hasCancel =
        !type.contains(u"error"_qs) && !type.contains(u"nocancel"_qs) && type != u"restarting"_qs;
    const bool hasClose = type.contains(u"hasclose"_qs);
    // All three are needed: a callback, a timeout and this exact title. The title is compared
    // before translation, so callers must pass the English text.
    const bool hasReconnect =
        options.reconnect && title == u"Connection Error"_qs && options.reconnectTimeout;
    const bool hasLink = !link.isEmpty();

    auto builder = [ui, manager, sessionId, options, type, title, text, link, hasLink, hasReconnect, hasClose,
                    hasCancel, hasOk, submit, cancel](DialogClose, QWidget*) -> QWidget* {
        QList<QWidget*> buttons;
        if (hasLink) {
            buttons << dialogButton(ui, u"JumpLink"_qs, [ui, link] {
                // The button appears for any non-empty link, but pressing it does nothing unless
                // the link starts with "http".
                if (link.startsWith(u"http"_qs)) ui->openLink(link);
            });
        }
        if (hasReconnect) {
            // Created with an empty handler because the real one needs a pointer to the button
            // itself.
            auto reconnect = new CountDownButton(ui, u"Reconnect"_qs, {}, *options.reconnectTimeout, false);
            QPointer<CountDownButton> button = reconnect;
            reconnect->setOnPressed([button, manager, sessionId, callback = options.reconnect] {
                if (button) button->setOnPressed({}); // one reconnect per box
                callback(manager, sessionId, false);
            });
            buttons << reconnect;
        }
        if (hasClose) buttons << dialogButton(ui, u"Close"_qs, cancel);
        if (hasCancel) buttons << dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true});
        if (hasOk) {
            // With a timeout set, OK becomes a countdown button; both forms run the same submit
            // handler.
            if (options.submitTimeout)
                buttons << new CountDownButton(ui, u"OK"_qs, submit, *options.submitTimeout, true);
            else
                buttons << dialogButton(ui, u"OK"_qs, submit);
        }
        CustomAlertDialog::Params params;
        params.content = msgboxContent(ui, type, title, text);
        params.actions = buttons;
        // The dialog's own submit and cancel are wired only when the matching button is shown, so
        // a box without OK has no submit action behind it.
        if (hasOk) params.onSubmit = submit;
        if (hasCancel) params.onCancel = cancel;
        return new CustomAlertDialog(std::move(params));
    };
    dialogManager->showDetached(builder, DialogOptions{tag});
}

void msgBoxCommon(OverlayDialogManager* dialogManager, const QString& title, QWidget* content,
                  QList<QWidget*> buttons) {
    if (!dialogManager) return;
    WindowUi* ui = dialogManager->ui();
    // This builder hands over widgets the caller has already made, whereas the one in msgBox
    // creates its own on each run. No tag is given, and open dialogs are not dismissed first.
    auto builder = [ui, title, content, buttons](DialogClose close, QWidget*) -> QWidget* {
        CustomAlertDialog::Params params;
        params.title = plainLabel(ui->tr(title), kTitleFontPx);
        params.content = content;
        params.actions = buttons;
        params.onCancel = [close] { close({}); };
        return new CustomAlertDialog(std::move(params));
    };
    dialogManager->showDetached(builder);
}

// Places the optional icon beside a column of title and text. An empty text leaves the title
// alone, without the gap. Here ui must not be null, though createDialogContent accepts that.
QWidget* msgboxContent(const WindowUi* ui, const QString& type, const QString& title, const QString& text) {
    auto body = new QWidget;
    auto row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 12);
    row->setSpacing(0);
    if (auto icon = msgboxIcon(type)) {
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addSpacing(16);
    }
    auto column = new QVBoxLayout;
    column->setSpacing(0);
    auto titleLabel = plainLabel(ui->tr(title), kTitleFontPx);
    titleLabel->setObjectName(u"msgboxTitle"_qs);
    column->addWidget(titleLabel);
    if (!text.isEmpty()) {
        column->addSpacing(10);
        // A text too long to show whole is outside text, never one to translate.
        const QString shown = text.size() > kMaxDialogTextLength ? text : translateText(ui->hooks.translate, text);
        auto content = createDialogContent(ui, shown);
        // Word-wrapped labels ask for little width: let the text use the box's width before wrapping.
        content->setMinimumWidth(
            qMin(content->fontMetrics().horizontalAdvance(dialogTextHead(shown)), kTextMinWidthCap));
        column->addWidget(content);
    }
    row->addLayout(column, 1);
    return body;
}

// Cuts at the length limit or at the line break that ends the last permitted line, whichever comes
// first. If the line limit were 3, "a\nb\nc\nd" would have its third break at index 5 and give
// "a\nb\nc". A text within both limits comes back unchanged, so callers can detect a cut by
// comparing sizes.
QString dialogTextHead(const QString& text) {
    qsizetype end = std::min(text.size(), kMaxDialogTextLength);
    qsizetype lineBreak = -1;
    for (int line = 0; line < kMaxDialogTextLines; ++line) {
        lineBreak = text.indexOf(u'\n', lineBreak + 1);
        if (lineBreak < 0 || lineBreak >= end) break;
        if (line == kMaxDialogTextLines - 1) end = lineBreak;
    }
    if (end == text.size()) return text;
    if (end > 0 && text[end - 1].isHighSurrogate()) --end; // not inside a surrogate pair
    return text.left(end);
}

namespace {

// The text as a selectable label whose http(s) links can be clicked.
QLabel* linkedTextLabel(const WindowUi* ui, const QString& text) {
    auto label = plainLabel(text, kTextFontPx, QColor::fromRgba(kLinkColor));
    label->setObjectName(u"dialogText"_qs);
    QPointer<const WindowUi> window = ui;
    // Punctuation is trimmed only when the link is opened, so the label still shows the text as
    // written. The guarded pointer makes a click harmless once the window is gone.
    QObject::connect(label, &QLabel::linkActivated, label, [window](const QString& link) {
        if (window) window->openLink(trimLinkPunctuation(link));
    });
    return label;
}

} // namespace

QWidget* createDialogContent(const WindowUi* ui, const QString& text) {
    const QString head = dialogTextHead(text);
    // The head is a prefix of the text, so equal sizes mean that nothing was cut and a plain label
    // is enough.
    if (head.size() == text.size()) return linkedTextLabel(ui, text);
    // Laying out megabytes would stall every window: the box shows the head, marked as cut, and the
    // whole text goes to the clipboard on request.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(linkedTextLabel(ui, head + u"\u2026"_qs));
    auto* row = new QHBoxLayout;
    auto* mark = plainLabel(ui ? ui->tr(u"(truncated)"_qs) : u"(truncated)"_qs, kTextFontPx - 2);
    mark->setObjectName(u"dialogTextTruncated"_qs);
    row->addWidget(mark, 1);
    auto* copy = new QPushButton(ui ? ui->tr(u"Copy"_qs) : u"Copy"_qs);
    copy->setObjectName(u"dialogTextCopy"_qs);
    copy->setCursor(Qt::PointingHandCursor);
    // The handler keeps its own copy of the full text, so the clipboard gets the uncut version
    // without the ellipsis.
    QObject::connect(copy, &QPushButton::clicked, copy, [text] { QGuiApplication::clipboard()->setText(text); });
    row->addWidget(copy);
    column->addLayout(row);
    return box;
}

QString trimLinkPunctuation(const QString& link) {
    // Removes a whole run of sentence punctuation at the end, such as "page?!" to "page". Other
    // characters stop the match: "page.)" stays as it is, because the bracket comes last.
    static const QRegularExpression trailing(u"[.,;!?]+$"_qs);
    QString trimmed = link;
    trimmed.remove(trailing);
    return trimmed;
}

// Later matches overwrite earlier ones, so the order of the tests matters: a type containing both
// "error" and "info" ends with the info icon. An unmatched type gives an empty name, which
// msgboxIcon turns into no icon at all.
QString msgboxIconName(const QString& type) {
    QString name;
    if (type.contains(u"error"_qs) || type == u"re-input-password"_qs) name = u"cancel"_qs;
    if (type == u"wait-uac"_qs || type == u"wait-remote-accept-nook"_qs)
        name = u"hourglass"_qs;
    else if (type.contains(u"success"_qs))
        name = u"check_circle"_qs;
    if (type == u"on-uac"_qs || type == u"on-foreground-elevated"_qs) name = u"admin"_qs;
    if (type.contains(u"info"_qs)) name = u"info"_qs;
    return name;
}

QWidget* msgboxIcon(const QString& type) {
    const QString name = msgboxIconName(type);
    if (name.isEmpty()) return nullptr;
    auto icon = new QLabel;
    icon->setObjectName(u"msgboxIcon_"_qs + name);
    icon->setFixedSize(kIconSize, kIconSize);
    // The label's device pixel ratio is passed along so that the icon can be drawn sharply on
    // high-density screens.
    icon->setPixmap(svgPixmap(u":/assets/icons/%1.svg"_qs.arg(name), QSize(kIconSize, kIconSize),
                              msgboxColor(type), icon->devicePixelRatioF()));
    return icon;
}

// Here the first match wins, unlike in msgboxIconName. The password types are compared exactly
// because "re-input-password" contains "input-password" but belongs with the errors. Types without
// a match, such as plain "info", get the blue at the end.
QColor msgboxColor(const QString& type) {
    if (type == u"input-password"_qs || type == u"custom-os-password"_qs) return QColor::fromRgba(0xFFAD448E);
    if (type.contains(u"success"_qs)) return QColor::fromRgba(0xFF32BEA6);
    if (type.contains(u"error"_qs) || type == u"re-input-password"_qs) return QColor::fromRgba(0xFFE04F5F);
    return QColor::fromRgba(0xFF2C8CFF);
}
