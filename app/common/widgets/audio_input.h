#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class WindowContext;

// The device list and the chosen one of an audio input store.
struct AudioDevicesInfo {
    QStringList devices;
    QString current;
};

// Lists the computer's audio inputs and reads and writes which one is used: the option
// "audio-input", or the voice-call input device (of the connection manager with `isCm`).
// The stored "" stands for the default device.
class AudioInput : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(const QStringList& devices, const QString& current,
                                           std::function<void(const QString&)> setDevice)>;

    // Shows nothing until the devices are known, and nothing when there is none.
    AudioInput(WindowContext* context, Builder builder, bool isCm, bool isVoiceCall, QWidget* parent = nullptr);

    // "System Sound" (translated) when the core can capture the system's sound, else "".
    static QString getDefault(WindowContext* context);
    static QCoro::Task<QString> getAudioInput(WindowContext* context, bool isCm, bool isVoiceCall);
    static QCoro::Task<QString> getValue(WindowContext* context, bool isCm, bool isVoiceCall);
    static QCoro::Task<AudioDevicesInfo> getDevicesInfo(WindowContext* context, bool isCm, bool isVoiceCall);
    static QCoro::Task<> setDevice(WindowContext* context, QString device, bool isCm, bool isVoiceCall);

    QWidget* content() const { return _content; }

private:
    QCoro::Task<> load();

    QPointer<WindowContext> _context;
    Builder _builder;
    bool _isCm;
    bool _isVoiceCall;
    QWidget* _content = nullptr;
};
