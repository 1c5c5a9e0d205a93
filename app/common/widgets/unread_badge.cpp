/*
 * Draws unread counts as red badges, alone or over the corner of an icon. setCount decides
 * visibility and width, and paintEvent must use the same font size, or the number would not fit
 * the measured width.
 */
#include "unread_badge.h"

#include "images.h"

#include <QLabel>
#include <QPainter>

namespace {
constexpr QRgb kBadgeRed = 0xFFF44336;
constexpr int kChatIconSize = 24;
} // namespace

UnreadBadge::UnreadBadge(int size, int fontSize, QWidget* parent)
    : QWidget(parent), _size(size), _fontSize(fontSize) {
    setObjectName(u"unreadBadge"_qs);
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setCount(0);
}

void UnreadBadge::setCount(std::optional<int> count) {
    _count = count.value_or(0);
    setVisible(_count >= 1);
    // Measured only when shown: most badges stay hidden, and measuring loads a font of their size.
    if (_count < 1) return;
    // Long counts widen the circle into a pill rather than losing digits.
    QFont font = this->font();
    font.setPixelSize(_fontSize);
    // At size 16, a number 14 wide gives 20, so the badge becomes 20 × 16; one 6 wide gives only
    // 12, so it stays a 16 × 16 circle.
    setFixedSize(qMax(_size, QFontMetrics(font).horizontalAdvance(label()) + 6), _size);
    // A change from 3 to 4 can leave the size as it was, so the repaint has to be requested.
    update();
}

void UnreadBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kBadgeRed));
    painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    QFont font = painter.font();
    font.setPixelSize(_fontSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, label());
}

UnreadBadge* unreadMessageCountBuilder(std::optional<int> count, int size, int fontSize) {
    auto badge = new UnreadBadge(size, fontSize);
    badge->setCount(count);
    return badge;
}

QWidget* unreadTopRightBuilder(std::optional<int> count, QWidget* icon) {
    if (!icon) {
        auto chat = new QLabel;
        chat->setFixedSize(kChatIconSize, kChatIconSize);
        chat->setPixmap(svgPixmap(u":/assets/icons/chat.svg"_qs, QSize(kChatIconSize, kChatIconSize)));
        icon = chat;
    }
    auto stack = new QWidget;
    // The stack takes ownership of the icon, including one passed in by the caller.
    icon->setParent(stack);
    stack->setFixedSize(icon->sizeHint().expandedTo(QSize(12, 12)));
    auto badge = new UnreadBadge(12, 8, stack);
    badge->setCount(count);
    // Placed after setCount, since the width depends on the count: in a stack 24 wide, a badge 17
    // wide starts at x = 7.
    badge->move(stack->width() - badge->width(), 0);
    badge->raise();
    return stack;
}
