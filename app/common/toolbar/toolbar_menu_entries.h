#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FFI;
class PeerInfo;
class WindowContext;
template <typename T> class Observable;

// The entries of the session toolbar's menus as plain records: the menus only render them. Every list
// is built afresh when a menu opens and reflects the session at that moment; the callbacks act on the
// session the list was built for. An entry without its callback is shown disabled.

// A command entry; `divider` stands for a divider line (the other fields are then ignored).
struct TTextMenu {
    QString label;
    std::function<QCoro::Task<>()> onPressed;
    // A small edit button after the label (the OS-password entry only).
    std::function<QCoro::Task<>()> onTrailingPressed;
    bool divider = false;
    bool enabled() const { return bool(onPressed); }
};

// A check entry; a null argument of `onChanged` is ignored.
struct TToggleMenu {
    QString label;
    bool value = false;
    std::function<QCoro::Task<>(std::optional<bool>)> onChanged;
    bool enabled() const { return bool(onChanged); }
};

// One choice of a radio group of texts; selected when `value` equals `groupValue`.
struct TRadioMenu {
    QString label;
    QString value;
    QString groupValue;
    std::function<QCoro::Task<>(std::optional<QString>)> onChanged;
    bool enabled() const { return bool(onChanged); }
    bool selected() const { return value == groupValue; }
};

// What the entries ask the user for: the session's dialogs and toasts. The menus give the real ones;
// the entries themselves stay headless.
class ToolbarPrompts {
public:
    virtual ~ToolbarPrompts() = default;
    virtual void requestElevation() = 0;
    // The OS-password editor; `login` also types the password on the peer. `onClose` runs when it closes.
    virtual QCoro::Task<> setOsPassword(bool login, std::function<void()> onClose) = 0;
    virtual QCoro::Task<> restartRemoteDevice() = 0;
    virtual void confirmSwitchSides() = 0;
    // The account login; true once someone is logged in.
    virtual QCoro::Task<bool> login() = 0;
    virtual void connectionNote() = 0;
    virtual void msgBox(const QString& type, const QString& title, const QString& text) = 0;
    // The consent dialog before keyboard input reaches a Wayland desktop; `onConsent` runs on OK.
    virtual void waylandKeyboardConsent(std::function<QCoro::Task<>()> onConsent) = 0;
    virtual void customImageQuality() = 0;
    virtual void trackpadSpeed() = 0;
    virtual void kbLayoutTypeChooser(const QString& localPlatform) = 0;
    // A translated toast.
    virtual void toast(const QString& text) = 0;
    // The system clipboard's plain text ("" when empty).
    virtual QString clipboardText() = 0;
};

// Gate terms of the entries.
bool isDefaultSession(const FFI& ffi);
bool isWaylandPeer(const PeerInfo& peerInfo);
// `versionCmp(peer version, version) >= 0`.
bool peerVersionAtLeast(FFI& ffi, const QString& version);

// The OS-password entry's guard: set while the editor opened from its edit icon is open, so that a
// press on the entry itself meanwhile only clears it. One per window.
class OsPasswordEntryState {
public:
    static OsPasswordEntryState& of(WindowContext* context);
    bool editIconPressed = false;
};

// --- Control actions ---

QList<TTextMenu> toolbarControls(FFI* ffi, const QString& peerId, ToolbarPrompts* prompts);
QCoro::Task<> handleOsPasswordAction(FFI* ffi, ToolbarPrompts* prompts);
QCoro::Task<> handleOsPasswordEditIcon(FFI* ffi, ToolbarPrompts* prompts);
// True exactly for a Wayland peer whose keyboard is not allowed and whose session has not answered.
bool shouldShowWaylandKeyboardPrompt(WindowContext* context, bool allowed, const QString& sessionId,
                                     bool isWaylandPeer);
// `session_refresh` of the current display, or of every display when all are shown.
QCoro::Task<> sessionRefreshVideo(FFI* ffi);

