#pragma once

#include "common/toolbar/toolbar_menu_entries.h"

#include <QObject>
#include <QPointer>
#include <QString>

class FFI;
class OverlayDialogManager;
class QWidget;
class WindowUi;

// The toolbar entries' dialogs and toasts for one session, drawn by the session's own dialog manager
// (the window's when the session has none). One per session, living as long as its FFI, so that an
// entry still running after its menu closed can show what it needs.
class ToolbarDialogs : public QObject, public ToolbarPrompts {
    Q_OBJECT
public:
    static ToolbarDialogs* of(FFI* ffi, const QString& peerId);

    OverlayDialogManager* dialogManager() const;

    void requestElevation() override;
    QCoro::Task<> setOsPassword(bool login, std::function<void()> onClose) override;
    QCoro::Task<> restartRemoteDevice() override;
    void confirmSwitchSides() override;
    QCoro::Task<bool> login() override;
    void connectionNote() override;
    void msgBox(const QString& type, const QString& title, const QString& text) override;
    void waylandKeyboardConsent(std::function<QCoro::Task<>()> onConsent) override;
    void customImageQuality() override;
    void trackpadSpeed() override;
    void kbLayoutTypeChooser(const QString& localPlatform) override;
    void toast(const QString& text) override;
    QString clipboardText() override;

private:
    ToolbarDialogs(FFI* ffi, QString peerId);
    WindowUi* ui() const;

    QPointer<FFI> _ffi;
    QString _peerId;
};

// The Wayland keyboard consent dialog over `consent`'s flags: the explanation, "Why this happens",
// the remember check box, Cancel and OK; disabled while the consent runs.
QWidget* waylandKeyboardConsentDialog(WindowUi* ui, WaylandKeyboardConsent* consent);
