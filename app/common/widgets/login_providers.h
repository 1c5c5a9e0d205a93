#pragma once

#include "common/zelqs/record_json.h"
#include "observable.h"
#include "utils/async_turn.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class OidcAuthStatus;
class QLabel;
class QPushButton;
class WindowContext;
class WindowUi;

// One identity provider the account server offers.
struct ConfigOP {
    QString name;
    std::optional<QString> icon; // an SVG document
};

struct OidcProviderBranding {
    QString label;
    QString iconName;
};
OidcProviderBranding oidcProviderBranding(const QString& name);
// The asset drawn for an icon name: ":/assets/auth-<key>.svg".
QString oidcIconAsset(const QString& iconName);

// The current operation of a login dialog while the password form runs.
inline const QString kPasswordLoginOperation = QStringLiteral("quorvane");

// Orders a login dialog's identity-provider calls to the core: starts and cancels queue up, and a
// step overtaken by a later start, cancel or close gives up without calling the core.
class OidcAuthController : public QObject {
    Q_OBJECT
public:
    explicit OidcAuthController(WindowContext* context, QObject* parent = nullptr);

    Observable<QString> currentOperation; // "", kPasswordLoginOperation or a provider name
    Observable<bool> cancelling;

    bool canStart() const { return !_closed && !cancelling.value(); }
    QCoro::Task<bool> start(QString op);
    QCoro::Task<bool> cancelCurrent(QString op);
    QCoro::Task<> close();
    bool isClosed() const { return _closed; }

private:
    bool _isCurrent(int generation, const QString& op) const;
    QCoro::Task<> _cancelBackend();
    // Runs `step` after every step queued before it.
    QCoro::Task<bool> chained(std::function<QCoro::Task<bool>()> step);

    QPointer<WindowContext> _context;
    int _generation = 0;
    bool _closed = false;
    std::shared_ptr<AsyncTurn> _chain;
};

// One provider: its button and, under it, the state of its login (status line or failure).
class OidcProviderWidget : public QWidget {
    Q_OBJECT
public:
    using OnAuthBody = std::function<QCoro::Task<>(zelqs::Json body)>;
    static constexpr std::chrono::milliseconds kPollInterval{1000};

    OidcProviderWidget(WindowContext* context, ConfigOP entry, OidcAuthController* controller,
                       OnAuthBody onAuthBody, QWidget* parent = nullptr);
    ~OidcProviderWidget() override;

    void setPollInterval(std::chrono::milliseconds interval) { _pollInterval = interval; }
    QPushButton* button() const { return _button; }
    OidcAuthStatus* status() const { return _status; }
    QWidget* failureBox() const { return _failureBox; }
    QLabel* failureLabel() const { return _failureLabel; }
    const QString& url() const { return _url; }

    void click();

private:
    bool _isCurrentAuthAttempt(int attempt) const;
    void _invalidateAuthAttempt();
    void _resetState();
    QCoro::Task<> onClick();
    void _beginQueryState(int attempt);
    QCoro::Task<> _runAuthStatusQuery(int attempt);
    QCoro::Task<> _updateState(int attempt);
    QCoro::Task<> _handleAuthFailure(int attempt, QString failure, QString action);
    void _launchAuthUrl(const QString& url);
    void _copyAuthUrl(const QString& url);
    void redraw();
    void onCurrentOperationChanged();

    QPointer<WindowContext> _context;
    WindowUi* _ui;
    ConfigOP _entry;
    QPointer<OidcAuthController> _controller;
    OnAuthBody _onAuthBody;
    std::chrono::milliseconds _pollInterval = kPollInterval;
    QTimer _pollTimer;
    bool _queryInFlight = false;
    int _attempt = 0;
    QString _stateMessage;
    QString _failureMessage;
    QString _url;
    QPushButton* _button;
    OidcAuthStatus* _status;
    QWidget* _failureBox;
    QLabel* _failureLabel;
};

// The providers in the order given, divided by lines, in a column that scrolls when it must.
QWidget* loginWidgetOP(WindowContext* context, const QList<ConfigOP>& entries, OidcAuthController* controller,
                       OidcProviderWidget::OnAuthBody onAuthBody);
