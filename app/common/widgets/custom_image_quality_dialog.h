#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class FFI;
class OverlayDialogManager;
class WindowContext;

// Sends the custom image-quality dialog's values to the session: the first change of either value
// (or "Close") also sends the other one once, so the peer gets a complete pair.
class CustomImageQualitySender : public QObject {
public:
    CustomImageQualitySender(WindowContext* context, QUuid sessionId, double quality, double fps, bool hideFps,
                             QObject* parent = nullptr);

    QCoro::Task<> setCustomValues(std::optional<double> fps = {}, std::optional<double> quality = {});

private:
    QCoro::Task<> sendQuality(double quality);
    QCoro::Task<> sendFps(double fps);

    QPointer<WindowContext> _context;
    QUuid _sessionId;
    double _quality;
    double _fps;
    bool _hideFps;
    bool _qualitySent = false;
    bool _fpsSent = false;
};

// What the dialog opens with, read from the core and checked.
struct CustomImageQualityStart {
    double quality = 50;
    double fps = 30;
    bool hideFps = false;
    bool hideMoreQuality = false;
};
QCoro::Task<CustomImageQualityStart> loadCustomImageQuality(WindowContext* context, QUuid sessionId,
                                                            QString peerId, QString peerVersion);

// The session's custom image quality and frame rate, edited live; "Close" sends what was not yet
// sent and closes every dialog of the session.
QCoro::Task<> customImageQualityDialog(QUuid sessionId, QString peerId, FFI* ffi,
                                       OverlayDialogManager* dialogManager);
