/*
 * Builds the cards, rows and buttons of the settings pages and ties them to stored options. An
 * option row reads its value when built, shows a click at once, writes it in a detached coroutine
 * and then reads back what was really stored. An OptionWatch beside a control compares the option
 * with the value last seen, which tells a change made elsewhere from the control's own write.
 * `optionRows` turns a table of row descriptions into check boxes, leaving out those that the
 * SettingFacts rule out. Option and fact reads catch exceptions and log them, so a failing core
 * call does not stop a page from being built.
 */
#include "setting_widgets.h"

#include "common/my_theme.h"
#include "common/option_wrappers.h"
#include "common/widgets/button_icon.h"
#include "common/widgets/images.h"
#include "common/widgets/security_dialogs.h"
#include "common/widgets/set_password_dialog.h"
#include "detach.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// Plain text keeps any markup in a translation from being interpreted, and wrapping lets a long
// label grow downwards instead of widening the page.
QLabel* rowLabel(const QString& text) {
    auto label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Only the left side gets a margin. The height is a minimum, so a row with a wrapped label can be
// taller.
QHBoxLayout* rowLayout(QWidget* row, int indent) {
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(indent, 0, 0, 0);
    layout->setSpacing(SettingsStyle::kRowSpacing);
    row->setMinimumHeight(SettingsStyle::kRowHeight);
    return layout;
}

// Every card of a page has the same width: the card width, or less where the page is narrower
// (the main window's default size), so that a page never scrolls sideways.
void fitCardWidth(QWidget* card) {
    card->setMaximumWidth(SettingsStyle::kCardWidth);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Sets its row's indent whenever the row's style may have changed the size of a check box. The size
// comes from the page's style sheet, so it is read once the row is in the page.
class CheckBoxIndent : public QObject {
public:
    // A child of the row, so the filter lives exactly as long as the row it watches.
    explicit CheckBoxIndent(QWidget* row) : QObject(row) { row->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::Show:
        case QEvent::StyleChange:
        case QEvent::ParentChange:
            // These events can also reach a row that has no layout yet; there is nothing to indent
            // then.
            if (auto* row = qobject_cast<QWidget*>(watched); row && row->layout()) {
                QMargins margins = row->layout()->contentsMargins();
                // Only the left margin is replaced; the other three keep what the row was built
                // with.
                margins.setLeft(checkBoxLabelStart(row));
                row->layout()->setContentsMargins(margins);
            }
            break;
        default:
            break;
        }
        // The event is only observed, so the row still handles it as usual.
        return false;
    }
};

} // namespace

// Gives the x position at which the label of a check box row starts: indent, box width and spacing
// added up. With an indent of 10, a box 20 wide and a spacing of 8, that would be 38.
int checkBoxLabelStart(QWidget* where) {
    // A box as the rows build it (no text of its own), styled as it would be in `where`.
    QCheckBox probe(where);
    // Applies the style sheet before the size is asked for; otherwise the hint could still be that
    // of an unstyled box.
    probe.ensurePolished();
    return SettingsStyle::kRowIndent + probe.sizeHint().width() + SettingsStyle::kRowSpacing;
}

// Safe to call repeatedly: the property marks a row that already has its filter, so a second call
// adds no other. The row owns the filter object.
void indentUnderCheckBox(QWidget* row) {
    static const char* const kIndented = "checkBoxIndent";
    if (row->property(kIndented).toBool()) return;
    row->setProperty(kIndented, true);
    new CheckBoxIndent(row);
}

// Greys the label when disabled. Where `disabledTextColor` has no colour to give, the empty style
// sheet removes an earlier grey and the theme's colour returns.
void greySettingLabel(const WindowUi* ui, QLabel* label, bool enabled) {
    // The window's theme: the label is not in its window yet when a row is built.
    const auto color = disabledTextColor(ui->brightness(), enabled);
    label->setStyleSheet(color ? u"color: %1;"_qs.arg(cssColor(*color)) : QString());
}

// The text colour at 12 percent opacity, so the divider follows the light or dark theme.
QColor settingDividerColor(const QWidget* widget) {
    QColor color = MyTheme::theme(MyTheme::brightnessOf(widget)).text;
    color.setAlphaF(0.12);
    return color;
}

QPixmap settingIcon(const QWidget* widget, const QString& name, int size, bool enabled) {
    const Brightness brightness = MyTheme::brightnessOf(widget);
    // The disabled colour wins where there is one; otherwise the icon takes the text colour of the
    // theme.
    const QColor color = disabledTextColor(brightness, enabled).value_or(MyTheme::theme(brightness).text);
    return svgPixmap(u":/assets/icons/"_qs + name, QSize(size, size), color, widget ? widget->devicePixelRatioF() : 1.0);
}

