// The Display menu: view style and custom scale, scroll style, image quality, codec, resolution,
// virtual displays, cursor and display toggles, privacy mode.
#include "desktop/widgets/toolbar/toolbar_menus.h"

#include "common/shared_state.h"
#include "desktop/widgets/toolbar/screen_adjustor.h"
#include "desktop/widgets/toolbar/toolbar_dialogs.h"
#include "desktop/widgets/toolbar/value_thumb_slider.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/canvas_model.h"
#include "models/custom_scale_controls.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

struct DisplayMenuStyle {
    static constexpr int kNudgeButtonSize = 28;
    static constexpr int kScaleDivisions = 995;
    static constexpr int kEdgeMin = 20;
    static constexpr int kEdgeMax = 150;
    static constexpr int kResolutionFieldWidth = 42;
    static constexpr int kResolutionFieldChars = 4;
};

// A task that is done at once, for the branch of the "Adjust Window" action whose adjustor is
// gone; both branches must return the same task type.
QCoro::Task<> noAdjustment() {
    co_return;
}

// Without a context or window UI the text comes back untranslated. The session itself must not be
// null.
QString tr(FFI* ffi, const QString& text) {
    auto* context = ffi->context();
    return context && context->ui() ? context->ui()->tr(text) : text;
}

QToolButton* nudgeButton(const QString& tooltip, const QString& glyph) {
    auto button = new QToolButton;
    button->setText(glyph);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setMinimumSize(DisplayMenuStyle::kNudgeButtonSize, DisplayMenuStyle::kNudgeButtonSize);
    return button;
}

// The custom scale row: Decrease, the slider with its value thumb, Increase.
QWidget* customScaleRow(FFI* ffi) {
    auto row = new QWidget;
    row->setObjectName(u"customScaleRow"_qs);
    // The controls object is a child of the row, as the slider and buttons become through the
    // layout, so the raw pointers in the lambdas below go together with the row.
    auto controls = new CustomScaleControls(ffi, kCustomScaleDebounce, row);
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto decrease = nudgeButton(tr(ffi, u"Decrease"_qs), u"\u2212"_qs);
    auto slider = new ValueThumbSlider(CustomScaleControls::kMinPercent, CustomScaleControls::kMaxPercent,
                                       DisplayMenuStyle::kScaleDivisions, u"%"_qs);
    slider->setFormatter(&CustomScaleControls::mapPosToPercent);
    slider->setAccessibleName(u"Custom scale slider"_qs);
    auto increase = nudgeButton(tr(ffi, u"Increase"_qs), u"+"_qs);
    layout->addWidget(decrease);
    layout->addWidget(slider, 1);
    layout->addWidget(increase);
    const auto redraw = [controls, slider] {
        slider->setPosition(controls->sliderPos());
        slider->setAccessibleDescription(QString::number(controls->scaleValue()) + u"%"_qs);
    };
    // Run before valueChanged is connected, so setting the starting position is not taken for a
    // choice by the user.
    redraw();
    QObject::connect(controls, &CustomScaleControls::changed, slider, redraw);
    QObject::connect(slider, &QSlider::valueChanged, controls,
                     [controls, slider] { controls->onSliderChanged(slider->position()); });
    QObject::connect(decrease, &QToolButton::clicked, controls, [controls] { controls->nudgeScale(-1); });
    QObject::connect(increase, &QToolButton::clicked, controls, [controls] { controls->nudgeScale(1); });
    // Started after the connections are in place, so a change reported while loading reaches
    // redraw and moves the slider.
    detach(controls->load(), u"[CustomScale] Failed to get initial value: "_qs);
    return row;
}

