#pragma once

#include "platform_export.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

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
    QWidget* view() const { return _view; }

    // The engine whose view holds `widget`, or nullptr.
    static Engine* of(const QWidget* widget);

private:
    QStringList _entryArguments;
    QPointer<QWidget> _view;
};

// The application module's entry point, exported as "kestrune_app_main": it builds the window's
// application state on `engine` and returns 0, or non-zero when the window cannot start.
using KestruneAppMain = int (*)(Engine* engine);
inline constexpr const char* kKestruneAppMainSymbol = "kestrune_app_main";