// `shown` is what the control displays now. Starting from it rather than from a new read means
// that a change made between the control's own read and this point still counts as one. Without it
// the current value is the starting point.
OptionWatch::OptionWatch(QWidget* control, std::function<QString()> read, std::function<void()> refresh,
                         std::optional<QString> shown)
    : QObject(control), _read(std::move(read)), _refresh(std::move(refresh)) {
    setObjectName(u"optionWatch"_qs);
    _seen = shown ? *shown : readNow();
}

// A read that throws returns the last seen value, so a passing failure looks like no change and
// does not trigger a refresh.
QString OptionWatch::readNow() const {
    try {
        return _read ? _read() : QString();
    } catch (...) {
        qvLog(u"OptionWatch: "_qs + currentExceptionLogText());
        return _seen;
    }
}

// Compares the option with the last seen value and remembers the new one, so a change is reported
// once. If "N" was seen and the control announced "Y", reading "Y" returns false and uses up the
// expectation; the same "Y" without an announcement returns true.
bool OptionWatch::changedElsewhere() {
    const QString now = readNow();
    if (now == _seen) return false;
    _seen = now;
    if (_expected && now == *_expected) {
        _expected.reset();
        return false; // the control's own write arrived
    }
    return true;
}

// False means that the control cannot refresh itself in place and the caller has to deal with the
// change in another way.
bool OptionWatch::refresh() {
    if (!_refresh) return false;
    _refresh();
    return true;
}

OptionWatch* watchOption(QWidget* control, std::function<QString()> read, std::function<void()> refresh,
                         std::optional<QString> shown) {
    return new OptionWatch(control, std::move(read), std::move(refresh), std::move(shown));
}

// A null context gives the defaults. If a call throws, the facts read before it are kept and the
// later ones stay at their defaults.
SettingFacts SettingFacts::read(WindowContext* context) {
    SettingFacts facts;
    if (!context) return facts;
    try {
        auto& core = context->core();
        facts.incomingOnly = core.isIncomingOnly();
        facts.outgoingOnly = core.isOutgoingOnly();
        facts.customClient = isCustomClient(context);
        facts.installed = core.mainIsInstalled();
        facts.disableSettings = core.isDisableSettings();
        facts.disableAccount = core.isDisableAccount();
    } catch (...) {
        qvLog(u"SettingFacts: "_qs + currentExceptionLogText());
    }
    return facts;
}

SettingCard::SettingCard(const WindowUi* ui, const QString& title, QWidget* parent) : QFrame(parent) {
    setObjectName(u"settingCard"_qs);
    setProperty("settingCard", true);
    // Keeps the untranslated title, so the card can be identified by it whatever language the
    // heading is shown in.
    setProperty("cardTitle", title);
    fitCardWidth(this);
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(SettingsStyle::kCardPadding, SettingsStyle::kCardPadding, SettingsStyle::kCardPadding,
                               SettingsStyle::kCardPadding);
    column->setSpacing(4);
    auto heading = new QLabel(ui->tr(title));
    heading->setObjectName(u"settingCardTitle"_qs);
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setPixelSize(SettingsStyle::kCardTitlePx);
    heading->setFont(font);
    column->addWidget(heading);
    // Rows get a layout of their own below the heading, so `rowCount` counts rows and not the
    // title.
    _rows = new QVBoxLayout;
    _rows->setContentsMargins(0, 4, 0, 0);
    _rows->setSpacing(SettingsStyle::kCardRowGap);
    column->addLayout(_rows);
}

// A null row is skipped, so callers may pass on the result of a builder that had nothing to show.
void SettingCard::addRow(QWidget* row) {
    if (row) _rows->addWidget(row);
}

void SettingCard::addRows(const QList<QWidget*>& rows) {
    for (auto* row : rows)
        addRow(row);
}

int SettingCard::rowCount() const {
    return _rows->count();
}