// The edge-scroll thickness, 20 to 150 px; every step is sent.
QWidget* edgeThicknessControl(double value, std::function<void(double)> onChanged) {
    auto slider = new ValueThumbSlider(DisplayMenuStyle::kEdgeMin, DisplayMenuStyle::kEdgeMax,
                                       DisplayMenuStyle::kEdgeMax - DisplayMenuStyle::kEdgeMin, u"px"_qs);
    slider->setObjectName(u"edgeThicknessControl"_qs);
    // The slider takes a fraction of its range: 85 px gives (85 - 20) / 130 = 0.5. As `value` is a
    // double, the division is not cut to a whole number.
    slider->setPosition((value - DisplayMenuStyle::kEdgeMin) / (DisplayMenuStyle::kEdgeMax - DisplayMenuStyle::kEdgeMin));
    slider->setAccessibleDescription(QString::number(std::lround(value)) + u"px"_qs);
    // Without a callback the slider still shows the value but cannot be moved.
    slider->setEnabled(bool(onChanged));
    // The signal carries the step counted from the minimum, one step per pixel: step 65 reports 20
    // + 65 = 85 px. It is connected after the starting position is set, so building the control
    // sends nothing.
    if (onChanged)
        QObject::connect(slider, &QSlider::valueChanged, slider,
                         [onChanged](int step) { onChanged(DisplayMenuStyle::kEdgeMin + step); });
    return slider;
}

// The order matters: the core stores the style, the canvas then updates from it, and the drop-down
// is rebuilt last so its radios and thickness row match. The session may close during either
// await, so it is tested again before each further use.
QCoro::Task<> setScrollStyle(QPointer<FFI> session, QString value, QPointer<ToolbarDropDown> dropDown) {
    if (!session) co_return;
    co_await session->context()->core().sessionSetScrollStyle(session->sessionId(), value);
    if (!session) co_return;
    co_await session->canvasModel().updateScrollStyle();
    if (dropDown) dropDown->rebuild();
}

QCoro::Task<> setEdgeThickness(QPointer<FFI> session, int value) {
    if (!session) co_return;
    co_await session->context()->core().sessionSetEdgeScrollEdgeThickness(session->sessionId(), value);
    // The canvas gets the value after the core call has finished, and only if the session is still
    // there.
    if (session) session->canvasModel().updateEdgeScrollEdgeThickness(value);
}

// The session must be alive when this is called, as the first line uses it without a test. Later
// uses follow a test after each await. The result is empty when the session goes or the view style
// is neither "original" nor "custom".
QCoro::Task<QList<ToolbarMenuItem>> scrollStyleSection(QPointer<FFI> session, QPointer<ToolbarDropDown> dropDown) {
    auto& core = session->context()->core();
    const QUuid id = session->sessionId();
    const QString viewStyle = (co_await core.sessionGetViewStyle(id)).value_or(QString());
    if (!session) co_return {};
    // The core is reached again through the session, because the reference taken above may be
    // stale once an await has passed.
    const QString scrollStyle = (co_await session->context()->core().sessionGetScrollStyle(id)).value_or(QString());
    if (!session) co_return {};
    const auto thickness = co_await session->context()->core().sessionGetEdgeScrollEdgeThickness(id);
    if (!session || (viewStyle != u"original"_qs && viewStyle != u"custom"_qs)) co_return {};

    // Read once per build. The styles below get a change handler only if this is true at that
    // moment, so a later change shows when the menu is built again.
    const bool overflow = session->canvasModel().imageOverflow.value();
    const bool edge = scrollStyle == u"scrolledge"_qs;
    QList<ToolbarMenuItem> items;
    for (const auto& [label, value] : {std::pair{u"ScrollAuto"_qs, u"scrollauto"_qs},
                                       {u"Scrollbar"_qs, u"scrollbar"_qs},
                                       {u"ScrollEdge"_qs, u"scrolledge"_qs}}) {
        TRadioMenu entry{tr(session, label), value, scrollStyle};
        if (overflow)
            entry.onChanged = [session, dropDown](std::optional<QString> chosen) {
                return setScrollStyle(session, chosen.value_or(QString()), dropDown);
            };
        // The section rebuilds itself after a choice; only leaving "scrolledge" by another style closes.
        const bool closes = value != u"scrolledge"_qs && !edge;
        // `closes` is true only for "scrollauto" and "scrollbar" while the current style is not
        // "scrolledge". Choosing "scrolledge", or anything while it is current, keeps the menu
        // open, and the rebuild in setScrollStyle then adds or removes the thickness row.
        items << ToolbarMenuItem::from(entry, closes);
    }
    if (edge) {
        // A thickness the core does not report starts at the minimum, 20 px.
        const double value = thickness.value_or(DisplayMenuStyle::kEdgeMin);
        items << ToolbarMenuItem::control([session, value] {
            return edgeThicknessControl(value, [session](double chosen) {
                const int rounded = int(std::lround(chosen));
                detach(setEdgeThickness(session, rounded), u"Failed to set the edge thickness: "_qs);
            });
        });
    }
    // The section brings its own closing divider, so the caller can append an empty result without
    // leaving a stray line.
    items << ToolbarMenuItem::divider();
    co_return items;
}

