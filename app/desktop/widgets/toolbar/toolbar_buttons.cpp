/*
 * Builds the toolbar's tile and handle buttons and the ready-made pin, mobile actions and close
 * buttons. A tile button owns one icon child, centres it on its tile, and repaints from a hover
 * flag set by the enter and leave events. The pin and mobile factories run an update closure once
 * and then connect it to change signals, so the look follows the state rather than the click.
 * Separately, an event filter records the pointer position over a menu entry, which menuDismiss
 * later asks the input model to refresh. Closing goes through a coroutine that can still be
 * cancelled.
 */
#include "desktop/widgets/toolbar/toolbar_buttons.h"

#include "common/widgets/connection_note_dialog.h"
#include "common/widgets/icons/icon_provider.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/svg_icon.h"
#include "desktop/widgets/toolbar/toolbar_menu_accessible.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "detach.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "window_context.h"
#include "window_ui.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

ToolbarIconButton::ToolbarIconButton(QWidget* icon, const QString& tooltip, TileColors colors,
                                     std::function<void()> onPressed, QWidget* parent)
    : ToolbarIconButton(icon, tooltip, colors, std::move(onPressed), Geometry{}, parent) {}

// An empty onPressed makes no connection; ToolbarSubmenuButton relies on this and connects its own
// handler. The width is set before the icon, so the first placeIcon call finds no icon and
// returns, and the one from setIcon centres it.
ToolbarIconButton::ToolbarIconButton(QWidget* icon, const QString& tooltip, TileColors colors,
                                     std::function<void()> onPressed, Geometry geometry, QWidget* parent)
    : QAbstractButton(parent), _colors(colors), _geometry(geometry) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setTileWidth(geometry.width);
    setIcon(icon);
    if (onPressed) connect(this, &QAbstractButton::clicked, this, [onPressed] { onPressed(); });
}

// Uses the glyph size only when the path is known and the font is present; otherwise the picture's
// size constant applies. The widget has no parent yet, so the caller has to hand it to a button.
QWidget* ToolbarIconButton::svgIcon(const QString& path) {
    const bool glyph = IconProvider::isKnown(path) && IconProvider::hasFont();
    return new SvgIcon(path, glyph ? ToolbarTheme::kGlyphSize : ToolbarTheme::kIconSize, QColor(Qt::white));
}

// The margins are added on both sides: a width of 40 with horizontal margins of 3 gives a button
// 46 wide whose tile starts at x = 3.
void ToolbarIconButton::setTileWidth(int width) {
    _geometry.width = width;
    setFixedSize(width + 2 * _geometry.horizontalMargin, ToolbarTheme::kTileHeight + 2 * _geometry.verticalMargin);
    placeIcon();
}

void ToolbarIconButton::setColors(TileColors colors) {
    _colors = colors;
    update();
}

void ToolbarIconButton::setIcon(QWidget* icon) {
    // Without this check, setting the current icon again would delete it and then use the dead
    // pointer.
    if (_icon == icon) return;
    delete _icon;
    _icon = icon;
    if (_icon) {
        _icon->setParent(this);
        // Lets presses over the icon reach the button.
        _icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Reparenting hides a widget, so an icon swapped in on a visible button has to be shown
        // explicitly.
        _icon->show();
    }
    placeIcon();
}

QRect ToolbarIconButton::tileRect() const {
    return {_geometry.horizontalMargin, _geometry.verticalMargin, _geometry.width, ToolbarTheme::kTileHeight};
}

void ToolbarIconButton::placeIcon() {
    if (!_icon) return;
    const QSize size = _icon->sizeHint().isValid() ? _icon->sizeHint() : _icon->size();
    QRect area(QPoint(), size);
    area.moveCenter(tileRect().center());
    _icon->setGeometry(area);
}

void ToolbarIconButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    placeIcon();
}

void ToolbarIconButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToolbarIconButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// The enter and leave events cover the whole button, so hovering over a margin also colours the
// tile, though only the tile area is filled. The icon is a child widget and paints itself on top.
void ToolbarIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(tileRect()), ToolbarTheme::kTileRadius, ToolbarTheme::kTileRadius);
    painter.fillPath(path, _hovered ? _colors.hover : _colors.color);
}

