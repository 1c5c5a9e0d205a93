#pragma once

#include "models/peer_model.h"

#include <QFrame>

#include <functional>

class QListView;
class QStackedLayout;
class PeerOptionsModel;

// The height of the suggestion list for n options.
int autocompleteListHeight(int count);

// The suggestions under the ID field: one tile per peer (platform square, online dot, alias or ID,
// user and host), or a progress indicator while nothing is loaded. It never takes the focus: the
// field keeps it and moves the highlight with the arrow keys.
class PeerAutocomplete : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 319;
    static constexpr int kTileHeight = 42;
    static constexpr int kTileGap = 5;

    explicit PeerAutocomplete(QWidget* parent = nullptr);

    // Shows the options (a single placeholder peer with an empty ID means "loading").
    void setOptions(PeerList options);
    const PeerList& options() const;
    bool isLoading() const;
    int highlighted() const { return _highlighted; }
    void moveHighlight(int delta);
    std::shared_ptr<Peer> highlightedPeer() const;
    // Repaints after an online change of the shown peers.
    void refresh();
    // The tags of a tile: their dots' colour, and the translated "Tags" of its tooltip.
    void setTagColor(std::function<QColor(const QString&)> color);
    void setTagsLabel(QString label) { _tagsLabel = std::move(label); }
    QListView* list() const { return _list; }

signals:
    void chosen(std::shared_ptr<Peer> peer);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PeerOptionsModel* _model;
    QListView* _list;
    QWidget* _progress;
    QStackedLayout* _stack;
    int _highlighted = 0;
    QString _tagsLabel = QStringLiteral("Tags");
};
