#include "desktop/widgets/desktop_tab_bar.h"

#include "common/my_theme.h"
#include "common/widgets/window_ui.h"
#include "desktop/widgets/desktop_tab.h"
#include "detach.h"
#include "window_context.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

namespace {
// The strip's sizes and colours.
struct TabBarStyle {
    int defaultMaxLabelWidth = 200;
    int marginBefore = 10;
    int marginAfter = 5;
    int closeGap = 10;
    int closeBoxWidth = 18;
    int buttonBoxSize = 27;
};
const TabBarStyle kStyle;

// One tab of the strip: the label and, while hovered on a closable tab, a close button.
class TabItem : public QFrame {
public:
    TabItem(DesktopTab* host, int index, QWidget* parent) : QFrame(parent), _host(host), _index(index) {
        const auto controller = host->controller();
        const auto& tab = controller->state().tabs[index];
        const bool selected = index == controller->state().selected;
        // The key is outside text (a peer ID): it never reaches a style sheet.
        setObjectName(u"tab"_qs);
        setProperty("tabKey", tab.key);
        setProperty("selected", selected);

        auto row = new QHBoxLayout(this);
        row->setContentsMargins(kStyle.marginBefore, 0, kStyle.marginAfter, 0);
        row->setSpacing(0);
        QString text = host->options().labelGetter ? host->options().labelGetter(tab.label) : tab.label;
        const auto ui = host->context() ? host->context()->ui() : nullptr;
        if (isMainOrInstall(host->tabType()) && ui) text = ui->tr(text);
        _label = new QLabel(this);
        _label->setObjectName(u"tabLabel"_qs);
        _label->setTextFormat(Qt::PlainText); // peer names and aliases are outside text
        const int maxWidth = host->options().maxLabelWidth.value_or(kStyle.defaultMaxLabelWidth);
        _label->setText(_label->fontMetrics().elidedText(text, Qt::ElideRight, maxWidth));
        if (!isMainOrInstall(host->tabType())) setToolTip(text);
        row->addWidget(_label, 0, Qt::AlignCenter);
        if (host->options().tabTail) {
            if (auto* tail = host->options().tabTail(tab.key)) {
                row->addSpacing(4);
                tail->setParent(this);
                row->addWidget(tail, 0, Qt::AlignCenter);
            }
        }

        _close = new QToolButton(this);
        _close->setObjectName(u"tabClose"_qs);
        _close->setText(u"\u2715"_qs);
        _close->setAutoRaise(true);
        _close->setFixedWidth(kStyle.closeBoxWidth);
        _closable = tab.closable;
        row->addSpacing(kStyle.closeGap);
        row->addWidget(_close);
        _close->setVisible(false);
        connect(_close, &QToolButton::clicked, this, [this] { closeTab(); });

        const auto& colors = MyTheme::theme(ui ? ui->brightness() : Brightness::light).tabbar;
        QString sheet;
        if (selected) {
            sheet = u"#tab { background: %1; }"_qs.arg(colors.selectedTabBackground.name(QColor::HexArgb));
            if (const auto border = host->options().selectedBorderColor)
                sheet += u"#tab { border-bottom: 2px solid %1; }"_qs.arg(border->name());
        }
        _label->setStyleSheet(
            u"color: %1;"_qs.arg((selected ? colors.selectedTabText : colors.unselectedTabText).name()));
        setStyleSheet(sheet);
    }

