#pragma once

#include <QWidget>

#include <functional>

class ElidedLabel;
class QToolButton;
class WindowUi;

// The error line of the account views: shown while not loading and the error is not empty. A long
// error is cut to one line with "…" (whole in the tooltip), so that no server text widens a window.
class ErrorBanner : public QWidget {
    Q_OBJECT
public:
    ErrorBanner(WindowUi* ui, std::function<void()> onClose, QWidget* parent = nullptr);
    void setError(const QString& error);
    void setLoading(bool loading);
    // The error as shown (before any cut to the banner's width), "" while hidden.
    QString shownText() const;

private:
    void refresh();

    WindowUi* _ui;
    QWidget* _box;
    ElidedLabel* _text;
    QToolButton* _close = nullptr;
    QString _error;
    bool _loading = false;
};

ErrorBanner* buildErrorBanner(WindowUi* ui, std::function<void()> onClose);
