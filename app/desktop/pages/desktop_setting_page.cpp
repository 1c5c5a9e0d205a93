/*
 * Builds the settings area of a window: a column of entries beside a stack of pages, wrapped in
 * two input blocks and covered by a veil while incoming sessions hold it. Nothing is built until
 * the first show, so selections and scroll requests made earlier are stored and served by the
 * build. The chosen page lives in one observable, which entries and outside callers set through
 * selectPage and whose observer turns the stack and marks the entries. Key list, entries and stack
 * share one order, and an index found in one is used in another. A timer re-asks whether blocking
 * is allowed and reloads the visible page's options.
 */
#include "desktop/pages/desktop_setting_page.h"

#include "common/my_theme.h"
#include "common/option_wrappers.h"
#include "common/widgets/accessible_roles.h"
#include "common/widgets/hair_line.h"
#include "common/widgets/images.h"
#include "common/widgets/remote_block.h"
#include "desktop/pages/account_settings.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/display_settings.h"
#include "desktop/pages/general_settings.h"
#include "desktop/pages/network_settings.h"
#include "desktop/pages/security_settings.h"
#include "desktop/pages/setting_page.h"
#include "detach.h"
#include "models/desktop_tab_controller.h"
#include "models/platform_model.h"
#include "models/state_model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Registry tag under which tabKeys keeps the window's computed list.
const QString kTabKeysTag = u"settingTabKeys"_qs;
// Key of the Settings tab in the tab controller; switch2page finds the open page by it.
const QString kSettingsKey = u"Settings"_qs;

struct SettingsListStyle {
    static constexpr int kWidth = 200;
    static constexpr int kTitlePx = 20;
    static constexpr int kEntryHeight = 44;
    static constexpr int kMarkerWidth = 4;
    static constexpr int kIconSize = 20;
    static constexpr int kTextPx = 15;
};

// The order of the appends is the order of the column and of the stack. Disabled settings drop
// safety, network and printer but leave general, display and account to their own conditions: with
// nothing hidden and no other restriction the list is general, display, account, about. The about
// page has no condition, so the list is never empty.
QList<SettingsTabKey> computeTabKeys(WindowContext* context) {
    auto& core = context->platformFFI().bind();
    // Only the exact value "Y" hides a page; an empty or different value leaves it shown.
    const auto hidden = [&core](const char16_t* option) {
        return core.mainGetBuildinOption(QString::fromUtf16(option)) == u"Y";
    };
    const bool settingsDisabled = core.isDisableSettings();
    QList<SettingsTabKey> keys;
    if (!hidden(u"hide-general-settings")) keys << SettingsTabKey::general;
    if (!core.isOutgoingOnly() && !settingsDisabled && !hidden(u"hide-security-settings"))
        keys << SettingsTabKey::safety;
    if (!settingsDisabled && !hidden(u"hide-network-settings")) keys << SettingsTabKey::network;
    if (!core.isIncomingOnly()) keys << SettingsTabKey::display;
    if (!core.isDisableAccount()) keys << SettingsTabKey::account;
    if (!settingsDisabled && !hidden(u"hide-remote-printer-settings")) keys << SettingsTabKey::printer;
    keys << SettingsTabKey::about;
    return keys;
}

// The label is the untranslated text and must go through tr before it is shown; the other two are
// icon file names without folder or extension.
struct TabInfoOf {
    QString label;
    QString unselected;
    QString selected;
};

TabInfoOf tabInfo(SettingsTabKey key) {
    switch (key) {
    case SettingsTabKey::general:
        return {u"General"_qs, u"settings"_qs, u"settings_filled"_qs};
    case SettingsTabKey::safety:
        return {u"Security"_qs, u"shield"_qs, u"shield_filled"_qs};
    case SettingsTabKey::network:
        return {u"Network"_qs, u"link"_qs, u"link_filled"_qs};
    case SettingsTabKey::display:
        return {u"Display"_qs, u"monitor"_qs, u"monitor_filled"_qs};
    case SettingsTabKey::account:
        return {u"Account"_qs, u"person"_qs, u"person_filled"_qs};
    case SettingsTabKey::printer:
        return {u"Printer"_qs, u"printer"_qs, u"printer_filled"_qs};
    case SettingsTabKey::about:
        return {u"About"_qs, u"info_outlined"_qs, u"info"_qs};
    }
    // Reached only by a value outside the enum; leaving out a default case lets the compiler warn
    // when a new key is not handled.
    return {};
}

