#pragma once

#include "desktop/widgets/toolbar/toolbar_theme.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QColor>
#include <QPointer>
#include <QString>

#include <functional>

class FFI;
class ToolbarState;
class WindowContext;

// Opens a toolbar button's drop-down below (or beside) `anchor`, the button that asked.
using MenuOpener = std::function<void(QWidget* anchor)>;

// The colours of a toolbar tile, at rest and under the pointer.
struct TileColors {
    QColor color;
    QColor hover;
    static TileColors active() { return {QColor::fromRgba(ToolbarTheme::kActive), QColor::fromRgba(ToolbarTheme::kActiveHover)}; }
    static TileColors inactive() {
        return {QColor::fromRgba(ToolbarTheme::kInactive), QColor::fromRgba(ToolbarTheme::kInactiveHover)};
    }
    static TileColors close() { return {QColor::fromRgba(ToolbarTheme::kClose), QColor::fromRgba(ToolbarTheme::kCloseHover)}; }
};

// A square icon button of the toolbar: the icon on a rounded tile that changes colour under the
// pointer, inside its margins. The icon widget becomes the button's child.
class ToolbarIconButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Geometry {
        int width = ToolbarTheme::kTileWidth;
        int horizontalMargin = ToolbarTheme::kButtonHorizontalMargin;
        int verticalMargin = ToolbarTheme::kButtonVerticalMargin;
    };
    ToolbarIconButton(QWidget* icon, const QString& tooltip, TileColors colors, std::function<void()> onPressed,
                      QWidget* parent = nullptr);
    ToolbarIconButton(QWidget* icon, const QString& tooltip, TileColors colors, std::function<void()> onPressed,
                      Geometry geometry, QWidget* parent = nullptr);

    // A white icon of the tile's size from an SVG resource.
    static QWidget* svgIcon(const QString& path);

    void setColors(TileColors colors);
    TileColors colors() const { return _colors; }
    void setIcon(QWidget* icon);
    QWidget* icon() const { return _icon; }
    bool isHovered() const { return _hovered; }
    QRect tileRect() const;
    void setTileWidth(int width);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeIcon();

    QWidget* _icon = nullptr;
    TileColors _colors;
    Geometry _geometry;
    bool _hovered = false;
};

// A toolbar button that opens a drop-down: always the active colours; a press hands the button to
// its opener. Without an opener it shows nothing.
class ToolbarSubmenuButton : public ToolbarIconButton {
    Q_OBJECT
public:
    ToolbarSubmenuButton(QWidget* icon, const QString& tooltip, QWidget* parent = nullptr);
    ToolbarSubmenuButton(QWidget* icon, const QString& tooltip, Geometry geometry, QWidget* parent = nullptr);
    void setOpener(MenuOpener opener) { _opener = std::move(opener); }
    bool hasOpener() const { return bool(_opener); }

private:
    MenuOpener _opener;
};

// A flat button of the handle bar: a 20-pixel icon, no padding, tinted under the pointer.
class ToolbarHandleButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolbarHandleButton(QWidget* icon, const QString& tooltip, std::function<void()> onPressed,
                        QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool _hovered = false;
};

// Before an entry of a toolbar drop-down acts: moves the remote pointer back to where the local
// pointer last hovered, so the peer does not keep a stale position while the menu was open.
void menuDismiss(FFI* ffi);
// Makes every hover movement over `entry` the session's last pointer position (in the window's
// coordinates), for `menuDismiss`.
void trackPointerForDismiss(QWidget* entry, FFI* ffi);

// The translated text for the window that holds `widget`.
QString toolbarText(WindowContext* context, const QString& text);

// The pin button: pinned or not, with the tab's toolbar state.
ToolbarIconButton* makePinMenu(WindowContext* context, ToolbarState* state, QWidget* parent);
// The mobile actions button, hidden unless the peer is an Android device.
ToolbarIconButton* makeMobileActionMenu(WindowContext* context, FFI* ffi, QWidget* parent);
// The close button: may ask for a note about the connection, then closes the peer's tab.
ToolbarIconButton* makeCloseMenu(WindowContext* context, const QString& peerId, FFI* ffi, QWidget* parent);
// Closes the session's tab unless the end-of-connection note (where it applies) keeps it: the
// toolbar's close, the tab's close button.
QCoro::Task<> closeSessionWithNote(QPointer<WindowContext> context, QString peerId, QPointer<FFI> ffi);
