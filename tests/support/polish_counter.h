#pragma once

// Counts how often the style polishes each widget of a window: under a root with a style sheet every
// polish runs through the style sheet's style, and a widget moved in after it was styled, shown
// before its window, or given a sheet of its own once styled, is polished again.
//
// Set it as the root's style before the root gets its sheet: the root's children take it with the
// sheet. A widget that got a sheet of its own before it was in the window keeps a style of its own,
// outside the count. It must outlive the root.
#include "common/my_theme.h"
#include "test_wait.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QProxyStyle>
#include <QWidget>

#include <string>

class PolishCounter : public QProxyStyle {
public:
    PolishCounter() : QProxyStyle(QApplication::style()->name()) {}

    using QProxyStyle::polish;
    void polish(QWidget* widget) override {
        if (_counting) {
            // A widget deleted and another made at its address must not add up.
            if (!_counts.contains(widget))
                connect(widget, &QObject::destroyed, this, [this, widget] { _counts.remove(widget); });
            ++_counts[widget];
        }
        QProxyStyle::polish(widget);
    }

    // Counting ends when `widget` first paints: what a window does once it shows is not its start.
    void stopAtFirstPaint(QWidget* widget) {
        _painted = widget;
        widget->installEventFilter(this);
    }
    bool counting() const { return _counting; }

    // When counting ended: "Class#name xN" of each widget of the window not polished exactly once
    // ("x0": styled outside the count, before it was in the window).
    const std::string& notPolishedOnce() const { return _notOnce; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (_counting && watched == _painted && event->type() == QEvent::Paint) {
            _counting = false;
            const QWidget* root = _painted->window();
            auto widgets = root->findChildren<const QWidget*>();
            widgets.prepend(root);
            for (const auto* widget : std::as_const(widgets)) {
                if (widget->window() != root) continue; // a window of its own starts on its own
                if (const int n = _counts.value(widget); n != 1)
                    _notOnce += std::string(widget->metaObject()->className()) + '#' +
                                widget->objectName().toStdString() + " x" + std::to_string(n) + ' ';
            }
        }
        return QProxyStyle::eventFilter(watched, event);
    }

private:
    QHash<const QWidget*, int> _counts;
    QPointer<QWidget> _painted;
    bool _counting = true;
    std::string _notOnce;
};

// A window with the program's style sheet whose polishes are counted, for a test to build in.
struct CountedStyledWindow {
    PolishCounter counter; // outlives the root
    QWidget root;

    explicit CountedStyledWindow(QSize size) {
        root.setStyle(&counter);
        MyTheme::applyTo(&root, Brightness::light);
        root.resize(size);
    }

    // Shows the window; once `widget` has first painted, the widgets not polished exactly once.
    std::string shownUntilPainted(QWidget* widget) {
        counter.stopAtFirstPaint(widget);
        root.show();
        if (!eventually([this] { return !counter.counting(); })) return "never painted";
        return counter.notPolishedOnce();
    }
};