// The pages are made without a parent; the stack in build takes ownership when they are added.
QWidget* pageFor(WindowContext* context, SettingsTabKey key) {
    switch (key) {
    case SettingsTabKey::general:
        return new GeneralSettings(context);
    case SettingsTabKey::safety:
        return new SecuritySettings(context);
    case SettingsTabKey::network:
        return new NetworkSettings(context);
    case SettingsTabKey::display:
        return new DisplaySettings(context);
    case SettingsTabKey::account:
        return new AccountSettings(context);
    case SettingsTabKey::printer:
        return new PrinterSettings(context);
    case SettingsTabKey::about:
        return new AboutSettings(context);
    }
    return new QWidget;
}

} // namespace

// One entry of the settings column: a marker bar, the icon and the label, in the accent colour
// while selected.
class SettingsTabEntry : public QWidget {
public:
    SettingsTabEntry(SettingsTabKey key, std::function<void(SettingsTabKey)> onTap)
        : _key(key), _onTap(std::move(onTap)) {
        // The name uses the untranslated label, as in "settingsEntry:Security", so it stays the
        // same in every language.
        setObjectName(u"settingsEntry:"_qs + tabInfo(key).label);
        setFixedHeight(SettingsListStyle::kEntryHeight);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint on enter and leave, which the hover fill in paintEvent depends on.
        setAttribute(Qt::WA_Hover);
    }
    SettingsTabKey key() const { return _key; }
    void setSelected(bool selected) {
        _selected = selected;
        // The property mirrors the flag for code that holds a plain QWidget pointer, as this class
        // is defined only in this source file. Painting reads the flag itself, hence the explicit
        // update.
        setProperty("selected", selected);
        update();
    }
    bool isSelected() const { return _selected; }
    // Translated on each call rather than stored, so a repaint after a language change draws the
    // new text. Outside a window with a context the untranslated label is returned.
    QString label() const {
        const auto* context = WindowContext::of(this);
        return context ? context->ui()->tr(tabInfo(_key).label) : tabInfo(_key).label;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const auto& theme = MyTheme::theme(MyTheme::brightnessOf(this));
        if (underMouse()) painter.fillRect(rect(), theme.hover);
        const QColor accent = theme.primary;
        const QColor text = _selected ? accent : theme.text;
        // The bar leaves 8 pixels free above and below: 44 - 16 gives a height of 28.
        if (_selected) painter.fillRect(QRect(0, 8, SettingsListStyle::kMarkerWidth, height() - 16), accent);
        const auto info = tabInfo(_key);
        const QSize iconSize(SettingsListStyle::kIconSize, SettingsListStyle::kIconSize);
        // The icon is tinted with the text colour and rendered for the screen's pixel ratio, so it
        // follows selection and theme and stays sharp on scaled displays.
        const QPixmap icon = svgPixmap(u":/assets/icons/"_qs + (_selected ? info.selected : info.unselected) + u".svg"_qs,
                                       iconSize, text, devicePixelRatioF());
        const int left = SettingsListStyle::kMarkerWidth + 16;
        painter.drawPixmap(QPoint(left, (height() - iconSize.height()) / 2), icon);
        QFont font = this->font();
        font.setPixelSize(SettingsListStyle::kTextPx);
        painter.setFont(font);
        painter.setPen(text);
        // The icon starts at 4 + 16 = 20 and the text at 20 + 20 + 12 = 52; with 8 free at the
        // right, a 200 wide column leaves 140 for the label before it is elided.
        const QRect textRect = rect().adjusted(left + iconSize.width() + 12, 0, -8, 0);
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(label(), Qt::ElideRight, textRect.width()));
    }
    // A tap counts on release inside the entry, so moving off before letting go cancels it. The
    // entry does not mark itself; that comes back through setSelected once the page has changed.
    void mouseReleaseEvent(QMouseEvent* event) override {
        QWidget::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) _onTap(_key);
    }

