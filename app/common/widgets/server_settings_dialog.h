#pragma once

#include "common/server_config.h"
#include "common/server_config_store.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class WindowContext;

// The "ID/Relay Server" dialog: edits the ID, relay and API servers and the key, checks the servers
// through the core and stores all four together only when every check passed.

// Reads the current options and shows the dialog; `refresh` runs after a successful store.
QCoro::Task<> showServerSettings(WindowContext* context, std::function<void()> refresh = {});
void showServerSettingsWithValue(WindowContext* context, ServerConfig config, std::function<void()> refresh = {});

// One server row: its label, the text and, under it, the row's error (nothing while it is empty).
class ServerSettingsField : public QWidget {
    Q_OBJECT
public:
    ServerSettingsField(const QString& label, const QString& text, Observable<QString>* errorText = nullptr,
                        QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return _edit; }
    QLabel* errorLine() const { return _error; }

private:
    QLineEdit* _edit;
    QLabel* _error;
};

// Import from and export to the clipboard, for a form of four fields and its error texts.
QWidget* ServerConfigImportExportWidgets(WindowContext* context, ServerConfigFields fields,
                                         ServerConfigErrors* errors);
