/*
 * Shows a list of identity-provider buttons and carries a click through to a finished login. A
 * click starts a login in the core through a controller that the provider widgets share; the
 * widget then polls the core for a JSON answer, shows its state or failure, opens the sign-in
 * address and hands the final body to the caller's callback. The controller's current operation
 * tells which provider owns the login. Counters, a generation in the controller and an attempt in
 * the widget, let a coroutine that resumes late see that it has been overtaken. Close the
 * controller when the dialog goes away, so that a running login is cancelled.
 */
#include "login_providers.h"

#include "common/my_theme.h"
#include "detach.h"
#include "images.h"
#include "oidc_auth_status.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "utils/text_formats.h"
#include "window_context.h"
#include "window_ui.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QEvent>
#include <QSvgRenderer>
#include <QPainter>
#include <QVBoxLayout>

namespace {

using Json = zelqs::Json;

// Sizes are in logical pixels. The 20 pixel icon and its 5 pixel margin fit inside the 30 pixel
// slot. The icon document limit is 64 * 1024 = 65536 and is compared with a QString size, so it
// counts UTF-16 units and not bytes.
struct ProviderStyle {
    static constexpr int kButtonWidth = 200;
    static constexpr int kButtonHeight = 36;
    static constexpr int kIconSlot = 30;
    static constexpr int kIconSize = 20;
    static constexpr int kIconMargin = 5;
    static constexpr int kBackgroundAlpha = 127;
    static constexpr int kMaxIconDocument = 64 * 1024; // an icon from the server, drawn only this small
};

// Kept untranslated, because redraw() passes the stored message through tr(). It must stay one
// constant: _updateState() maps an early server state to it, so that the state compares equal to
// what _resetState() stored.
const QString kWaitingAccountAuth = u"Waiting account auth"_qs;

// The entry's own SVG icon when it has a readable one, else the asset of its branding.
QPixmap providerIcon(const std::optional<QString>& document, const QString& iconName) {
    const int size = ProviderStyle::kIconSize;
    if (document && document->size() <= ProviderStyle::kMaxIconDocument) {
        // Drawn from the text itself: the renderer follows no external reference.
        QSvgRenderer renderer(document->toUtf8());
        if (renderer.isValid()) {
            // Drawn at twice the size for sharp display on dense screens: 40 by 40 pixels, then
            // marked with ratio 2 so that it takes up 20 by 20 in the layout. The ratio is set
            // after painting, so the drawing fills the whole 40 pixel area.
            QPixmap pixmap(size * 2, size * 2);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            renderer.render(&painter);
            painter.end();
            pixmap.setDevicePixelRatio(2);
            return pixmap;
        }
    }
    // Reached when there is no document, when it is over the limit and when it does not parse as
    // SVG.
    return svgPixmap(oidcIconAsset(iconName), QSize(size, size));
}

// Cancels what the core may still be running, then starts the login for op. The arguments are
// taken by value because they must outlive the suspensions. The check is repeated after the
// cancel, since another provider may have been clicked during the wait; the last one makes the
// result false when the start itself was overtaken.
QCoro::Task<bool> startStep(QPointer<WindowContext> context, std::function<bool()> isCurrent, QString op) {
    if (!context || !isCurrent()) co_return false;
    co_await context->core().mainAccountAuthCancel();
    if (!context || !isCurrent()) co_return false;
    co_await context->core().mainAccountAuth(op, true);
    co_return isCurrent();
}

// The cancel is sent even if the request has been overtaken; isCurrent decides only the result.
// True therefore means that the core accepted the cancel and nothing newer has happened since.
QCoro::Task<bool> cancelStep(QPointer<WindowContext> context, std::function<bool()> isCurrent) {
    if (!context) co_return false;
    co_await context->core().mainAccountAuthCancel();
    co_return isCurrent();
}

} // namespace

// Matching ignores case, so "Azure" and "azure" both give the Microsoft label and icon. A name
// outside the three special cases keeps its own text as label and its lower-case form as icon
// name.
OidcProviderBranding oidcProviderBranding(const QString& name) {
    const QString key = name.toLower();
    if (key == u"azure"_qs) return {u"Microsoft"_qs, u"microsoft"_qs};
    if (key == u"github"_qs) return {u"GitHub"_qs, u"github"_qs};
    if (key == u"gitlab"_qs) return {u"GitLab"_qs, u"gitlab"_qs};
    return {toCapitalized(name), key};
}

