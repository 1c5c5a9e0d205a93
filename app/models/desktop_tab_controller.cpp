/*
 * Keeps a window's ordered tabs and the selected index, and turns changes to them into a signal,
 * callbacks and a delayed move of the page view and the tab strip. Selecting goes through jumpTo,
 * which add, remove and the lookups by key share: it stores the index and announces the state at
 * once, then leaves the two view controllers to a timer. The strip controller works out how far to
 * scroll, or remembers the tab until the view has reported a width. clear stands apart: it empties
 * the list without selecting anything.
 */
#include "models/desktop_tab_controller.h"

#include "detach.h"
#include "models/tabbar_constants.h"
#include "qv_log.h"
#include "window_context.h"

#include <QEasingCurve>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

namespace {
// The "ease" curve of the strip's animations.
QEasingCurve easeCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The segment starts at (0, 0) by itself. Its last point has to be (1, 1), or an animation
    // would not finish at its end value.
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return curve;
}
} // namespace

bool isMainWindowKind(DesktopTabType type) {
    return type == DesktopTabType::main || type == DesktopTabType::cm || type == DesktopTabType::install;
}

bool isMainOrInstall(DesktopTabType type) {
    return type == DesktopTabType::main || type == DesktopTabType::install;
}

void TabPageController::jumpToPage(int page) {
    _page = page;
    emit pageChanged(page);
}

// The item extent comes from the whole content, viewport plus scrollable rest. With a viewport of
// 300, a maximum of 200 and 5 items, each item is 100 wide: tab 4 ends at 500, so an offset of 0
// moves to 200; tab 0 at offset 150 moves back to 0; tab 2 spans 200 to 300 and stays put at
// offset 50.
std::optional<double> tabScrollTarget(double offset, double viewportExtent, double maxScrollExtent,
                                      int itemCount, int index) {
    const double extent = itemCount < 1 ? 0.0 : (viewportExtent + maxScrollExtent) / itemCount;
    const double itemStart = index * extent;
    const double itemEnd = (index + 1) * extent - viewportExtent;
    double target;
    if (offset < itemEnd)
        target = itemEnd;
    else if (offset > itemStart)
        target = itemStart;
    else
        return std::nullopt;
    return std::clamp(target, 0.0, std::max(0.0, maxScrollExtent));
}

TabStripScrollController::TabStripScrollController(QObject* parent)
    : QObject(parent), _animation(new QVariantAnimation(this)) {
    _animation->setDuration(static_cast<int>(tabbar::kScrollDuration.count()));
    _animation->setEasingCurve(easeCurve());
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setOffset(value.toDouble()); });
}

void TabStripScrollController::setExtents(double viewportExtent, double maxScrollExtent) {
    _viewportExtent = viewportExtent;
    _maxScrollExtent = maxScrollExtent;
    // The waiting index is taken out before the scroll, so a later layout does not scroll to it a
    // second time. A zero viewport leaves it waiting.
    if (_pendingIndex && viewportExtent > 0) scrollToIndex(*std::exchange(_pendingIndex, std::nullopt));
}

void TabStripScrollController::setOffset(double offset) {
    // Both the animation and the view report here; an unchanged offset ends the exchange, so a
    // view that echoes the offset it was given causes no further signal.
    if (offset == _offset) return;
    _offset = offset;
    emit offsetChanged(offset);
}

void TabStripScrollController::animateTo(double target, std::optional<std::chrono::milliseconds> duration) {
    // A running scroll is stopped first, so the new one starts from the offset reached so far. The
    // duration is set every time because an earlier call may have used another.
    _animation->stop();
    _animation->setDuration(static_cast<int>(duration.value_or(tabbar::kScrollDuration).count()));
    _animation->setStartValue(_offset);
    _animation->setEndValue(target);
    _animation->start();
}

void TabStripScrollController::scrollToIndex(int index) {
    if (_viewportExtent <= 0) {
        _pendingIndex = index;
        return;
    }
    _pendingIndex.reset();
    // Where the strip is heading: a running scroll would otherwise carry the tab out of view again.
    const double from =
        _animation->state() == QAbstractAnimation::Running ? _animation->endValue().toDouble() : _offset;
    if (const auto target = tabScrollTarget(from, _viewportExtent, _maxScrollExtent, itemCount, index))
        animateTo(*target);
}

