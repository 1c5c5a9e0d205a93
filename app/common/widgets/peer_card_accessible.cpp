/*
 * Exposes the rows of a PeerCardList to assistive technology as a tree of three levels: the list,
 * its cards and each card's trailing control. The installed factory gives Qt the list's interface,
 * which creates a card's interface when its row is first asked for; the card does the same for its
 * control. Each level keeps the registered ids of the level below and deletes them in its
 * destructor. Cards and controls hold a guarded list pointer and a row, so validity, text,
 * geometry and state are worked out from the list at each call.
 */
#include "common/widgets/peer_card_accessible.h"

#include "common/widgets/peer_card.h"
#include "common/widgets/peers_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

namespace {

QWindow* windowOf(const QWidget* widget) {
    // Null for a null widget, and also for a top-level widget that has no native window yet.
    const QWidget* top = widget ? widget->window() : nullptr;
    return top ? top->windowHandle() : nullptr;
}

// What the card and its trailing control read from the list, by row: nothing is kept per card, so
// an interface asked for after the list changed reads the card that is in its row now.
class CardPart : public QAccessibleInterface {
public:
    CardPart(PeerCardList* list, int row) : _list(list), _row(row) {}

    // Checks the upper bound only: rows come from PeerCardListAccessible::child, which refuses
    // negative ones. With 3 rows left, the interface of row 4 is invalid, and it becomes valid
    // again once the list has 5.
    bool isValid() const override { return list() && list()->model() && _row < list()->model()->rowCount(); }
    // A card has no QObject of its own, so window() has to find the window through the list
    // instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return windowOf(list()); }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessibleInterface* focusChild() const override { return nullptr; }

protected:
    // Null once the list is being destroyed, when it is only a QWidget any more.
    PeerCardList* list() const { return qobject_cast<PeerCardList*>(_list.data()); }
    std::shared_ptr<Peer> peer() const {
        // The cast yields null for a model of another type, so callers must expect no peer even
        // for a valid row.
        const auto* peers = isValid() ? qobject_cast<const PeersViewModel*>(list()->model()) : nullptr;
        return peers ? peers->peerAt(_row) : nullptr;
    }
    // The delegate's rectangles are in viewport coordinates. Moving to the screen only shifts
    // them, so the corner is mapped and the size kept.
    QRect globalRect(const QRect& local) const {
        return isValid() ? QRect(list()->viewport()->mapToGlobal(local.topLeft()), local.size()) : QRect();
    }
    // Dereferences the list and its model unchecked: call it only after isValid(), as isShown()
    // does through the order of its conditions.
    QRect cell() const { return list()->visualRect(list()->model()->index(_row, 0)); }
    bool isShown() const { return isValid() && list()->isVisible() && list()->viewport()->rect().intersects(cell()); }
    // What every part of a card shares: invalid once its row is gone, hidden with the list, off screen
    // when scrolled away.
    QAccessible::State partState() const {
        QAccessible::State state;
        state.invalid = !isValid();
        if (state.invalid) return state;
        state.invisible = !list()->isVisible();
        // isShown() also tests the list's visibility, so a hidden list makes its cards both
        // invisible and offscreen.
        state.offscreen = !isShown();
        return state;
    }

    QPointer<PeerCardList> _list;
    int _row;
};

class TrailingAccessible : public CardPart, public QAccessibleActionInterface {
public:
    using CardPart::CardPart;

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast is needed because the result travels as void*: the action base lies at another
        // address than the start of the object, and a plain this would be read as the wrong type.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    // Worked out at each call, since the same interface serves both modes: it turns from menu
    // button into check box when the delegate starts to show check boxes.
    QAccessible::Role role() const override { return isCheckBox() ? QAccessible::CheckBox : QAccessible::ButtonMenu; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        if (isCheckBox()) return peerCardTitle(*peer());
        return list()->moreLabel();
    }
    QRect rect() const override { return isValid() ? globalRect(list()->cardDelegate()->trailingRect(cell())) : QRect(); }
    QAccessible::State state() const override {
        QAccessible::State state = partState();
        if (state.invalid) return state;
        state.disabled = !list()->isEnabled();
        if (isCheckBox()) {
            state.checkable = true;
            state.checked = list()->cardDelegate()->isPeerChecked(peer()->id);
        } else {
            state.hasPopup = true;
        }
        return state;
    }

