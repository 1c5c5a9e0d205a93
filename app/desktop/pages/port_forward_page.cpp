/*
 * Builds and drives the page of one peer's port-forward session. The constructor lays out the
 * prompt bar and either the tunnel table or the RDP row, then starts the session, reads the stored
 * rules and draws them; the widgets come first because a failed start is reported in a label
 * inside them. User actions run as detached coroutines that send a request to the core, put a
 * failure into the error label and, for adding and removing, read the stored rules back. What the
 * table shows therefore comes from the core's record, not from the typed fields. The session
 * object belongs to the page until dispose() moves it out, so the actions test for it before use.
 */
#include "desktop/pages/port_forward_page.h"

#include "bridge_error.h"
#include "common/my_theme.h"
#include "common/widgets/session_dialogs.h"
#include "common/widgets/svg_icon.h"
#include "common/widgets/translated_text.h"
#include "detach.h"
#include "generated_bridge.h"
#include "instance_registry.h"
#include "models/close_and_delete.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// Sizes and colours of the page.
struct PortForwardStyle {
    static constexpr int kMargin = 20;
    static constexpr int kRowHeight = 40;
    static constexpr int kControlHeight = 30; // the add row's fields and button
    static constexpr int kCellSpacing = 12;
    static constexpr int kArrowSize = 18;
    static constexpr int kActionWidth = 80;
    static constexpr int kPromptSpacing = 8;
    // The three colours are opaque 0xAARRGGBB values. QColor::name() writes only red, green and
    // blue, so this one reaches the style sheet as #2e7d32.
    static constexpr QRgb kPromptBackground = 0xFF2E7D32;
    static constexpr QRgb kPromptText = 0xFFFFFFFF;
    static constexpr QRgb kErrorText = 0xFFD32F2F;
    static constexpr int kRemoveBox = 26;
    static constexpr int kRemoveIcon = 14;
};

// The columns every row shares: local port, the arrow, remote host, remote port, action.
QHBoxLayout* rowLayout(QWidget* row, QWidget* local, QWidget* arrow, QWidget* host, QWidget* remote, QWidget* action) {
    // Columns line up between rows only because every row goes through here with the same fixed
    // widths: the three stretched cells share what is left. With an action, a row 600 wide loses
    // 24 to margins, 48 to four gaps and 98 to the arrow and action, leaving 430, about 143 for
    // each cell. A null action drops the last column, so a header and its rows must agree on it.
    // Adding a widget to the layout also makes the row its parent.
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(PortForwardStyle::kCellSpacing, 0, PortForwardStyle::kCellSpacing, 0);
    layout->setSpacing(PortForwardStyle::kCellSpacing);
    row->setMinimumHeight(PortForwardStyle::kRowHeight);
    arrow->setFixedWidth(PortForwardStyle::kArrowSize);
    layout->addWidget(local, 1);
    layout->addWidget(arrow, 0, Qt::AlignCenter);
    layout->addWidget(host, 1);
    layout->addWidget(remote, 1);
    if (action) {
        action->setFixedWidth(PortForwardStyle::kActionWidth);
        layout->addWidget(action);
    }
    return layout;
}

QLabel* plainLabel(const QString& text) {
    auto label = new QLabel(text);
    // Remote hosts and failure messages also end up in such labels; the default format would guess
    // and could render markup-like text as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* titleLabel(WindowUi* ui, const QString& key) {
    auto label = plainLabel({});
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    bindTrText(label, ui, key);
    return label;
}

QWidget* arrowIcon() {
    return new SvgIcon(u":/assets/icons/arrow_forward.svg"_qs, PortForwardStyle::kArrowSize);
}

QString failureText() {
    // Call this only from inside a catch block: the bare throw raises the exception being handled
    // again so that its type can be matched, and with none in flight it would end the program. A
    // BridgeError gives its message, or its general text when the message is empty.
    try {
        throw;
    } catch (const BridgeError& error) {
        return error.message().isEmpty() ? error.text() : error.message();
    } catch (...) {
        return currentExceptionText();
    }
}

} // namespace

