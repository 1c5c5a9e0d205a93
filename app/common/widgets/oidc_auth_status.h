#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;
class WindowUi;

// The sign-in address of a provider login for a browser that did not open: collapsed, a one-line
// link that copies it on a press; then the whole address as selectable text. A new address starts
// collapsed again.
class OidcAuthFallback : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString fallbackText;
        QString url;
        QString copyTooltip;
        std::function<void()> onCopy; // none: a press only expands
    };
    explicit OidcAuthFallback(WindowUi* ui, QWidget* parent = nullptr);

    void setParams(Params params);
    bool isExpanded() const { return _expanded; }
    QPushButton* urlButton() const { return _urlButton; }
    QLabel* urlText() const { return _urlText; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _copyAndExpand();
    void updateLook();

    WindowUi* _ui;
    Params _params;
    bool _expanded = false;
    QLabel* _fallback;
    QStackedWidget* _box;
    QPushButton* _urlButton;
    QLabel* _urlText;
};

// The state of a running provider login under its button: the core's state message and, once the
// sign-in address is known, the fallback line for it.
class OidcAuthStatus : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString stateMessage;
        QString fallbackText;
        QString url;
        QString copyTooltip;
        std::function<void()> onCopy;
    };
    explicit OidcAuthStatus(WindowUi* ui, QWidget* parent = nullptr);

    void setParams(Params params);
    QLabel* stateLabel() const { return _state; }
    OidcAuthFallback* fallback() const { return _fallback; }

private:
    QLabel* _state;
    OidcAuthFallback* _fallback;
};