// Builds the row from a box without text and a separate label that can wrap. The context must not
// be null, as its translator is used already in the initialiser list. `reload` has to run before
// the watch is created, because the watch takes the state of the box as the value shown.
OptionCheckBox::OptionCheckBox(WindowContext* context, const QString& label, const QString& key, Options options,
                               QWidget* parent)
    : QWidget(parent), _context(context), _key(key), _options(std::move(options)), _box(new QCheckBox),
      _label(rowLabel(context->ui()->tr(label))) {
    setObjectName(u"option:"_qs + key);
    setCursor(Qt::PointingHandCursor);
    auto layout = rowLayout(this, SettingsStyle::kRowIndent);
    layout->addWidget(_box);
    layout->addWidget(_label, 1);
    if (!_options.tip.isEmpty()) setToolTip(context->ui()->tr(_options.tip));
    _box->setAccessibleName(_label->text());
    _box->setAccessibleDescription(toolTip());
    bool fixed = false;
    try {
        fixed = isOptionFixed(context, key);
    } catch (...) {
        qvLog(u"OptionCheckBox: "_qs + currentExceptionLogText());
    }
    // A row with a fake value can never be edited: it displays that value in place of the option.
    const bool enabled = _options.enabled && !_options.fakeValue;
    _editable = enabled && !fixed;
    _box->setEnabled(_editable);
    // A fixed option keeps its label readable: only a disabled control greys it.
    greySettingLabel(context->ui(), _label, enabled);
    // `clicked` is emitted for user clicks and not for `setChecked`, so `reload` and `toggle` can
    // set the box without starting another write.
    connect(_box, &QCheckBox::clicked, this, [this](bool) { toggle(); });
    reload();
    const auto text = [](bool on) { return on ? u"Y"_qs : u"N"_qs; };
    std::function<void()> inPlace;
    // With an `update` callback, other parts of the page may depend on this option, so no in-place
    // refresh is given and the watch's `refresh` returns false.
    if (!_options.update) inPlace = [this] { reload(); };
    // The watch compares what the box shows, after any reversal, as "Y" or "N". `toggle` must
    // announce its writes in the same terms.
    _watch = watchOption(this, [this, text] { return text(read()); }, std::move(inPlace), text(_box->isChecked()));
}

// Finds the state to show. A fake value comes first and is returned as it is; then the row's own
// getter, then the server or local option. `reverse` flips the last three: a stored true is shown
// as unchecked.
bool OptionCheckBox::read() const {
    if (_options.fakeValue) return *_options.fakeValue;
    if (!_context) return false;
    bool value = false;
    try {
        if (_options.optGetter)
            value = _options.optGetter();
        else
            value = _options.isServer ? mainGetBoolOptionSync(_context, _key)
                                      : mainGetLocalBoolOptionSync(_context, _key);
    } catch (...) {
        qvLog(u"OptionCheckBox: "_qs + currentExceptionLogText());
    }
    return _options.reverse ? !value : value;
}

bool OptionCheckBox::isChecked() const {
    return _box->isChecked();
}

void OptionCheckBox::reload() {
    _box->setChecked(read());
}

void OptionCheckBox::toggle() {
    // The row itself still receives clicks when its box is disabled, so the test is needed here;
    // `reload` puts the box back to the stored state.
    if (!_editable) {
        reload();
        return;
    }
    // The new state comes from the option and not from the box. A click on the box has already
    // flipped it, while a click on the label has not, and both must give the same result.
    const bool shown = !read();
    _box->setChecked(shown);
    // Announced before the write starts, since the detached coroutine may finish at once and the
    // watch must already know the value as the row's own.
    _watch->expect(shown ? u"Y"_qs : u"N"_qs);
    detach(write(shown), u"OptionCheckBox: "_qs);
}

// Writes the option and then shows what was stored. The row can be destroyed during the wait, so
// all that the write needs is copied into locals first, and `self` is tested before the row is
// touched again.
QCoro::Task<> OptionCheckBox::write(bool shown) {
    QPointer<OptionCheckBox> self = this;
    QPointer<WindowContext> context = _context;
    const QString key = _key;
    // Turns the shown state back into the stored one: with `reverse`, a checked box stores false.
    const bool value = _options.reverse ? !shown : shown;
    const auto setter = _options.optSetter;
    const bool isServer = _options.isServer;
    if (!context) co_return;
    if (setter)
        co_await setter(key, value);
    else if (isServer)
        co_await mainSetBoolOption(context, key, value);
    else
        co_await mainSetLocalBoolOption(context, key, value);
    if (!self) co_return;
    // Show what was stored: a setter may refuse or change the value.
    self->reload();
    // Undoes the reversal once more, so listeners receive the option's value and not the look of
    // the box.
    const bool stored = self->_options.reverse ? !self->_box->isChecked() : self->_box->isChecked();
    emit self->stored(stored);
    if (self->_options.update) self->_options.update(stored);
}

// Makes the label and the empty part of the row clickable too. A press that is dragged out of the
// row and released outside does nothing.
void OptionCheckBox::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggle();
}

