#include "desktop/widgets/desktop_tab_bar.h"

#include "common/my_theme.h"
#include "common/widgets/accessible_roles.h"
#include "common/widgets/images.h"
#include "common/widgets/svg_icon.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/tabbar_theme.h"
#include "detach.h"
#include "models/tabbar_constants.h"
#include "screens.h"
#include "utils/text_formats.h"
#include "window_context.h"
#include "window_ui.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
// The strip's sizes.
struct TabBarStyle {
    int defaultMaxLabelWidth = 200;
    int marginBefore = 10;
    int marginAfter = 5;
    int iconSize = 18; // also what a window's tab builder is given
    int iconGap = 5;
    int closeGap = 10;
    int closeBoxWidth = 18;
    int closeIconSize = 18;
    int dividerWidth = 1;
    int dividerInset = 10;
    int selectedBorderWidth = 2;
    int appIconSize = 16;
    int appIconMarginBefore = 5;
    int appIconMarginAfter = 10;
    int panelGap = 10;
    int hiddenTabCloseIconSize = 16;
};
const TabBarStyle kStyle;

QString translated(DesktopTab* host, const QString& text) {
    const auto context = host->context();
    return context ? context->ui()->tr(text) : text;
}

// An icon drawn in one colour.
QPixmap tintedIcon(const QIcon& icon, int size, const QColor& color, qreal dpr) {
    QPixmap pixmap = icon.pixmap(QSize(size, size), dpr);
    if (pixmap.isNull()) return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

// The strip draws in its window's brightness, known from its host even before the host is shown in
// its window.
Brightness tabbarBrightness(const DesktopTab* host) {
    auto* context = host ? host->context() : nullptr;
    return context ? context->ui()->brightness() : MyTheme::brightnessOf(host);
}

const TabbarTheme& tabbarTheme(const DesktopTab* host) {
    return TabbarTheme::of(tabbarBrightness(host));
}

// A tab's close button: a close icon with a round highlight under the pointer.
class TabCloseButton : public HoverButton {
public:
    TabCloseButton(const QColor& iconColor, std::function<void()> onTap)
        : HoverButton(new SvgIcon(u":/assets/icons/close.svg"_qs, kStyle.closeIconSize, iconColor), QString(), 0,
                      std::move(onTap)) {
        setObjectName(u"tabClose"_qs);
        setFixedWidth(kStyle.closeBoxWidth);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!isHovered()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TabbarTheme::of(this).closeHover);
        const int side = std::min(width(), height());
        painter.drawEllipse(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
    }
};

// What a tab item shows: an item whose look is unchanged is kept when the strip follows its
// controller, so a change of one tab does not rebuild the others.
struct TabLook {
    QString key;
    QString label;
    bool selected = false;
    bool divider = false;
    bool closable = true;
    qint64 selectedIcon = 0;
    qint64 unselectedIcon = 0;

    bool operator==(const TabLook&) const = default;

    static TabLook of(DesktopTab* host, int index) {
        const auto& state = host->controller()->state();
        const auto& tab = state.tabs[index];
        const bool selected = index == state.selected;
        // No divider after the selected tab nor before it.
        return {tab.key, host->tabLabel(tab), selected, !selected && index + 1 != state.selected, tab.closable,
                tab.selectedIcon.cacheKey(), tab.unselectedIcon.cacheKey()};
    }
};

// One tab of the strip: icon, label and, while hovered on a closable tab, a close button. Paints its
// selected background and bottom line and the divider after it.
class TabItem : public QWidget {
public:
    TabItem(DesktopTab* host, int index, QWidget* parent)
        : QWidget(parent), _host(host), _look(TabLook::of(host, index)) {
        const auto controller = host->controller();
        const auto& state = controller->state();
        const auto& tab = state.tabs[index];
        const auto& theme = tabbarTheme(host);
        _selected = _look.selected;
        _divider = _look.divider;
        // The key is outside text (a peer ID): it never reaches a style sheet.
        setObjectName(u"tab"_qs);
        setProperty("tabKey", tab.key);
        setProperty("selected", _selected);
        setFixedHeight(isMainOrInstall(host->tabType()) ? tabbar::kMainTitleBarHeight : tabbar::kBarHeight);

        auto row = new QHBoxLayout(this);
        row->setContentsMargins(kStyle.marginBefore, 0, kStyle.marginAfter + kStyle.dividerWidth, 0);
        row->setSpacing(0);
        if (!tab.selectedIcon.isNull() && !tab.unselectedIcon.isNull()) {
            auto icon = new QLabel(this);
            icon->setObjectName(u"tabIcon"_qs);
            icon->setFixedSize(kStyle.iconSize, kStyle.iconSize);
            icon->setPixmap(tintedIcon(_selected ? tab.selectedIcon : tab.unselectedIcon, kStyle.iconSize,
                                       theme.iconColor(_selected, tabbarBrightness(host)),
                                       devicePixelRatioF()));
            row->addWidget(icon);
            row->addSpacing(kStyle.iconGap);
        }
        QString text = host->tabLabel(tab);
        // Other windows' labels are peer names and aliases: outside text.
        text = isMainOrInstall(host->tabType()) ? translated(host, text) : displayPeerText(text);
        _label = new QLabel(this);
        _label->setObjectName(u"tabLabel"_qs);
        // Its colour comes from the bar's one sheet (tabLabelSheet), by this property: a sheet of
        // its own would be parsed and polished again for every tab.
        _label->setProperty("selected", _selected);
        _label->setTextFormat(Qt::PlainText);
        const int maxWidth = host->options().maxLabelWidth.value_or(kStyle.defaultMaxLabelWidth);
        _label->setText(_label->fontMetrics().elidedText(text, Qt::ElideRight, maxWidth));
        setAccessibleName(text);
        exposeAsPageTab(this);
        // A tooltip that looks like markup is shown as rich text: the peer's text goes in escaped. The
        // connection manager's tabs name the connection id instead.
        if (host->tabType() == DesktopTabType::cm)
            setToolTip(tab.key);
        else if (!isMainOrInstall(host->tabType()))
            setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap));
        if (host->options().tabLead) {
            if (auto* lead = host->options().tabLead(tab.key)) {
                lead->setParent(this);
                row->addWidget(lead, 0, Qt::AlignCenter);
            }
        }
        row->addWidget(_label, 0, Qt::AlignCenter);
        if (host->options().tabTail) {
            if (auto* tail = host->options().tabTail(tab.key)) {
                row->addSpacing(4);
                tail->setParent(this);
                row->addWidget(tail, 0, Qt::AlignCenter);
            }
        }

        _closable = tab.closable;
        _close = new TabCloseButton(_selected ? theme.selectedCloseIcon : theme.idleIcon, [this] { closeTab(); });
        _close->setFocusPolicy(Qt::NoFocus);
        auto policy = _close->sizePolicy();
        policy.setRetainSizeWhenHidden(true); // the tab keeps its width when the button shows
        _close->setSizePolicy(policy);
        _close->setVisible(false);
        row->addSpacing(kStyle.closeGap);
        row->addWidget(_close);
    }

    QWidget* closeButton() const { return _close; }
    const TabLook& look() const { return _look; }
    // Called once the item's own layout changed its width (a tail's badge grew, say).
    std::function<void(TabItem*)> onWidthChanged;
    // Whether the host last heard of it as hidden (none: not heard of yet).
    std::optional<bool> reportedHidden;

