/*
 * Remembers where the overlays of a session window were left. Loading reads a text option into a
 * position and keeps the window for later writes; moving an overlay changes the position at once
 * but writes it only when the timer runs out. Moving an overlay back into the window goes through
 * the same update, so a correction is stored too.
 */
#include "draggable_positions.h"

#include "ui_constants.h"
#include "window_ui.h"

#include <QLocale>

#include <algorithm>

namespace {
// The tab bar's height: an overlay moved back into the window keeps that much free at the bottom.
constexpr double kDraggableBottomMargin = 28;
} // namespace

DraggableKeyPosition::DraggableKeyPosition(QString key, QObject* parent) : QObject(parent), _key(std::move(key)) {
    _storeTimer.setSingleShot(true);
    _storeTimer.setInterval(kDraggablePositionStoreDelay);
    connect(&_storeTimer, &QTimer::timeout, this, [this] {
        // The window may be gone when the timer fires; then nothing is written.
        if (_ui) _ui->setLocalFrontendOption(_key, format(_pos));
    });
}

void DraggableKeyPosition::load(WindowUi* ui) {
    _ui = ui;
    _pos = ui ? parse(ui->localFrontendOption(_key)) : kInvalid;
}

void DraggableKeyPosition::update(QPointF pos) {
    _pos = pos;
    // Starting a running timer restarts it, so each move puts the write off again.
    _storeTimer.start();
}

void DraggableKeyPosition::tryAdjust(double width, double height, double scale, QSizeF window) {
    const double w = width * scale;
    const double h = height * scale;
    double x = _pos.x();
    double y = _pos.y();
    if (x + w > window.width()) x = window.width() - w;
    if (y + h > window.height() - kDraggableBottomMargin) y = window.height() - kDraggableBottomMargin - h;
    // Clamping to zero comes last, so an overlay larger than the window keeps its top left corner
    // visible. For example, a 300 x 400 overlay at (700, 300) in an 800 x 600 window moves to
    // (500, 172).
    x = std::max(x, 0.0);
    y = std::max(y, 0.0);
    if (QPointF(x, y) != _pos) update({x, y});
}

QPointF DraggableKeyPosition::parse(const QString& stored) {
    const auto parts = stored.split(u',');
    if (parts.size() != 2) return kInvalid;
    bool okX = false;
    bool okY = false;
    const double x = parts[0].toDouble(&okX);
    const double y = parts[1].toDouble(&okY);
    return okX && okY ? QPointF(x, y) : kInvalid;
}

QString DraggableKeyPosition::format(QPointF pos) {
    // The shortest text that reads back to the same number; whole numbers keep a ".0".
    auto number = [](double value) {
        QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
        // The letters catch exponents, "nan" and "inf", which must not get a ".0"; 12 becomes
        // "12.0".
        if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
            text += u".0"_qs;
        return text;
    };
    return number(pos.x()) + u","_qs + number(pos.y());
}

DraggablePositions::DraggablePositions(QObject* parent) : QObject(parent) {}

void DraggablePositions::load(WindowUi* ui) {
    chat.load(ui);
    mobileActions.load(ui);
    iOS.load(ui);
}
