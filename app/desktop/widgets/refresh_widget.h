#pragma once

#include "desktop/widgets/animated_rotation_widget.h"

class WindowUi;

// A refresh button whose icon turns once (200 ms) on every press and keeps turning, a turn at a
// time, while the caller's `spinning` flag is true; a turn in progress completes when it goes false.
// It keeps a margin of 1 beside its patch of the window background.
class RefreshWidget : public AnimatedRotationWidget {
    Q_OBJECT
public:
    static constexpr int kSideMargin = 1;

    RefreshWidget(SvgIcon* icon, std::function<void()> onPressed, const Observable<bool>& spinning,
                  QWidget* parent = nullptr);
};

// The refresh of a peer tab's bar: the icon upside down, in the grey of the bar's other actions,
// with the tooltip "Refresh"; it spins while `spinning` holds.
RefreshWidget* makePeerTabRefreshButton(WindowUi* ui, std::function<void()> onPressed,
                                        const Observable<bool>& spinning);