    QStringList actionNames() const override {
        // An invalid or disabled control offers no action, and doAction() relies on this list as
        // its only gate.
        if (!isValid() || !list()->isEnabled()) return {};
        if (isCheckBox()) return {toggleAction()};
        return {pressAction(), showMenuAction()};
    }
    QString localizedActionDescription(const QString& name) const override { return name; }
    void doAction(const QString& name) override {
        // Refuses a name that does not fit the present mode, such as a press kept by a client from
        // before the check boxes appeared.
        if (!actionNames().contains(name)) return;
        if (isCheckBox())
            emit list()->selectRequested(_row);
        else
            emit list()->menuRequested(_row, list()->trailingRectGlobal(_row).center());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    bool isCheckBox() const { return list() && list()->cardDelegate()->showsCheckBoxes(); }
};

class CardAccessible : public CardPart {
public:
    using CardPart::CardPart;
    ~CardAccessible() override {
        // The id is registered in Qt's cache, which holds the interface; deleting by id removes it
        // from there and frees it.
        if (_trailing) QAccessible::deleteAccessibleInterface(_trailing);
    }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list()); }
    int childCount() const override { return isValid() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index != 0 || !isValid()) return nullptr;
        if (!_trailing) _trailing = QAccessible::registerAccessibleInterface(new TrailingAccessible(list(), _row));
        return QAccessible::accessibleInterface(_trailing);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // A control that was never asked for has no id yet and cannot be the child in question.
        return _trailing && child == QAccessible::accessibleInterface(_trailing) ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* trailing = child(0);
        // The point is in screen coordinates, like rect(). Elsewhere on the card the answer is
        // null, meaning that no child lies there.
        return trailing && trailing->rect().contains(x, y) ? trailing : nullptr;
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QString text(QAccessible::Text t) const override {
        const auto shown = peer();
        if (!shown) return {};
        if (t == QAccessible::Name) return peerCardTitle(*shown);
        if (t == QAccessible::Description) return list()->cardDelegate()->hostLine(*shown);
        return {};
    }
    QRect rect() const override { return isValid() ? globalRect(list()->cardDelegate()->cardRect(cell())) : QRect(); }
    QAccessible::State state() const override {
        QAccessible::State state = partState();
        if (state.invalid) return state;
        state.focusable = true;
        state.focused = list()->hasFocus() && list()->currentIndex().row() == _row;
        // Stays set on the current row while the focus is in another widget, unlike focused.
        state.active = list()->currentIndex().row() == _row;
        return state;
    }

private:
    // Zero until child(0) first creates the control; mutable because that happens in const calls.
    mutable QAccessible::Id _trailing = 0;
};

QAccessibleInterface* TrailingAccessible::parent() const {
    // Goes through the list's own interface, so the parent is the same cached card that a client
    // reaches from above, not a second one for the row.
    QAccessibleInterface* cards = QAccessible::queryAccessibleInterface(list());
    return cards ? cards->child(_row) : nullptr;
}

// The list itself: its children are its cards, in row order. The cards of rows that are asked for
// are kept until the list goes, as the peers view shows at most a bounded number of rows.
class PeerCardListAccessible : public QAccessibleWidget {
public:
    explicit PeerCardListAccessible(PeerCardList* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~PeerCardListAccessible() override {
        for (const QAccessible::Id id : std::as_const(_cards))
            QAccessible::deleteAccessibleInterface(id);
    }

    bool isValid() const override { return list() != nullptr; }
    int childCount() const override { return list() && list()->model() ? list()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        auto found = _cards.constFind(index);
        // One interface per row is kept and returned again, so clients can compare pointers. The
        // key is the row, not the peer: after a reorder, entry 2 describes the peer now in row 2.
        if (found == _cards.cend())
            found = _cards.insert(index, QAccessible::registerAccessibleInterface(new CardAccessible(list(), index)));
        return QAccessible::accessibleInterface(*found);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Searches the interfaces created so far; a pointer not among them gives -1.
        for (auto it = _cards.cbegin(); it != _cards.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!list() || !list()->model()) return nullptr;
        // indexAt() expects viewport coordinates, hence the mapping from the screen first.
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (!list()) return nullptr;
        const QModelIndex current = list()->currentIndex();
        return list()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    // Null once the list is being destroyed, when it is only a QWidget any more.
    PeerCardList* list() const { return qobject_cast<PeerCardList*>(object()); }
    mutable QHash<int, QAccessible::Id> _cards;
};

QAccessibleInterface* peerCardFactory(const QString& className, QObject* object) {
    // Qt asks with each class name from the object's own class upwards, so the match also covers
    // classes derived from PeerCardList. The name is what justifies the static_cast; null lets Qt
    // go on looking.
    if (className == QLatin1String(PeerCardList::staticMetaObject.className()) && object && object->isWidgetType())
        return new PeerCardListAccessible(static_cast<PeerCardList*>(object));
    return nullptr;
}

} // namespace

void installPeerCardAccessible() {
    // The initialiser of a static local runs once, so repeated calls install a single factory.
    static const bool installed = [] {
        QAccessible::installFactory(peerCardFactory);
        return true;
    }();
    (void)installed;
}