PortForwardPage::PortForwardPage(WindowContext* context, PortForwardPageArgs args, QWidget* parent)
    : QWidget(parent), _context(context), _args(std::move(args)), _ffi(std::make_unique<FFI>(context)) {
    // From here on the id must be read from _args, since the args parameter has been moved from.
    setObjectName(u"portForwardPage_"_qs + _args.id);
    // The pointer is not kept: dispose() finds the dialogs again through the session's prompts().
    new SessionDialogs(_ffi.get(), this);
    auto column = new QVBoxLayout(this);
    const int margin = PortForwardStyle::kMargin;
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);
    _prompt = buildPrompt();
    column->addWidget(_prompt);
    auto box = new QFrame;
    box->setObjectName(u"portForwardBox"_qs);
    _box = box;
    auto boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(_args.isRDP ? buildRdp() : buildTunnel());
    column->addWidget(box, 1);

    // Needs _box, and _rdpRow in the RDP variant, so it runs after the page is built.
    applyColors();
    connect(_context->ui(), &WindowUi::brightnessChanged, this, [this] {
        // The rule rows carry their colours in their own style sheets, so a new brightness means
        // building them again. In the tunnel variant this also emits rulesChanged, although the
        // rules are the same.
        applyColors();
        showRules();
    });
    start();
    refreshTunnelConfig();
    // Not redundant after the refresh: that returns early for RDP and when the stored list equals
    // the still empty _rules, and then nothing else would set whether the prompt is visible.
    showRules();
    // The window takes its title from the selected tab once the page is up.
    QTimer::singleShot(0, this, [this] {
        // Runs from the event loop, and not at all if the page is deleted first. By then the tab
        // controller may be gone or have no callback, hence both tests.
        if (_args.tabController && _args.tabController->onSelected) _args.tabController->onSelected(_args.id);
    });
}

PortForwardPage::~PortForwardPage() {
    dispose();
}

FFI& PortForwardPage::ffi() const {
    if (!_ffi) throw std::logic_error("the port-forward page has no session");
    return *_ffi;
}

void PortForwardPage::start() {
    SessionStartOptions options;
    options.password = _args.password.value_or(QString());
    options.isSharedPassword = _args.isSharedPassword;
    options.forceRelay = _args.forceRelay;
    options.connToken = _args.connToken;
    options.isPortForward = true;
    options.isRdp = _args.isRDP;
    // A failed start does not close the page: the reason goes to the log and the error label, and
    // setup carries on below.
    try {
        _ffi->start(_args.id, options);
    } catch (...) {
        const auto error = failureText();
        qvLog(u"Failed to start the port forward session with "_qs + logText(_args.id) + u": "_qs +
              logText(error));
        setError(error);
    }
    // The registry holds a guarded pointer, not the session, so ownership stays with _ffi. For a
    // peer id "123" the tag is "pf_123", the one dispose() removes.
    if (_context) _context->registry().put(std::make_unique<QPointer<FFI>>(_ffi.get()), registryTag(_args.id));
    qvLog(u"Port forward page init success with id "_qs + logText(_args.id));
}

void PortForwardPage::dispose() {
    // Makes a second call do nothing, because the move below leaves _ffi empty.
    if (!_ffi) return;
    if (_context) _context->registry().remove<QPointer<FFI>>(registryTag(_args.id));
    // The dialogs are reached through the session, so they must be dismissed before it is moved
    // away.
    if (auto* dialogs = qobject_cast<SessionDialogs*>(_ffi->ffiModel().prompts())) dialogs->dismissAll();
    // Closing takes over the session and runs on its own, so the page can be destroyed without
    // waiting for the core.
    detach(closeAndDelete(std::move(_ffi)), u"close session: "_qs);
}

