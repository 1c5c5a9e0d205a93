#pragma once

#include <QColor>
#include <QWidget>

class WindowContext;

// Windows 10 draws no edge along the top of our frameless windows; a thin line laid over the content
// stands in for it while the window is neither maximised nor full screen. Elsewhere `child` is
// returned unchanged.
QWidget* workaroundWindowBorder(WindowContext* context, QWidget* child);

struct WindowBorderStyle {
    QColor lightColor = QColor::fromRgbF(0, 0, 0, 0.87);
    double lightHeight = 0.6;
    QColor darkColor = QColor(Qt::gray);
    double darkHeight = 0.2;
};

// The line itself; it follows the window's maximised and full-screen state and the theme.
class WindowBorderLine : public QWidget {
    Q_OBJECT
public:
    WindowBorderLine(WindowContext* context, QWidget* parent);

    bool isDark() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    WindowContext* _context;
    WindowBorderStyle _style;
};