private:
    SettingsTabKey _key;
    std::function<void(SettingsTabKey)> _onTap;
    bool _selected = false;
};

DesktopSettingPage::DesktopSettingPage(SettingsTabKey initialPage, QWidget* parent)
    : QWidget(parent), _initialPage(initialPage), _selectedTab(initialPage) {
    setObjectName(u"DesktopSettingPage"_qs);
    // Only connected here; build starts the timer as its last step, so no tick comes before the
    // pages exist.
    connect(&_blockCheckTimer, &QTimer::timeout, this, [this] {
        detach(refreshBlockingAllowed(), u"settings block check: "_qs);
        // Controls follow changes made by the core or another window while the page is open.
        if (auto* page = _pages ? qobject_cast<SettingPage*>(_pages->currentWidget()) : nullptr)
            if (page->isVisible()) page->reloadOptions();
    });
}

DesktopSettingPage::~DesktopSettingPage() = default;

// Restarting a running timer also begins its current wait anew. Before the build the value is just
// kept, and build starts the timer with it.
void DesktopSettingPage::setTimings(SettingsTimings timings) {
    _timings = timings;
    if (_blockCheckTimer.isActive()) _blockCheckTimer.start(_timings.blockCheck);
}

void DesktopSettingPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Built once the page sits in its window: the pages read the window's core.
    if (!_pages)
        if (auto* context = WindowContext::of(this)) build(context);
}

void DesktopSettingPage::build(WindowContext* context) {
    _context = context;
    try {
        // Asked before any widget is made: a failure leaves the page empty and _pages null instead
        // of half built.
        _keys = tabKeys(context);
    } catch (...) {
        qvLog(u"DesktopSettingPage: "_qs + currentExceptionLogText());
        return;
    }
    auto content = new QWidget;
    auto row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _column = new QWidget;
    _column->setObjectName(u"settingsColumn"_qs);
    _column->setAttribute(Qt::WA_StyledBackground);
    _column->setFixedWidth(SettingsListStyle::kWidth);
    auto column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(2);
    auto title = new QLabel(context->ui()->tr(u"Settings"_qs));
    title->setObjectName(u"settingsTitle"_qs);
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPixelSize(SettingsListStyle::kTitlePx);
    title->setFont(font);
    title->setContentsMargins(20, 0, 0, 16);
    column->addWidget(title);
    // From here selectPage and pageOf act on the stack instead of storing or returning nothing.
    // The loop adds one entry and one page per key, which keeps index i the same in _keys,
    // _entries and _pages.
    _pages = new QStackedWidget;
    for (const auto key : _keys) {
        auto entry = new SettingsTabEntry(key, [this](SettingsTabKey tapped) { selectPage(tapped); });
        entry->setAccessibleName(context->ui()->tr(tabInfo(key).label));
        exposeAsPageTab(entry);
        _entries << entry;
        column->addWidget(entry);
        _pages->addWidget(pageFor(context, key));
    }
    column->addStretch(1);
    auto divider = new HairLine(Qt::Vertical, &settingDividerColor);
    divider->setObjectName(u"settingsDivider"_qs);
    row->addWidget(_column);
    row->addWidget(divider);
    row->addWidget(_pages, 1);
    // Must follow the loop, since the page has to exist to be scrolled. The request is cleared
    // before the call because showSection stores it again when the window has no such page.
    if (const auto pending = std::exchange(_pendingSection, std::nullopt)) showSection(pending->first, pending->second);

    // The content sits inside the remote block, which sits inside the incoming-session block, so
    // either one can stop input without knowing of the other.
    _remoteBlock = buildRemoteBlock(content, false, [this](RemoteBlock&) { checkRemoteMouse(); });
    // When the block is lifted by the widget itself, the observable is brought back in step, so
    // isBlockedByRemoteInput does not keep answering true.
    connect(_remoteBlock, &RemoteBlock::blockedChanged, this, [this](bool blocked) {
        if (!blocked) _blockedByRemoteInput.set(false);
    });
    observe(_blockedByRemoteInput, this, [this](bool blocked) { _remoteBlock->setBlocked(blocked); });
    _incomingBlock = preventMouseKeyBuilder(false, _remoteBlock);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_incomingBlock);
    // A direct child outside the layout, so it can lie over everything; its geometry is therefore
    // set by hand in resizeEvent and updateIncomingBlock.
    _veil = new QWidget(this);
    _veil->setObjectName(u"settingsVeil"_qs);
    _veil->setAttribute(Qt::WA_StyledBackground);
    _veil->setStyleSheet(u"background: rgba(0, 0, 0, 128);"_qs);
    _veil->hide();

    // The one place that turns the stack and marks the entries, so setting _selectedTab is enough
    // to change the page.
    observe(_selectedTab, this, [this](SettingsTabKey key) {
        const auto index = _keys.indexOf(key);
        if (index >= 0 && _pages->currentIndex() != index) _pages->setCurrentIndex(int(index));
        for (auto* entry : _entries)
            entry->setSelected(entry->key() == key);
    });
    // A wished page the window lacks gives way to the first one: with general and about present, a
    // request for account opens general.
    selectPage(_keys.contains(_initialPage) ? _initialPage : _keys.value(0, SettingsTabKey::about));
    _selectedTab.set(_keys.value(int(qMax<qsizetype>(0, _keys.indexOf(_selectedTab.value()))), SettingsTabKey::about));

    // The block depends on the session count and on the permission, so a change of either
    // recomputes it.
    connect(&context->stateGlobal().videoConnCount, &ObservableBase::changed, this,
            &DesktopSettingPage::updateIncomingBlock);
    connect(&_blockingAllowed, &ObservableBase::changed, this, &DesktopSettingPage::updateIncomingBlock);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) checkRemoteMouse();
    });
    applyStyle();
    // The first check runs now rather than after a full interval. Its result arrives through
    // _blockingAllowed, whose change is already connected above.
    detach(refreshBlockingAllowed(), u"settings block check: "_qs);
    _blockCheckTimer.start(_timings.blockCheck);
}