// The theme's colours, set where a style sheet would otherwise resolve them from the application.
void PortForwardPage::applyColors() {
    // The multi-argument arg() fills places by number, not by where they stand in the text: %1 is
    // the box background, %2 the field border, %3 the focused border and %4 the frame. In the
    // second sheet the hover colour is the primary colour at alpha 40 of 255, about 16%; it needs
    // HexArgb because the plain name() would drop the alpha.
    const auto& theme = MyTheme::theme(_context->ui()->brightness());
    // The box's frame has the windows' border colour: the fields' brighter one would outshine the
    // rows in the dark theme.
    _box->setStyleSheet(
        uR"(#portForwardBox { background: %1; border: 1px solid %4; }
#portForwardTable, #portForwardTable > QWidget, #portForwardTable > QWidget > QWidget { background: transparent; }
#portForwardAddRow QLineEdit { border: 1px solid %2; }
#portForwardAddRow QLineEdit:focus { border: 1px solid %3; })"_qs
            .arg(theme.windowBackground.name(), theme.color.controlBorder.name(), theme.primary.name(),
                 theme.color.windowBorder.name()));
    // The row's one action stands out from the row's card colour.
    if (_rdpRow)
        _rdpRow->setStyleSheet(uR"(#portForwardRdpRow { background: %1; }
#newRdpButton { background: transparent; color: %2; border: 1px solid %2; border-radius: 4px; padding: 4px 14px; }
#newRdpButton:hover { background: %3; })"_qs
                                   .arg(theme.card.name(), theme.primary.name(),
                                        QColor(theme.primary.red(), theme.primary.green(), theme.primary.blue(), 40)
                                            .name(QColor::HexArgb)));
}

void PortForwardPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Picks up rules that changed while the page was hidden; an unchanged list costs only the
    // read.
    refreshTunnelConfig();
}

QWidget* PortForwardPage::buildPrompt() {
    auto* ui = _context->ui();
    auto bar = new QFrame;
    bar->setObjectName(u"portForwardPrompt"_qs);
    bar->setStyleSheet(u"#portForwardPrompt { background: %1; border-radius: 4px; } #portForwardPrompt QLabel { color: %2; }"_qs
                           .arg(QColor(PortForwardStyle::kPromptBackground).name(),
                                QColor(PortForwardStyle::kPromptText).name()));
    auto layout = new QVBoxLayout(bar);
    layout->setContentsMargins(PortForwardStyle::kCellSpacing, PortForwardStyle::kPromptSpacing,
                               PortForwardStyle::kCellSpacing, PortForwardStyle::kPromptSpacing);
    auto listening = titleLabel(ui, u"Listening ..."_qs);
    auto tip = plainLabel({});
    QFont small = tip->font();
    small.setPixelSize(12);
    tip->setFont(small);
    tip->setWordWrap(true);
    bindTrText(tip, ui, u"not_close_tcp_tip"_qs);
    layout->addWidget(listening);
    layout->addWidget(tip);
    // The holder carries the gap of 20 / 2 = 10 pixels below the bar, so hiding the prompt removes
    // the gap with it.
    auto holder = new QWidget;
    auto holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, PortForwardStyle::kMargin / 2);
    holderLayout->addWidget(bar);
    return holder;
}

QWidget* PortForwardPage::buildTunnel() {
    auto* ui = _context->ui();
    auto scroll = new QScrollArea;
    scroll->setObjectName(u"portForwardTable"_qs);
    // Lets the content follow the viewport's width, so the stretched columns fill the table.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto content = new QWidget;
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto header = new QWidget;
    header->setObjectName(u"portForwardHeader"_qs);
    // An empty widget stands in for the arrow, which keeps the titles over their columns.
    rowLayout(header, titleLabel(ui, u"Local Port"_qs), new QWidget, titleLabel(ui, u"Remote Host"_qs),
              titleLabel(ui, u"Remote Port"_qs), titleLabel(ui, u"Action"_qs));
    column->addWidget(header);
    column->addWidget(buildTunnelAddRow());
    _error = plainLabel({});
    _error->setObjectName(u"portForwardError"_qs);
    _error->setWordWrap(true);
    _error->setContentsMargins(PortForwardStyle::kCellSpacing, 0, PortForwardStyle::kCellSpacing,
                               PortForwardStyle::kPromptSpacing);
    _error->setStyleSheet(u"color: %1;"_qs.arg(QColor(PortForwardStyle::kErrorText).name()));
    _error->hide();
    column->addWidget(_error);
    // The rules get a container of their own, so showRules() can empty its layout without touching
    // the header, the add row or the error label.
    auto rows = new QWidget;
    _ruleRows = new QVBoxLayout(rows);
    _ruleRows->setContentsMargins(0, 0, 0, 0);
    _ruleRows->setSpacing(0);
    column->addWidget(rows);
    // Keeps a short list at the top instead of spreading the rows over the height.
    column->addStretch(1);
    scroll->setWidget(content);
    // Must follow setWidget(), which turns this property on for the widget it is given.
    content->setAutoFillBackground(false); // the box shows through
    return scroll;
}

