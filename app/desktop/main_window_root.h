#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

class QWidget;

// Builds the main window's root once: when asked to, when the window is first shown, or when the
// delay of `buildLater` has passed, whichever comes first. A start that opens only a session window
// builds the hidden home page late, so that the session's first picture does not wait on it, and
// the page is still complete whenever the window comes on screen.
class MainWindowRoot : public QObject {
    Q_OBJECT
public:
    MainWindowRoot(QWidget* window, std::function<void()> build, QObject* parent);
    ~MainWindowRoot() override;

    void buildNow();
    void buildLater(std::chrono::milliseconds delay);
    bool isBuilt() const { return _built; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _window;
    std::function<void()> _build;
    QTimer _later;
    bool _built = false;
};
