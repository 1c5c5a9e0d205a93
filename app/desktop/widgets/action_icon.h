#pragma once

#include "desktop/widgets/hover_button.h"
#include "desktop/widgets/tabbar_theme.h"

#include <QPoint>

class SvgIcon;
struct ThemeData;
class WindowContext;

struct ActionIconStyle {
    static constexpr int kIconSize = 12;
    static constexpr int kBoxSize = 27;
    static constexpr int kTooltipDelayMs = 1000;
    static constexpr QRgb kCloseHover = 0xFFC42B1C;
};

// A square icon button of the title bar. Without `onTap` it is disabled and its icon grey; a close
// button turns red under the pointer with a white icon. `message` is the text key of its tooltip,
// translated in the window's current language when shown. `onTapDown` gets the press's global position.
class ActionIcon : public HoverButton {
    Q_OBJECT
public:
    ActionIcon(const QString& iconPath, const QString& message, std::function<void()> onTap,
               bool isClose = false, int iconSize = ActionIconStyle::kIconSize,
               int boxSize = ActionIconStyle::kBoxSize, QWidget* parent = nullptr);

    void setOnTapDown(std::function<void(QPoint globalPosition)> onTapDown) { _onTapDown = std::move(onTapDown); }
    void setIconPath(const QString& path);
    QString message() const { return _message; }
    void setMessage(const QString& message) { _message = message; }
    QString tooltipText() const override;
    QString iconPath() const;
    // The colour the icon is drawn in now.
    QColor iconColor() const;
    QColor hoverColor() const;
    // On a page rather than the title bar: the bar's translucent white hover vanishes on a light
    // page, so the page's hover colour is used.
    void setOnPage(bool onPage);

protected:
    void hoverChanged() override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateIconColor();

    SvgIcon* _icon;
    QString _message;
    bool _isClose;
    bool _onPage = false;
    std::function<void(QPoint)> _onTapDown;
};

// The session windows' "New Connection" button: brings the main window to the front.
ActionIcon* makeAddButton(WindowContext* context);
