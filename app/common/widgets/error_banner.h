#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;
class WindowUi;

// The error line of the account views: shown while not loading and the error is not empty.
class ErrorBanner : public QWidget {
    Q_OBJECT
public:
    ErrorBanner(WindowUi* ui, std::function<void()> onClose, QWidget* parent = nullptr);
    void setError(const QString& error);
    void setLoading(bool loading);
    QString shownText() const;

private:
    void refresh();

    WindowUi* _ui;
    QWidget* _box;
    QLabel* _text;
    QToolButton* _close;
    QString _error;
    bool _loading = false;
};

ErrorBanner* buildErrorBanner(WindowUi* ui, std::function<void()> onClose);