// --- Resolution submenu ---

struct ScaledRect {
    int width = 0;
    int height = 0;
};

// The displays' rectangle divided by the current display's scale and cut to whole pixels: 3840 x
// 2160 at scale 2 gives 1920 x 1080. A scale below 1, or no current display, counts as 1, so the
// size is not enlarged and the division cannot be by zero.
std::optional<ScaledRect> scaledRect(FfiModel& model) {
    const auto rect = model.displaysRect();
    if (!rect) return std::nullopt;
    const auto display = model.peerInfo().tryGetDisplay();
    const double scale = std::max(1.0, display ? display->scale : 1.0);
    return ScaledRect{int(rect->width() / scale), int(rect->height() / scale)};
}

// The resolution of this machine's screen. Under Wayland it comes from the screen the anchor is
// on, so without an anchor there is none; elsewhere the core reports the main display as JSON.
// Callers treat an empty result as having nothing to fit to.
std::optional<Resolution> localResolution(FFI* ffi, QWidget* anchor) {
    auto& core = ffi->context()->core();
    if (core.mainCurrentIsWayland()) {
        if (anchor && anchor->screen()) {
            const QSize size = anchor->screen()->geometry().size();
            return Resolution{size.width(), size.height()};
        }
        return std::nullopt;
    }
    const QString text = core.mainGetMainDisplay();
    if (text.isEmpty()) return std::nullopt;
    try {
        const auto json = nlohmann::ordered_json::parse(text.toStdString());
        // A missing key falls through to the empty result. Malformed text or a value of the wrong
        // type throws, and is logged below instead of leaving the menu unbuilt.
        if (json.contains("w") && json.contains("h")) return Resolution{json.at("w").get<int>(), json.at("h").get<int>()};
    } catch (const std::exception&) {
        qvLog(u"Failed to decode "_qs + logText(text) + u", "_qs + currentExceptionLogText());
    }
    return std::nullopt;
}

QCoro::Task<> adjustAfterResolutionChange(QPointer<FFI> session, ScreenAdjustor::Hooks hooks, int width, int height) {
    if (!session) co_return;
    const auto display = session->ffiModel().peerInfo().tryGetDisplay();
    // The window is fitted only if the display now has exactly the size asked for. If the peer
    // refused, chose another size or has since changed again, the window stays as it is.
    if (!display || display->width != width || display->height != height) co_return;
    // A temporary adjustor owned by the session. If the session is destroyed during an await the
    // adjustor goes with it, which is what the guard detects; otherwise it is deleted at the end.
    auto adjustor = new ScreenAdjustor(session, hooks, session);
    QPointer<ScreenAdjustor> guard = adjustor;
    QPointer<QWidget> view = session->context()->globalKey();
    const bool can = co_await adjustor->isWindowCanBeAdjusted(view);
    // The guard comes first because the await above may have outlived the adjustor. A window that
    // is full screen or maximised is left alone.
    if (guard && can && !guard->isFullscreen() && guard->isWindowMaximized() == false)
        co_await guard->doAdjustWindow(view);
    if (guard) guard->deleteLater();
}

// Changes the shown display's resolution; once the peer has had time, fits the window to it.
QCoro::Task<> changeResolution(QPointer<FFI> session, int width, int height, ScreenAdjustor::Hooks hooks) {
    if (!session) co_return;
    const int display = session->ffiModel().peerInfo().currentDisplay;
    // With -1 as the current display nothing is sent and no fit is scheduled.
    if (display == -1) co_return;
    co_await session->context()->core().sessionChangeResolution(session->sessionId(), display, width, height);
    if (!session) co_return;
    // The session is the timer's context, so Qt drops the call if the session is destroyed before
    // the delay ends. The task itself completes once the request is sent and does not wait for the
    // fit.
    QTimer::singleShot(kResolutionAdjustDelay, session, [session, hooks, width, height] {
        detach(adjustAfterResolutionChange(session, hooks, width, height), u"Failed to fit the window: "_qs);
    });
}