// The row starts selected when its value equals the group's value. Without an `onChanged` handler
// there is nothing to choose, so the button is disabled and the label greyed.
SettingRadio::SettingRadio(const WindowUi* ui, const QString& value, const QString& groupValue, const QString& label,
                           std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), _value(value), _onChanged(std::move(onChanged)), _radio(new QRadioButton) {
    setObjectName(u"radio:"_qs + value);
    auto layout = rowLayout(this, SettingsStyle::kRowIndent);
    // Each row is its own group: the page, not the toolkit, decides which one is selected.
    _radio->setAutoExclusive(false);
    _radio->setChecked(value == groupValue);
    auto text = rowLabel(ui->tr(label));
    _radio->setAccessibleName(text->text());
    QFont font = text->font();
    font.setPixelSize(SettingsStyle::kRadioTextPx);
    text->setFont(font);
    layout->addWidget(_radio);
    layout->addWidget(text, 1);
    const bool enabled = bool(_onChanged);
    _radio->setEnabled(enabled);
    greySettingLabel(ui, text, enabled);
    if (enabled) setCursor(Qt::PointingHandCursor);
    connect(_radio, &QRadioButton::clicked, this, [this](bool) { choose(); });
}

bool SettingRadio::isSelected() const {
    return _radio->isChecked();
}

void SettingRadio::setReader(std::function<QString()> reader) {
    // A radio choice decides which rows follow it: a change made elsewhere builds the page again.
    watchOption(this, std::move(reader));
}

void SettingRadio::choose() {
    if (!_onChanged || !isEnabled()) return;
    // With auto-exclusion off, a click on the selected button would uncheck it; this puts the mark
    // back. The handler below runs even when the value was already selected.
    _radio->setChecked(true);
    _onChanged(_value);
}

void SettingRadio::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) choose();
}

QWidget* settingButton(const WindowUi* ui, const QString& label, std::function<void()> action,
                       const SettingButtonOptions& options) {
    auto row = new QWidget;
    auto layout = rowLayout(row, SettingsStyle::kRowIndent);
    auto button = new QPushButton(ui->tr(label));
    button->setObjectName(options.name.isEmpty() ? u"settingButton"_qs : options.name);
    button->setProperty("kind", u"filled"_qs);
    // Otherwise Qt could make this the default button inside a dialog, and Enter in a text field
    // would press it.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    if (!options.style.isEmpty()) button->setStyleSheet(options.style);
    if (!options.tip.isEmpty()) button->setToolTip(ui->tr(options.tip));
    // A button without an action stays disabled, even when the options ask for an enabled one.
    button->setEnabled(options.enabled && bool(action));
    if (action) QObject::connect(button, &QPushButton::clicked, button, [action](bool) { action(); });
    layout->addWidget(button);
    layout->addStretch(1);
    return row;
}

// Puts a label and a control in one row that lines up with the check box labels above it.
// `enabled` only greys the label; the caller sets the state of the control itself.
QWidget* subLabeledWidget(const WindowUi* ui, const QString& label, QWidget* control, bool enabled) {
    auto row = new QWidget;
    auto layout = rowLayout(row, 0);
    // The row is built with an indent of 0; the real one is set once the row is styled in its
    // page, where the size of a check box is known.
    indentUnderCheckBox(row);
    auto text = rowLabel(ui->tr(label) + u": "_qs);
    text->setWordWrap(false);
    greySettingLabel(ui, text, enabled);
    layout->addWidget(text);
    layout->addSpacing(4);
    layout->addWidget(control);
    layout->addStretch(1);
    return row;
}

QWidget* subButton(WindowContext* context, bool enabled) {
    auto row = new QWidget;
    auto layout = rowLayout(row, 0);
    indentUnderCheckBox(row);
    auto button = new QPushButton(context->ui()->tr(u"Set permanent password"_qs));
    button->setObjectName(u"setPermanentPassword"_qs);
    button->setProperty("kind", u"filled"_qs);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setEnabled(enabled);
    // The button may be pressed after the window's context is gone, so the handler holds a guarded
    // pointer and then does nothing.
    QPointer<WindowContext> window = context;
    QObject::connect(button, &QPushButton::clicked, button, [window](bool) {
        if (window) detach(setPasswordDialog(window), u"setPasswordDialog: "_qs);
    });
    layout->addWidget(button);
    layout->addStretch(1);
    return row;
}