protected:
    bool event(QEvent* event) override {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest && onWidthChanged && width() != sizeHint().width())
            onWidthChanged(this);
        return handled;
    }
    void enterEvent(QEnterEvent*) override { _close->setVisible(_closable); }
    void leaveEvent(QEvent*) override { _close->setVisible(false); }
    void mousePressEvent(QMouseEvent* event) override { // a press on a tab never drags the window
        event->accept();
        const auto& menu = _host->options().onTabMenu;
        if (event->buttons() == Qt::RightButton && menu && index() >= 0)
            menu(_look.key, event->globalPosition().toPoint());
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
        const auto controller = _host->controller();
        const int at = index();
        if (at < 0) return;
        const auto onTap = controller->state().tabs[at].onTap;
        controller->jumpTo(at);
        if (onTap) onTap();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const auto& theme = tabbarTheme(_host);
        const QRect body = rect().adjusted(0, 0, -kStyle.dividerWidth, 0);
        if (_selected) {
            painter.fillRect(body, theme.selectedTabBackground);
            if (const auto border = _host->options().selectedBorderColor)
                painter.fillRect(QRect(body.left(), body.bottom() - kStyle.selectedBorderWidth + 1, body.width(),
                                       kStyle.selectedBorderWidth),
                                 *border);
        }
        if (_divider)
            painter.fillRect(QRect(width() - kStyle.dividerWidth, kStyle.dividerInset, kStyle.dividerWidth,
                                   height() - 2 * kStyle.dividerInset),
                             theme.tabDivider);
    }