// The name goes into a resource path only if it is in the list: "Okta" gives
// ":/assets/auth-okta.svg", and an unlisted name gives ":/assets/auth-default.svg".
QString oidcIconAsset(const QString& iconName) {
    static const QStringList known{u"github"_qs, u"gitlab"_qs, u"google"_qs,    u"apple"_qs,    u"okta"_qs,
                                   u"facebook"_qs, u"azure"_qs, u"auth0"_qs, u"microsoft"_qs};
    const QString key = iconName.toLower();
    return u":/assets/auth-%1.svg"_qs.arg(known.contains(key) ? key : u"default"_qs);
}

OidcAuthController::OidcAuthController(WindowContext* context, QObject* parent)
    : QObject(parent), _context(context) {}

// The operation name alone is not enough. Clicking "github" twice gives generations 1 and 2 with
// the same name, and only the number shows that the first request is out of date.
bool OidcAuthController::_isCurrent(int generation, const QString& op) const {
    return !_closed && _generation == generation && currentOperation.value() == op;
}

// Runs the steps one after another, in the order of the calls. The new turn becomes the tail
// before the wait, so a later caller queues behind this one and not beside it. After the wait only
// locals and the by-value step are used, so resuming does not need the controller to exist.
QCoro::Task<bool> OidcAuthController::chained(std::function<QCoro::Task<bool>()> step) {
    const std::shared_ptr<AsyncTurn> previous = _chain;
    const AsyncTurnEnd mine;
    _chain = mine.turn;
    co_await AsyncTurn::waitFor(previous);
    co_return co_await step();
}

// Claims the operation before waiting for its turn, so the widgets react at once and an older
// queued start finds itself overtaken. False means refused or overtaken; an error from the core is
// thrown to the caller.
QCoro::Task<bool> OidcAuthController::start(QString op) {
    if (!canStart()) co_return false;
    const int generation = ++_generation;
    currentOperation.set(op);
    // Guards the check below: the step may resume after the controller is gone, and then the check
    // gives false instead of touching it.
    QPointer<OidcAuthController> self = this;
    auto isCurrent = [self, generation, op] { return self && self->_isCurrent(generation, op); };
    // Named: a temporary callable inside a co_await expression is not safe with this compiler.
    const std::function<QCoro::Task<bool>()> step = [context = _context, isCurrent, op] {
        return startStep(context, isCurrent, op);
    };
    co_return co_await chained(step);
}

// Cancels op only while it is the current operation. Raising the generation makes a start still in
// progress for the same op report false. The operation is not cleared here; the caller does that
// once it gets true.
QCoro::Task<bool> OidcAuthController::cancelCurrent(QString op) {
    if (!canStart() || currentOperation.value() != op) co_return false;
    const int generation = ++_generation;
    cancelling.set(true);
    QPointer<OidcAuthController> self = this;
    auto isCurrent = [self, generation, op] { return self && self->_isCurrent(generation, op); };
    bool cancelled = false;
    std::exception_ptr failure;
    try {
        const std::function<QCoro::Task<bool>()> step = [context = _context, isCurrent] {
            return cancelStep(context, isCurrent);
        };
        cancelled = co_await chained(step);
    } catch (...) {
        // Held back so that the cancelling flag is reset on failure too. Otherwise an error from
        // the core would leave it set.
        failure = std::current_exception();
    }
    if (self) cancelling.set(false);
    if (failure) std::rethrow_exception(failure);
    co_return cancelled;
}

// An error is logged and not passed on, so close() still goes on to wait for the last step.
QCoro::Task<> OidcAuthController::_cancelBackend() {
    const QPointer<WindowContext> context = _context;
    if (!context) co_return;
    try {
        co_await context->core().mainAccountAuthCancel();
    } catch (...) {
        qvLog(u"Failed to cancel account authentication "_qs + currentExceptionLogText());
    }
}

// The closed flag, the generation and the empty operation are set before the first suspension, so
// queued steps see themselves as overtaken and a second call returns at once. The core is told to
// cancel only if an identity-provider login was current, not for a password login.
QCoro::Task<> OidcAuthController::close() {
    if (_closed) co_return;
    QPointer<OidcAuthController> self = this;
    const QString op = currentOperation.value();
    const bool mayRun = !op.isEmpty() && op != kPasswordLoginOperation;
    _closed = true;
    ++_generation;
    currentOperation.set(QString());
    // Sent outside the chain on purpose of order: waiting for the running step first would delay
    // the cancel until that step had ended.
    if (mayRun) co_await _cancelBackend();
    if (!self) co_return;
    const std::shared_ptr<AsyncTurn> last = _chain;
    co_await AsyncTurn::waitFor(last);
    // A step that was already inside the core's start may have started a login meanwhile.
    if (self && mayRun) co_await _cancelBackend();
}

