#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

// The child, taking no pointer input and no focus while blocked: a layer over it absorbs the
// pointer, and its controls give up their focus until the block is lifted.
class PreventMouseKey : public QWidget {
    Q_OBJECT
public:
    PreventMouseKey(bool block, QWidget* child, QWidget* parent = nullptr);
    bool isBlocked() const { return _blocked; }
    void setBlocked(bool block);
    QWidget* child() const { return _child; }
    // For a child made in this widget after it (none given to the constructor).
    void setChild(QWidget* child);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> _child;
    QWidget* _absorber;
    // Guarded: a control may be deleted while the block holds its policy.
    QList<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> _focusPolicies;
    bool _blocked = false;
};

PreventMouseKey* preventMouseKeyBuilder(bool block, QWidget* child);

// The child, never taking keyboard focus nor key events while active: no control in it, including
// those built later, can be reached with Tab or operated with Space or Enter. Keys typed on this
// computer and keys a remote controller injects cannot be told apart, so such a pane takes none.
class KeyEventBlock : public QWidget {
    Q_OBJECT
public:
    explicit KeyEventBlock(QWidget* child, QWidget* parent = nullptr);
    bool isActive() const { return _active; }
    void setActive(bool active);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWidget* widget);
    void exclude(QWidget* widget);

    QPointer<QWidget> _child;
    bool _active = false;
};

// A pane a remote user must not operate: while blocked its input is absorbed and, with a mask, it
// is dimmed. Entering with the pointer asks `onPointerEnter` (which decides with setBlocked);
// leaving lifts the block. The child is given to the constructor, or made afterwards in
// `childParent()` and set with `setChild`.
class RemoteBlock : public QWidget {
    Q_OBJECT
public:
    RemoteBlock(QWidget* child, bool mask, std::function<void(RemoteBlock&)> onPointerEnter = {},
                QWidget* parent = nullptr);
    QWidget* childParent() const { return _prevent; }
    void setChild(QWidget* child) { _prevent->setChild(child); }
    bool isBlocked() const { return _prevent->isBlocked(); }
    void setBlocked(bool block);

signals:
    void blockedChanged(bool blocked);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PreventMouseKey* _prevent;
    QWidget* _mask = nullptr;
    std::function<void(RemoteBlock&)> _onPointerEnter;
};

RemoteBlock* buildRemoteBlock(QWidget* child, bool mask,
                              std::function<void(RemoteBlock&)> onPointerEnter = {});