    QToolButton* closeButton() const { return _close; }

protected:
    void enterEvent(QEnterEvent*) override { _close->setVisible(_closable); }
    void leaveEvent(QEvent*) override { _close->setVisible(false); }
    void mousePressEvent(QMouseEvent* event) override { // a press on a tab never drags
        event->accept();
        const auto& menu = _host->options().onTabMenu;
        const auto controller = _host->controller();
        if (event->buttons() == Qt::RightButton && menu && controller && _index < controller->length())
            menu(controller->state().tabs[_index].key, event->globalPosition().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
        const auto controller = _host->controller();
        if (!controller || _index >= controller->length()) return;
        const auto onTap = controller->state().tabs[_index].onTap;
        controller->jumpTo(_index);
        if (onTap) onTap();
    }

private:
    void closeTab() {
        const auto controller = _host->controller();
        if (!controller || _index >= controller->length()) return;
        if (const auto onClose = controller->state().tabs[_index].onClose)
            onClose();
        else
            controller->remove(_index);
    }

    DesktopTab* _host;
    int _index;
    QLabel* _label;
    QToolButton* _close;
    bool _closable = true;
};

QToolButton* windowButton(QWidget* parent, const QString& name, const QString& glyph, const QString& tip) {
    auto button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(glyph);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFixedSize(kStyle.buttonBoxSize, kStyle.buttonBoxSize);
    return button;
}
} // namespace

DesktopTabBar::DesktopTabBar(DesktopTab* host)
    : QFrame(host), _host(host), _controller(host->controller()), _scroll(new QScrollArea(this)),
      _strip(new QWidget) {
    setObjectName(u"DesktopTabBar"_qs);
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _stripLayout = new QHBoxLayout(_strip);
    _stripLayout->setContentsMargins(0, 0, 0, 0);
    _stripLayout->setSpacing(0);
    _stripLayout->setSizeConstraint(QLayout::SetFixedSize);
    _scroll->setWidget(_strip);
    _strip->setAutoFillBackground(false); // the title bar's themed background shows through
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidgetResizable(false);
    row->addWidget(_scroll, 1);

    const auto ui = host->context() ? host->context()->ui() : nullptr;
    const auto tr = [ui](const QString& text) { return ui ? ui->tr(text) : text; };
    if (host->options().tail) row->addWidget(host->options().tail);
    const auto context = host->context();
    const bool compatible = context && context->kUseCompatibleUiMode();
    _minimize = windowButton(this, u"minimizeButton"_qs, u"\u2013"_qs, tr(u"Minimize"_qs));
    connect(_minimize, &QToolButton::clicked, this, [this] { _host->minimizeWindow(); });
    if (host->options().showMaximize) {
        _maximize = windowButton(this, u"maximizeButton"_qs, QString(), QString());
        connect(_maximize, &QToolButton::clicked, this, [this] {
            _host->toggleMaximize();
            updateMaximizeButton();
        });
    }
    _close = windowButton(this, u"closeButton"_qs, u"\u2715"_qs, tr(u"Close"_qs));
    connect(_close, &QToolButton::clicked, this, [this] { detach(_host->closeWindow(), u"close: "_qs); });
    for (auto button : {_minimize, _maximize, _close}) {
        if (!button) continue;
        button->setVisible(!compatible); // Windows 7 draws its own buttons
        row->addWidget(button);
    }
    if (context) {
        connect(&context->stateGlobal().maximized(), &ObservableBase::changed, this,
                [this] { updateMaximizeButton(); });
    }
    updateMaximizeButton();

    auto& scroll = _controller->scrollController();
    scroll.attach();
    connect(&scroll, &TabStripScrollController::offsetChanged, this,
            [this](double offset) { _scroll->horizontalScrollBar()->setValue(qRound(offset)); });
    connect(_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (_controller) _controller->scrollController().setOffset(value);
    });
    connect(_controller, &DesktopTabController::stateChanged, this, [this] { rebuild(); });
    if (ui) connect(ui, &WindowUi::brightnessChanged, this, [this] { rebuild(); });
    rebuild();
}

DesktopTabBar::~DesktopTabBar() {
    if (_controller) _controller->scrollController().detach();
}

QList<QWidget*> DesktopTabBar::items() const {
    QList<QWidget*> result;
    for (int i = 0; i < _stripLayout->count(); ++i)
        if (auto widget = _stripLayout->itemAt(i)->widget()) result.append(widget);
    return result;
}

void DesktopTabBar::rebuild() {
    while (auto item = _stripLayout->takeAt(0)) {
        if (auto widget = item->widget()) {
            widget->hide();
            widget->deleteLater(); // the click that got here may still run in it
        }
        delete item;
    }
    const auto controller = _controller.data();
    if (!controller) return;
    // The main window shows its only tab ("Home") as an empty strip.
    if (controller->length() == 1 && isMainOrInstall(_host->tabType())) return;
    for (int i = 0; i < controller->length(); ++i)
        _stripLayout->addWidget(new TabItem(_host, i, _strip));
    QTimer::singleShot(0, this, [this] { reportExtents(); });
}

void DesktopTabBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    reportExtents();
}

void DesktopTabBar::reportExtents() {
    if (!_controller) return;
    _strip->adjustSize();
    const double viewport = _scroll->viewport()->width();
    _controller->scrollController().setExtents(viewport, std::max(0.0, _strip->width() - viewport));
}

void DesktopTabBar::updateMaximizeButton() {
    if (!_maximize) return;
    const auto context = _host->context();
    const bool maximized = context && context->stateGlobal().maximized().value();
    const auto ui = context ? context->ui() : nullptr;
    const QString tip = maximized ? u"Restore"_qs : u"Maximize"_qs;
    _maximize->setText(maximized ? u"\u2750"_qs : u"\u25A1"_qs);
    _maximize->setToolTip(ui ? ui->tr(tip) : tip);
}
