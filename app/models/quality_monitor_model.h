#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>

class FFI;

// The connection quality figures of a session, each as the core formats it (none until reported).
struct QualityMonitorData {
    std::optional<QString> speed;
    std::optional<QString> fps;
    std::optional<QString> delay;
    std::optional<QString> targetBitrate;
    std::optional<QString> codecFormat;
    std::optional<QString> chroma;
};

// The figures the core reports for a session and whether the page shows them.
class QualityMonitorModel : public QObject {
    Q_OBJECT
public:
    explicit QualityMonitorModel(FFI* parent);

    bool show() const { return _show; }
    const QualityMonitorData& data() const { return _data; }

    // From "update_quality_status": every non-empty text figure; stops quietly at a malformed one.
    void updateQualityStatus(const nlohmann::ordered_json& event);
    QCoro::Task<> checkShowQualityMonitor(QUuid sessionId);

signals:
    void changed();

private:
    QPointer<FFI> _parent;
    bool _show = false;
    QualityMonitorData _data;
};

// Whether the session is being recorded (as the core reports it) and the toolbar's toggle.
class RecordingModel : public QObject {
    Q_OBJECT
public:
    explicit RecordingModel(FFI* parent);

    bool start() const { return _start; }
    // Always notifies.
    void updateStatus(bool on);
    // Asks the core to start or stop; the flag follows the core's next "record_status".
    QCoro::Task<> toggle();

signals:
    void changed();

private:
    QPointer<FFI> _parent;
    bool _start = false;
};