OidcProviderWidget::OidcProviderWidget(WindowContext* context, ConfigOP entry, OidcAuthController* controller,
                                       OnAuthBody onAuthBody, QWidget* parent)
    : QWidget(parent), _context(context), _ui(context->ui()), _entry(std::move(entry)), _controller(controller),
      _onAuthBody(std::move(onAuthBody)) {
    setObjectName(u"oidcProvider_"_qs + _entry.name);
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    const auto branding = oidcProviderBranding(_entry.name);
    _button = new QPushButton;
    _button->setObjectName(u"oidcButton"_qs);
    _button->setFixedSize(ProviderStyle::kButtonWidth, ProviderStyle::kButtonHeight);
    _button->setFlat(true);
    _button->setCursor(Qt::PointingHandCursor);
    auto content = new QHBoxLayout(_button);
    content->setContentsMargins(8, 0, 8, 0);
    content->setSpacing(0);
    auto icon = new QLabel;
    icon->setFixedWidth(ProviderStyle::kIconSlot);
    icon->setContentsMargins(0, 0, ProviderStyle::kIconMargin, 0);
    icon->setPixmap(providerIcon(_entry.icon, branding.iconName));
    // The icon and the label lie on top of the button; without this attribute they would take the
    // mouse events and a click on them would not reach it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto label = new QLabel;
    label->setObjectName(u"oidcButtonLabel"_qs);
    // The provider name comes from the configuration, so it must not be read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString text = _ui->tr(u"Continue with {"_qs + branding.label + u"}"_qs);
    // Scaled down to fit beside the icon.
    QFont font = label->font();
    // 200 - 30 - 20 leaves 150 pixels. The font shrinks one pixel at a time until the text fits or
    // the size reaches 9. A font set in points reports a pixel size of -1, so the first pass takes
    // the real size from QFontInfo. A text still too wide at 9 is left as it is, which also ends
    // the loop.
    const int room = ProviderStyle::kButtonWidth - ProviderStyle::kIconSlot - 20;
    while (QFontMetrics(font).horizontalAdvance(text) > room && font.pixelSize() != 9) {
        font.setPixelSize(qMax(9, (font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize()) - 1));
    }
    label->setFont(font);
    label->setText(text);
    content->addWidget(icon);
    content->addWidget(label, 1);
    const QColor background = str2color(_entry.name, ProviderStyle::kBackgroundAlpha);
    _button->setStyleSheet(u"QPushButton#oidcButton { background: %1; border: none; border-radius: 4px; }"
                           " QPushButton#oidcButton:disabled { background: %2; }"_qs.arg(
                               background.name(QColor::HexArgb),
                               QColor(background.red(), background.green(), background.blue(), 50).name(QColor::HexArgb)));
    connect(_button, &QPushButton::clicked, this, &OidcProviderWidget::click);
    column->addWidget(_button, 0, Qt::AlignHCenter);

    _status = new OidcAuthStatus(_ui);
    _status->setFixedWidth(ProviderStyle::kButtonWidth);
    column->addWidget(_status, 0, Qt::AlignHCenter);

    _failureBox = new QFrame;
    _failureBox->setObjectName(u"oidcFailure"_qs);
    _failureBox->setFixedWidth(ProviderStyle::kButtonWidth);
    auto failureRow = new QHBoxLayout(_failureBox);
    failureRow->setContentsMargins(8, 6, 8, 6);
    const QColor error = MyTheme::theme(_ui->brightness()).error;
    auto errorIcon = new QLabel;
    errorIcon->setPixmap(svgPixmap(u":/assets/icons/warning.svg"_qs, QSize(16, 16), error));
    _failureLabel = new QLabel;
    _failureLabel->setObjectName(u"oidcFailureText"_qs);
    _failureLabel->setTextFormat(Qt::PlainText);
    _failureLabel->setWordWrap(true);
    _failureLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _failureLabel->setStyleSheet(u"color: %1;"_qs.arg(error.name()));
    QColor faint = error;
    faint.setAlpha(25);
    _failureBox->setStyleSheet(u"QFrame#oidcFailure { background: %1; border-radius: 4px; }"_qs.arg(faint.name(QColor::HexArgb)));
    failureRow->addWidget(errorIcon, 0, Qt::AlignTop);
    failureRow->addWidget(_failureLabel, 1);
    column->addWidget(_failureBox, 0, Qt::AlignHCenter);

    // Reads the attempt number at each tick, so the timer follows the present attempt and not the
    // one it was started for.
    connect(&_pollTimer, &QTimer::timeout, this, [this] { detach(_runAuthStatusQuery(_attempt), u"oidc poll: "_qs); });
    if (_controller) {
        // The controller is shared, so a login started at one provider, or a password login, also
        // redraws the others.
        connect(&_controller->currentOperation, &ObservableBase::changed, this,
                &OidcProviderWidget::onCurrentOperationChanged);
        connect(&_controller->cancelling, &ObservableBase::changed, this, &OidcProviderWidget::redraw);
    }
    redraw();
}

