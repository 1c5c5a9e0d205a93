/*
 * Shows the connection status as a coloured dot with a text, and next to it a link when the user
 * can do something about it. A timer runs updateStatus(), which asks the core and writes the reply
 * into observables. Their change signals call rebuild(), where lookFor() turns the stopped flag,
 * the status and the public-server flag into a Look that is then put on the widgets. A poll
 * therefore does not touch the labels itself, and a change made elsewhere shows in the same way.
 * The constructor picks one of two layouts, and rebuild() serves both.
 */
#include "desktop/pages/online_status_widget.h"

#include "common/option_wrappers.h"
#include "common/widgets/accessible_roles.h"
#include "common/widgets/translated_text.h"
#include "desktop/pages/home_constants.h"
#include "detach.h"
#include "models/platform_model.h"
#include "utils/periodic_immediate.h"
#include "window_context.h"
#include "window_ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

struct StatusStyle {
    static constexpr int kRowHeight = 42;
    static constexpr int kDotSize = 8;
    static constexpr int kDotGap = 8;
    static constexpr int kTextPx = 14;
    static constexpr int kStartServiceGap = 14;
    static constexpr int kIncomingOnlyTextWidth = 226;
    static constexpr int kIncomingOnlyLineGap = 2;
    static constexpr int kIncomingOnlyRightPadding = 8;
    static constexpr int kSideMargin = 12;
};

// This QColor constructor takes 0xAARRGGBB but ignores the alpha byte, so a translucent colour
// could not be written this way.
const QColor kOrange(0xFFF5853Bu);
const QColor kGreen(0xFF32BEA6u);
const QColor kRed(0xFFE04F5Fu);

class StatusDot : public QWidget {
public:
    StatusDot() { setFixedSize(StatusStyle::kDotSize, StatusStyle::kDotSize); }
    // Only keeps the colour and asks for a repaint; the drawing is left to paintEvent().
    void setColor(const QColor& color) {
        _color = color;
        update();
    }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_color);
        painter.drawEllipse(rect());
    }

private:
    QColor _color;
};

// An underlined text that runs `onClick` when clicked.
// A text that acts as a link: pressed by the pointer, or by Enter or Space once Tab reached it; a
// screen reader reads it as a link.
class StatusLink : public QLabel {
public:
    explicit StatusLink(std::function<void()> onClick) : _onClick(std::move(onClick)) {
        setTextFormat(Qt::PlainText);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        exposeAsLink(this);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must lie inside the label, so the user can slide off it to cancel.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onClick)
            _onClick();
        QLabel::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && _onClick) {
            _onClick();
            // The key ends here. Other keys go on to QLabel, so that the normal handling still
            // works.
            return;
        }
        QLabel::keyPressEvent(event);
    }

private:
    std::function<void()> _onClick;
};

// Starts from the label's own font, so family and weight stay and only size and underline change.
QFont statusFont(QFont font, bool underline = false) {
    font.setPixelSize(StatusStyle::kTextPx);
    font.setUnderline(underline);
    return font;
}

} // namespace

// A stopped service outranks the status, whatever the core last said. With (false, ready, true)
// the dot is green, the text "Ready" and the setup tip shows; with (true, ready, true) the dot is
// orange, the text says that the service is not running, and the start link shows without the tip.
OnlineStatusWidget::Look OnlineStatusWidget::lookFor(bool serviceStopped, SvcStatus status,
                                                     bool usingPublicServer) {
    Look look;
    look.dot = serviceStopped || status == SvcStatus::connecting ? kOrange
               : status == SvcStatus::ready                      ? kGreen
                                                                 : kRed;
    if (serviceStopped)
        look.text = u"Service is not running"_qs;
    else if (status == SvcStatus::connecting)
        look.text = u"connecting_status"_qs;
    else if (status == SvcStatus::notReady)
        look.text = u"not_ready_status"_qs;
    else
        look.text = u"Ready"_qs;
    look.showStartService = serviceStopped;
    // Requires a running service, so this link and the start link are not shown together.
    look.showSetupServerTip = !serviceStopped && status == SvcStatus::ready && usingPublicServer;
    return look;
}