ToolbarSubmenuButton::ToolbarSubmenuButton(QWidget* icon, const QString& tooltip, QWidget* parent)
    : ToolbarSubmenuButton(icon, tooltip, Geometry{}, parent) {}

ToolbarSubmenuButton::ToolbarSubmenuButton(QWidget* icon, const QString& tooltip, Geometry geometry, QWidget* parent)
    : ToolbarIconButton(icon, tooltip, TileColors::active(), {}, geometry, parent) {
    installToolbarMenuAccessible();
    // The opener is looked up at each press, so setOpener can be called or changed after
    // construction.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_opener) _opener(this);
    });
}

ToolbarHandleButton::ToolbarHandleButton(QWidget* icon, const QString& tooltip, std::function<void()> onPressed,
                                         QWidget* parent)
    : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    icon->setParent(this);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->move(0, 0);
    setFixedSize(ToolbarTheme::kHandleIconSize, ToolbarTheme::kHandleIconSize);
    if (onPressed) connect(this, &QAbstractButton::clicked, this, [onPressed] { onPressed(); });
}

QSize ToolbarHandleButton::sizeHint() const {
    return {ToolbarTheme::kHandleIconSize, ToolbarTheme::kHandleIconSize};
}

void ToolbarHandleButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToolbarHandleButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ToolbarHandleButton::paintEvent(QPaintEvent*) {
    if (!_hovered) return;
    QPainter painter(this);
    painter.fillRect(rect(), ToolbarTheme::handleHover());
}

void menuDismiss(FFI* ffi) {
    if (ffi && !ffi->isClosed()) ffi->inputModel().refreshMousePos();
}

namespace {
// Stores the hover position of the entry it watches as the session's last pointer position.
class PointerTracker : public QObject {
public:
    // Parented to the entry, so the filter goes away with it. Mouse tracking makes moves arrive
    // without a pressed button.
    PointerTracker(QWidget* entry, FFI* ffi) : QObject(entry), _ffi(ffi) {
        entry->setMouseTracking(true);
        entry->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove) {
            auto* widget = static_cast<QWidget*>(watched);
            // A mouse event already carries the global position, while a hover event's is relative
            // to the widget and has to be mapped.
            const auto global = event->type() == QEvent::MouseMove
                                    ? static_cast<QMouseEvent*>(event)->globalPosition()
                                    : widget->mapToGlobal(static_cast<QHoverEvent*>(event)->position());
            store(global);
        }
        // Only observes; returning true would keep the entry from seeing the move.
        return false;
    }

private:
    void store(QPointF global) {
        if (!_ffi || _ffi->isClosed()) return;
        auto* context = _ffi->context();
        QWidget* root = context ? context->globalKey() : nullptr;
        if (!root) return;
        // With the root widget's corner at global (100, 50), a pointer at (340, 200) is stored as
        // (240, 150).
        _ffi->inputModel().setLastMousePos(root->mapFromGlobal(global));
    }

    QPointer<FFI> _ffi;
};
} // namespace

void trackPointerForDismiss(QWidget* entry, FFI* ffi) {
    entry->setAttribute(Qt::WA_Hover);
    new PointerTracker(entry, ffi);
}

QString toolbarText(WindowContext* context, const QString& text) {
    auto* ui = context ? context->ui() : nullptr;
    return ui ? ui->tr(text) : text;
}