QLineEdit* PortForwardPage::buildTunnelInputCell(const QString& name, const QString& hint, bool isPort) {
    auto field = new QLineEdit;
    field->setObjectName(name);
    if (!hint.isEmpty()) field->setPlaceholderText(hint);
    if (isPort) {
        // A text that is no port from 0 to 65535 empties the field.
        connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
            // textEdited fires for the user's edits only, so clear() does not call this again.
            // Typing 70000 gets as far as 7000; the fifth digit passes 65535 and the whole field
            // is emptied.
            if (!isPortFieldText(text)) field->clear();
        });
    }
    // Enter in any of the three fields acts like the Add button. Disabling that button does not
    // stop this path; the _busy test in addRule() does.
    connect(field, &QLineEdit::returnPressed, this, [this] { detach(addRule(), u"add port forward: "_qs); });
    return field;
}

QWidget* PortForwardPage::buildTunnelAddRow() {
    auto* ui = _context->ui();
    auto row = new QWidget;
    row->setObjectName(u"portForwardAddRow"_qs);
    _localPort = buildTunnelInputCell(u"localPortField"_qs, {}, true);
    _remoteHost = buildTunnelInputCell(u"remoteHostField"_qs, u"localhost"_qs, false);
    _remotePort = buildTunnelInputCell(u"remotePortField"_qs, {}, true);
    // The column titles are separate labels in the header, so each field needs a name of its own
    // for assistive tools.
    _localPort->setAccessibleName(ui->tr(u"Local Port"_qs));
    _remoteHost->setAccessibleName(ui->tr(u"Remote Host"_qs));
    _remotePort->setAccessibleName(ui->tr(u"Remote Port"_qs));
    _addButton = new QPushButton;
    _addButton->setObjectName(u"addPortForwardButton"_qs);
    _addButton->setProperty("kind", u"outlined"_qs);
    bindTrText(_addButton, ui, u"Add"_qs);
    connect(_addButton, &QPushButton::clicked, this, [this] { detach(addRule(), u"add port forward: "_qs); });
    rowLayout(row, _localPort, arrowIcon(), _remoteHost, _remotePort, _addButton);
    // One control height in the row: the button's padding would make it taller than the fields.
    for (QWidget* control : {static_cast<QWidget*>(_localPort), static_cast<QWidget*>(_remoteHost),
                             static_cast<QWidget*>(_remotePort), static_cast<QWidget*>(_addButton)})
        control->setFixedHeight(PortForwardStyle::kControlHeight);
    return row;
}

QWidget* PortForwardPage::buildTunnelDataRow(const PortForwardRule& rule, int index) {
    auto row = new QWidget;
    // Rows and their remove buttons are named by local port, the same key removeRule() sends to
    // the core: port 8080 gives portForwardRule_8080.
    row->setObjectName(u"portForwardRule_"_qs + QString::number(rule.localPort));
    const auto& theme = MyTheme::theme(_context->ui()->brightness());
    // The box's sheet makes the table's widgets transparent; a widget's own sheet wins over its
    // ancestors', so the stripe is set on the row itself. Rows 0, 2, 4 take the card colour, the
    // others the window background.
    row->setStyleSheet(u"#%1 { background: %2; }"_qs.arg(row->objectName(),
                                                          (index % 2 == 0 ? theme.card : theme.windowBackground).name()));
    auto remove = new QToolButton;
    remove->setObjectName(u"removePortForward_"_qs + QString::number(rule.localPort));
    remove->setAutoRaise(true);
    remove->setFixedSize(PortForwardStyle::kRemoveBox, PortForwardStyle::kRemoveBox);
    // Drawn in the theme's text colour, which a plain icon of the button would not follow.
    auto cross = new SvgIcon(u":/assets/icons/close.svg"_qs, PortForwardStyle::kRemoveIcon, std::nullopt, remove);
    // The icon lies on top of the button, so it lets the mouse through to it.
    cross->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Centres the icon: (26 - 14) / 2 = 6 pixels from the left and top.
    cross->move((PortForwardStyle::kRemoveBox - PortForwardStyle::kRemoveIcon) / 2,
                (PortForwardStyle::kRemoveBox - PortForwardStyle::kRemoveIcon) / 2);
    bindTrToolTip(remove, _context->ui(), u"Remove"_qs);
    // Copied because rule refers into _rules, which a refresh may replace before the click.
    const int port = rule.localPort;
    connect(remove, &QToolButton::clicked, this, [this, port] { detach(removeRule(port), u"remove port forward: "_qs); });
    // rowLayout() sets the action cell's width to 80, which would override the button's fixed 26;
    // the wrapper takes that width instead.
    auto action = new QWidget;
    auto actionLayout = new QHBoxLayout(action);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->addWidget(remove, 0, Qt::AlignLeft);
    rowLayout(row, plainLabel(QString::number(rule.localPort)), arrowIcon(), plainLabel(rule.remoteHost),
              plainLabel(QString::number(rule.remotePort)), action);
    return row;
}

