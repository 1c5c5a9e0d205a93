#pragma once

#include "models/quality_monitor_model.h"

#include <QFrame>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The rows of the box, label and value, in order.
QList<QPair<QString, QString>> qualityMonitorRows(const QualityMonitorData& data);

// The connection-quality box in the top right corner of the remote image; takes no space while off.
class QualityMonitor : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 200;

    explicit QualityMonitor(QWidget* parent = nullptr);
    void setData(const QualityMonitorData& data);
    void setShown(bool shown);

private:
    QList<QPair<class QLabel*, class QLabel*>> _rows;
};
