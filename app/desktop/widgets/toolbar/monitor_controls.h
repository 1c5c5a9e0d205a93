#pragma once

#include "desktop/widgets/toolbar/toolbar_buttons.h"
#include "desktop/widgets/toolbar/toolbar_docking.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class FFI;
class PeerInfo;
class WindowContext;

// Which display comes next when the user steps through the peer's displays. Displays count from 0;
// the current one is -1 while all are shown.
struct MonitorCycle {
    int total = 0;
    int current = 0;

    bool inRange() const { return current >= 0 && current < total; }
    // The current display counted from 1, or "*" when it is not one of the list.
    QString label() const { return inRange() ? QString::number(current + 1) : u"*"_qs; }
    // "Switch display (2/3)" with the translated prefix.
    QString tooltip(const QString& translatedPrefix) const;
    // The display after the current one, wrapping to 0; none with fewer than two displays.
    std::optional<int> next() const;
};


// The facts the monitor controls read, for one session.
class MonitorSession {
public:
    MonitorSession(WindowContext* context, QString peerId, FFI* ffi);
    bool isValid() const;
    MonitorCycle cycle() const;
    int displayCount() const;
    // Privacy mode is off, or it allows switching displays.
    bool switchAllowed() const;
    // The peer runs several UI sessions over one connection and the user wants a window per display.
    bool showsDisplaysAsIndividualWindows() const;
    bool supportsIndividualWindows() const;
    // Shows `display` (-1: all) here or, when the user wants that, in a tab or window of its own.
    void open(int display, bool updateCursorPos) const;

    WindowContext* context() const;
    FFI* ffi() const;
    const QString& peerId() const { return _peerId; }

private:
    QPointer<WindowContext> _context;
    QString _peerId;
    QPointer<FFI> _ffi;
};

// The strip's button that steps to the next display; hidden with fewer than two displays.
class MainMonitorSwitchButton : public ToolbarIconButton {
    Q_OBJECT
public:
    MainMonitorSwitchButton(MonitorSession session, QWidget* parent = nullptr);
    void refresh();

private:
    MonitorSession _session;
};

// The small switch button on the collapsed toolbar's handle bar.
class MinimizedMonitorSwitchButton : public ToolbarHandleButton {
    Q_OBJECT
public:
    MinimizedMonitorSwitchButton(MonitorSession session, QWidget* parent = nullptr);
    // Visible only while both local options allow it, the peer has several displays and privacy
    // mode lets the user switch.
    void refresh();

private:
    MonitorSession _session;
};

// The monitor control of the strip: the "Select Monitor" button with its panel, or, when the user
// default "show_monitors_toolbar" is "Y", the row of display buttons itself.
class MonitorMenu : public QWidget {
    Q_OBJECT
public:
    MonitorMenu(MonitorSession session, ToolbarEdge edge, QWidget* parent = nullptr);
    void setEdge(ToolbarEdge edge);
    void refresh();
    // Opens the "Select Monitor" panel (nothing in row mode).
    void openPanel();

private:
    void rebuild();
    QWidget* buildMonitorList(bool inToolbarRow);
    void choose(int display, bool inToolbarRow);
    QString lookOf() const;

    MonitorSession _session;
    ToolbarEdge _edge;
    bool _rowMode = false;
    QWidget* _content = nullptr;
    QString _look; // what the content shows (lookOf), kept while that stays the same
};