// The resolution chooser's change: remembered per peer and display, sent unless it is the current size.
QCoro::Task<> onResolutionChosen(QPointer<FFI> session, QString peerId, std::optional<QString> value,
                                 QString customWidth, QString customHeight, ScreenAdjustor::Hooks hooks) {
    if (!session) co_return;
    auto& model = session->ffiModel();
    const int display = model.peerInfo().currentDisplay;
    if (display == -1) co_return;
    // Stored before the value is parsed, so "custom" is remembered even when its fields turn out
    // unusable or name the current size. resolutionSubmenu reads it back to choose the selected
    // radio.
    session->context()->stateGlobal().setLastResolutionGroupValue(peerId, display, value);
    if (!value) co_return;
    // A listed value such as "1920x1080" splits into its two numbers, while "custom" takes them
    // from the fields. Anything that does not give two parts is dropped.
    QStringList parts = *value == u"custom"_qs ? QStringList{customWidth, customHeight} : value->split(u'x');
    if (parts.size() != 2) co_return;
    bool okWidth = false, okHeight = false;
    const int width = parts[0].trimmed().toInt(&okWidth);
    const int height = parts[1].trimmed().toInt(&okHeight);
    // An empty or non-numeric field fails toInt and ends here, so no request goes out with half a
    // size.
    if (!okWidth || !okHeight) co_return;
    const auto current = scaledRect(model);
    // The comparison uses the scaled size, the same one the menu shows as selected: at scale 2 a
    // 3840 x 2160 display counts as already being 1920 x 1080.
    if (current && current->width == width && current->height == height) co_return;
    co_await changeResolution(session, width, height, hooks);
}

QWidget* customResolutionRow(QPointer<FFI> session, const QString& peerId, const QString& groupValue,
                             const std::optional<ScaledRect>& rect, QPointer<ToolbarDropDown> dropDown,
                             ScreenAdjustor::Hooks hooks) {
    auto row = new QWidget;
    row->setObjectName(u"customResolutionRow"_qs);
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto radio = new QRadioButton(tr(session, u"resolution_custom_tip"_qs));
    radio->setChecked(groupValue == u"custom"_qs);
    // When the current size is unknown the field is left empty instead of showing 0.
    const auto field = [](int value, bool known) {
        auto edit = new QLineEdit(known ? QString::number(value) : QString());
        edit->setFixedWidth(DisplayMenuStyle::kResolutionFieldWidth);
        edit->setMaxLength(DisplayMenuStyle::kResolutionFieldChars);
        // QLineEdit emits returnPressed only for text the validator accepts, so Enter in an empty
        // field does nothing. The other field is not checked by that, nor is either one on a radio
        // click; onResolutionChosen rejects those cases.
        edit->setValidator(new QIntValidator(0, 9999, edit));
        edit->setFrame(false);
        edit->setTextMargins(3, 3, 3, 3);
        return edit;
    };
    auto width = field(rect ? rect->width : 0, bool(rect));
    auto height = field(rect ? rect->height : 0, bool(rect));
    layout->addWidget(radio);
    layout->addWidget(width);
    layout->addWidget(new QLabel(u" x "_qs));
    layout->addWidget(height);
    layout->addStretch(1);
    // Both texts are copied before the menu closes, as closing it may destroy this row and its
    // fields.
    const auto choose = [session, peerId, width, height, dropDown, hooks] {
        const QString w = width->text();
        const QString h = height->text();
        if (dropDown) dropDown->close();
        detach(onResolutionChosen(session, peerId, u"custom"_qs, w, h, hooks), u"Failed to change the resolution: "_qs);
    };
    // `clicked` is not emitted by setChecked above, so building the row sends nothing, and
    // clicking the radio when it is already selected applies the fields again.
    QObject::connect(radio, &QRadioButton::clicked, row, choose);
    QObject::connect(width, &QLineEdit::returnPressed, row, choose);
    QObject::connect(height, &QLineEdit::returnPressed, row, choose);
    return row;
}