DesktopTabController::DesktopTabController(DesktopTabType tabType, Services services, QObject* parent)
    : QObject(parent), _tabType(tabType), _services(std::move(services)),
      _scrollController(new TabStripScrollController(this)), _pageController(new TabPageController(this)) {}

DesktopTabController::~DesktopTabController() = default;

int DesktopTabController::indexOf(const QString& key) const {
    for (int i = 0; i < length(); ++i)
        if (_state.tabs[i].key == key) return i;
    return -1;
}

// A key that is already listed only gets selected. The selection asks for no onSelected call, so
// that callback runs here only when one of the two services says yes.
void DesktopTabController::add(TabInfo tab) {
    int target = indexOf(tab.key);
    if (target < 0) {
        // Announced once, by the selection below: each announcement lays out every tab's item.
        _state.tabs.append(std::move(tab));
        _scrollController->itemCount = length();
        target = length() - 1;
    }
    try {
        jumpTo(target, false);
    } catch (...) {
        qvLog(u"Failed to jumpTo: "_qs + currentExceptionLogText());
        emit stateChanged(); // the tab came all the same
    }
}

bool DesktopTabController::callsOnSelectedAlways() const {
    // A failing question counts as "no": the selection itself has been made.
    const auto ask = [](const std::function<bool()>& question, const QString& name) {
        if (!question) return false;
        try {
            return question();
        } catch (...) {
            qvLog(name + u": "_qs + currentExceptionLogText());
            return false;
        }
    };
    return ask(_services.isIncomingOnly, u"is_incoming_only"_qs) ||
           ask(_services.isOutgoingOnly, u"is_outgoing_only"_qs);
}

bool DesktopTabController::jumpTo(int index, bool callOnSelected) {
    if (index < 0) return false;
    _state.selected = index;
    // The views move after kSelectDelay, when direct listeners of stateChanged have already
    // handled the new state. The tab count is read again then, as tabs may have come or gone
    // meanwhile, and the timer dies with this controller.
    QTimer::singleShot(tabbar::kSelectDelay, this, [this, index] {
        if (_pageController->hasClients()) _pageController->jumpToPage(index);
        _scrollController->itemCount = length();
        if (_scrollController->hasClients() && index < _scrollController->itemCount)
            _scrollController->scrollToIndex(index);
    });
    emit stateChanged();
    if (callsOnSelectedAlways() || callOnSelected) {
        // After the last tab has been removed, index 0 is still stored and announced, but there is
        // no key to report.
        if (index < length() && onSelected) onSelected(_state.tabs[index].key);
    }
    return true;
}

bool DesktopTabController::jumpToByKey(const QString& key) {
    return jumpTo(indexOf(key), true);
}

bool DesktopTabController::jumpToByKeyAndDisplay(const QString& key, int display, bool isCamera) {
    if (!displayOfPage) return false;
    for (int i = 0; i < length(); ++i) {
        const auto& tab = _state.tabs[i];
        if (tab.key == key && !tab.page.isNull() && displayOfPage(tab.page, isCamera) == display)
            return jumpTo(i, true);
    }
    return false;
}

void DesktopTabController::closeBy(std::optional<QString> key) {
    if (!key) {
        if (_state.selected < length()) remove(_state.selected);
        return;
    }
    remove(indexOf(*key));
}

void DesktopTabController::remove(int index) {
    if (index < 0 || index >= length()) return;
    const QString key = _state.tabs[index].key;
    const int selected = _state.selected;
    const int last = length() - 1;
    int next = 0;
    // Removing a tab before the selected one shifts that one left: with tab 2 of three selected,
    // removing tab 0 gives 1, the same tab. The lower bound covers removing the only tab.
    if (index == last || index < selected) next = std::max(0, selected - 1);
    _state.tabs.removeAt(index);
    _scrollController->itemCount = length();
    jumpTo(next, true);
    // The callback sees the list and selection as they are after the removal, so it gets the old
    // index and the key copied before the record went.
    if (onRemoved) onRemoved(index, key);
}

void DesktopTabController::clear() {
    QStringList keys;
    for (const auto& tab : std::as_const(_state.tabs)) keys << tab.key;
    _state.tabs.clear();
    emit stateChanged();
    if (onCleared && !keys.isEmpty()) onCleared(keys);
}

bool isInHomePage(WindowContext* context) {
    const auto controller = context->registry().findOrNull<DesktopTabController>();
    return controller && controller->state().selected == 0;
}