private:
    // Where the tab is now: items outlive moves of their tabs.
    int index() const {
        const auto controller = _host->controller();
        return controller ? controller->indexOf(_look.key) : -1;
    }

    void closeTab() {
        const auto controller = _host->controller();
        const int at = index();
        if (at < 0) return;
        if (const auto onClose = controller->state().tabs[at].onClose)
            onClose();
        else
            controller->remove(at);
    }

    DesktopTab* _host;
    TabLook _look;
    bool _selected = false;
    bool _divider = false;
    bool _closable = true;
    QLabel* _label;
    TabCloseButton* _close;
};

// A row of the hidden-tab drop-down: "N. label" and, while hovered on a tab with its own close
// action, a close icon that turns red under the pointer.
class HiddenTabRow : public QWidget {
public:
    HiddenTabRow(const QString& text, std::function<void(QWidget* row)> onClose) {
        setObjectName(u"hiddenTabRow"_qs);
        setAttribute(Qt::WA_Hover);
        auto row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        auto label = new QLabel(text, this);
        label->setObjectName(u"hiddenTabLabel"_qs);
        label->setTextFormat(Qt::PlainText);
        row->addWidget(label, 1);
        if (!onClose) return;
        _close = new CloseIcon([this, onClose = std::move(onClose)] { onClose(this); });
        auto policy = _close->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        _close->setSizePolicy(policy);
        _close->setVisible(false);
        row->addWidget(_close);
    }

    QWidget* closeButton() const { return _close; }

protected:
    void enterEvent(QEnterEvent*) override {
        if (_close) _close->setVisible(true);
    }
    void leaveEvent(QEvent*) override {
        if (_close) _close->setVisible(false);
    }

private:
    class CloseIcon : public HoverButton {
    public:
        explicit CloseIcon(std::function<void()> onTap)
            : HoverButton(new SvgIcon(u":/assets/icons/close.svg"_qs, kStyle.hiddenTabCloseIconSize), QString(), 0,
                          std::move(onTap)) {
            setObjectName(u"hiddenTabClose"_qs);
            setCursor(Qt::PointingHandCursor);
        }

    protected:
        void hoverChanged() override {
            static_cast<SvgIcon*>(child())->setColor(isHovered() ? std::optional<QColor>(Qt::red) : std::nullopt);
        }
    };

    HoverButton* _close = nullptr;
};
} // namespace

QPointF rightMenuPosition(QPointF at, QSizeF size, const QRectF& screen) {
    // Along one axis: after the pointer when it fits, else before it when that fits, else inside.
    const auto place = [](double pointer, double extent, double low, double high) {
        if (pointer + extent <= high) return pointer;
        if (pointer - extent >= low) return pointer - extent;
        return std::max(low, high - extent);
    };
    return {place(at.x(), size.width(), screen.left(), screen.left() + screen.width()),
            place(at.y(), size.height(), screen.top(), screen.top() + screen.height())};
}

