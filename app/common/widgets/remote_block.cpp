/*
 * Keeps a wrapped child from being operated, by pointer or by keyboard, with three wrapper
 * widgets. PreventMouseKey lays an absorber over the child and takes away the focus policies under
 * it; KeyEventBlock instead filters the events of the child's widget tree, so it also catches
 * widgets added later. RemoteBlock wraps a PreventMouseKey, adds an optional dimming mask and ties
 * the block to the pointer: entering runs a callback that may block, leaving unblocks.
 */
#include "remote_block.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QVariant>
#include <QVBoxLayout>

namespace {

// Swallows every pointer event that reaches it.
class InputAbsorber : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // An accepted event is not passed on to the parent widget, so neither the child below nor the
    // panes around it see the press.
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }
};

} // namespace

PreventMouseKey::PreventMouseKey(bool block, QWidget* child, QWidget* parent)
    : QWidget(parent), _child(child), _absorber(new InputAbsorber(this)) {
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    _absorber->setObjectName(u"inputAbsorber"_qs);
    // _blocked starts as false, so setBlocked(false) returns at once and this hide is what gives
    // the unblocked start.
    _absorber->hide();
    setBlocked(block);
}

void PreventMouseKey::setChild(QWidget* child) {
    _child = child;
    layout()->addWidget(child);
}

void PreventMouseKey::setBlocked(bool block) {
    // A second block in a row would record NoFocus as each control's own policy, and the restore
    // would then leave it at that.
    if (_blocked == block) return;
    _blocked = block;
    _absorber->setVisible(block);
    if (block) {
        // The absorber is outside the layout, so it gets its size by hand, and a child added after
        // it would otherwise be stacked above it.
        _absorber->setGeometry(rect());
        _absorber->raise();
        if (auto focused = window()->focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
        QList<QWidget*> controls = _child ? _child->findChildren<QWidget*>() : QList<QWidget*>();
        if (_child) controls << _child;
        for (auto control : controls) {
            _focusPolicies.append({control, control->focusPolicy()});
            control->setFocusPolicy(Qt::NoFocus);
        }
    } else {
        // A control deleted meanwhile reads as null, and one moved out of the child is skipped.
        for (const auto& [control, policy] : std::as_const(_focusPolicies))
            if (control && _child && (control == _child || _child->isAncestorOf(control)))
                control->setFocusPolicy(policy);
        _focusPolicies.clear();
    }
}

void PreventMouseKey::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _absorber->setGeometry(rect());
}

PreventMouseKey* preventMouseKeyBuilder(bool block, QWidget* child) {
    return new PreventMouseKey(block, child);
}

KeyEventBlock::KeyEventBlock(QWidget* child, QWidget* parent) : QWidget(parent), _child(child) {
    setObjectName(u"keyEventBlock"_qs);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    setActive(true);
}

namespace {
// Where a blocked widget keeps the focus policy it had, for when the block is lifted.
constexpr char kOwnFocusPolicy[] = "keyEventBlockFocusPolicy";
} // namespace

// Lifting the block leaves the event filters installed; eventFilter lets events through while
// _active is false. watch removes a filter before adding it, so switching on again does not
// register it twice.
void KeyEventBlock::setActive(bool active) {
    if (_active == active) return;
    _active = active;
    if (active) {
        setFocusPolicy(Qt::NoFocus);
        if (_child) watch(_child);
        return;
    }
    if (!_child) return;
    QList<QWidget*> widgets = _child->findChildren<QWidget*>();
    widgets.prepend(_child);
    for (auto* widget : widgets) {
        const QVariant own = widget->property(kOwnFocusPolicy);
        // Without the property no policy was taken away, so there is nothing to give back. Writing
        // an invalid QVariant below removes the property.
        if (!own.isValid()) continue;
        widget->setProperty(kOwnFocusPolicy, QVariant());
        widget->setFocusPolicy(Qt::FocusPolicy(own.toInt()));
    }
}

void KeyEventBlock::watch(QWidget* widget) {
    QList<QWidget*> widgets = widget->findChildren<QWidget*>();
    widgets.prepend(widget);
    for (auto* each : widgets) {
        each->removeEventFilter(this);
        each->installEventFilter(this);
        exclude(each);
    }
}

// Can run several times on one widget. A button with StrongFocus has that stored on the first
// pass; the second finds NoFocus and leaves the stored value alone. Focus is cleared even without
// a policy, since code can set it regardless.
void KeyEventBlock::exclude(QWidget* widget) {
    if (widget->focusPolicy() != Qt::NoFocus) {
        widget->setProperty(kOwnFocusPolicy, int(widget->focusPolicy()));
        widget->setFocusPolicy(Qt::NoFocus);
    }
    if (widget->hasFocus()) widget->clearFocus();
}

bool KeyEventBlock::eventFilter(QObject* watched, QEvent* event) {
    if (!_active || !watched->isWidgetType()) return QWidget::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
        // A control built later joins the block at once (its keys are dropped from the start); one
        // still being constructed sets its own focus policy afterwards, so it is excluded again
        // once its constructor is done, and when it is polished.
        if (auto* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType()) {
            auto* added = static_cast<QWidget*>(child);
            watch(added);
            if (event->type() == QEvent::ChildAdded)
                QTimer::singleShot(0, added, [this, added] {
                    // The block may have been lifted before the timer ran; watching then would
                    // take the policies away again with nothing blocked.
                    if (_active) watch(added);
                });
        }
        break;
    case QEvent::Polish:
        exclude(widget);
        break;
    case QEvent::FocusIn:
        // Focus given in code: handed back at once.
        QTimer::singleShot(0, widget, [widget] { widget->clearFocus(); });
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
        // Accepting ShortcutOverride stops the key from triggering a shortcut; Qt then sends it as
        // KeyPress, which ends here too.
        event->accept();
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

RemoteBlock::RemoteBlock(QWidget* child, bool mask, std::function<void(RemoteBlock&)> onPointerEnter,
                         QWidget* parent)
    : QWidget(parent), _prevent(new PreventMouseKey(false, child, this)),
      _onPointerEnter(std::move(onPointerEnter)) {
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_prevent);
    if (mask) {
        _mask = new QWidget(this);
        _mask->setObjectName(u"remoteBlockMask"_qs);
        _mask->setAttribute(Qt::WA_TransparentForMouseEvents);
        _mask->setAttribute(Qt::WA_StyledBackground);
        _mask->setStyleSheet(u"background: rgba(0, 0, 0, 128);"_qs);
        _mask->hide();
    }
}

void RemoteBlock::setBlocked(bool block) {
    // blockedChanged is sent for real changes only, so leaving a pane that was not blocked emits
    // nothing.
    if (_prevent->isBlocked() == block) return;
    _prevent->setBlocked(block);
    if (_mask) {
        _mask->setVisible(block);
        _mask->raise();
    }
    emit blockedChanged(block);
}

void RemoteBlock::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (_onPointerEnter) _onPointerEnter(*this);
}

// Qt sends no leave when the pointer moves onto a child widget, so the block holds while the
// pointer is over the absorber.
void RemoteBlock::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setBlocked(false);
}

void RemoteBlock::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_mask) _mask->setGeometry(rect());
}

RemoteBlock* buildRemoteBlock(QWidget* child, bool mask, std::function<void(RemoteBlock&)> onPointerEnter) {
    return new RemoteBlock(child, mask, std::move(onPointerEnter));
}
