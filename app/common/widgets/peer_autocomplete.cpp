/*
 * Shows a panel of peer suggestions and reports the one that is clicked. setOptions fills a list
 * model, whose `peers` is the one store that painting, clicks, tooltips and the highlight read by
 * row. The highlight is a plain row number in the widget; the delegate holds a pointer to it, so a
 * change shows only once the viewport is repainted. A stacked layout switches between the list and
 * a busy indicator, which stands in while the options are one placeholder with an empty ID.
 */
#include "common/widgets/peer_autocomplete.h"

#include "common/formatter/id_formatter.h"
#include "common/my_theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/images.h"
#include "common/widgets/peer_card.h"
#include "common/widgets/tag_painter.h"
#include "utils/text_formats.h"

#include <QAbstractListModel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

// A row takes 47 pixels (tile 42 plus gap 5) and the list has 5 of top padding, so one, three and
// four rows need exactly 52, 146 and 193. Two rows get 100, and from five rows on the cap of 200
// holds and the list scrolls. No options give a height of 0.
int autocompleteListHeight(int count) {
    int height = 50 * count;
    if (count == 1) height = 52;
    if (count == 3) height = 146;
    if (count == 4) height = 193;
    return std::min(height, 200);
}

class PeerOptionsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(peers.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || index.row() >= peers.size()) return {};
        return peers[index.row()]->id;
    }
    void set(PeerList list) {
        // The reset makes the view drop its indexes, which may point at rows that the new list
        // lacks.
        beginResetModel();
        peers = std::move(list);
        endResetModel();
    }
    PeerList peers;
};

namespace {

using S = PeerCardStyle;

// One option: the platform square, then the online dot with the alias (and the ID) and the
// user and host line.
class TileDelegate : public QStyledItemDelegate {
public:
    // Keeps the address of the widget's highlight rather than its value, so each paint sees the
    // current row without a setter; the int must live as long as the delegate paints.
    TileDelegate(PeerOptionsModel* model, const int* highlighted, QObject* parent)
        : QStyledItemDelegate(parent), _model(model), _highlighted(highlighted) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {PeerAutocomplete::kMaxWidth, PeerAutocomplete::kTileHeight + PeerAutocomplete::kTileGap};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& peer = _model->peers[index.row()];
        const auto& theme = MyTheme::theme(MyTheme::brightnessOf(option.widget));
        const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
        // The cell is 47 high; taking the gap off the bottom leaves a tile of 42. The gap above
        // the first tile comes from the list's top padding.
        const QRect tile = option.rect.adjusted(PeerAutocomplete::kTileGap, 0, -PeerAutocomplete::kTileGap,
                                                -PeerAutocomplete::kTileGap);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillRect(tile, index.row() == *_highlighted ? theme.hover : theme.card);
        const QRect square(tile.left(), tile.top(), PeerAutocomplete::kTileHeight, tile.height());
        painter->fillRect(square, str2color(peer->id + peer->platform, 127));
        if (!peer->platform.isEmpty())
            painter->drawPixmap(square.center().x() - 14, square.center().y() - 14,
                                svgPixmap(platformImagePath(peer->platform), QSize(28, 28), Qt::white, dpr));
        const int left = square.right() + 8;
        const int width = tile.right() - left - 6;
        const int half = tile.height() / 2;
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(peer->online ? S::kOnline : S::kOffline));
        // In a tile of 42 the centre lies 21 / 2 + 3 = 13 below the top, level with the middle of
        // the first line, which starts at 3 and is 21 high.
        painter->drawEllipse(QPoint(left + S::kOnlineRadius, tile.top() + half / 2 + 3), S::kOnlineRadius,
                             S::kOnlineRadius);
        QFont font = painter->font();
        font.setPixelSize(13);
        painter->setFont(font);
        painter->setPen(theme.text);
        const QRect first(left + 2 * S::kOnlineRadius + S::kOnlineGap, tile.top() + 3,
                          width - 2 * S::kOnlineRadius - S::kOnlineGap, half);
        const QString title = peerCardTitle(*peer);
        const QFontMetrics metrics(font);
        // The title gets at most two thirds of the line, so that a long alias leaves room for the
        // ID after it.
        const QString shownTitle = metrics.elidedText(title, Qt::ElideRight, first.width() * 2 / 3);
        painter->drawText(first, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle);
        font.setPixelSize(11);
        painter->setFont(font);
        painter->setPen(QColor(theme.text.red(), theme.text.green(), theme.text.blue(), 153));
        if (!peer->alias.isEmpty()) {
            // `metrics` was built from the 13-pixel font and still measures the title with it,
            // although `font` is at 11 by now.
            const int used = metrics.horizontalAdvance(shownTitle) + 5;
            const QRect idRect(first.left() + used, first.top(), first.width() - used, first.height());
            painter->drawText(idRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              QFontMetrics(font).elidedText(u"("_qs + peer->id + u")"_qs, Qt::ElideRight,
                                                            idRect.width()));
        }
        const QRect second(left, tile.top() + half, width, half - 3);
        painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(peerCardHostLine(*peer, false), Qt::ElideRight,
                                                        second.width()));
        paintTagDots(painter, tile, *peer);
        painter->restore();
    }

    std::function<QColor(const QString&)> tagColor;

