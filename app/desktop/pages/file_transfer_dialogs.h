#pragma once

#include "models/file_dialogs.h"

#include <QPointer>

class OverlayDialogManager;

// The file-transfer questions drawn by the session's dialog manager over its page.
class FileTransferDialogs : public FileDialogs {
    Q_OBJECT
public:
    FileTransferDialogs(OverlayDialogManager* manager, QObject* parent = nullptr);

    QCoro::Task<std::optional<bool>> confirmRemove(QString title, QString content, OnRemember onRemember) override;
    QCoro::Task<std::optional<bool>> confirmOverwrite(QString title, QString path, bool isIdentical,
                                                      OnRemember onRemember) override;
    QCoro::Task<std::optional<QString>> askName(QString title, QString label, QString initial,
                                                NameCheck check) override;
    QString showLoading(const QString& text) override;
    void dismissByTag(const QString& tag) override;
    void dismissAll() override;
    void showError(const QString& title, const QString& text) override;
    void showMsgBox(const QUuid& sessionId, const QString& type, const QString& title,
                    const QString& text) override;
    OverlayDialogManager* dialogManager() const override;

private:
    QPointer<OverlayDialogManager> _manager;
};

// Asks whether to close while `running` transfers are under way (they stop); true to close.
QCoro::Task<bool> confirmStopTransfers(OverlayDialogManager* manager, int running);