// The consent step of the Wayland keyboard dialog and its three flags. The dialog draws from it and
// closes when `closeRequested` is emitted.
class WaylandKeyboardConsent : public QObject {
    Q_OBJECT
public:
    WaylandKeyboardConsent(FFI* ffi, QString peerId, std::function<QCoro::Task<>()> onConsent,
                           ToolbarPrompts* prompts, QObject* parent = nullptr);

    bool remember() const { return _remember; }
    void setRemember(bool on);
    bool busy() const { return _busy; }
    bool closed() const { return _closed; }
    // Cancel: closes unless busy.
    void cancel();
    // OK: runs the consent unless busy or closed; the dialog stays open when it throws.
    QCoro::Task<> consent();
    // The dialog went away for any reason.
    void markClosed() { _closed = true; }

signals:
    void changed();
    void closeRequested();

private:
    void close();
    void redraw();

    QPointer<FFI> _ffi;
    QString _peerId;
    QString _sessionId;
    std::function<QCoro::Task<>()> _onConsent;
    ToolbarPrompts* _prompts;
    bool _remember = false;
    bool _busy = false;
    bool _closed = false;
};

// --- Display, cursor, keyboard, codec and privacy entries ---

QCoro::Task<QList<TToggleMenu>> toolbarDisplayToggle(FFI* ffi, QString peerId);
QCoro::Task<QList<TToggleMenu>> toolbarCursor(FFI* ffi, QString peerId);
QList<TToggleMenu> toolbarKeyboardToggles(FFI* ffi);
QCoro::Task<QList<TRadioMenu>> toolbarCodec(FFI* ffi);
QCoro::Task<QList<TRadioMenu>> toolbarImageQuality(FFI* ffi, QString peerId, ToolbarPrompts* prompts);
QCoro::Task<QList<TRadioMenu>> toolbarViewStyle(FFI* ffi);
QList<TToggleMenu> toolbarPrivacyMode(const Observable<QString>& privacyModeState, FFI* ffi,
                                      ToolbarPrompts* prompts);
bool allowDisplaySwitchInPrivacyMode(WindowContext* context, const PeerInfo& peerInfo, const QString& implKey);
bool showVirtualDisplayMenu(FFI* ffi);

// The virtual displays of a peer whose driver is the product's own (four check entries) or the other
// vendor's (a counter); all disabled while privacy mode is on.
struct VirtualDisplayEntries {
    QList<TToggleMenu> displays; // own driver
    std::optional<int> count;    // other vendor's driver
    std::function<QCoro::Task<>()> add;    // absent: disabled
    std::function<QCoro::Task<>()> remove; // absent: disabled
    TTextMenu plugOutAll;
};
// None unless `showVirtualDisplayMenu`; `afterChange` runs after each action.
std::optional<VirtualDisplayEntries> getVirtualDisplayMenuChildren(FFI* ffi, const QString& peerId,
                                                                  std::function<void()> afterChange = {});

// --- Keyboard menu ---

// The keyboard modes the session offers, with the session's mode ("legacy" when none) as group value.
QCoro::Task<QList<TRadioMenu>> toolbarKeyboardModes(FFI* ffi);
// The local input sources, when there are two or more.
QList<TRadioMenu> toolbarInputSources(FFI* ffi);
// "View Mode" and "Show my cursor" (the latter only for desktop peers).
TToggleMenu toolbarViewMode(FFI* ffi, const QString& peerId);
std::optional<TToggleMenu> toolbarShowMyCursor(FFI* ffi, const QString& peerId);

// --- Privacy-mode switch time ---

// The time of the last privacy-mode switch made from the menus; one hour ago until the first.
class PrivacyModeSwitchTime {
public:
    PrivacyModeSwitchTime();
    static PrivacyModeSwitchTime& of(WindowContext* context);
    qint64 msecsSinceEpoch() const { return _time; }
    void touch();

private:
    qint64 _time;
};
