#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <functional>

class WindowContext;

// What the main window's answers to other windows need from pages built elsewhere. An empty
// function makes its call do nothing.
struct MainWindowCallServices {
    // "connect": connects from the main window with the call's argument map.
    std::function<QCoro::Task<>(nlohmann::ordered_json arguments)> connect;
    // "refresh_current_user": re-reads the current account user.
    std::function<void()> refreshCurrentUser;
};

// Makes the main window answer the calls of the session windows (show, hide, connect, monitors, ...).
void installMainWindowCallHandler(WindowContext* context, MainWindowCallServices services);

// One call to the main window; logs it (secrets masked) unless it is "bump_mouse".
QCoro::Task<QVariant> handleMainWindowCall(WindowContext* context, MainWindowCallServices services,
                                           QString method, QVariant arguments, int fromWindowId);

// The text of a call's argument for logs and decoding: maps and lists as JSON text, texts as they are.
QString callArgumentText(const QVariant& arguments);
// The argument as a JSON value: a JSON text is decoded, a map or list converted. Throws on bad JSON.
nlohmann::ordered_json decodeCallArgument(const QVariant& arguments);
