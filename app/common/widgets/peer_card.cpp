/*
 * Paints a peer as a card straight into an item view's cell, with no widget per card. For each
 * cell, paint() fetches the peer by row, draws the body for the current view style, and then puts
 * the outline, the trailing control and the tag dots on top. The geometry functions start from the
 * cell, gaps included, and cut the card out of it, so that painting and outside callers get the
 * same places. Laid-out text lines and tinted icons are cached in mutable members, which is how
 * the const paint methods can fill them.
 */
#include "common/widgets/peer_card.h"

#include "common/formatter/id_formatter.h"
#include "common/my_theme.h"
#include "common/widgets/images.h"
#include "common/widgets/tag_painter.h"
#include "models/peer_tab_model.h"

#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QWidget>

#include <algorithm>

namespace {

using S = PeerCardStyle;

// Control characters of a peer's text would break the line; they are shown as blanks.
QString lineText(QString text) {
    for (auto& c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

QColor peerColor(const Peer& peer) {
    return str2color(peer.id + peer.platform, 0xFE);
}

// Scales the colour's own alpha instead of replacing it, so a theme colour that is already
// translucent gets fainter still.
QColor faded(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// A rectangle with only its top or only its bottom corners rounded: the parts of a grid card,
// filled as shapes of their own. The raster engine hands a fill of about a hundred rows or more to
// its thread pool; under load those hand-offs made single frames of a scroll many times slower
// than the rest. So no clip path, and no single fill as tall as a card.
QPainterPath halfRoundedRect(const QRectF& rect, qreal radius, bool roundTop) {
    // Both outlines run clockwise. Qt counts arc angles counter-clockwise from three o'clock, so a
    // start of 180 with a sweep of -90 goes from the left side to the top. The rectangle must be
    // at least one radius tall and two radii wide, or the arcs leave it or overlap.
    const qreal d = 2 * radius;
    QPainterPath path;
    if (roundTop) {
        path.moveTo(rect.bottomLeft());
        path.lineTo(rect.left(), rect.top() + radius);
        path.arcTo(QRectF(rect.left(), rect.top(), d, d), 180, -90);
        path.lineTo(rect.right() - radius, rect.top());
        path.arcTo(QRectF(rect.right() - d, rect.top(), d, d), 90, -90);
        path.lineTo(rect.bottomRight());
    } else {
        path.moveTo(rect.topLeft());
        path.lineTo(rect.topRight());
        path.lineTo(rect.right(), rect.bottom() - radius);
        path.arcTo(QRectF(rect.right() - d, rect.bottom() - d, d, d), 0, -90);
        path.lineTo(rect.left() + radius, rect.bottom());
        path.arcTo(QRectF(rect.left(), rect.bottom() - d, d, d), 270, -90);
    }
    path.closeSubpath();
    return path;
}

// The square of a tile: the left corners rounded.
QPainterPath leftRoundedRect(const QRectF& rect, qreal radius) {
    const qreal d = 2 * radius;
    QPainterPath path;
    path.moveTo(rect.topRight());
    path.lineTo(rect.bottomRight());
    path.lineTo(rect.left() + radius, rect.bottom());
    path.arcTo(QRectF(rect.left(), rect.bottom() - d, d, d), 270, -90);
    path.lineTo(rect.left(), rect.top() + radius);
    path.arcTo(QRectF(rect.left(), rect.top(), d, d), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

QString peerCardTitle(const Peer& peer) {
    return peer.alias.isEmpty() ? formatID(peer.id) : peer.alias;
}

// Gives "user@host", or the one that is set without the "@", or an empty text when both are
// missing; paintGrid checks for the empty text to place its picture.
QString peerCardHostLine(const Peer& peer, bool hideUsername) {
    if (hideUsername) return peer.hostname;
    const QString at = !peer.username.isEmpty() && !peer.hostname.isEmpty() ? u"@"_qs : QString();
    return peer.username + at + peer.hostname;
}

// A tag that is not a string appears as its JSON text, so with the label "Tags" the tags "work"
// and 5 give "Tags: work, 5". Without tags the result is empty, which the suggestion list takes as
// no tooltip.
QString peerCardTagTooltip(const Peer& peer, const QString& tagsLabel) {
    QStringList names;
    if (peer.tags.is_array())
        for (const auto& tag : peer.tags)
            names.append(tag.is_string() ? QString::fromStdString(tag.get<std::string>())
                                         : QString::fromStdString(tag.dump()));
    if (names.isEmpty()) return {};
    return tagsLabel + u": "_qs + names.join(u", "_qs);
}

PeerCardDelegate::PeerCardDelegate(PeerTabModel& tabModel, bool hideUsername, QObject* parent)
    : QStyledItemDelegate(parent), _tabModel(&tabModel), _hideUsername(hideUsername) {}

// `_tabModel` is a QPointer and turns null when the tab model is destroyed; the cards then go back
// to the "more" button.
bool PeerCardDelegate::showsCheckBoxes() const {
    return _tabModel && _tabModel->multiSelectionMode();
}

bool PeerCardDelegate::isPeerChecked(const QString& id) const {
    return _tabModel && _tabModel->isPeerSelected(id);
}

// The card plus its gaps: 232 x 146 for a grid, 232 x 48 for a tile. A list row is 51 high and as
// wide as setListWidth says, but at least 220.
QSize PeerCardDelegate::cellSize() const {
    switch (_uiType) {
    case PeerUiType::grid:
        return {S::kCardWidth + S::kRowGap, S::kGridHeight + S::kColumnGap};
    case PeerUiType::tile:
        return {S::kCardWidth + S::kRowGap, S::kTileHeight + S::kColumnGap};
    case PeerUiType::list:
        break;
    }
    return {std::max(_listWidth, S::kCardWidth), S::kListHeight + S::kColumnGap};
}

QSize PeerCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return cellSize();
}

// The gaps lie at the right and the bottom, so a 232 x 146 grid cell holds a 220 x 140 card at its
// top left.
QRect PeerCardDelegate::cardRect(const QRect& cell) const {
    return cell.adjusted(0, 0, -S::kRowGap, -S::kColumnGap);
}

// A square of 28, in the bottom bar of a grid card and otherwise centred on the card's height. For
// a grid card at 0,0 the bar covers rows 104 to 139, its centre row is 121, and the square starts
// at 188,107.
QRect PeerCardDelegate::trailingRect(const QRect& cell) const {
    const QRect card = cardRect(cell);
    const int size = 2 * S::kMoreRadius;
    if (_uiType == PeerUiType::grid) {
        const QRect bar(card.left(), card.bottom() - S::kGridBarHeight + 1, card.width(), S::kGridBarHeight);
        return {bar.right() - size - 3, bar.center().y() - size / 2, size, size};
    }
    return {card.right() - size - 4, card.center().y() - size / 2, size, size};
}

QPointF PeerCardDelegate::tagDotsOrigin(const QRect& cell) const {
    const QRect card = cardRect(cell);
    // Pixel edges: the card's right edge is the last pixel column inside it.
    const qreal right = card.right() + 1;
    if (_uiType == PeerUiType::grid) return {right - 12, qreal(card.top() + 4)};
    // Centred in the strip above the round "more" button, so that the dots do not touch it.
    const qreal strip = trailingRect(cell).top() - card.top();
    // A tile of 42 leaves a strip of 6, which dots of radius 3 fill, so they start at the card's
    // top; a list card of 45 leaves 8, and they start 1 lower. The maximum with 0 keeps them from
    // rising above the card if the strip gets thinner.
    return {right - 10, card.top() + std::max(0.0, (strip - 2 * tagDotRadius()) / 2)};
}

void PeerCardDelegate::drawElided(QPainter* painter, const QRect& rect, const QString& text, int flags) const {
    // Laid out once per text, width and font: a scroll repaints the same few hundred lines again.
    const QFont& font = painter->font();
    // The colour is not in the key, since the painter's pen applies when the line is drawn. Of the
    // font only size and family count: a caller that varies weight or slant must add them here, or
    // it gets a line laid out for another font.
    const QString key = text + u'\x1f' + QString::number(rect.width()) + u'|' + QString::number(font.pixelSize()) +
                        u'|' + font.family();
    auto it = _lines.find(key);
    if (it == _lines.end()) {
        if (_lines.size() >= kMaxCachedLines) _lines.clear();
        const QString elided = painter->fontMetrics().elidedText(lineText(text), Qt::ElideRight, rect.width());
        QStaticText line(elided);
        line.setTextFormat(Qt::PlainText);
        line.setPerformanceHint(QStaticText::AggressiveCaching);
        // Laid out for the painter's font now, so that size() below measures with that font and
        // not with the default one.
        line.prepare(QTransform(), font);
        it = _lines.insert(key, line);
    }
    const QSizeF size = it->size();
    qreal x = rect.left();
    // Horizontal centring is the only flag looked at; without it the line starts at the left, and
    // vertically it is centred in either case.
    if (flags & Qt::AlignHCenter) x += (rect.width() - size.width()) / 2;
    const qreal y = rect.top() + (rect.height() - size.height()) / 2;
    painter->drawStaticText(QPointF(x, y), *it);
}

// The pixel ratio is part of the key, so a window moved to a screen with another scale gets
// pictures rendered for that scale. Unlike the text lines, the entries have no upper limit.
QPixmap PeerCardDelegate::icon(const QString& path, int size, const QColor& color, qreal dpr) const {
    const QString key = path + u'|' + QString::number(size) + u'|' + QString::number(color.rgba()) + u'|' +
                        QString::number(dpr);
    auto it = _icons.find(key);
    if (it == _icons.end()) it = _icons.insert(key, svgPixmap(path, QSize(size, size), color, dpr));
    return *it;
}

void PeerCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const PeersViewModel*>(index.model());
    // With a model of another class, such as a proxy, the cast gives null and nothing is painted.
    const auto peer = model ? model->peerAt(index.row()) : nullptr;
    if (!peer) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect(option.rect);
    const bool hovered = index.row() == _hoveredRow;
    if (_uiType == PeerUiType::grid)
        paintGrid(painter, card, *peer, option.widget, hovered);
    else
        paintTile(painter, card, *peer, option.widget, hovered);
    const auto& theme = MyTheme::theme(MyTheme::brightnessOf(option.widget));
    const int radius = _uiType == PeerUiType::grid ? S::kGridRadius : S::kTileRadius;
    QPainterPath outline;
    // The pen is 2 wide and centred on the path, so one pixel inwards keeps the whole stroke
    // inside the card.
    outline.addRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), radius, radius);
    if (hovered) {
        painter->setPen(QPen(theme.primary, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(outline);
    } else if (option.state & QStyle::State_HasFocus) {
        // The keyboard's current card.
        painter->setPen(QPen(faded(theme.primary, 0.6), 2, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(outline);
    }
    // Comes after the body, whose fills would otherwise cover the control and the dots.
    paintTrailing(painter, trailingRect(option.rect), *peer, option.widget, hovered);
    paintTagDots(painter, option.rect, *peer);
    painter->restore();
}

void PeerCardDelegate::paintTagDots(QPainter* painter, const QRect& cell, const Peer& peer) const {
    if (!peer.tags.is_array() || peer.tags.empty()) return;
    QList<QColor> colours;
    for (const auto& tag : peer.tags) {
        if (colours.size() >= S::kMaxTagDots) break;
        // A tag that is not a string keeps its dot, with the colour of an empty name.
        const QString name = tag.is_string() ? QString::fromStdString(tag.get<std::string>()) : QString();
        colours << (_tagColor ? _tagColor(name) : str2color2(name));
    }
    TagPainter(colours, tagDotRadius()).paint(*painter, tagDotsOrigin(cell));
}

// Takes the line by value because it moves the left edge past the dot, by 6 + 8 = 14 pixels. The
// painter is left with the title's font and pen, so whatever is drawn next must set its own.
void PeerCardDelegate::paintTitleLine(QPainter* painter, QRect line, const Peer& peer, const QColor& text) const {
    const QPoint dot(line.left() + S::kOnlineRadius, line.center().y() + 1);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgba(peer.online ? S::kOnline : S::kOffline));
    painter->drawEllipse(dot, S::kOnlineRadius, S::kOnlineRadius);
    line.setLeft(line.left() + 2 * S::kOnlineRadius + S::kOnlineGap);
    QFont font = painter->font();
    font.setPixelSize(S::kTitlePx);
    painter->setFont(font);
    painter->setPen(text);
    drawElided(painter, line, peerCardTitle(peer), Qt::AlignLeft | Qt::AlignVCenter);
}

void PeerCardDelegate::paintGrid(QPainter* painter, const QRect& card, const Peer& peer, const QWidget* widget,
                                 bool) const {
    const auto& theme = MyTheme::theme(MyTheme::brightnessOf(widget));
    const qreal dpr = widget ? widget->devicePixelRatioF() : 1.0;
    const QRect area(card.left(), card.top(), card.width(), card.height() - S::kGridBarHeight);
    const QRect bar(card.left(), area.bottom() + 1, card.width(), S::kGridBarHeight);
    const QColor colour = peerColor(peer);
    const int roundedRows = 2 * S::kGridRadius;
    // One row of overlap: under a fractional scale the two edges would otherwise leave a faint seam.
    painter->fillPath(
        halfRoundedRect(QRectF(area.left(), area.top(), area.width(), roundedRows + 1), S::kGridRadius, true), colour);
    // The rest of the platform area, with square corners: of its 104 rows the rounded strip took 0
    // to 32, and this fills 32 to 103.
    painter->fillRect(area.adjusted(0, roundedRows, 0, 0), colour);
    painter->fillPath(halfRoundedRect(QRectF(bar.left(), bar.top(), bar.width(), bar.height()), S::kGridRadius, false),
                      theme.card);

    const QString host = peerCardHostLine(peer, _hideUsername);
    // Picture and host line are centred as one block, with 18 rows for the text: (104 - 60 - 18) /
    // 2 = 13. Without a host line the picture alone is centred, at 22.
    const int imageTop = area.top() + (area.height() - S::kGridImage - (host.isEmpty() ? 0 : 18)) / 2;
    if (!peer.platform.isEmpty()) {
        const QPixmap image = icon(platformImagePath(peer.platform), S::kGridImage, Qt::white, dpr);
        painter->drawPixmap(area.center().x() - S::kGridImage / 2, imageTop, image);
    }
    QFont font = painter->font();
    font.setPixelSize(S::kHostPx + 1);
    painter->setFont(font);
    painter->setPen(QColor(255, 255, 255, 230));
    drawElided(painter, QRect(area.left() + 8, imageTop + S::kGridImage + 2, area.width() - 16, 16), host,
               Qt::AlignHCenter | Qt::AlignVCenter);
    // The title must end before the trailing control: it is 220 - 12 - 28 - 6 = 174 wide from 12
    // on, so it stops at 186, and the control starts at 188.
    const QRect line(bar.left() + 12, bar.top(), bar.width() - 12 - 2 * S::kMoreRadius - 6, bar.height());
    paintTitleLine(painter, line, peer, theme.text);
}

// Serves both the tile and the list style, which differ in the card's size and in the indent of
// the host line.
void PeerCardDelegate::paintTile(QPainter* painter, const QRect& card, const Peer& peer, const QWidget* widget,
                                 bool) const {
    const auto& theme = MyTheme::theme(MyTheme::brightnessOf(widget));
    const qreal dpr = widget ? widget->devicePixelRatioF() : 1.0;
    const QRect square(card.left(), card.top(), S::kTileSquare, card.height());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card), S::kTileRadius, S::kTileRadius);
    painter->fillPath(shape, theme.card);
    painter->fillPath(leftRoundedRect(QRectF(square), S::kTileRadius), peerColor(peer));
    if (!peer.platform.isEmpty()) {
        const QPixmap image = icon(platformImagePath(peer.platform), S::kTileImage, Qt::white, dpr);
        painter->drawPixmap(square.center().x() - S::kTileImage / 2 + 1, square.center().y() - S::kTileImage / 2 + 1,
                            image);
    }
    const int left = square.right() + 9;
    const int right = card.right() - 2 * S::kMoreRadius - 8;
    const int half = card.height() / 2;
    paintTitleLine(painter, QRect(left, card.top() + 3, right - left, half - 3), peer, theme.text);
    QFont font = painter->font();
    font.setPixelSize(S::kHostPx);
    painter->setFont(font);
    painter->setPen(faded(theme.text, 0.6));
    const int indent = _uiType == PeerUiType::list ? 32 : 4;
    // In a list the host line starts at left + 18, slightly to the right of the title text at left
    // + 14; in a tile it starts at left, under the online dot.
    const int hostLeft = _uiType == PeerUiType::list ? left + indent - 14 : left + indent - 4;
    drawElided(painter, QRect(hostLeft, card.top() + half, right - hostLeft, half - 3),
               peerCardHostLine(peer, _hideUsername), Qt::AlignLeft | Qt::AlignVCenter);
}

void PeerCardDelegate::paintTrailing(QPainter* painter, const QRect& area, const Peer& peer, const QWidget* widget,
                                     bool hovered) const {
    const auto& theme = MyTheme::theme(MyTheme::brightnessOf(widget));
    const qreal dpr = widget ? widget->devicePixelRatioF() : 1.0;
    if (showsCheckBoxes()) {
        const bool selected = _tabModel->isPeerSelected(peer.id);
        const QRect box(area.center().x() - S::kCheckBox / 2, area.center().y() - S::kCheckBox / 2, S::kCheckBox,
                        S::kCheckBox);
        const QColor color = selected ? QColor::fromRgba(S::kAccent) : faded(theme.text, 0.6);
        painter->drawPixmap(box.topLeft(),
                            icon(selected ? u":/assets/icons/checkbox_checked.svg"_qs
                                          : u":/assets/icons/checkbox_outline.svg"_qs,
                                 S::kCheckBox, color, dpr));
        if (selected) {
            // The tint paints the whole picture; the tick goes on top in white.
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.30, box.top() + box.height() * 0.51);
            tick.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.64);
            tick.lineTo(box.left() + box.width() * 0.70, box.top() + box.height() * 0.37);
            painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        }
        // While Shift is held, a frame 2 pixels outside the box marks the card whose ID the tab
        // model gives as its last one, ticked or not.
        if (_tabModel->isShiftDown() && _tabModel->lastId() == peer.id) {
            painter->setPen(QPen(QColor::fromRgba(S::kAccent), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(box.adjusted(-2, -2, 2, 2));
        }
        return;
    }
    painter->setPen(Qt::NoPen);
    // `hovered` means the pointer is on the card's row, not on the button itself. At rest the
    // circle has the card's own colour, so only the icon stands out.
    painter->setBrush(hovered ? theme.windowBackground : theme.card);
    painter->drawEllipse(area);
    const QColor iconColor = hovered ? theme.text : faded(theme.text, 0.5);
    painter->drawPixmap(area.center().x() - S::kMoreIcon / 2 + 1, area.center().y() - S::kMoreIcon / 2 + 1,
                        icon(u":/assets/icons/more_vert.svg"_qs, S::kMoreIcon, iconColor, dpr));
}