QWidget* PortForwardPage::buildRdp() {
    auto* ui = _context->ui();
    auto content = new QWidget;
    content->setObjectName(u"portForwardRdp"_qs);
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto header = new QWidget;
    rowLayout(header, titleLabel(ui, u"Local Port"_qs), new QWidget, titleLabel(ui, u"Remote Host"_qs),
              titleLabel(ui, u"Remote Port"_qs), nullptr);
    column->addWidget(header);
    auto row = new QWidget;
    row->setObjectName(u"portForwardRdpRow"_qs);
    auto button = new QPushButton;
    button->setObjectName(u"newRdpButton"_qs);
    button->setProperty("kind", u"outlined"_qs);
    bindTrText(button, ui, u"New RDP"_qs);
    connect(button, &QPushButton::clicked, this, [this] { newRdp(); });
    // The local port cell is stretched, so the wrapper fills it while the button keeps its own
    // width at the left.
    auto buttonCell = new QWidget;
    auto buttonLayout = new QHBoxLayout(buttonCell);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addWidget(button, 0, Qt::AlignLeft);
    rowLayout(row, buttonCell, arrowIcon(), plainLabel(u"localhost"_qs), plainLabel(u"RDP"_qs), nullptr);
    // Set only in this variant; applyColors() tests it. The rule layout, the three fields and the
    // Add button stay null here, which showRules() and setBusy() allow for.
    _rdpRow = row;
    column->addWidget(row);
    _error = plainLabel({});
    _error->setObjectName(u"portForwardError"_qs);
    _error->setWordWrap(true);
    _error->setContentsMargins(PortForwardStyle::kCellSpacing, PortForwardStyle::kPromptSpacing,
                               PortForwardStyle::kCellSpacing, 0);
    _error->setStyleSheet(u"color: %1;"_qs.arg(QColor(PortForwardStyle::kErrorText).name()));
    _error->hide();
    column->addWidget(_error);
    column->addStretch(1);
    return content;
}

void PortForwardPage::refreshTunnelConfig() {
    if (_args.isRDP || !_context) return;
    try {
        auto rules = parsePortForwards(_context->platformFFI().bind().mainGetPeerSync(_args.id));
        // Stops here when nothing changed, so the rows are not rebuilt and rulesChanged is not
        // emitted. The assignment follows a complete parse, so an exception leaves _rules as it
        // was.
        if (rules == _rules) return;
        _rules = std::move(rules);
        showRules();
    } catch (...) {
        qvLog(u"Failed to read the port forwards of "_qs + logText(_args.id) + u": "_qs +
              currentExceptionLogText());
    }
}

void PortForwardPage::showRules() {
    // The RDP variant shows the prompt whatever the rules; the tunnel variant only while there is
    // at least one.
    _prompt->setVisible(_args.isRDP || !_rules.isEmpty());
    if (!_ruleRows) return;
    // takeAt(0) returns null once the layout is empty, which ends the loop. A layout item does not
    // own its widget, so both are deleted.
    while (auto* item = _ruleRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int index = 0; index < _rules.size(); ++index)
        _ruleRows->addWidget(buildTunnelDataRow(_rules[index], index));
    // Comes last, so a listener finds rows that match rules(); the RDP variant has already
    // returned.
    emit rulesChanged();
}

