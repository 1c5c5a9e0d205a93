#pragma once

#include <QWidget>

class QKeyEvent;
class WindowContext;

// Whether a key event is of the left Shift key (the right one is not reported).
bool isLeftShift(const QKeyEvent* event);

// The root element of the main window: its home page, DesktopTabPage. Presses and releases of the
// left Shift key anywhere in the window reach the window-wide peer-tab model (range selection).
class App : public QWidget {
    Q_OBJECT
public:
    App(WindowContext* context, QWidget* parent = nullptr);
    ~App() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowContext* _context;
};
