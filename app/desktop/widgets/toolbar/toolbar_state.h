#pragma once

#include "observable.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

class WindowContext;

// The flags of one tab's session toolbar, created with the tab's page and shared with its toolbar and
// the tab menu. The pin is the user's choice for every toolbar (a local UI option, read once per
// state); collapse and hide are the peer's toggles, loaded by `init`.
class ToolbarState : public QObject {
    Q_OBJECT
public:
    static constexpr auto kPinOption = "remoteMenubarState";

    explicit ToolbarState(WindowContext* context, QObject* parent = nullptr);

    bool pin() const { return _pin.value(); }
    const Observable<bool>& pinValue() const { return _pin; }
    // Only the handle bar of the toolbar is shown.
    Observable<bool> collapse{false};
    // Nothing of the toolbar is shown.
    Observable<bool> hide{false};
    // The peer's two toggles have been loaded (also when loading failed).
    Observable<bool> initialized{false};

    // Loads collapse and hide once; a second call while loading, or after it, does nothing. A failure
    // reaches the caller after `initialized` was set.
    QCoro::Task<> init(QUuid sessionId);
    // Flip the peer's toggle without waiting for the core, and the local flag in any case.
    void switchCollapse(const QUuid& sessionId);
    void switchHide(const QUuid& sessionId);
    QCoro::Task<> switchPin();

private:
    void loadPin();
    QCoro::Task<> savePin();

    QPointer<WindowContext> _context;
    Observable<bool> _pin{false};
    bool _initializing = false;
};

// When privacy mode was last switched from the toolbar in this window: one hour ago until the first
// switch, so that a page reaching its first image without one clears its dialogs.
class TogglePrivacyModeTime {
public:
    static QDateTime get(WindowContext* context);
    static void touch(WindowContext* context);

private:
    static TogglePrivacyModeTime& of(WindowContext* context);
    std::optional<QDateTime> _time;
};
