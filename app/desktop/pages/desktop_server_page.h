#pragma once

#include <QWidget>

// The connection manager's page; the connection manager fills it with the incoming clients.
class DesktopServerPage : public QWidget {
    Q_OBJECT
public:
    explicit DesktopServerPage(QWidget* parent = nullptr);
};