// Runs `unlock` after one of two checks. With a PIN set and not disabled, the PIN dialog takes
// over the callback and this coroutine ends without waiting for it. In every other case the
// superuser check decides, and a refusal leaves the settings locked without a message from here.
QCoro::Task<> unlockSettings(QPointer<WindowContext> context, std::function<void()> unlock) {
    if (!context) co_return;
    const QString pin = context->core().mainGetUnlockPin();
    if (!pin.isEmpty() && !isUnlockPinDisabled(context)) {
        checkUnlockPinDialog(context, pin, std::move(unlock));
        co_return;
    }
    const bool allowed = co_await callMainCheckSuperUserPermission(context);
    if (allowed && unlock) unlock();
}

// Uses the same object name, property and width as SettingCard, so it is styled alike, but holds a
// single button in place of a heading and rows. `unlock` is copied for each click, so a failed
// attempt can be repeated.
QWidget* lockCard(WindowContext* context, const QString& label, std::function<void()> unlock) {
    auto card = new QFrame;
    card->setObjectName(u"settingCard"_qs);
    card->setProperty("settingCard", true);
    fitCardWidth(card);
    auto layout = new QHBoxLayout(card);
    layout->setContentsMargins(SettingsStyle::kCardPadding, SettingsStyle::kCardPadding, SettingsStyle::kCardPadding,
                               SettingsStyle::kCardPadding);
    auto button = new QPushButton(context->ui()->tr(label));
    button->setObjectName(u"unlockSettings"_qs);
    button->setProperty("kind", u"filled"_qs);
    setButtonIcon(button,
                  QIcon(svgPixmap(u":/assets/icons/shield.svg"_qs, QSize(18, 18),
                                  MyTheme::theme(context->ui()->brightness()).filledForeground)),
                  QSize(18, 18));
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    layout->addWidget(button, 1);
    QPointer<WindowContext> window = context;
    QObject::connect(button, &QPushButton::clicked, button,
                     [window, unlock](bool) { detach(unlockSettings(window, unlock), u"unlock: "_qs); });
    return card;
}

SettingCountDownButton::SettingCountDownButton(const WindowUi* ui, const QString& label, std::function<void()> action,
                                               int seconds, std::chrono::milliseconds tick, QWidget* parent)
    : QPushButton(ui->tr(label), parent), _label(ui->tr(label)), _action(std::move(action)), _seconds(seconds) {
    setObjectName(u"countDownButton"_qs);
    setProperty("kind", u"filled"_qs);
    setAutoDefault(false);
    _timer.setInterval(tick);
    connect(this, &QPushButton::clicked, this, &SettingCountDownButton::press);
    connect(&_timer, &QTimer::timeout, this, &SettingCountDownButton::onTick);
}

// Runs the action at once and then blocks the button while the seconds count down. With 3 seconds
// the text goes "3 s", "2 s", "1 s", "0 s", and the fourth tick restores the label, so the button
// is disabled for one tick more than the number given.
void SettingCountDownButton::press() {
    if (_counting) return;
    if (_action) _action();
    _counting = true;
    _countdownSeconds = _seconds;
    setEnabled(false);
    setText(QString::number(_countdownSeconds) + u" s"_qs);
    _timer.start();
}

void SettingCountDownButton::onTick() {
    if (_countdownSeconds > 0) {
        --_countdownSeconds;
        setText(QString::number(_countdownSeconds) + u" s"_qs);
        return;
    }
    _timer.stop();
    _counting = false;
    setText(_label);
    setEnabled(true);
}

// Makes one check box for each description whose `shown` test passes; a description without a test
// is always included. `enabled` applies to all the rows alike. The widgets are created without a
// parent, so the caller has to place them in a card or delete them.
QList<QWidget*> optionRows(WindowContext* context, const QList<OptionRow>& rows, const SettingFacts& facts,
                           bool enabled) {
    QList<QWidget*> widgets;
    for (const auto& row : rows) {
        if (row.shown && !row.shown(facts)) continue;
        OptionCheckBox::Options options;
        options.enabled = enabled;
        // Main-store options are read and written through the server functions, the others through
        // the local ones, unless the row brings its own getter or setter.
        options.isServer = row.store == OptionStore::main;
        options.optGetter = row.getter;
        options.optSetter = row.setter;
        options.reverse = row.reverse;
        options.update = row.update;
        options.tip = row.tip;
        widgets << new OptionCheckBox(context, row.label, row.key, std::move(options));
    }
    return widgets;
}

// Accepts 0 to 65535 without leading zeros: "0" and "65535" pass, while "" and "080" fail the
// pattern. "65536" fits the pattern but fails the bound. Five digits at most keep `toInt` from
// overflowing.
bool isPortText(const QString& text) {
    static const QRegularExpression digits(u"^(0|[1-9][0-9]{0,4})$"_qs);
    return digits.match(text).hasMatch() && text.toInt() <= 65535;
}
