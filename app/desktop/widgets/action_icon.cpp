/*
 * Draws a square icon button whose icon colour and background follow the enabled state, the hover
 * state and the theme. HoverButton holds the icon as its child and supplies the hover state; the
 * code here recolours the icon on each such change and paints the fill behind it. The fill colour
 * is worked out at paint time, while the icon colour has to be pushed into the SvgIcon.
 */
#include "desktop/widgets/action_icon.h"

#include "common/my_theme.h"
#include "common/widgets/svg_icon.h"
#include "detach.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"
#include "window_ui.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

ActionIcon::ActionIcon(const QString& iconPath, const QString& message, std::function<void()> onTap,
                       bool isClose, int iconSize, int boxSize, QWidget* parent)
    : HoverButton(new SvgIcon(iconPath, iconSize), message, ActionIconStyle::kTooltipDelayMs, onTap, {}, parent),
      _icon(static_cast<SvgIcon*>(child())), _message(message), _isClose(isClose) {
    setFixedSize(boxSize, boxSize);
    setEnabled(bool(onTap));
    // Needed besides setEnabled: a button that stays enabled gets no EnabledChange event, so its
    // icon would keep the colour it was created with.
    updateIconColor();
}

// Swaps in a new SvgIcon of the same size. The new one must also let mouse events through to the
// button and be given the current colour, since it inherits neither from the old icon.
void ActionIcon::setIconPath(const QString& path) {
    if (path == _icon->path()) return;
    auto icon = new SvgIcon(path, _icon->sizeHint().width());
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    delete layout()->replaceWidget(_icon, icon); // the layout hands back the old item
    delete _icon;
    _icon = icon;
    updateIconColor();
}

// Falls back to the untranslated key while the button belongs to no window context.
QString ActionIcon::tooltipText() const {
    if (_message.isEmpty()) return {};
    const auto context = WindowContext::of(this);
    return context ? context->ui()->tr(_message) : _message;
}

QString ActionIcon::iconPath() const {
    return _icon->path();
}

QColor ActionIcon::iconColor() const {
    // Tested first, so a disabled close button stays grey even under the pointer.
    if (!isEnabled()) return QColor(Qt::gray);
    if (_isClose && isHovered()) return QColor(Qt::white);
    return TabbarTheme::of(this).idleIcon;
}

QColor ActionIcon::hoverColor() const {
    if (_isClose) return QColor::fromRgba(ActionIconStyle::kCloseHover);
    return _onPage ? MyTheme::theme(MyTheme::brightnessOf(this)).hover : TabbarTheme::of(this).buttonHover;
}

void ActionIcon::setOnPage(bool onPage) {
    _onPage = onPage;
    // A repaint is enough, because only the hover fill depends on this flag.
    update();
}

void ActionIcon::updateIconColor() {
    _icon->setColor(iconColor());
}

void ActionIcon::hoverChanged() {
    updateIconColor();
}

void ActionIcon::changeEvent(QEvent* event) {
    // The theme comes with the palette; enabling changes the grey.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) updateIconColor();
    HoverButton::changeEvent(event);
}

void ActionIcon::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _onTapDown) _onTapDown(event->globalPosition().toPoint());
    HoverButton::mousePressEvent(event);
}

void ActionIcon::paintEvent(QPaintEvent*) {
    // The icon is a child widget and paints itself, so an idle or disabled button draws nothing
    // here.
    if (!isHovered() || !isEnabled()) return;
    QPainter painter(this);
    painter.fillRect(rect(), hoverColor());
}

ActionIcon* makeAddButton(WindowContext* context) {
    const QPointer<WindowContext> guard = context;
    auto button = new ActionIcon(
        tabbarGlyphPath(TabbarGlyph::newConnection), u"New Connection"_qs, [guard] {
            if (!guard) return;
            detach(
                [](WindowContext* window) -> QCoro::Task<> {
                    co_await window->multiWindowManager().call(WindowType::Main, u"main_window_on_top"_qs,
                                                               QString());
                }(guard),
                u"main_window_on_top: "_qs);
        });
    button->setObjectName(u"addButton"_qs);
    return button;
}
