#include "custom_alert_dialog.h"

#include "common/widgets/button_icon.h"
#include "window_ui.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kBusyFrameMs = 40;
constexpr int kBusyStepDegrees = 12;

bool isDialogKey(int key) {
    return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
           key == Qt::Key_Backtab;
}

// Scrolls a dialog's content when the window is too small for it, and otherwise asks for the
// content's own size (a plain scroll area asks for a fixed, smaller one). The content's size is
// only known once it is polished and shown, and it changes when parts of it appear (an error line):
// each change is passed up so that the dialog grows instead of scrolling.
class DialogContentScroll : public QScrollArea {
public:
    explicit DialogContentScroll(QWidget* content) {
        setObjectName(u"dialogContentScroll"_qs);
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus); // Tab moves between the buttons
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setWidget(content);
        viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
    }

    QSize sizeHint() const override {
        const QWidget* content = widget();
        // A fixed or minimum width set on the content counts, not only its layout's wish.
        QSize size = content->sizeHint().expandedTo(content->minimumSizeHint()).expandedTo(content->minimumSize());
        size = size.boundedTo(content->maximumSize());
        if (content->hasHeightForWidth()) size.setHeight(content->heightForWidth(size.width()));
        const int scrollBar = verticalScrollBar()->sizeHint().width();
        return {size.width() + scrollBar, size.height()};
    }

    QSize minimumSizeHint() const override {
        const QWidget* content = widget();
        const int width = qMax(content->minimumSizeHint().width(), content->minimumWidth());
        return {width, qMin(sizeHint().height(), kMinContentHeight)};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    static constexpr int kMinContentHeight = 60;
};

} // namespace

// The dialog's face without its rounded corners, opaque. Qt leaves a widget under an opaque one
// alone: a live session repainting underneath then no longer paints the dialog's frame, text and
// buttons again over every frame.
class CustomAlertDialog::Backdrop : public QWidget {
public:
    explicit Backdrop(QWidget* dialog) : QWidget(dialog) {
        setObjectName(u"dialogBackdrop"_qs);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Inside the border, minus the corners the frame rounds (and a pixel its smoothing reaches).
    void fit(const QRect& dialog) {
        setGeometry(dialog.marginsRemoved(QMargins() + MyTheme::kDialogBorder));
        const int corner = MyTheme::kDialogRadius - MyTheme::kDialogBorder + 1;
        setMask(QRegion(rect().adjusted(corner, 0, -corner, 0)) + QRegion(rect().adjusted(0, corner, 0, -corner)));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The colour the style sheet gives the frame's background.
        QPainter(this).fillRect(event->rect(), MyTheme::theme(MyTheme::brightnessOf(this)).dialogBackground);
    }
};

CustomAlertDialog::CustomAlertDialog(Params params, QWidget* parent)
    : QFrame(parent), _params(std::move(params)) {
    setObjectName(u"CustomAlertDialog"_qs);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    limitWidth();
    _backdrop = new Backdrop(this); // first, so that every other child lies above it

    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (_params.title) {
        auto box = new QVBoxLayout;
        box->setContentsMargins(_params.titlePadding.value_or(MyTheme::dialogTitlePadding()));
        box->addWidget(_params.title);
        layout->addLayout(box);
    }
    if (_params.content) {
        auto box = new QVBoxLayout;
        box->setContentsMargins(MyTheme::dialogContentPadding(!_params.actions.isEmpty()));
        _params.content->setMaximumWidth(_params.maxWidth);
        auto scroll = new DialogContentScroll(_params.content);
        box->addWidget(scroll);
        layout->addLayout(box, 1);
    } else if (_params.title && !_params.actions.isEmpty()) {
        // Without content the title would sit on the buttons: keep the content's gap before them.
        layout->addSpacing(MyTheme::dialogContentPadding(true).bottom());
    }
    if (!_params.actions.isEmpty()) {
        auto row = new QHBoxLayout;
        row->setContentsMargins(MyTheme::dialogActionsPadding());
        row->setSpacing(0);
        row->addStretch(1);
        bool first = true;
        for (auto action : _params.actions) {
            if (!first) row->addSpacing(MyTheme::dialogButtonPadding().left());
            first = false;
            row->addWidget(action);
        }
        layout->addLayout(row);
    }
}

// The content gets its whole maximum width: the padding and the frame's border (known once the
// style sheet is applied) come on top.
void CustomAlertDialog::limitWidth() {
    const QMargins padding = MyTheme::dialogContentPadding(true);
    const QMargins frame = contentsMargins();
    setMaximumWidth(_params.maxWidth + padding.left() + padding.right() + frame.left() + frame.right());
}

void CustomAlertDialog::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::StyleChange) limitWidth();
}

void CustomAlertDialog::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    _backdrop->fit(rect());
}

void CustomAlertDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // A copy: the action may close the dialog and delete it with its parameters.
        if (const auto cancel = _params.onCancel) cancel();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        event->accept();
        auto button = qobject_cast<QAbstractButton*>(focusWidget());
        if (_tabPressed && button && isAncestorOf(button)) {
            if (button->isEnabled()) button->click(); // Tab chose this button: Enter is its press
            return;
        }
        if (const auto submit = _params.onSubmit) {
            emit submitted();
            submit();
        }
        return;
    }
    default:
        QFrame::keyPressEvent(event);
    }
}

void CustomAlertDialog::keyReleaseEvent(QKeyEvent* event) {
    if (isDialogKey(event->key()))
        event->accept();
    else
        QFrame::keyReleaseEvent(event);
}

