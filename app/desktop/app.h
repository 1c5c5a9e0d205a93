#pragma once

#include <QWidget>

class WindowContext;

// The root element of the main window: its home page, DesktopTabPage.
class App : public QWidget {
    Q_OBJECT
public:
    App(WindowContext* context, QWidget* parent = nullptr);
};
