#pragma once

#include "common/widgets/setting_widgets.h"

#include <QPointer>
#include <QScrollArea>

class QVBoxLayout;
class WindowContext;

// One page of the settings: a scrolling column of cards that it builds from the core's options.
// The page keeps no copies of values: every build reads them again, and a change stores at once and
// rebuilds. A lockable page starts locked on an installed copy and stays unlocked, once unlocked,
// for as long as it lives; while locked its cards take no input and show disabled.
class SettingPage : public QScrollArea {
    Q_OBJECT
public:
    // `lockLabel`: the translation key of the unlock button; empty for a page without a lock.
    SettingPage(WindowContext* context, const QString& name, const QString& lockLabel = {},
                QWidget* parent = nullptr);

    bool isLocked() const { return _locked; }
    // Builds the page again on a later turn of the event loop (several asks give one build).
    void rebuild();
    // Builds now; a page builds itself when first shown.
    void buildNow();
    int buildCount() const { return _builds; }
    // Reads the options of every control again (their OptionWatch): changes made by the core or
    // another window show, in place or by a new build.
    void reloadOptions();
    // Scrolls, in a short animation, so that the child named `name` stands in the middle of the
    // view: once the page's pending build is laid out, or at once when none is pending.
    void scrollToChild(const QString& name);

protected:
    // Adds the page's cards to `column`; `facts` were read for this build.
    virtual void build(QVBoxLayout* column, const SettingFacts& facts) = 0;
    WindowContext* context() const { return _context; }
    // A rebuilding callback for controls and dialogs, safe after the page is gone.
    std::function<void()> rebuilder();
    // Whether the controls are enabled: not while the page is locked.
    bool unlocked() const { return !_locked; }

    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A build keeps the keyboard focus on the control that had it (found again by its name).
    QString focusedControlName() const;
    static void refocus(QWidget* content, const QString& name);
    void scrollToTargetSoon(int aimsLeft = kScrollAims);
    static constexpr int kScrollAims = 3;
    void layOutNow();

    QPointer<WindowContext> _context;
    QString _lockLabel;
    bool _locked = false;
    bool _pending = false;
    QString _scrollTarget; // the child scrollToChild asked for, until it is reached
    bool _built = false;
    int _builds = 0;
};
