#pragma once

#include "platform_export.h"

#include <QList>
#include <QRectF>

#include <optional>

// One screen of this computer in logical pixels of the virtual desktop: its frame, the visible frame
// (the work area without task bars) and its scale factor.
struct ScreenInfo {
    QRectF frame;
    QRectF visibleFrame;
    double scaleFactor = 1.0;

    bool operator==(const ScreenInfo&) const = default;
};

// The list of screens. The windows layers take it by interface so that tests can set fake screens.
class KESTRUNE_PLATFORM_EXPORT Screens {
public:
    virtual ~Screens();
    virtual QList<ScreenInfo> screens() const = 0;

    // The screen that holds the centre of `rect`, else the one it overlaps most, else the first.
    std::optional<ScreenInfo> screenFor(const QRectF& rect) const;
};

// The screens the windowing system reports.
class KESTRUNE_PLATFORM_EXPORT SystemScreens : public Screens {
public:
    QList<ScreenInfo> screens() const override;
};

// A fixed list of screens.
class KESTRUNE_PLATFORM_EXPORT FixedScreens : public Screens {
public:
    explicit FixedScreens(QList<ScreenInfo> screens) : _screens(std::move(screens)) {}
    QList<ScreenInfo> screens() const override { return _screens; }

private:
    QList<ScreenInfo> _screens;
};

// The top-left corner that puts a window of `size` at `alignment` inside `area` (centred on an axis
// the alignment leaves open).
KESTRUNE_PLATFORM_EXPORT QPointF alignedPosition(const QSizeF& size, Qt::Alignment alignment,
                                                 const QRectF& area);