std::function<void()> showRightMenu(QWidget* context, QList<QWidget*> rows, QPoint position) {
    const auto objectName = u"rightMenu"_qs;
    if (context)
        for (auto open : context->window()->findChildren<PopupMenuRoute*>(objectName))
            open->close();
    SystemScreens screens;
    const QRectF at(position, QSizeF());
    auto route = new PopupMenuRoute(context, std::move(rows), at, screens, std::nullopt);
    route->setObjectName(objectName);
    if (const auto screen = screens.screenFor(at))
        route->place(QRectF(rightMenuPosition(position, route->size(), screen->visibleFrame), QSizeF()), screens);
    QTimer::singleShot(tabbar::kRightMenuTimeout, route, [route] { route->close(); });
    route->show();
    return [menu = QPointer<PopupMenuRoute>(route)] {
        if (menu) menu->close();
    };
}

DesktopTabBar::DesktopTabBar(DesktopTab* host, QWidget* parent)
    : QFrame(parent), _host(host), _controller(host->controller()),
      _drag({[host] { return host->startDragging(); }, [host](QPoint delta) { host->moveWindowBy(delta); },
             [host] { host->onTitleBarTap(); }}) {
    setObjectName(u"DesktopTabBar"_qs);
    // Set here, before the scroll area exists: on the scroll area it would style again the scroll
    // bars it measured.
    applySheet();
    _scroll = new QScrollArea(this);
    _strip = new QWidget;
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    const auto context = host->context();
    const bool compatible = context && context->kUseCompatibleUiMode();
    if (!compatible) { // Windows 7 draws the icon in its own title bar
        _appIcon = loadIcon(kStyle.appIconSize);
        _appIcon->setObjectName(u"appIcon"_qs);
        _appIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addSpacing(kStyle.appIconMarginBefore);
        row->addWidget(_appIcon, 0, Qt::AlignVCenter);
        row->addSpacing(kStyle.appIconMarginAfter);
    }

    _scroll->setWidget(_strip);
    _strip->setAutoFillBackground(false); // the title bar's themed background shows through
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidgetResizable(false);
    _scroll->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->viewport()->installEventFilter(this);
    _strip->installEventFilter(this);
    row->addWidget(_scroll, 1);
    row->addSpacing(kStyle.panelGap);

    // The window's panel.
    _hiddenTabs = new ActionIcon(u":/assets/icons/expand_more.svg"_qs, QString(), [this] { showHiddenTabsMenu(); });
    _hiddenTabs->setObjectName(u"hiddenTabsButton"_qs);
    _hiddenTabs->setOnTapDown([this](QPoint at) { _hiddenTabsTapDown = at; });
    row->addWidget(_hiddenTabs);
    if (host->options().tail) row->addWidget(host->options().tail);
    _minimize = new ActionIcon(tabbarGlyphPath(TabbarGlyph::minimize), u"Minimize"_qs,
                               [this] { _host->minimizeWindow(); });
    _minimize->setObjectName(u"minimizeButton"_qs);
    if (host->options().showMaximize) {
        _maximize = new ActionIcon(tabbarGlyphPath(TabbarGlyph::maximize), u"Maximize"_qs,
                                   [this] { _host->toggleMaximize(); });
        _maximize->setObjectName(u"maximizeButton"_qs);
    }
    _close = new ActionIcon(tabbarGlyphPath(TabbarGlyph::close), u"Close"_qs,
                            [this] { detach(_host->closeWindow(), u"close: "_qs); }, true);
    _close->setObjectName(u"closeButton"_qs);
    // The strip and the window buttons are pointer controls: keys never reach them (in the
    // connection manager the keyboard may be the remote controller's).
    _scroll->setFocusPolicy(Qt::NoFocus);
    _hiddenTabs->setFocusPolicy(Qt::NoFocus);
    for (auto button : {_minimize, _maximize, _close}) {
        if (!button) continue;
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button);
        // Hidden only: showing it before the bar has a parent would map it as a window of its own.
        if (compatible) button->hide(); // Windows 7 draws its own buttons
    }
    if (context) {
        connect(&context->stateGlobal().maximized(), &ObservableBase::changed, this,
                [this] { updateMaximizeButton(); });
        connect(context->ui(), &WindowUi::brightnessChanged, this, [this] {
            applySheet();
            rebuild(false);
        });
    }
    connect(host, &DesktopTab::invisibleTabKeysChanged, this, [this] { updateHiddenTabsButton(); });

    auto& scroll = _controller->scrollController();
    scroll.attach();
    connect(&scroll, &TabStripScrollController::offsetChanged, this,
            [this](double offset) { _scroll->horizontalScrollBar()->setValue(qRound(offset)); });
    connect(_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (_controller) _controller->scrollController().setOffset(value);
        reportVisibility(false);
    });
    connect(_scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scheduleReport(); });
    connect(_controller, &DesktopTabController::stateChanged, this, [this] { rebuild(); });
    rebuild();
}

