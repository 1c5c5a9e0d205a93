#pragma once

#include <QColor>
#include <QLabel>
#include <QPointF>
#include <QString>

class WindowUi;

// A transient text over the window, ignoring the pointer. `alignment` is relative to the centre
// (-1..1 per axis); the default sits 0.8 of the way from the centre to the bottom edge. Each toast
// lives the window's toast duration on its own.
void showToast(WindowUi* ui, const QString& text, QPointF alignment = {0.0, 0.8});
// A toast on a red background, for a failure the user must see.
void showErrorToast(WindowUi* ui, const QString& text);

// Copies a fingerprint to the clipboard and confirms it with a toast.
void onCopyFingerprint(WindowUi* ui, const QString& fingerprint);
// Copies a text to the clipboard and confirms it with the toast "Copied".
void copyWithToast(WindowUi* ui, const QString& text);

class Toast : public QLabel {
    Q_OBJECT
public:
    Toast(const QString& text, QPointF alignment, QWidget* root);

    void setBackground(QColor background);
    // A click on the toast closes it (otherwise the pointer passes through).
    void setClosesOnClick(bool closes);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    QPointF _alignment;
    QColor _background;
};
