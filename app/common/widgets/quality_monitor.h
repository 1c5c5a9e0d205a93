#pragma once

#include <QFrame>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// What the connection-quality box shows; each text may be missing.
struct QualityMonitorData {
    std::optional<QString> speed;
    std::optional<QString> fps;
    std::optional<QString> delay;
    std::optional<QString> targetBitrate;
    std::optional<QString> codecFormat;
    std::optional<QString> chroma;
};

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
