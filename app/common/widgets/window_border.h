#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class WindowContext;

// Windows 10 draws no edge along the top of our frameless windows; a thin line laid over the content
// stands in for it while the window is neither maximised nor full screen. `makeContent` is given the
// content's final parent: a host in `parent` that draws the line, or elsewhere `parent` itself. The
// outermost of the two is returned.
QWidget* workaroundWindowBorder(WindowContext* context, QWidget* parent,
                                const std::function<QWidget*(QWidget* parent)>& makeContent);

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