std::optional<ToolbarMenuItem> resolutionSubmenu(FFI* ffi, const QString& peerId, QWidget* anchor,
                                                 ToolbarDropDown* dropDown, ScreenAdjustor::Hooks hooks) {
    auto& model = ffi->ffiModel();
    const auto& info = model.peerInfo();
    const auto display = info.tryGetDisplay();
    // An original size of 0 x 0 marks a virtual display here. It gets the custom size row and is
    // offered the local size even if the peer does not list it.
    const bool isVirtual = display && display->originalWidth == 0 && display->originalHeight == 0;
    // No submenu without keyboard permission or a current display. A physical display also needs
    // at least two resolutions, as a single one leaves nothing to choose.
    if (!model.keyboard() || info.currentDisplay == -1 || !(isVirtual || info.resolutions.size() > 1))
        return std::nullopt;
    QPointer<FFI> session = ffi;
    QPointer<ToolbarDropDown> menu = dropDown;
    const auto rect = scaledRect(model);
    const auto local = localResolution(ffi, anchor);
    const bool originalSet = display && display->originalWidth > 0 && display->originalHeight > 0;
    const bool isOriginal = display && display->isOriginalResolution();
    std::optional<Resolution> bestFit;
    if (local) {
        // A virtual display can take the local size as it is; any other display gets it only if it
        // is in the peer's list, and otherwise bestFit stays empty.
        if (isVirtual)
            bestFit = local;
        else
            for (const auto& resolution : info.resolutions)
                if (resolution == *local) bestFit = resolution;
    }
    // True when there is nothing to offer: the local size is unknown, it has no match, or the
    // display already has it. With a local and listed 1920 x 1080 and a current 1280 x 720 it is
    // false, and the entry appears.
    const bool fitLocal = !local || !bestFit || (rect && bestFit->width == rect->width && bestFit->height == rect->height);

    QString groupValue;
    const auto remembered = ffi->context()->stateGlobal().getLastResolutionGroupValue(peerId, info.currentDisplay);
    // Of the remembered choice only "custom" counts. A remembered size is ignored in favour of the
    // actual one, so the selected radio follows the display even when it was changed elsewhere.
    if (remembered == u"custom"_qs)
        groupValue = u"custom"_qs;
    else
        groupValue = u"%1x%2"_qs.arg(rect ? rect->width : 0).arg(rect ? rect->height : 0);

    QList<ToolbarMenuItem> children;
    if (originalSet && !isOriginal) {
        const Resolution original{display->originalWidth, display->originalHeight};
        // The original size is offered only if the peer still lists it.
        if (info.resolutions.contains(original))
            children << ToolbarMenuItem::action(
                tr(ffi, u"resolution_original_tip"_qs) + u' ' + u"%1x%2"_qs.arg(original.width).arg(original.height),
                [session, original, hooks] { return changeResolution(session, original.width, original.height, hooks); });
    }
    // fitLocal being false implies that both `local` and `bestFit` hold a value, which the lambda
    // relies on when it dereferences bestFit.
    if (!fitLocal) {
        children << ToolbarMenuItem::action(
            tr(ffi, u"resolution_fit_local_tip"_qs) + u' ' +
                u"%1x%2"_qs.arg(local ? local->width : 0).arg(local ? local->height : 0),
            [session, bestFit, hooks] { return changeResolution(session, bestFit->width, bestFit->height, hooks); });
    }
    if (isVirtual)
        children << ToolbarMenuItem::control(
            [session, peerId, groupValue, rect, menu, hooks] {
                return customResolutionRow(session, peerId, groupValue, rect, menu, hooks);
            });
    if ((originalSet && !isOriginal) || !fitLocal || isVirtual) children << ToolbarMenuItem::divider();
    for (const auto& resolution : info.resolutions) {
        const QString value = u"%1x%2"_qs.arg(resolution.width).arg(resolution.height);
        // The two empty strings stand for the custom fields, which are read only when the value is
        // "custom".
        TRadioMenu entry{value, value, groupValue, [session, peerId, hooks](std::optional<QString> chosen) {
                             return onResolutionChosen(session, peerId, chosen, QString(), QString(), hooks);
                         }};
        children << ToolbarMenuItem::from(entry);
    }
    return ToolbarMenuItem::submenu(tr(ffi, u"Resolution"_qs), children);
}