// Before the build any key is accepted, because the window's list is not known yet; build replaces
// one that is missing. Afterwards an unknown key leaves the current page as it is.
void DesktopSettingPage::selectPage(SettingsTabKey key) {
    if (!_pages) {
        _initialPage = key;
        _selectedTab.set(key);
        return;
    }
    if (!_keys.contains(key)) return;
    _selectedTab.set(key);
}

// Scrolls without selecting the page, so callers that want it visible call selectPage first, as
// switch2page does. Without a page the request is kept, and a later one replaces it.
void DesktopSettingPage::showSection(SettingsTabKey key, const QString& section) {
    if (auto* page = qobject_cast<SettingPage*>(pageOf(key)))
        page->scrollToChild(section);
    else
        _pendingSection = std::pair{key, section};
}

QWidget* DesktopSettingPage::pageOf(SettingsTabKey key) const {
    const auto index = _keys.indexOf(key);
    return _pages && index >= 0 ? _pages->widget(int(index)) : nullptr;
}

bool DesktopSettingPage::isBlockedByIncomingSession() const {
    return _incomingBlock && _incomingBlock->isBlocked();
}

// Both conditions must hold: permission with 2 video connections blocks, and the fall to 0
// unblocks through the changed signal without waiting for the timer. The veil is sized before it
// is shown and raised above the laid-out content.
void DesktopSettingPage::updateIncomingBlock() {
    if (!_context || !_incomingBlock) return;
    const bool blocked = _blockingAllowed.value() && _context->stateGlobal().videoConnCount.value() > 0;
    _incomingBlock->setBlocked(blocked);
    _veil->setGeometry(rect());
    _veil->setVisible(blocked);
    if (blocked) _veil->raise();
}

QCoro::Task<> DesktopSettingPage::refreshBlockingAllowed() {
    // The page may be deleted while the answer is awaited, so after the co_await it is reached
    // only through this guarded pointer. A hidden page does not ask and keeps its last answer.
    QPointer<DesktopSettingPage> self = this;
    if (!_context || !isVisible()) co_return;
    const bool allowed = co_await canBeBlocked(_context);
    if (self) self->_blockingAllowed.set(allowed);
}

