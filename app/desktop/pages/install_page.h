#pragma once

#include <QWidget>

// The install page; the main-window pages fill it with the installation options.
class InstallPage : public QWidget {
    Q_OBJECT
public:
    explicit InstallPage(QWidget* parent = nullptr);
};
