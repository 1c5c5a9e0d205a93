#include "remote_block.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// Swallows every pointer event that reaches it.
class InputAbsorber : public QWidget {
public:
    using QWidget::QWidget;

protected:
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
    _absorber->hide();
    setBlocked(block);
}

void PreventMouseKey::setBlocked(bool block) {
    if (_blocked == block) return;
    _blocked = block;
    _absorber->setVisible(block);
    if (block) {
        _absorber->setGeometry(rect());
        _absorber->raise();
        if (auto focused = window()->focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
        QList<QWidget*> controls = _child ? _child->findChildren<QWidget*>() : QList<QWidget*>();
        if (_child) controls << _child;
        for (auto control : controls) {
            _focusPolicies.insert(control, control->focusPolicy());
            control->setFocusPolicy(Qt::NoFocus);
        }
    } else {
        for (auto it = _focusPolicies.begin(); it != _focusPolicies.end(); ++it)
            if (_child && (it.key() == _child || _child->isAncestorOf(it.key())))
                it.key()->setFocusPolicy(it.value());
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