void DesktopSettingPage::checkRemoteMouse() {
    if (!_context) return;
    // The lambda captures this guarded copy instead of the page; a context that is gone by the
    // time it runs answers false.
    QPointer<WindowContext> context = _context;
    detach(shouldBeBlocked(_context, &_blockedByRemoteInput, [context]() -> QCoro::Task<bool> {
               if (!context) co_return false;
               co_return co_await canBeBlocked(context);
           }),
           u"shouldBeBlocked: "_qs);
}

void DesktopSettingPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_veil) _veil->setGeometry(rect());
}

void DesktopSettingPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Setting a style sheet raises StyleChange itself, so applyStyle is entered again from here;
    // its comparison with the current sheet ends the round.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyStyle();
    if (event->type() == QEvent::LanguageChange && _context)
        if (auto* title = findChild<QLabel*>(u"settingsTitle"_qs)) title->setText(_context->ui()->tr(u"Settings"_qs));
}

void DesktopSettingPage::applyStyle() {
    if (!_column) return;
    const auto& theme = MyTheme::theme(MyTheme::brightnessOf(this));
    // The sheet is set on the page and reaches the child pages by object name or by the
    // settingCard property, so a card needs that property set to "true" to get its background.
    QString sheet =
        u"QWidget#settingsColumn { background: %1; }"
        " QLabel#settingsTitle { color: %2; }"
        " QFrame[settingCard=\"true\"] { background: %3; border-radius: 12px; }"
        " QScrollArea, QWidget#settingPageContent { background: %1; }"_qs.arg(
            cssColor(theme.windowBackground), cssColor(theme.text), cssColor(theme.card));
    // The window's theme draws the check boxes and radios; the pages show them a little larger.
    sheet += u" QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px; }"
             " QRadioButton::indicator { border-radius: 9px; }"_qs;
    // Border and disabled colours are the text colour at 55% and 38% opacity, so they follow light
    // and dark themes without colours of their own.
    QColor border = theme.text;
    border.setAlphaF(0.55);
    QColor disabled = theme.text;
    disabled.setAlphaF(0.38);
    // The pages' own text fields (port, relay delay) framed like the drop-downs, so they read as fields.
    sheet += u" QWidget#settingPageContent QLineEdit { background: transparent; color: %1; border: 1px solid %2;"
             " border-radius: 6px; padding: 3px 8px; min-height: 22px; }"
             " QWidget#settingPageContent QLineEdit:focus { border-color: %3; }"
             " QWidget#settingPageContent QLineEdit:disabled { color: %4; border-color: %4; }"_qs
                 .arg(cssColor(theme.text), cssColor(border), cssColor(theme.primary), cssColor(disabled));
    if (styleSheet() != sheet) setStyleSheet(sheet);
    // The entries paint themselves from the theme and ignore these rules, so they need a repaint
    // even when the sheet is unchanged.
    for (auto* entry : _entries)
        entry->update();
}

// While the cached list exists, later option changes do not alter it, which keeps it in line with
// pages already built. If computing throws, nothing is stored and the next call computes again.
QList<SettingsTabKey> DesktopSettingPage::tabKeys(WindowContext* context) {
    auto& registry = context->registry();
    if (auto known = registry.findOrNull<QList<SettingsTabKey>>(kTabKeysTag)) return *known;
    return registry.put(std::make_unique<QList<SettingsTabKey>>(computeTabKeys(context)), kTabKeysTag);
}

void DesktopSettingPage::switch2page(WindowContext* context, SettingsTabKey key, const QString& section) {
    try {
        if (!tabKeys(context).contains(key)) return;
        // Comes before the lookup below, which can only find the page once the tab has been added.
        DesktopTabPage::onAddSetting(context, key);
        // An open Settings tab is only selected: turn it to the page asked for.
        auto& controller = context->registry().find<DesktopTabController>();
        // On a page not shown yet, both calls only store their request and build carries it out;
        // on a built page they act at once.
        if (auto page = qobject_cast<DesktopSettingPage*>(controller.widget(kSettingsKey))) {
            page->selectPage(key);
            if (!section.isEmpty()) page->showSection(key, section);
        }
    } catch (...) {
        qvLog(u"switch2page: "_qs + currentExceptionLogText());
    }
}
