#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

class WindowContext;

// Handles the link that started the program; true when it opened something.
QCoro::Task<bool> initUniLinks(WindowContext* context);

// Follows the links this process receives while it runs: the main window opens them itself, the
// connection manager passes them to the core. The subscription lasts as long as the returned object.
std::unique_ptr<QObject> listenUniLinks(WindowContext* context, bool handleByFrontend = true);