DesktopTabBar::~DesktopTabBar() {
    if (_controller) _controller->scrollController().detach();
}

QList<QWidget*> DesktopTabBar::items() const { return _items; }

void DesktopTabBar::applySheet() {
    // The window's sheet gives scroll areas a background (the strip shows the bar's) and colours every
    // widget's text: the tab labels take the tab bar's colours here, once for all tabs.
    const auto& theme = tabbarTheme(_host);
    const QString sheet = uR"(QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }
QLabel#tabLabel { color: %1; }
QLabel#tabLabel[selected="true"] { color: %2; })"_qs.arg(cssColor(theme.unselectedTabText), cssColor(theme.selectedTabText));
    if (styleSheet() != sheet) setStyleSheet(sheet);
}

void DesktopTabBar::rebuild(bool reuseItems) {
    const auto retire = [](QWidget* widget) {
        widget->hide();
        widget->deleteLater(); // the click that got here may still run in it
    };
    const auto controller = _controller.data();
    // The main window shows its only tab ("Home") as an empty strip.
    const bool showsTabs = controller && !(controller->length() == 1 && isMainOrInstall(_host->tabType()));
    const auto newItem = [this](int index) {
        auto* item = new TabItem(_host, index, _strip);
        item->onWidthChanged = [this](TabItem* changed) {
            if (const int at = int(_items.indexOf(changed)); at >= 0) placeItems(at, at);
            scheduleReport();
        };
        item->show();
        return item;
    };
    // While the items stand in their tabs' order, each stays where it is or, when its look changed, is
    // replaced where it stands: a client added to thousands, or a change of selection, costs a few
    // items, not a new layout of all of them. From the first tab out of place on, the items are laid anew.
    int inPlace = 0;
    int firstChanged = -1;
    int lastChanged = -1;
    const auto changed = [&](int index) {
        if (firstChanged < 0) firstChanged = index;
        lastChanged = index;
    };
    if (reuseItems && showsTabs) {
        const int shown = std::min<int>(_items.size(), controller->length());
        for (; inPlace < shown; ++inPlace) {
            auto* item = static_cast<TabItem*>(_items[inPlace]);
            if (item->look().key != controller->state().tabs[inPlace].key) break;
            if (item->look() == TabLook::of(_host, inPlace)) continue;
            retire(item);
            _items[inPlace] = newItem(inPlace);
            changed(inPlace);
        }
    }
    QHash<QString, TabItem*> kept;
    for (qsizetype i = _items.size() - 1; i >= inPlace; --i) {
        auto* widget = static_cast<TabItem*>(_items.takeAt(i));
        if (reuseItems)
            kept.insert(widget->look().key, widget);
        else
            retire(widget);
    }
    updateMaximizeButton();
    if (showsTabs) {
        for (int i = inPlace; i < controller->length(); ++i) {
            auto* item = kept.take(controller->state().tabs[i].key);
            if (item && !(item->look() == TabLook::of(_host, i))) {
                retire(item);
                item = nullptr;
            }
            _items.append(item ? item : newItem(i));
            changed(i);
        }
    }
    for (auto* item : std::as_const(kept)) retire(item);
    if (!controller) return;
    // Removed tabs at the end leave nothing to place but the strip's new width.
    placeItems(firstChanged < 0 ? int(_items.size()) : firstChanged, lastChanged);
    scheduleReport();
    updateHiddenTabsButton();
}