ToolbarIconButton* makePinMenu(WindowContext* context, ToolbarState* state, QWidget* parent) {
    auto* button = new ToolbarIconButton(nullptr, QString(), TileColors::inactive(),
                                         [state = QPointer<ToolbarState>(state)] {
                                             if (state) detach(state->switchPin(), u"switchPin: "_qs);
                                         },
                                         parent);
    button->setObjectName(u"toolbarPin"_qs);
    // The state must exist here, since update reads it at once below. Each run builds a new icon,
    // and setIcon deletes the previous one.
    const auto update = [button, state, context = QPointer<WindowContext>(context)] {
        const bool pinned = state->pin();
        // One pin, upright when pinned and tilted when not (the asset's own unpinned picture
        // without the font).
        const bool glyph = IconProvider::hasFont();
        auto* icon = ToolbarIconButton::svgIcon(pinned || glyph ? u":/assets/toolbar/pinned.svg"_qs
                                                                : u":/assets/toolbar/unpinned.svg"_qs);
        if (!pinned && glyph) static_cast<SvgIcon*>(icon)->setTurns(ToolbarTheme::kUnpinnedTurns);
        button->setIcon(icon);
        const auto tooltip = toolbarText(context, pinned ? u"Unpin Toolbar"_qs : u"Pin Toolbar"_qs);
        button->setToolTip(tooltip);
        button->setAccessibleName(tooltip);
        button->setColors(pinned ? TileColors::active() : TileColors::inactive());
    };
    update();
    // The button as context ends the connection when it is destroyed, so a later change does not
    // reach a dead button.
    QObject::connect(&state->pinValue(), &ObservableBase::changed, button, update);
    return button;
}

ToolbarIconButton* makeMobileActionMenu(WindowContext* context, FFI* ffi, QWidget* parent) {
    auto* ui = context ? context->ui() : nullptr;
    QPointer<OverlayDialogManager> dialogs = ui ? ui->dialogManager() : nullptr;
    auto* button = new ToolbarIconButton(
        ToolbarIconButton::svgIcon(u":/assets/toolbar/actions_mobile.svg"_qs),
        toolbarText(context, u"Mobile Actions"_qs), TileColors::inactive(),
        [dialogs] {
            if (dialogs) dialogs->setMobileActionsOverlayVisible(!dialogs->mobileActionsOverlayVisible());
        },
        parent);
    button->setObjectName(u"toolbarMobileActions"_qs);
    const auto update = [button, dialogs, ffi = QPointer<FFI>(ffi)] {
        const bool android = ffi && !ffi->isClosed() && ffi->ffiModel().isPeerAndroid();
        button->setVisible(android);
        const bool shown = dialogs && dialogs->mobileActionsOverlayVisible();
        button->setColors(shown ? TileColors::active() : TileColors::inactive());
    };
    update();
    // The peer's details may change after creation, so visibility is worked out again on each
    // signal. ffi must not be null here, unlike inside update.
    QObject::connect(&ffi->ffiModel().peerInfo(), &PeerInfo::changed, button, update);
    if (dialogs)
        QObject::connect(dialogs, &OverlayDialogManager::mobileActionsOverlayVisibleChanged, button, update);
    return button;
}

// The parameters are copies and guarded pointers, which stay usable when the caller has returned
// and the coroutine is still waiting.
QCoro::Task<> closeSessionWithNote(QPointer<WindowContext> context, QString peerId, QPointer<FFI> ffi) {
    auto* ui = context ? context->ui() : nullptr;
    if (!ui || !ffi) co_return;
    const bool keep = co_await showConnEndAuditDialogCloseCanceled(ffi, ui->dialogManager(), std::nullopt,
                                                                   ffi->ffiModel().timings.auditNoteTimeout);
    // The window may have gone while the note dialog was open, so the context and its ui are
    // looked up again. A true result leaves the tab open.
    if (keep || !context || !context->ui()) co_return;
    context->ui()->closeConnection(peerId);
}

ToolbarIconButton* makeCloseMenu(WindowContext* context, const QString& peerId, FFI* ffi, QWidget* parent) {
    auto* button = new ToolbarIconButton(
        ToolbarIconButton::svgIcon(u":/assets/icons/close.svg"_qs), toolbarText(context, u"Close"_qs),
        TileColors::close(),
        [context = QPointer<WindowContext>(context), peerId, ffi = QPointer<FFI>(ffi)] {
            detach(closeSessionWithNote(context, peerId, ffi), u"close from toolbar: "_qs);
        },
        parent);
    button->setObjectName(u"toolbarClose"_qs);
    return button;
}
