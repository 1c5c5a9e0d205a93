#pragma once

#include "platform_export.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>

class QWidget;

// One UI engine per window: the root widget the application fills and the window's entry arguments.
// The host (the runner, or the multi-window layer for session windows) owns the engine and shows
// its view inside a top-level window.
class KESTRUNE_PLATFORM_EXPORT Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(QStringList entryArguments, QObject* parent = nullptr);
    ~Engine() override;

    const QStringList& entryArguments() const { return _entryArguments; }

    // The engine's view; it is a plain widget until the host reparents it into its window.
    QWidget* view() const;

    // The engine whose view holds `widget`, or nullptr.
    static Engine* of(const QWidget* widget);

    // Method channels between the application and its host: one handler per channel name answers
    // one method call with one reply. A call to a channel without handler, or a handler that
    // throws MethodNotImplemented, answers "not implemented" (an invalid QVariant and `implemented`
    // false) so the caller can go on.
    struct MethodReply {
        bool implemented = false;
        QVariant value;
    };
    struct MethodNotImplemented {};
    using MethodHandler = std::function<QCoro::Task<QVariant>(QString method, QVariant arguments)>;
    void setMethodCallHandler(const QString& channel, MethodHandler handler);
    // Delivered on a later turn of the event loop, never inline.
    QCoro::Task<MethodReply> invokeMethod(QString channel, QString method, QVariant arguments);

    // Plugins registered by the host, in registration order; the engine owns them.
    void registerPlugin(const QString& name, QObject* plugin = nullptr);
    QStringList pluginNames() const { return _pluginNames; }
    QObject* plugin(const QString& name) const { return _plugins.value(name); }

    // The host calls this once the view has painted its first frame.
    void notifyFirstFrame();
    bool hasRenderedFirstFrame() const { return _firstFrame; }

signals:
    void firstFrameRendered();

private:
    QStringList _entryArguments;
    QPointer<QWidget> _view;
    QHash<QString, MethodHandler> _methodHandlers;
    QStringList _pluginNames;
    QHash<QString, QObject*> _plugins;
    bool _firstFrame = false;
};

// The application module's entry point, exported as "kestrune_app_main": it builds the window's
// application state on `engine` and returns 0, or non-zero when the window cannot start.
using KestruneAppMain = int (*)(Engine* engine);
inline constexpr const char* kKestruneAppMainSymbol = "kestrune_app_main";
