#pragma once

#include "models/peers_view_model.h"

#include <QElapsedTimer>
#include <QListView>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class FFI;
class PeerCardDelegate;
class QLabel;
class QStackedLayout;
class WindowContext;

// The cards of one peer tab, painted by one delegate over the rows of a list view: nothing is built
// per peer, so a list of any length costs the data only. Mouse and keyboard act on a card: a double
// click or Enter connects, the "more" button or the menu key opens its menu, a click selects it in
// multi-selection mode.
class PeerCardList : public QListView {
    Q_OBJECT
public:
    PeerCardList(PeerCardDelegate* delegate, QWidget* parent = nullptr);

    PeerCardDelegate* cardDelegate() const { return _delegate; }
    void setUiType(PeerUiType type);
    // The rows whose cards are on screen, in order.
    QList<int> visibleRows() const;
    // The translated "Tags" of the card tooltips.
    void setTagsLabel(QString label) { _tagsLabel = std::move(label); }
    // The translated name a screen reader gives each card's "more" button.
    void setMoreLabel(QString label) { _moreLabel = std::move(label); }
    const QString& moreLabel() const { return _moreLabel; }
    // Where a row's trailing control is, in global coordinates.
    QRect trailingRectGlobal(int row) const;

signals:
    void connectRequested(int row);
    void menuRequested(int row, QPointF globalPosition);
    void selectRequested(int row);
    void visibleRowsChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    // The row under a point of the viewport whose card (not the gap) holds it; -1 for none.
    int cardRowAt(const QPoint& position) const;
    bool isOnTrailing(int row, const QPoint& position) const;
    void setHoveredRow(int row);

    PeerCardDelegate* _delegate;
    int _pressedTrailingRow = -1;
    QPointF _pressPosition;
    int _hoveredRow = -1;
    QString _tagsLabel = QStringLiteral("Tags");
    QString _moreLabel = QStringLiteral("More");
};

// The view of one peer tab (recent, favourites, discovered, or the account's book and groups, filtered by
// their tag or group selection): the tab's list
// matched by the window's search text and sort, its cards in the window's card style, the empty
// tip, the report of the shown peers to the tab model, and the online state of the cards on
// screen, asked for while the view is shown.
class PeersView : public QWidget {
    Q_OBJECT
public:
    PeersView(WindowContext* context, PeerTabIndex tab, QWidget* parent = nullptr);
    ~PeersView() override;

    PeerTabIndex tab() const { return _tab; }
    PeersViewModel& model() const { return *_model; }
    PeerCardList* list() const { return _list; }
    QWidget* emptyTip() const { return _emptyTip; }
    OnlinePoller& poller() { return _poller; }
    bool isPolling() const { return _pollTimer.isActive(); }

    // Opens the menu of the peer in `row` at a global position.
    void openMenu(int row, QPointF globalPosition);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void loadFromCore();
    void followFilter(FFI& ffi);
    void onReloaded();
    void updateVisible();
    void showEmptyOrList();
    void applyUiType();
    QCoro::Task<> startPolling();
    qint64 now() const { return _clock.elapsed(); }

    QPointer<WindowContext> _context;
    PeerTabIndex _tab;
    QElapsedTimer _clock;
    PeersViewModel* _model = nullptr;
    PeerCardList* _list = nullptr;
    QWidget* _emptyTip = nullptr;
    QLabel* _emptyText = nullptr;
    QStackedLayout* _stack = nullptr;
    OnlinePoller _poller;
    QTimer _pollTimer;
    bool _serverAsked = false;
    QString _currentIdBeforeReset; // the keyboard's card, found again once the list is refilled
};
