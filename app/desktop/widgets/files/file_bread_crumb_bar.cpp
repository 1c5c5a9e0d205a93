/*
 * Lays the parts of a path out as flat buttons with chevrons between them, inside a scroll area
 * without visible scroll bars. setParts rebuilds the row from scratch, and a click on a button
 * emits its position in the list. One animation drives the hidden horizontal scroll bar; a
 * rebuild, a wheel turn and a new delayed scroll stop it first, so that they don't compete for the
 * same value.
 */
#include "desktop/widgets/files/file_bread_crumb_bar.h"

#include "common/widgets/icons/icon_provider.h"
#include "utils/text_formats.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

FileBreadCrumbBar::FileBreadCrumbBar(QColor iconColor, QWidget* parent)
    : QScrollArea(parent), _iconColor(iconColor) {
    setObjectName(u"breadCrumb"_qs);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _bar = new QWidget(this);
    _layout = new QHBoxLayout(_bar);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    setWidget(_bar);
    // The bar shows the location area's own colour in both themes.
    viewport()->setAutoFillBackground(false);
    _bar->setAutoFillBackground(false);
    viewport()->installEventFilter(this);
    _bar->installEventFilter(this);
    _animation = new QPropertyAnimation(horizontalScrollBar(), "value", this);
    _animation->setDuration(kScrollDurationMs);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
}

void FileBreadCrumbBar::setParts(const QStringList& labels, const QIcon& firstIcon) {
    _animation->stop();
    // takeAt hands over the layout item only; its widget must be deleted too, or the old buttons
    // would stay as children of the bar.
    while (auto* item = _layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int k = 0; k < labels.size(); ++k) {
        if (k > 0) {
            auto* chevron = new QLabel(_bar);
            chevron->setPixmap(
                IconProvider::pixmap(u"chevron_right"_qs, 12, _iconColor, devicePixelRatioF()));
            _layout->addWidget(chevron);
        }
        auto* item = new QToolButton(_bar);
        item->setAutoRaise(true);
        item->setText(withoutMnemonics(displayPeerText(labels[k])));
        if (k == 0 && !firstIcon.isNull()) item->setIcon(firstIcon);
        item->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        connect(item, &QToolButton::clicked, this, [this, k] { emit partPressed(k); });
        _layout->addWidget(item);
    }
    _layout->addStretch(1);
}

void FileBreadCrumbBar::scrollToEndLater() {
    QTimer::singleShot(kScrollDelayMs, this, [self = QPointer<FileBreadCrumbBar>(this)] {
        if (!self || !self->isVisible()) return;
        auto* bar = self->horizontalScrollBar();
        self->_animation->stop();
        self->_animation->setStartValue(bar->value());
        // Read only now, after the delay, when the new buttons have had time to be laid out and
        // the range fits them.
        self->_animation->setEndValue(bar->maximum());
        self->_animation->start();
    });
}

int FileBreadCrumbBar::scrollOffset() const {
    return horizontalScrollBar()->value();
}

void FileBreadCrumbBar::wheelEvent(QWheelEvent* event) {
    _animation->stop();
    auto* bar = horizontalScrollBar();
    // A wheel delta of 120 moves the bar left by 60, a delta of -120 right by 60, within its
    // range.
    bar->setValue(std::clamp(bar->value() - event->angleDelta().y() / 2, bar->minimum(), bar->maximum()));
    event->accept();
}

bool FileBreadCrumbBar::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == viewport() || watched == _bar) && event->type() == QEvent::MouseButtonRelease) {
        // Returning true ends the release here, so one on the bar doesn't travel on to the
        // viewport and count twice.
        emit spaceTapped();
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}
