#pragma once

#include <QPointer>
#include <QWidget>

class WindowContext;

// The root of every window's content. `rebuild` brings the whole window up to date with its
// language and theme while every page keeps its state (open sessions, typed text, the selected tab):
// every widget of the window, depth first, gets the language-change notice, on which the widgets that
// show translated text read it again; then the theme is applied to the window again and `rebuilt` is
// emitted. While it exists it is the window's rebuild service (`reloadCurrentWindow`).
class RefreshWrapper : public QWidget {
    Q_OBJECT
public:
    explicit RefreshWrapper(WindowContext* context, QWidget* parent = nullptr);
    ~RefreshWrapper() override;

    // The wrapper above `widget`, or none (logged).
    static RefreshWrapper* of(const QWidget* widget);

    QWidget* child() const { return _child; }
    void setChild(QWidget* child);
    void rebuild();

signals:
    void rebuilt();

private:
    QPointer<WindowContext> _context;
    QWidget* _child = nullptr;
};
