#include "desktop/widgets/refresh_widget.h"

#include "common/my_theme.h"

RefreshWidget::RefreshWidget(SvgIcon* icon, std::function<void()> onPressed, const Observable<bool>& spinning,
                             QWidget* parent)
    : AnimatedRotationWidget(icon, std::move(onPressed), {}, &spinning,
                             Look{kSideMargin, &ThemeData::hover, QEasingCurve::Linear}, parent) {}
