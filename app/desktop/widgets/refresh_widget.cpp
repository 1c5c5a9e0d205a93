/*
 * Sets up a rotating refresh icon and, for the peer tab bar, dresses it with text, focus behaviour
 * and a colour that follows the window's brightness.
 */
#include "desktop/widgets/refresh_widget.h"

#include "common/my_theme.h"
#include "common/widgets/svg_icon.h"
#include "window_ui.h"

RefreshWidget::RefreshWidget(SvgIcon* icon, std::function<void()> onPressed, const Observable<bool>& spinning,
                             QWidget* parent)
    : AnimatedRotationWidget(icon, std::move(onPressed), {}, &spinning,
                             Look{kSideMargin, &ThemeData::hover, QEasingCurve::Linear}, parent) {}

RefreshWidget* makePeerTabRefreshButton(WindowUi* ui, std::function<void()> onPressed,
                                        const Observable<bool>& spinning) {
    constexpr int kIconSize = 18;
    auto icon = new SvgIcon(u":/assets/icons/refresh.svg"_qs, kIconSize);
    icon->setFlipped(true);
    auto button = new RefreshWidget(icon, std::move(onPressed), spinning);
    const QString tip = ui->tr(u"Refresh"_qs);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    // Tab reaches the button, while a mouse click does not take the focus away from the widget
    // that has it.
    button->setFocusPolicy(Qt::TabFocus);
    // The grey of the action icons beside it, not the darker text colour.
    const auto colour = [icon](Brightness brightness) { icon->setColor(TabbarTheme::of(brightness).idleIcon); };
    colour(ui->brightness());
    // The icon is the connection's context object, so Qt drops the connection when the icon is
    // destroyed and the raw pointer in the lambda is not used afterwards.
    QObject::connect(ui, &WindowUi::brightnessChanged, icon, colour);
    return button;
}