SvcStatus OnlineStatusWidget::statusFromNumber(int statusNum) {
    switch (statusNum) {
    case 0:
        return SvcStatus::connecting;
    case 1:
        return SvcStatus::ready;
    default:
        return SvcStatus::notReady;
    }
}

OnlineStatusWidget::OnlineStatusWidget(WindowContext* context, std::function<void()> onStatusTextBuilt,
                                       QWidget* parent)
    : QWidget(parent), _context(context),
      _serviceStopped(context->registry().findOrNull<Observable<bool>>(u"stop-service"_qs)),
      _onStatusTextBuilt(std::move(onStatusTextBuilt)),
      _incomingOnly(context->platformFFI().bind().isIncomingOnly()), _dot(new StatusDot),
      _text(new QLabel), _startService(new StatusLink([context] {
          detach(start_service(context, true), u"start service: "_qs);
      })),
      _setupServerTip(new StatusLink([context] {
          context->ui()->openLink(QString::fromLatin1(home::kPricingPageUrl));
      })) {
    setObjectName(u"OnlineStatusWidget"_qs);
    _dot->setObjectName(u"statusDot"_qs);
    _text->setObjectName(u"statusText"_qs);
    _text->setTextFormat(Qt::PlainText);
    _text->setFont(statusFont(_text->font()));
    _startService->setObjectName(u"startService"_qs);
    _startService->setFont(statusFont(_startService->font(), true));
    _setupServerTip->setObjectName(u"setupServerTip"_qs);
    _setupServerTip->setFont(statusFont(_setupServerTip->font(), true));

    auto* ui = context->ui();
    bindTrText(_startService, ui, u"Start service"_qs);
    // The incoming-only layout puts the link under the text, and the other one puts everything
    // into a single row of fixed height.
    if (_incomingOnly) {
        auto column = new QVBoxLayout(this);
        // Inside the home pane, which has its own margins.
        column->setContentsMargins(0, StatusStyle::kIncomingOnlyLineGap, StatusStyle::kIncomingOnlyRightPadding, 0);
        column->setSpacing(StatusStyle::kIncomingOnlyLineGap);
        auto first = new QHBoxLayout;
        first->setSpacing(StatusStyle::kDotGap);
        first->addWidget(_dot, 0, Qt::AlignVCenter);
        // With a fixed width a long translation wraps and grows downwards, which is why this
        // layout sets no fixed height.
        _text->setFixedWidth(StatusStyle::kIncomingOnlyTextWidth);
        _text->setWordWrap(true);
        first->addWidget(_text);
        first->addStretch();
        column->addLayout(first);
        auto second = new QHBoxLayout;
        // Under the text, past the dot.
        second->setContentsMargins(StatusStyle::kDotSize + StatusStyle::kDotGap, 0, 0, 0);
        second->addWidget(_startService);
        second->addStretch();
        column->addLayout(second);
        // Never shown in this layout, but owned by the widget like the rest.
        _setupServerTip->setParent(this);
        _setupServerTip->hide();
    } else {
        setFixedHeight(StatusStyle::kRowHeight);
        auto row = new QHBoxLayout(this);
        row->setContentsMargins(StatusStyle::kSideMargin, 0, StatusStyle::kSideMargin, 0);
        row->setSpacing(0);
        row->addWidget(_dot, 0, Qt::AlignVCenter);
        row->addSpacing(StatusStyle::kDotGap);
        row->addWidget(_text);
        // The gap belongs to the link, so it goes with it.
        _startService->setContentsMargins(StatusStyle::kStartServiceGap, 0, 0, 0);
        row->addWidget(_startService);
        auto comma = new QLabel(u", "_qs);
        comma->setObjectName(u"setupServerComma"_qs);
        comma->setFont(statusFont(comma->font()));
        // Only this layout shows the tip, so only here is its text bound to the translation.
        bindTrText(_setupServerTip, ui, u"setup_server_tip"_qs);
        // The comma goes with the tip.
        auto tip = new QWidget;
        auto tipRow = new QHBoxLayout(tip);
        tipRow->setContentsMargins(0, 0, 0, 0);
        tipRow->setSpacing(0);
        tipRow->addWidget(comma);
        tipRow->addWidget(_setupServerTip);
        row->addWidget(tip);
        row->addStretch();
        _setupServerRow = tip;
    }

    auto& state = context->stateGlobal();
    connect(&state.svcStatus, &ObservableBase::changed, this, &OnlineStatusWidget::rebuild);
    connect(&_usingPublicServer, &ObservableBase::changed, this, &OnlineStatusWidget::rebuild);
    // The flag may not be registered; rebuild() then takes the service as running.
    if (_serviceStopped) connect(_serviceStopped, &ObservableBase::changed, this, &OnlineStatusWidget::rebuild);
    // No signal has come yet, so the first look is made by hand from the current values.
    rebuild();
    // Started last, when the labels and connections that a result reaches are in place.
    _statusTimer = periodic_immediate(home::kStatusPollPeriod, this,
                                      [this] { detach(updateStatus(), u"connect status: "_qs); });
}