QList<ToolbarMenuItem> virtualDisplayItems(FFI* ffi, const QString& peerId) {
    auto entries = getVirtualDisplayMenuChildren(ffi, peerId);
    // No entries means an empty list, without the divider and the item that unplugs all displays.
    if (!entries) return {};
    QList<ToolbarMenuItem> items;
    for (const auto& entry : entries->displays)
        items << ToolbarMenuItem::from(entry);
    // Peers that report a count get minus, the count and plus; minus leaves the menu open when
    // pressed.
    if (entries->count) {
        auto remove = ToolbarMenuItem::action(u"\u2212"_qs, entries->remove);
        remove.closeOnActivate = false;
        items << remove;
        // Shows the number only: the item has no action.
        items << ToolbarMenuItem::action(QString::number(*entries->count), {});
        items << ToolbarMenuItem::action(u"+"_qs, entries->add);
    }
    items << ToolbarMenuItem::divider() << ToolbarMenuItem::from(entries->plugOutAll);
    return items;
}

QList<ToolbarMenuItem> privacySection(FFI* ffi, const QString& peerId) {
    auto& state = PrivacyModeState::find(ffi->context()->registry(), peerId);
    auto& model = ffi->ffiModel();
    // A privacy mode that is already on keeps its entry even if the peer no longer reports the
    // feature or keyboard permission is missing. When it is off, both are required.
    if (state.value().isEmpty() && !(model.peerInfo().featurePrivacyMode && model.keyboard())) return {};
    const auto toggles = toolbarPrivacyMode(state, ffi, ToolbarDialogs::of(ffi, peerId));
    if (toggles.isEmpty()) return {};
    // A single toggle goes straight into the menu; two or more are gathered in a submenu behind a
    // divider.
    if (toggles.size() == 1) return {ToolbarMenuItem::from(toggles.first())};
    QList<ToolbarMenuItem> children;
    for (const auto& toggle : toggles)
        children << ToolbarMenuItem::from(toggle);
    return {ToolbarMenuItem::divider(), ToolbarMenuItem::submenu(tr(ffi, u"Privacy mode"_qs), children)};
}

} // namespace

