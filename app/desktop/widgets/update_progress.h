#pragma once

#include "common/simple_wrapper.h"
#include "models/platform_model.h"
#include "models/update_download.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QProgressBar;
class QTimer;
class WindowContext;

// The window's in-app update: its timings and the progress view currently shown, if any.
struct UpdateFlow {
    UpdateTimings timings;
    QPointer<QObject> currentProgress;
};
UpdateFlow& updateFlow(WindowContext* context);

// Starts the in-app update for the release page `updateUrl`: asks the core for the file, shows the
// download dialog, and ends in the install box or the error dialog. Returns at once.
void handleUpdate(WindowContext* context, const QString& updateUrl);

// The progress view of the download dialog: asks the core to download, polls the progress and
// hands over to the install box or the error dialog. Disposing it stops the polling.
class UpdateProgress : public QWidget {
    Q_OBJECT
public:
    UpdateProgress(WindowContext* context, QString updateUrl, QString downloadUrl, SharedWrapper<QString> downloadId,
                   SharedWrapper<std::function<void()>> onCanceled, QWidget* parent = nullptr);
    ~UpdateProgress() override;

    void handleDownloadNewVersion(const GlobalEvent& event);
    void cancelQueryTimer();

    const UpdateDownloadState& state() const { return _state; }
    QProgressBar* bar() const { return _bar; }
    bool isPolling() const { return _queryTimer != nullptr; }

private:
    void updateDownloadData();
    void onError(const QString& error);
    void updateMsgBox();
    void showProgress();

    QPointer<WindowContext> _context;
    QString _updateUrl;
    QString _downloadUrl;
    SharedWrapper<QString> _downloadId;
    SharedWrapper<std::function<void()>> _onCanceled;
    UpdateDownloadState _state;
    QProgressBar* _bar = nullptr;
    QTimer* _queryTimer = nullptr;
};