void DesktopTabBar::placeItems(int from, int lastChanged) {
    int x = from > 0 ? _items[from - 1]->geometry().right() + 1 : 0;
    for (int i = from; i < _items.size(); ++i) {
        auto* item = _items[i];
        item->ensurePolished(); // its size follows its style
        const QRect place(x, 0, item->sizeHint().width(), item->height());
        if (i > lastChanged && item->geometry() == place) {
            x = _items.back()->geometry().right() + 1;
            break;
        }
        item->setGeometry(place);
        x += place.width();
    }
    const QSize size(x, _items.isEmpty() ? 0 : _items.front()->height());
    if (_strip->size() != size) _strip->resize(size);
}

void DesktopTabBar::scheduleReport() {
    if (std::exchange(_reportPending, true)) return;
    QTimer::singleShot(0, this, [this] {
        _reportPending = false;
        reportExtents();
        reportVisibility();
    });
}

void DesktopTabBar::retranslate() {
    rebuild(false); // the main window's tab labels are translated
    updateMaximizeButton();
}

void DesktopTabBar::paintEvent(QPaintEvent*) {
    // A shade apart from the page, so that the selected tab's lighter (or darker) ground shows.
    QPainter painter(this);
    auto* context = _host ? _host->context() : nullptr;
    painter.fillRect(rect(), MyTheme::theme(context ? context->ui()->brightness() : MyTheme::brightnessOf(this)).card);
}

void DesktopTabBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QFrame::changeEvent(event);
}

void DesktopTabBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    scheduleReport();
}

void DesktopTabBar::reportExtents() {
    if (!_controller) return;
    auto& scroll = _controller->scrollController();
    scroll.itemCount = _controller->length();
    const double viewport = _scroll->viewport()->width();
    const double maxScroll = std::max(0.0, _strip->width() - viewport);
    if (viewport == scroll.viewportExtent() && maxScroll == scroll.maxScrollExtent()) return;
    scroll.setExtents(viewport, maxScroll);
    // A new layout (tabs added, the window resized) keeps the selected tab in view.
    const int selected = _controller->state().selected;
    if (selected >= 0 && selected < _controller->length()) scroll.scrollToIndex(selected);
}

void DesktopTabBar::reportVisibility(bool all) {
    const int left = _scroll->horizontalScrollBar()->value();
    const int right = left + _scroll->viewport()->width();
    QList<std::pair<QString, double>> fractions;
    for (auto* widget : std::as_const(_items)) {
        auto* item = static_cast<TabItem*>(widget);
        const auto geometry = item->geometry();
        if (geometry.width() <= 0) continue;
        const int shown = std::max(0, std::min(right, geometry.right() + 1) - std::max(left, geometry.left()));
        const double fraction = static_cast<double>(shown) / geometry.width();
        const bool hidden = fraction < kTabVisibleFraction;
        // A scroll step tells only of the tabs that came into view or left it: with thousands of
        // tabs, a report of every one at each frame of the scroll held the window.
        if (!all && item->reportedHidden == hidden) continue;
        item->reportedHidden = hidden;
        fractions.append({item->look().key, fraction});
    }
    _host->reportTabsVisibility(fractions);
}

void DesktopTabBar::updateMaximizeButton() {
    if (!_maximize) return;
    const auto context = _host->context();
    const bool maximized = context && context->stateGlobal().maximized().value();
    _maximize->setIconPath(tabbarGlyphPath(maximized ? TabbarGlyph::restore : TabbarGlyph::maximize));
    _maximize->setMessage(maximized ? u"Restore"_qs : u"Maximize"_qs);
    _maximize->setEnabled(_host->canMaximize());
}