QString PortForwardPage::errorText() const {
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the page is not on screen, and the error would be lost.
    return _error && !_error->isHidden() ? _error->text() : QString();
}

void PortForwardPage::setError(const QString& text) {
    if (!_error) return;
    _error->setText(text);
    // An empty text hides the label, which is how "no error" is expressed and what errorText()
    // relies on.
    _error->setVisible(!text.isEmpty());
}

void PortForwardPage::setBusy(bool busy) {
    _busy = busy;
    // Only the Add button is greyed out; the remove buttons stay enabled and removeRule() drops
    // their clicks while _busy is set.
    if (_addButton) _addButton->setEnabled(!busy);
}

QCoro::Task<> PortForwardPage::addRule() {
    if (_busy || !_ffi || !_context || _args.isRDP) co_return;
    auto* ui = _context->ui();
    // The check sees the rules currently shown. When it yields no rule, nothing is sent and the
    // fields keep their text.
    const auto check = checkNewPortForward(_localPort->text(), _remoteHost->text(), _remotePort->text(), _rules);
    if (!check.rule) {
        const QString reason = ui->tr(check.error);
        // arg() on a text without a place marker logs a warning, so it is applied only when there
        // is an argument.
        setError(check.errorArgument.isEmpty() ? reason : reason.arg(check.errorArgument));
        co_return;
    }
    const PortForwardRule rule = *check.rule;
    const QUuid sessionId = _ffi->sessionId();
    // The page can be destroyed while the coroutine waits for the core. After the wait, self must
    // be tested before any member is touched.
    QPointer<PortForwardPage> self = this;
    setBusy(true);
    // Carries a failure out of the handler, so success and failure pass through the same test of
    // self and both clear the busy state.
    QString failure;
    try {
        co_await _context->platformFFI().bind().sessionAddPortForward(sessionId, rule.localPort, rule.remoteHost,
                                                                       rule.remotePort);
    } catch (...) {
        failure = failureText();
    }
    if (!self) co_return;
    setBusy(false);
    if (failure.isEmpty()) {
        // Emptied only on success; after a failure the entry stays so that the user can correct
        // it.
        _localPort->clear();
        _remoteHost->clear();
        _remotePort->clear();
        setError({});
    } else {
        qvLog(u"Failed to add port forward "_qs + QString::number(rule.localPort) + u" -> "_qs +
              logText(rule.remoteHost) + u":"_qs + QString::number(rule.remotePort) + u": "_qs +
              logText(failure));
        setError(failure);
    }
    // Read back after a failure too, since the stored list decides what the table shows.
    refreshTunnelConfig();
}

QCoro::Task<> PortForwardPage::removeRule(int localPort) {
    // Shares _busy with addRule(), so one change at a time goes to the core.
    if (_busy || !_ffi || !_context) co_return;
    const QUuid sessionId = _ffi->sessionId();
    QPointer<PortForwardPage> self = this;
    setBusy(true);
    QString failure;
    try {
        co_await _context->platformFFI().bind().sessionRemovePortForward(sessionId, localPort);
    } catch (...) {
        failure = failureText();
    }
    if (!self) co_return;
    setBusy(false);
    if (!failure.isEmpty())
        qvLog(u"Failed to remove port forward "_qs + QString::number(localPort) + u": "_qs + logText(failure));
    // On success the text is empty, which also clears an error left by an earlier action.
    setError(failure);
    refreshTunnelConfig();
}

void PortForwardPage::newRdp() {
    if (!_ffi || !_context) return;
    QPointer<PortForwardPage> self = this;
    // The lambda captures nothing on purpose: captures live in the lambda object, which is gone
    // when newRdp() returns, while parameters are copied into the coroutine's frame and last until
    // it ends.
    auto task = [](QPointer<PortForwardPage> page, WindowContext* context, QUuid sessionId) -> QCoro::Task<> {
        try {
            co_await context->platformFFI().bind().sessionNewRdp(sessionId);
        } catch (...) {
            const auto failure = failureText();
            qvLog(u"Failed to start RDP: "_qs + logText(failure));
            // The page may have closed during the wait; the failure is then only logged.
            if (page) page->setError(failure);
        }
    };
    detach(task(self, _context.data(), _ffi->sessionId()), u"session_new_rdp: "_qs);
}
