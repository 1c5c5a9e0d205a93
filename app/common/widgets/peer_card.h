#pragma once

#include "models/peers_view_model.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <functional>

class PeerTabModel;

// Sizes of the peer cards in their three forms.
struct PeerCardStyle {
    static constexpr int kCardWidth = 220;
    static constexpr int kGridHeight = 140;
    static constexpr int kTileHeight = 42;
    static constexpr int kListHeight = 45;
    static constexpr int kRowGap = 12;    // between cards of a row (grid, tile); right margin of a list row
    static constexpr int kColumnGap = 6;  // between rows
    static constexpr int kGridBarHeight = 36;
    static constexpr int kGridRadius = 16;
    static constexpr int kTileRadius = 5;
    static constexpr int kGridImage = 60;
    static constexpr int kTileImage = 30;
    static constexpr int kTileSquare = 42;
    static constexpr int kOnlineRadius = 3;
    static constexpr int kOnlineGap = 8;
    static constexpr int kMoreRadius = 14;
    static constexpr int kMoreIcon = 18;
    static constexpr int kCheckBox = 18;
    static constexpr int kHostPx = 11;
    static constexpr int kTitlePx = 13;
    static constexpr int kMaxTagDots = 25;
    static constexpr QRgb kOffline = 0xFFF5853B;
    static constexpr QRgb kOnline = 0xFF32BEA6;
    static constexpr QRgb kAccent = 0xFF0071FF;
};

// The texts a card shows, all plain text.
QString peerCardTitle(const Peer& peer);
QString peerCardHostLine(const Peer& peer, bool hideUsername);
QString peerCardTagTooltip(const Peer& peer, const QString& tagsLabel);

// Paints one peer card per row in the view's style: the platform area in the peer's colour, the
// online dot, the title and host line (elided), and the trailing "more" button or, in
// multi-selection mode, the check box.
class PeerCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PeerCardDelegate(PeerTabModel& tabModel, bool hideUsername, QObject* parent = nullptr);

    void setUiType(PeerUiType type) { _uiType = type; }
    PeerUiType uiType() const { return _uiType; }
    // The trailing control is a check box while this holds, else the "more" button.
    bool showsCheckBoxes() const;
    // The check box of a peer's card is ticked (the peer is selected in multi-selection mode).
    bool isPeerChecked(const QString& id) const;
    QString hostLine(const Peer& peer) const { return peerCardHostLine(peer, _hideUsername); }
    void setHoveredRow(int row) { _hoveredRow = row; }
    // The width of a list row (the view's width less the scroll bar).
    void setListWidth(int width) { _listWidth = width; }

    // The card inside a row's cell (the cell holds the gaps too).
    QRect cardRect(const QRect& cell) const;
    // The trailing control of a card (the "more" button or the check box).
    QRect trailingRect(const QRect& cell) const;
    // The colour of a tag's dot (the current book's colour of the tag).
    void setTagColor(std::function<QColor(const QString&)> color) { _tagColor = std::move(color); }
    // The top-right point from which a card's tag dots run leftwards, and their radius.
    QPointF tagDotsOrigin(const QRect& cell) const;
    int tagDotRadius() const { return _uiType == PeerUiType::grid ? 4 : 3; }
    QSize cellSize() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPixmap icon(const QString& path, int size, const QColor& color, qreal dpr) const;
    void paintGrid(QPainter* painter, const QRect& card, const Peer& peer, const QWidget* widget, bool hovered) const;
    void paintTile(QPainter* painter, const QRect& card, const Peer& peer, const QWidget* widget, bool hovered) const;
    void paintTrailing(QPainter* painter, const QRect& area, const Peer& peer, const QWidget* widget,
                       bool hovered) const;
    void paintTagDots(QPainter* painter, const QRect& cell, const Peer& peer) const;
    void paintTitleLine(QPainter* painter, QRect line, const Peer& peer, const QColor& text) const;
    // One line of a peer's text in `rect`, elided and as plain text, with the painter's font and pen.
    void drawElided(QPainter* painter, const QRect& rect, const QString& text, int flags) const;

    // About two screens of cards' lines; dropped at once when full.
    static constexpr qsizetype kMaxCachedLines = 4096;

    QPointer<PeerTabModel> _tabModel;
    bool _hideUsername;
    PeerUiType _uiType = PeerUiType::grid;
    int _hoveredRow = -1;
    int _listWidth = PeerCardStyle::kCardWidth;
    mutable QHash<QString, QPixmap> _icons;
    mutable QHash<QString, QStaticText> _lines;
    std::function<QColor(const QString&)> _tagColor;
};