private:
    void paintTagDots(QPainter* painter, const QRect& tile, const Peer& peer) const {
        if (!peer.tags.is_array() || peer.tags.empty()) return;
        QList<QColor> colours;
        for (const auto& tag : peer.tags) {
            if (colours.size() >= S::kMaxTagDots) break;
            // A tag that is not a string still gets a dot, coloured as an empty name.
            const QString name = tag.is_string() ? QString::fromStdString(tag.get<std::string>()) : QString();
            colours << (tagColor ? tagColor(name) : str2color2(name));
        }
        TagPainter(colours, kTagDotRadius).paint(*painter, QPointF(tile.right() + 1 - 10, tile.top() + 5));
    }

    static constexpr int kTagDotRadius = 3;
    PeerOptionsModel* _model;
    const int* _highlighted;
};

} // namespace

PeerAutocomplete::PeerAutocomplete(QWidget* parent) : QFrame(parent) {
    setObjectName(u"peerAutocomplete"_qs);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setMaximumWidth(kMaxWidth);
    // The list's look, set before the list exists: on the list itself it would style again the scroll
    // bars the list measured when it was made.
    setStyleSheet(u"QListView { background: transparent; border: none; padding-top: 5px; }"_qs);
    _model = new PeerOptionsModel(this);
    _list = new QListView(this);
    _list->setObjectName(u"peerAutocompleteList"_qs);
    _list->setModel(_model);
    // The view does not own its delegate; the list, as its QObject parent, deletes it.
    _list->setItemDelegate(new TileDelegate(_model, &_highlighted, _list));
    // Tooltip events of a scroll area arrive at its viewport, so the filter sits there and not on
    // the list.
    _list->viewport()->installEventFilter(this);
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setUniformItemSizes(true);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.row() < _model->peers.size()) emit chosen(_model->peers[index.row()]);
    });
    _progress = new QWidget;
    auto progressColumn = new QVBoxLayout(_progress);
    progressColumn->addWidget(new BusyIndicator, 0, Qt::AlignCenter);
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _stack->addWidget(_list);
    _stack->addWidget(_progress);
}

void PeerAutocomplete::paintEvent(QPaintEvent*) {
    // A raised panel in the menu colours of the theme.
    const auto& theme = MyTheme::theme(MyTheme::brightnessOf(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.menuBorder, 1));
    painter.setBrush(theme.menuBackground);
    // Half a pixel inwards puts the 1-pixel pen on whole pixels and keeps it inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// Replaces the options and puts the highlight back on the first one. The model is filled first
// because isLoading() and the height both read it; a loading placeholder counts as one row and
// gets 52 pixels.
void PeerAutocomplete::setOptions(PeerList options) {
    _model->set(std::move(options));
    _highlighted = 0;
    const bool loading = isLoading();
    _stack->setCurrentWidget(loading ? _progress : static_cast<QWidget*>(_list));
    setFixedHeight(autocompleteListHeight(int(_model->peers.size())));
}

const PeerList& PeerAutocomplete::options() const {
    return _model->peers;
}

bool PeerAutocomplete::isLoading() const {
    return _model->peers.size() == 1 && _model->peers.first()->id.isEmpty();
}

// Moves by `delta` rows and stops at the ends instead of wrapping: with five options, +1 at row 4
// stays at 4. The empty case leaves early because the upper bound would be -1, below the lower
// one, which std::clamp does not allow.
void PeerAutocomplete::moveHighlight(int delta) {
    const int count = int(_model->peers.size());
    if (count == 0 || isLoading()) return;
    _highlighted = std::clamp(_highlighted + delta, 0, count - 1);
    _list->scrollTo(_model->index(_highlighted));
    // The model knows nothing of the highlight, so no signal of it would repaint the old and the
    // new tile.
    _list->viewport()->update();
}

// Null while loading and also without options, since row 0 is then already past the end.
std::shared_ptr<Peer> PeerAutocomplete::highlightedPeer() const {
    if (isLoading() || _highlighted < 0 || _highlighted >= _model->peers.size()) return nullptr;
    return _model->peers[_highlighted];
}

// The options are shared pointers, so a change made in a Peer already reaches the delegate and
// only the repaint is missing; the model sends no dataChanged for it.
void PeerAutocomplete::refresh() {
    _list->viewport()->update();
}

// The cast relies on the constructor having installed a TileDelegate. Nothing is repainted here;
// the new colours show with the next paint.
void PeerAutocomplete::setTagColor(std::function<QColor(const QString&)> color) {
    static_cast<TileDelegate*>(_list->itemDelegate())->tagColor = std::move(color);
}

bool PeerAutocomplete::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _list->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = _list->indexAt(help->pos());
        const auto peer = index.isValid() && index.row() < _model->peers.size() ? _model->peers[index.row()] : nullptr;
        const QString text = peer ? plainToolTip(peerCardTagTooltip(*peer, _tagsLabel)) : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, _list->viewport());
        // Handled even without a text, so that the view does not go on to its own tooltip
        // handling.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