void OnlineStatusWidget::rebuild() {
    if (!_context) return;
    _look = lookFor(_serviceStopped && _serviceStopped->value(), _context->stateGlobal().svcStatus.value(),
                    _usingPublicServer.value());
    // The header knows the dot only as a QWidget, since its class is local to this file. The
    // constructor creates it as a StatusDot, which the cast relies on.
    static_cast<StatusDot*>(_dot)->setColor(_look.dot);
    // The Look holds the untranslated key and the translation happens here, so another rebuild is
    // enough after a language change.
    _text->setText(_context->ui()->tr(_look.text));
    // Runs when the new text is in place but before the links are shown or hidden.
    if (_onStatusTextBuilt) _onStatusTextBuilt();
    _startService->setVisible(_look.showStartService);
    if (_setupServerRow) _setupServerRow->setVisible(_look.showSetupServerTip);
}

// The window was rebuilt for a language change: the status is the same, its text is not.
void OnlineStatusWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) rebuild();
    QWidget::changeEvent(event);
}

// Waits for the core twice and looks at the guards after each wait. The first reply is checked
// before anything is written, so a malformed one leaves all values as they were.
QCoro::Task<> OnlineStatusWidget::updateStatus() {
    QPointer<OnlineStatusWidget> self = this;
    if (!_context) co_return;
    const QString text = co_await _context->platformFFI().bind().mainGetConnectStatus();
    if (!self || !_context) co_return;
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // the object test below rejects.
    const auto status = nlohmann::json::parse(text.toStdString(), nullptr, false);
    const auto number = status.is_object() ? status.find("status_num") : status.end();
    if (!status.is_object() || number == status.end() || !number->is_number_integer()) co_return;
    const auto statusNum = number->get<std::int64_t>();
    // Stays empty when the reply has no integer count, and the shared count is then kept. A count
    // of -3 becomes 0, and 3000000000 becomes 2147483647.
    std::optional<int> videoConnCount;
    if (const auto count = status.find("video_conn_count"); count != status.end() && count->is_number_integer())
        videoConnCount = int(std::clamp<std::int64_t>(count->get<std::int64_t>(), 0, std::numeric_limits<int>::max()));
    // The 64-bit number is compared before it is narrowed. 4294967297 would turn into 1 in a plain
    // cast and look ready; here it becomes -1, which means not ready.
    _context->stateGlobal().svcStatus.set(statusFromNumber(statusNum == 0 || statusNum == 1 ? int(statusNum) : -1));
    // The status is already set at this point, so the dot does not wait for this second answer.
    // The connection count is written only after it.
    const bool publicServer = co_await _context->platformFFI().bind().mainIsUsingPublicServer();
    if (!self || !_context) co_return;
    _usingPublicServer.set(publicServer);
    if (videoConnCount) _context->stateGlobal().videoConnCount.set(*videoConnCount);
}
