#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class WindowContext;

// The network settings: the servers this computer uses, edited in the "ID/Relay Server" dialog.
class NetworkSettings : public QWidget {
    Q_OBJECT
public:
    explicit NetworkSettings(WindowContext* context, QWidget* parent = nullptr);
    void refresh();

private:
    QPointer<WindowContext> _context;
    QLabel* _servers;
};
