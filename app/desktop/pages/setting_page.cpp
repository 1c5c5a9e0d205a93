#include "desktop/pages/setting_page.h"

#include "common/widgets/remote_block.h"
#include "detach.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "window_context.h"

#include <QApplication>
#include <QEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kPageMargin = 24;
constexpr int kScrollToChildMs = 250; // the slide of scrollToChild
}

SettingPage::SettingPage(WindowContext* context, const QString& name, const QString& lockLabel, QWidget* parent)
    : QScrollArea(parent), _context(context), _lockLabel(lockLabel) {
    setObjectName(name);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus); // Tab goes to the controls, which scroll into view

    if (!_lockLabel.isEmpty()) {
        try {
            _locked = context->core().mainIsInstalled();
        } catch (...) {
            // Without an answer the page stays locked: the safe side for an installed copy.
            _locked = true;
            qvLog(objectName() + u": "_qs + currentExceptionLogText());
        }
    }
}

std::function<void()> SettingPage::rebuilder() {
    return [self = QPointer<SettingPage>(this)] {
        if (self) self->rebuild();
    };
}

void SettingPage::rebuild() {
    if (_pending) return;
    _pending = true;
    QTimer::singleShot(0, this, [this] {
        if (_pending) buildNow();
    });
}

void SettingPage::buildNow() {
    _pending = false;
    if (!_context) return;
    _built = true;
    ++_builds;
    const int scrolled = verticalScrollBar()->value();
    const QString focused = focusedControlName();
    if (auto* old = takeWidget()) old->deleteLater();
    auto content = new QWidget;
    content->setObjectName(u"settingPageContent"_qs);
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    column->setSpacing(SettingsStyle::kCardGap);
    if (_locked) {
        column->addWidget(lockCard(_context, _lockLabel, [self = QPointer<SettingPage>(this)] {
            if (!self) return;
            self->_locked = false;
            self->rebuild();
        }));
    }
    auto body = new QWidget;
    auto bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(SettingsStyle::kCardGap);
    try {
        build(bodyColumn, SettingFacts::read(_context));
    } catch (...) {
        qvLog(objectName() + u": "_qs + currentExceptionLogText());
    }
    auto guarded = preventMouseKeyBuilder(_locked, body);
    guarded->setObjectName(u"settingPageBody"_qs);
    column->addWidget(guarded);
    column->addStretch(1);
    setWidget(content);
    layOutNow(); // else the old position is cut to the range of a content not yet laid out
    verticalScrollBar()->setValue(scrolled);
    if (!focused.isEmpty()) refocus(content, focused);
    if (!_scrollTarget.isEmpty()) scrollToTargetSoon();
}

// The content's height and the scroll range as they are once laid out.
void SettingPage::layOutNow() {
    if (widget() && widget()->layout()) widget()->layout()->activate();
    QEvent layoutRequest(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &layoutRequest);
}

void SettingPage::scrollToChild(const QString& name) {
    _scrollTarget = name;
    if (_built && !_pending) scrollToTargetSoon();
}

// On the next turn, when the new content has its layout. Parts of a page that arrive late (lists
// the core answers later) can push the child down while it slides: it is aimed at again then.
void SettingPage::scrollToTargetSoon(int aimsLeft) {
    QTimer::singleShot(0, this, [this, aimsLeft] {
        QWidget* content = widget();
        QWidget* target = content ? content->findChild<QWidget*>(_scrollTarget) : nullptr;
        if (!target || _pending) return;
        layOutNow();
        const int middle = target->mapTo(content, QPoint(0, target->height() / 2)).y();
        auto* bar = verticalScrollBar();
        const int value = std::clamp(middle - viewport()->height() / 2, bar->minimum(), bar->maximum());
        if (value == bar->value() || aimsLeft <= 0) {
            _scrollTarget.clear();
            return;
        }
        auto* slide = new QPropertyAnimation(bar, "value", this);
        slide->setDuration(kScrollToChildMs);
        slide->setEasingCurve(QEasingCurve::InOutCubic);
        slide->setEndValue(value);
        connect(slide, &QPropertyAnimation::finished, this, [this, aimsLeft] {
            if (!_scrollTarget.isEmpty()) scrollToTargetSoon(aimsLeft - 1);
        });
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

QString SettingPage::focusedControlName() const {
    auto* focus = QApplication::focusWidget();
    if (!widget() || !focus || !widget()->isAncestorOf(focus)) return {};
    for (QWidget* at = focus; at && at != widget(); at = at->parentWidget())
        if (!at->objectName().isEmpty()) return at->objectName();
    return {};
}

void SettingPage::refocus(QWidget* content, const QString& name) {
    auto* control = content->findChild<QWidget*>(name);
    if (!control) return;
    if (control->focusPolicy() == Qt::NoFocus) {
        // A row keeps its focus in its box or button.
        const auto parts = control->findChildren<QWidget*>();
        const auto found = std::find_if(parts.begin(), parts.end(),
                                        [](QWidget* part) { return part->focusPolicy() != Qt::NoFocus; });
        if (found == parts.end()) return;
        control = *found;
    }
    control->setFocus(Qt::OtherFocusReason);
}

void SettingPage::reloadOptions() {
    // A held button may be a slider's drag: a build now would take the slider away.
    if (!widget() || _pending || QGuiApplication::mouseButtons() != Qt::NoButton) return;
    bool again = false;
    for (auto* watch : widget()->findChildren<OptionWatch*>())
        if (watch->changedElsewhere() && !watch->refresh()) again = true;
    if (again) rebuild();
}

void SettingPage::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // Shown again after another page: read everything again.
    if (!_built)
        buildNow();
    else if (!event->spontaneous())
        rebuild();
}

void SettingPage::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    // The window's rebuild after a language or theme change: read the texts and colours again.
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) && _built) rebuild();
}
