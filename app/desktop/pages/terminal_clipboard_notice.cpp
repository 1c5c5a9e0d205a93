/*
 * Lays out an icon, a wrapping text and two buttons in one row, and fills in their wording from
 * the coordinator's current request each time that object signals a change. A click only calls the
 * matching std::function, so what happens to the clipboard is decided by whoever set it. Colours
 * come from the window's theme and are applied again when its brightness changes.
 */
#include "desktop/pages/terminal_clipboard_notice.h"

#include "common/my_theme.h"
#include "common/widgets/svg_icon.h"
#include "models/terminal_clipboard.h"
#include "window_context.h"
#include "window_ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {
struct NoticeStyle {
    static constexpr int kIconSize = 18;
    static constexpr int kPadding = 10;
    static constexpr int kSpacing = 10;
    static constexpr int kRadius = 8;
    static constexpr int kButtonHeight = 28;
};
} // namespace

// The context must not be null, because its ui() is read here; afterwards both objects are held
// weakly and may go before the banner.
TerminalClipboardNotice::TerminalClipboardNotice(WindowContext* context,
                                                 TerminalClipboardNoticeCoordinator* coordinator,
                                                 QWidget* parent)
    : QFrame(parent), _context(context), _coordinator(coordinator) {
    setObjectName(u"terminalClipboardNotice"_qs);
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(NoticeStyle::kPadding, NoticeStyle::kPadding, NoticeStyle::kPadding,
                            NoticeStyle::kPadding);
    row->setSpacing(NoticeStyle::kSpacing);
    _icon = new SvgIcon(u":/assets/icons/content_copy.svg"_qs, NoticeStyle::kIconSize);
    row->addWidget(_icon);
    _text = new QLabel;
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    row->addWidget(_text, 1);
    _negative = new QPushButton;
    _negative->setObjectName(u"terminalClipboardNegative"_qs);
    _positive = new QPushButton;
    _positive->setObjectName(u"terminalClipboardPositive"_qs);
    for (auto* button : {_negative, _positive}) {
        button->setFixedHeight(NoticeStyle::kButtonHeight);
        button->setCursor(Qt::PointingHandCursor);
        row->addWidget(button);
    }
    // The callback is looked up at click time, so it can be set after construction; while it is
    // empty a click does nothing.
    connect(_negative, &QPushButton::clicked, this, [this] {
        if (onNegative) onNegative();
    });
    connect(_positive, &QPushButton::clicked, this, [this] {
        if (onPositive) onPositive();
    });
    connect(coordinator, &TerminalClipboardNoticeCoordinator::changed, this,
            &TerminalClipboardNotice::refresh);
    connect(context->ui(), &WindowUi::brightnessChanged, this, &TerminalClipboardNotice::applyColors);
    // Neither signal has fired yet, so the first colours and texts are put in by hand, after the
    // widgets they touch exist.
    applyColors();
    refresh();
}

void TerminalClipboardNotice::refresh() {
    if (!_coordinator || !_context) return;
    auto* ui = _context->ui();
    const auto& current = _coordinator->current();
    // Without a current request this is false, so the labels fall back to the manual copy wording.
    const bool ask = current && current->askPermission;
    _text->setText(ui->tr(u"terminal-clipboard-write-tip"_qs));
    _negative->setText(ui->tr(ask ? u"Decline"_qs : u"Dismiss"_qs));
    _positive->setText(ui->tr(ask ? u"Enable"_qs : u"Copy to clipboard"_qs));
    const bool enabled = _coordinator->buttonsEnabled();
    _negative->setEnabled(enabled);
    _positive->setEnabled(enabled);
}

void TerminalClipboardNotice::applyColors() {
    if (!_context) return;
    const auto& theme = MyTheme::theme(_context->ui()->brightness());
    _icon->setColor(theme.primary);
    // The order of the arg calls matters, since each fills the lowest markers left: the two dialog
    // colours take %1 and %2, the radius %3, and the last five %4 to %8.
    setStyleSheet(uR"(#terminalClipboardNotice { background: %1; border: 1px solid %2; border-radius: %3px; }
#terminalClipboardNotice QLabel { color: %4; background: transparent; }
#terminalClipboardPositive { background: %5; color: %6; border: none; border-radius: 4px; padding: 0 12px; }
#terminalClipboardPositive:disabled { background: %7; color: %8; }
#terminalClipboardNegative { background: transparent; color: %4; border: 1px solid %2; border-radius: 4px; padding: 0 12px; }
#terminalClipboardNegative:disabled { color: %8; })"_qs
                      .arg(theme.dialogBackground.name(), theme.dialogBorder.name())
                      .arg(NoticeStyle::kRadius)
                      .arg(theme.text.name(), theme.primary.name(), theme.onPrimary.name(),
                           theme.filledDisabledBackground.name(), theme.filledDisabledForeground.name()));
}