// Collects the items from top to bottom, awaiting the core between sections. The raw session
// pointer is used only before the first await; afterwards the guarded one is tested after each
// await, and a closed session yields an empty list instead of a partial menu.
QCoro::Task<QList<ToolbarMenuItem>> displayMenuItems(FFI* ffi, QString peerId, ToolbarDropDown* dropDown,
                                                     DisplayMenuHooks hooks) {
    QPointer<FFI> session = ffi;
    QPointer<ToolbarDropDown> menu = dropDown;
    auto* prompts = ToolbarDialogs::of(ffi, peerId);
    const bool isDefault = isDefaultSession(*ffi);
    QList<ToolbarMenuItem> items;
    auto setFullscreen = hooks.setFullscreen;
    const ScreenAdjustor::Hooks adjustHooks{[setFullscreen] {
                                                if (setFullscreen) setFullscreen(false);
                                            },
                                            hooks.remoteCount};

    // "Adjust Window", while the window can be fitted to the shown display. One adjustor per menu.
    if (menu) {
        // A rebuild of the same drop-down finds the adjustor of the previous build among its
        // children. As a child it is destroyed with the menu, hence the guards in the action
        // below.
        auto* adjustor = menu->findChild<ScreenAdjustor*>();
        if (!adjustor) adjustor = new ScreenAdjustor(ffi, adjustHooks, menu);
        QPointer<ScreenAdjustor> adjustorGuard = adjustor;
        QPointer<QWidget> view = ffi->context()->globalKey();
        const bool canAdjust = co_await adjustor->isWindowCanBeAdjusted(view);
        if (!session) co_return {};
        if (canAdjust && adjustorGuard)
            items << ToolbarMenuItem::action(tr(session, u"Adjust Window"_qs), [adjustorGuard, view] {
                return adjustorGuard ? adjustorGuard->doAdjustWindow(view) : noAdjustment();
            }) << ToolbarMenuItem::divider();
    }

    // View style, then the custom scale row while the style is "custom".
    const auto styles = co_await toolbarViewStyle(session);
    if (!session) co_return {};
    // The selected style is taken from the first entry's groupValue, and is empty when no styles
    // are offered. The decisions below about the scale row and about keeping the menu open depend
    // on it.
    const QString current = styles.isEmpty() ? QString() : styles.first().groupValue;
    for (auto entry : styles) {
        if (entry.value == u"custom"_qs) entry.label = tr(session, u"Scale custom"_qs);
        // Choosing "custom" from another style keeps the menu: it is built again with the scale row.
        const bool keepOpen = entry.value == u"custom"_qs && current != u"custom"_qs;
        items << ToolbarMenuItem::from(entry, !keepOpen);
    }
    if (current != u"custom"_qs) items << ToolbarMenuItem::divider();
    if (current == u"custom"_qs) {
        // The row is built by this callback and not here, so the item list itself holds no widget.
        items << ToolbarMenuItem::control([session] { return customScaleRow(session); });
        items << ToolbarMenuItem::divider();
    }

    // Adds nothing for view styles that have no scroll section.
    items << co_await scrollStyleSection(session, menu);
    if (!session) co_return {};

    QList<ToolbarMenuItem> qualities;
    for (const auto& entry : co_await toolbarImageQuality(session, peerId, prompts))
        qualities << ToolbarMenuItem::from(entry);
    // The loop above touches only the list it awaited, so testing the session once after it is
    // enough before the next use.
    if (!session) co_return {};
    items << ToolbarMenuItem::submenu(tr(session, u"Image Quality"_qs), qualities);

    QList<ToolbarMenuItem> codecs;
    for (const auto& entry : co_await toolbarCodec(session))
        codecs << ToolbarMenuItem::from(entry);
    if (!session) co_return {};
    // The codec submenu is left out when there is nothing to choose, unlike Image Quality above,
    // which is added even if empty.
    if (!codecs.isEmpty()) items << ToolbarMenuItem::submenu(tr(session, u"Codec"_qs), codecs);

    // Resolution, virtual displays and cursor toggles belong to default sessions only, as does the
    // privacy section at the end.
    if (isDefault) {
        if (auto resolutions = resolutionSubmenu(session, peerId, menu ? menu->anchor() : nullptr, menu, adjustHooks))
            items << *resolutions;
        if (showVirtualDisplayMenu(session))
            items << ToolbarMenuItem::submenu(tr(session, u"Virtual display"_qs), virtualDisplayItems(session, peerId));
        const auto cursor = co_await toolbarCursor(session, peerId);
        if (!session) co_return {};
        if (!cursor.isEmpty()) {
            items << ToolbarMenuItem::divider();
            for (const auto& toggle : cursor)
                items << ToolbarMenuItem::from(toggle);
        }
    }
    items << ToolbarMenuItem::divider();
    for (const auto& toggle : co_await toolbarDisplayToggle(session, peerId))
        items << ToolbarMenuItem::from(toggle);
    if (!session) co_return {};
    // Comes after the session test because privacySection uses the session directly, without a
    // guard of its own.
    if (isDefault) items << privacySection(session, peerId);
    co_return items;
}

ToolbarDropDown* showDisplayMenu(QWidget* anchor, FFI* ffi, const QString& peerId, DisplayMenuHooks hooks) {
    QPointer<FFI> session = ffi;
    // The drop-down receives a builder instead of finished items, so each build reads the current
    // state again. The builder may run after the session has closed, in which case it returns the
    // task for an empty menu.
    return ToolbarDropDown::open(anchor, ffi, [session, peerId, hooks](ToolbarDropDown* dropDown) {
        return session ? displayMenuItems(session, peerId, dropDown, hooks) : noToolbarMenuItems();
    });
}
