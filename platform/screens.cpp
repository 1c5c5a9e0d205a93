/*
 * Finds the screen a window rectangle belongs to, lists the system's screens and works out aligned
 * window corners.
 */
#include "screens.h"

#include <QGuiApplication>
#include <QScreen>

Screens::~Screens() = default;

std::optional<ScreenInfo> Screens::screenFor(const QRectF& rect) const {
    const auto all = screens();
    if (all.isEmpty()) return std::nullopt;
    for (const auto& screen : all)
        if (screen.frame.contains(rect.center())) return screen;
    // Reached when the centre is on no screen, such as in a gap between two. Only a strictly
    // larger overlap replaces the choice, so ties keep the earlier screen and no overlap keeps the
    // first.
    const ScreenInfo* best = &all.first();
    double bestArea = 0;
    for (const auto& screen : all) {
        const auto overlap = screen.frame.intersected(rect);
        const double area = overlap.width() * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = &screen;
        }
    }
    return *best;
}

QList<ScreenInfo> SystemScreens::screens() const {
    QList<ScreenInfo> result;
    // The primary screen first: it is the fallback for windows off every screen.
    auto all = QGuiApplication::screens();
    if (auto primary = QGuiApplication::primaryScreen()) {
        all.removeOne(primary);
        all.prepend(primary);
    }
    for (const auto* screen : all)
        result.append(
            {QRectF(screen->geometry()), QRectF(screen->availableGeometry()), screen->devicePixelRatio()});
    return result;
}

// With an area from 100 to 1100 and a width of 200, x is 500 centred, 100 left and 900 right.
// Right and bottom are tested last, so they win over left and top.
QPointF alignedPosition(const QSizeF& size, Qt::Alignment alignment, const QRectF& area) {
    double x = area.left() + (area.width() - size.width()) / 2;
    double y = area.top() + (area.height() - size.height()) / 2;
    if (alignment & Qt::AlignLeft) x = area.left();
    if (alignment & Qt::AlignRight) x = area.right() - size.width();
    if (alignment & Qt::AlignTop) y = area.top();
    if (alignment & Qt::AlignBottom) y = area.bottom() - size.height();
    return {x, y};
}