OidcProviderWidget::~OidcProviderWidget() {
    _pollTimer.stop();
}

// Both parts are needed: the number rules out an earlier click on this provider, and the operation
// rules out a login that has moved elsewhere or ended.
bool OidcProviderWidget::_isCurrentAuthAttempt(int attempt) const {
    return _attempt == attempt && _controller && _controller->currentOperation.value() == _entry.name;
}

// Coroutines holding the old number now fail their check. The address is cleared with it, so that
// the first address of the next attempt counts as new in _updateState().
void OidcProviderWidget::_invalidateAuthAttempt() {
    ++_attempt;
    _url.clear();
}

// A failure message goes away when something else starts, but stays when the operation merely
// becomes empty. That is how it remains visible after a failed login has released the operation.
void OidcProviderWidget::onCurrentOperationChanged() {
    const QString current = _controller ? _controller->currentOperation.value() : QString();
    if (!current.isEmpty() && current != _entry.name) _failureMessage.clear();
    redraw();
}

void OidcProviderWidget::redraw() {
    const QString current = _controller ? _controller->currentOperation.value() : QString();
    const bool canStart = _controller && _controller->canStart();
    // The button stays usable during an identity-provider login if canStart() allows it, so a
    // click can restart this login or switch to another provider.
    _button->setEnabled(current != kPasswordLoginOperation && canStart);
    const bool isMine = current == _entry.name;
    // In effect the status needs this provider to be current, a state message and no failure, so
    // the status and the failure box are not shown together.
    const bool showStatus = (isMine || !_failureMessage.isEmpty()) && !_stateMessage.isEmpty() && _failureMessage.isEmpty();
    const bool showFailure = !_failureMessage.isEmpty();
    if (showStatus) {
        const QString url = _url;
        const int attempt = _attempt;
        QPointer<OidcProviderWidget> self = this;
        std::function<void()> onCopy;
        if (!url.isEmpty())
            onCopy = [self, attempt, url] {
                // Only the address of the current attempt, while this provider is still shown.
                if (self && self->_isCurrentAuthAttempt(attempt) && !url.isEmpty() && url == self->_url)
                    self->_copyAuthUrl(url);
            };
        _status->setParams({_ui->tr(_stateMessage), _ui->tr(u"Browser didn't open? Use the url below to sign in."_qs),
                            url, _ui->tr(u"Copy to clipboard"_qs), onCopy});
    }
    _status->setVisible(showStatus);
    _failureLabel->setText(_ui->tr(_failureMessage));
    _failureBox->setVisible(showFailure);
}

void OidcProviderWidget::_resetState() {
    _pollTimer.stop();
    _invalidateAuthAttempt();
    _stateMessage = kWaitingAccountAuth;
    _failureMessage.clear();
    redraw();
}

// The reset comes first, because onClick() reads the attempt number that the reset has just
// raised.
void OidcProviderWidget::click() {
    if (!_controller || !_controller->canStart()) return;
    _resetState();
    detach(onClick(), u"oidc login: "_qs);
}

QCoro::Task<> OidcProviderWidget::onClick() {
    QPointer<OidcProviderWidget> self = this;
    QPointer<OidcAuthController> controller = _controller;
    const int attempt = _attempt;
    const QString name = _entry.name;
    bool started = false;
    QString failure;
    try {
        started = co_await controller->start(name);
    } catch (...) {
        // Only the text is kept here, since C++ does not allow co_await inside a catch handler.
        // The failure is handled after the block.
        failure = currentExceptionText();
    }
    if (!self) co_return;
    if (!failure.isEmpty()) {
        co_await _handleAuthFailure(attempt, failure, u"start account authentication"_qs);
        co_return;
    }
    // A start that returned false without an error was refused or overtaken, so nothing is polled
    // and nothing is shown.
    if (started && _isCurrentAuthAttempt(attempt)) _beginQueryState(attempt);
}