void DesktopTabBar::updateHiddenTabsButton() {
    _hiddenTabs->setVisible(!_host->hiddenTabIndexes().isEmpty());
}

void DesktopTabBar::showHiddenTabsMenu() {
    const auto controller = _controller.data();
    if (!controller) return;
    QList<QWidget*> rows;
    const auto& tabs = controller->state().tabs;
    for (int index : _host->hiddenTabIndexes()) {
        const auto& tab = tabs[index];
        std::function<void(QWidget*)> close;
        if (tab.onClose) {
            close = [onClose = tab.onClose](QWidget* row) {
                QPointer<PopupMenuItem> item = qobject_cast<PopupMenuItem*>(row->parentWidget());
                onClose();
                if (item && item->menu() && item->menu()->canPop()) item->menu()->pop();
            };
        }
        const QString label = isMainOrInstall(_host->tabType()) ? _host->tabLabel(tab)
                                                                : displayPeerText(_host->tabLabel(tab));
        auto content = new HiddenTabRow(hiddenTabRowText(index, label), std::move(close));
        // Selecting the row selects the tab.
        auto item = new PopupMenuItem(
            content,
            [target = QPointer<DesktopTabController>(controller), key = tab.key] {
                if (target) target->jumpToByKey(key);
            },
            tabbar::kHiddenTabRowHeight);
        auto box = static_cast<QBoxLayout*>(item->layout());
        box->setAlignment(content, Qt::Alignment()); // the row is as wide as the menu: close icon at its end
        box->setStretchFactor(content, 1);
        box->setStretch(1, 0);
        item->setProperty("tabKey", tab.key);
        rows.append(item);
    }
    if (rows.isEmpty()) return;
    const QPoint at = _hiddenTabsTapDown.isNull() ? _hiddenTabs->mapToGlobal(QPoint(0, _hiddenTabs->height()))
                                                  : _hiddenTabsTapDown;
    detach(showMenu(this, rows, QRectF(at, QSizeF(0, 0))), u"hidden tabs: "_qs);
}

void DesktopTabBar::mousePressEvent(QMouseEvent* event) {
    // Only the drag area (left of the panel) moves the window.
    const bool inDragArea = event->position().x() <= _scroll->geometry().right();
    if (!inDragArea || !_drag.press(event)) QFrame::mousePressEvent(event);
}

void DesktopTabBar::mouseMoveEvent(QMouseEvent* event) {
    if (!_drag.move(event)) QFrame::mouseMoveEvent(event);
}

void DesktopTabBar::mouseReleaseEvent(QMouseEvent* event) {
    if (!_drag.release(event)) QFrame::mouseReleaseEvent(event);
}

bool DesktopTabBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _strip && event->type() == QEvent::Resize) scheduleReport();
    // Shown, the items may have changed their widths while hidden (their lead, tail or font did): the
    // items from the first one off its width on move. While shown, an item tells of its own change.
    if (watched == _strip && event->type() == QEvent::LayoutRequest) scheduleReport();
    if (watched == _strip && event->type() == QEvent::Show) {
        for (int i = 0; i < _items.size(); ++i)
            if (_items[i]->width() != _items[i]->sizeHint().width()) {
                placeItems(i, i);
                break;
            }
        scheduleReport();
    }
    if (watched == _scroll->viewport() && event->type() == QEvent::Wheel) {
        const auto wheel = static_cast<QWheelEvent*>(event);
        // Down (towards the user) scrolls on, as the strip's own delta counts it.
        const QPoint pixels = wheel->pixelDelta();
        const QPoint angle = wheel->angleDelta();
        double delta = 0;
        if (!pixels.isNull())
            delta = -(pixels.y() != 0 ? pixels.y() : pixels.x());
        else
            delta = -(angle.y() != 0 ? angle.y() : angle.x()) / 120.0 * tabbar::kWheelNotchPixels;
        if (delta != 0) _host->onStripWheel(delta);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
