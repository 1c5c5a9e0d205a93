#pragma once

#include <QWidget>

struct CmFileLog;
class CmFileModel;
class QVBoxLayout;
class WindowContext;

// The side page of a file-transfer client: what it has done to this computer's files, one card
// per row of the transfer log's current table.
class FileTransferLogPage : public QWidget {
    Q_OBJECT
public:
    FileTransferLogPage(WindowContext* context, CmFileModel* model, QWidget* parent = nullptr);

    // The action column of a row: its picture above its label (none: an empty box).
    QWidget* iconLabel(const CmFileLog& entry) const;

private:
    void statusList();
    QWidget* entryCard(const CmFileLog& entry) const;
    QString tr(const QString& text) const;

    WindowContext* _context;
    CmFileModel* _model;
    QVBoxLayout* _list;
};