// Asks once right away, so the first answer does not wait for a full interval. If that query has
// already ended the login, the next tick finds no current attempt and stops the timer.
void OidcProviderWidget::_beginQueryState(int attempt) {
    _pollTimer.stop();
    detach(_runAuthStatusQuery(attempt), u"oidc poll: "_qs);
    _pollTimer.start(_pollInterval);
}

QCoro::Task<> OidcProviderWidget::_runAuthStatusQuery(int attempt) {
    // Drops a tick while the last query is unanswered, so slow answers do not pile up. The first
    // query of a new attempt can be dropped this way too; a later tick then picks it up.
    if (_queryInFlight) co_return;
    QPointer<OidcProviderWidget> self = this;
    _queryInFlight = true;
    try {
        co_await _updateState(attempt);
    } catch (...) {
        qvLog(u"oidc poll: "_qs + currentExceptionLogText());
    }
    if (self) _queryInFlight = false;
}

// One poll. An answer can be not ready, a new state, a failure or the final body; unreadable
// fields are thrown as errors and end up in the failure path with those from the core.
QCoro::Task<> OidcProviderWidget::_updateState(int attempt) {
    QPointer<OidcProviderWidget> self = this;
    if (!_isCurrentAuthAttempt(attempt) || !_context) {
        _pollTimer.stop();
        co_return;
    }
    const QPointer<WindowContext> context = _context;
    QString failure;
    QString text;
    try {
        text = co_await context->core().mainAccountAuthResult();
    } catch (...) {
        failure = currentExceptionText();
    }
    if (!self) co_return;
    std::optional<Json> authBody;
    if (failure.isEmpty()) {
        try {
            // A late answer of an old attempt is ignored without stopping the timer, which may
            // already serve a newer attempt.
            if (!_isCurrentAuthAttempt(attempt) || text.isEmpty()) co_return;
            const Json answer = Json::parse(text.toStdString(), nullptr, false);
            // Text that is not JSON, and a JSON null, count as no answer yet; the next tick asks
            // again.
            if (answer.is_discarded() || answer.is_null()) co_return;
            if (!answer.is_object()) throw zelqs::RecordTypeError("the state is not an object");
            const auto stateValue = answer.find("state_msg");
            const auto failedValue = answer.find("failed_msg");
            if (stateValue == answer.end() || !stateValue->is_string() || failedValue == answer.end() ||
                !failedValue->is_string())
                throw zelqs::RecordTypeError("state_msg and failed_msg must be texts");
            QString state = QString::fromStdString(stateValue->get<std::string>());
            const QString failed = QString::fromStdString(failedValue->get<std::string>());
            const QString url = answer.contains("url") && answer["url"].is_string()
                                    ? QString::fromStdString(answer["url"].get<std::string>())
                                    : QString();
            // Example: this state with no address, right after a click, becomes the waiting text
            // already stored, so nothing counts as changed and no redraw follows.
            if (state == u"Requesting account auth"_qs && url.isEmpty()) state = kWaitingAccountAuth;
            // A missing or non-boolean value counts as not launched, so the address is then opened
            // from here.
            const bool launched = answer.value("url_launched", Json(false)).is_boolean() &&
                                  answer.value("url_launched", Json(false)).get<bool>();
            // The mere presence of the key ends the login, even with a null value. Polling stops
            // and the operation is released before the body is handed on; a body that is not an
            // object is logged and the callback is not called.
            if (const auto body = answer.find("auth_body"); body != answer.end()) {
                _pollTimer.stop();
                _invalidateAuthAttempt();
                if (_controller) _controller->currentOperation.set(QString());
                if (body->is_object())
                    authBody = *body;
                else
                    qvLog(u"Failed to parse oidc login body: the body is not an object"_qs);
            } else {
                const bool changed = state != _stateMessage || failed != _failureMessage;
                // Only the first address of an attempt is taken. A later, different one neither
                // replaces it nor opens the browser again.
                const bool newUrl = _url.isEmpty() && !url.isEmpty();
                if (changed || newUrl) {
                    // Both messages are stored before the operation is cleared, because clearing
                    // it notifies the widgets and they redraw from these fields.
                    _stateMessage = state;
                    _failureMessage = failed;
                    if (newUrl) _url = url;
                    if (!failed.isEmpty()) {
                        _invalidateAuthAttempt();
                        if (_controller) _controller->currentOperation.set(QString());
                        _pollTimer.stop();
                    }
                    redraw();
                }
                if (newUrl && failed.isEmpty() && !launched) _launchAuthUrl(url);
            }
        } catch (...) {
            failure = currentExceptionText();
        }
    }
    if (!failure.isEmpty()) {
        co_await _handleAuthFailure(attempt, failure, u"query account authentication"_qs);
        co_return;
    }
    // Called outside the try blocks above, so an error in the callback is not shown as a failed
    // query; _runAuthStatusQuery() logs it.
    if (authBody && _onAuthBody) co_await _onAuthBody(*authBody);
}