bool CustomAlertDialog::focusNextPrevChild(bool next) {
    // Tab stays inside the dialog (it is modal) and hands Enter to the focused control.
    _tabPressed = true;
    QList<QWidget*> focusable;
    for (auto child : findChildren<QWidget*>()) {
        if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(this) && child->isEnabled())
            focusable << child;
    }
    if (focusable.isEmpty()) return true;
    const auto current = focusable.indexOf(focusWidget());
    const auto count = focusable.size();
    const auto index = current < 0 ? (next ? 0 : count - 1) : (current + (next ? 1 : count - 1)) % count;
    focusable[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void CustomAlertDialog::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    markRebuilt();
    watchControls();
    QPointer<CustomAlertDialog> self = this;
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible()) return;
        const auto focused = self->window()->focusWidget();
        if (focused && focused != self && self->isAncestorOf(focused)) return;
        // Where the user types: the first field, else the frame (which takes Enter and Escape).
        if (auto field = self->firstField())
            field->setFocus(Qt::OtherFocusReason);
        else
            self->setFocus(Qt::OtherFocusReason);
    });
}

QWidget* CustomAlertDialog::firstField() const {
    for (auto* child : findChildren<QWidget*>()) {
        if (!child->isVisibleTo(this) || !child->isEnabled() || !(child->focusPolicy() & Qt::TabFocus)) continue;
        if (auto edit = qobject_cast<QLineEdit*>(child); edit && !edit->isReadOnly()) return edit;
        if (auto edit = qobject_cast<QPlainTextEdit*>(child); edit && !edit->isReadOnly()) return edit;
    }
    return nullptr;
}

// A change of any control's value is what rebuilds a dialog's content: it hands Enter back to
// onSubmit, whichever control Tab left the focus on.
void CustomAlertDialog::watchControls() {
    constexpr auto unique = Qt::UniqueConnection;
    for (auto* edit : findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::textChanged, this, &CustomAlertDialog::markRebuilt, unique);
    for (auto* edit : findChildren<QTextEdit*>())
        connect(edit, &QTextEdit::textChanged, this, &CustomAlertDialog::markRebuilt, unique);
    for (auto* edit : findChildren<QPlainTextEdit*>())
        connect(edit, &QPlainTextEdit::textChanged, this, &CustomAlertDialog::markRebuilt, unique);
    for (auto* button : findChildren<QAbstractButton*>())
        if (button->isCheckable()) connect(button, &QAbstractButton::toggled, this, &CustomAlertDialog::markRebuilt, unique);
    for (auto* box : findChildren<QComboBox*>())
        connect(box, &QComboBox::currentIndexChanged, this, &CustomAlertDialog::markRebuilt, unique);
    for (auto* slider : findChildren<QAbstractSlider*>())
        connect(slider, &QAbstractSlider::valueChanged, this, &CustomAlertDialog::markRebuilt, unique);
    for (auto* spin : findChildren<QSpinBox*>())
        connect(spin, &QSpinBox::valueChanged, this, &CustomAlertDialog::markRebuilt, unique);
}

QPushButton* dialogButton(const WindowUi* ui, const QString& label, std::function<void()> onPressed,
                          const DialogButtonOptions& options) {
    auto button = new QPushButton(ui ? ui->tr(label) : label);
    button->setProperty("kind", options.isOutline ? u"outlined"_qs : u"filled"_qs);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    if (!options.icon.isNull()) setButtonIcon(button, options.icon, button->iconSize());
    if (options.style) button->setFont(*options.style);
    if (!options.isOutline && !options.buttonStyle.isEmpty()) button->setStyleSheet(options.buttonStyle);
    button->setEnabled(bool(onPressed));
    if (onPressed) QObject::connect(button, &QPushButton::clicked, button, [onPressed] { onPressed(); });
    return button;
}

CountDownButton::CountDownButton(const WindowUi* ui, QString text, std::function<void()> onPressed,
                                 int second, bool submitOnTimeout, QWidget* parent)
    : QPushButton(parent), _label(ui ? ui->tr(text) : text), _countdownSeconds(second),
      _submitOnTimeout(submitOnTimeout) {
    setProperty("kind", u"outlined"_qs);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setOnPressed(std::move(onPressed));
    connect(this, &QPushButton::clicked, this, [this] {
        // A copy: the action may replace itself (Reconnect disables its button).
        if (const auto action = _onPressed) action();
    });
    _timer.setInterval(ui ? ui->timings.countDownTick : UiTimings::kCountDownTick);
    connect(&_timer, &QTimer::timeout, this, &CountDownButton::tick);
    _timer.start();
    updateLabel();
}

void CountDownButton::setOnPressed(std::function<void()> onPressed) {
    _onPressed = std::move(onPressed);
    setEnabled(bool(_onPressed));
}

void CountDownButton::tick() {
    if (_countdownSeconds > 0) {
        --_countdownSeconds;
        updateLabel();
        return;
    }
    _timer.stop();
    if (const auto action = _onPressed; _submitOnTimeout && action) action();
}

void CountDownButton::updateLabel() {
    setText(u"%1 (%2s)"_qs.arg(_label).arg(_countdownSeconds));
}

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    _timer.setInterval(kBusyFrameMs);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + kBusyStepDegrees) % 360;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(MyTheme::theme(MyTheme::brightnessOf(this)).primary, 4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // A circle in the middle of whatever box the layout gives.
    const int side = std::min(width(), height());
    const QRectF box = QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side).adjusted(4, 4, -4, -4);
    painter.drawArc(box, -_angle * 16, 270 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _timer.start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    _timer.stop();
    QWidget::hideEvent(event);
}