// Shows a plain "Failed" while the details go to the log. A failure of an overtaken attempt is
// logged and otherwise ignored. The message is drawn before the cancel is awaited, so a slow core
// does not delay it.
QCoro::Task<> OidcProviderWidget::_handleAuthFailure(int attempt, QString failure, QString action) {
    qvLog(u"Failed to "_qs + action + u" "_qs + logText(failure));
    QPointer<OidcProviderWidget> self = this;
    if (!_isCurrentAuthAttempt(attempt)) co_return;
    _pollTimer.stop();
    _failureMessage = u"Failed"_qs;
    redraw();
    QPointer<OidcAuthController> controller = _controller;
    bool cancelled = false;
    try {
        if (controller) cancelled = co_await controller->cancelCurrent(_entry.name);
    } catch (...) {
        qvLog(u"Failed to cancel account authentication "_qs + currentExceptionLogText());
    }
    // The state is checked again because a new click may have come during the cancel; clearing the
    // operation then would end the newer login.
    if (!self || !cancelled || !_isCurrentAuthAttempt(attempt)) co_return;
    _invalidateAuthAttempt();
    if (_controller) _controller->currentOperation.set(QString());
    redraw();
}

void OidcProviderWidget::_launchAuthUrl(const QString& url) {
    if (!_ui->openLink(url)) qvLog(u"Failed to open OIDC authentication URL"_qs);
}

void OidcProviderWidget::_copyAuthUrl(const QString& url) {
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(url);
        _ui->showToast(_ui->tr(u"Copied"_qs));
    } else {
        qvLog(u"Failed to copy OIDC authentication URL (no clipboard)"_qs);
        _ui->showToast(_ui->tr(u"Failed"_qs));
    }
}

namespace {

// Scrolls only past a maximum height: below it, it is as tall as the providers with their states.
class ProviderScrollArea : public QScrollArea {
public:
    static constexpr int kMaxHeight = 320;

    // The scroll bar's width is added because the horizontal bar is off and the content would
    // otherwise be cut or squeezed when the vertical one appears. Content 120 high gives 120;
    // content 500 high gives 320 and scrolls.
    QSize sizeHint() const override {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return {content.width() + verticalScrollBar()->sizeHint().width(), qMin(content.height(), kMaxHeight)};
    }
    // Equal to the preferred size, so a surrounding layout does not squeeze the list below it.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A status or failure box that appears or goes changes the column's height. The size hint
        // is computed from it, so the outer layout must be told to ask again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

} // namespace

// Returned without a parent, so the caller has to place it in a layout or own it. Each provider
// gets its own copy of the callback.
QWidget* loginWidgetOP(WindowContext* context, const QList<ConfigOP>& entries, OidcAuthController* controller,
                       OidcProviderWidget::OnAuthBody onAuthBody) {
    auto scroll = new ProviderScrollArea;
    scroll->setObjectName(u"oidcProviderList"_qs);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(u"QScrollArea#oidcProviderList, QScrollArea#oidcProviderList > QWidget > QWidget"
                          " { background: transparent; }"_qs);
    auto column = new QWidget;
    auto layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        layout->addWidget(new OidcProviderWidget(context, entries[i], controller, onAuthBody));
        // Dividers stand between providers only: three entries give two, and one entry gives none.
        if (i + 1 < entries.size()) {
            auto divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedWidth(ProviderStyle::kButtonWidth);
            layout->addWidget(divider, 0, Qt::AlignHCenter);
        }
    }
    // Set after the column has its layout; Qt requires the layout to be there first for the
    // content to show properly.
    scroll->setWidget(column);
    column->installEventFilter(scroll);
    return scroll;
}
