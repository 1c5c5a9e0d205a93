/*
 * Builds the cards through which the user edits the defaults of new sessions, and writes each
 * choice back to the core as text. Every build reads the stored options afresh, so a row that
 * depends on another choice, such as the edge thickness under "scrolledge" or the sliders under
 * "custom", comes and goes when a store is followed by a rebuild. Radio rows and the edge slider
 * rebuild the page after storing; the custom quality and trackpad editors store without doing so.
 * The stores run detached, so the callbacks hold guarded pointers to the page or the window,
 * either of which may go first.
 */
#include "desktop/pages/display_settings.h"

#include "common/option_helpers.h"
#include "common/option_wrappers.h"
#include "common/simple_wrapper.h"
#include "common/widgets/custom_image_quality.h"
#include "common/widgets/trackpad_speed_widget.h"
#include "detach.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

// This key is a local option rather than a user default, so reading, writing and the read-only
// test each branch on it. The key below differs in its "off" text alone.
const QString kTerminalClipboardKey = u"allow-terminal-clipboard-write"_qs;
const QString kFileCopyPasteKey = u"enable-file-copy-paste"_qs;
// Limits of the edge thickness slider in pixels; the default stands in for a stored text that is
// not a number.
constexpr int kEdgeMin = 20;
constexpr int kEdgeMax = 150;
constexpr int kDefaultEdge = 100;
constexpr int kDefaultTrackpadSpeed = 100;

std::optional<double> number(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// "55.0": the decimal text of a number the way the options keep it.
QString decimalText(double value) {
    // Six decimals are written and then trimmed, but one zero after the point stays: 55 goes from
    // "55.000000" to "55.0", and 12.5 from "12.500000" to "12.5".
    QString text = QString::number(value, 'f', 6);
    while (text.endsWith(u'0') && !text.endsWith(u".0"_qs))
        text.chop(1);
    return text;
}

} // namespace

// Adding an entry here is enough to get a check box, since otherDefaultsCard() walks this list. A
// ticked box stores "Y" under the key, so ticking "Mute" turns disable_audio on.
QList<OtherDefaultSetting> otherDefaultSettings() {
    return {
        {u"View Mode"_qs, u"view_only"_qs},
        {u"show_monitors_tip"_qs, u"show_monitors_toolbar"_qs},
        {u"Collapse toolbar"_qs, u"collapse_toolbar"_qs},
        {u"Show remote cursor"_qs, u"show_remote_cursor"_qs},
        {u"Follow remote cursor"_qs, u"follow_remote_cursor"_qs},
        {u"Follow remote window focus"_qs, u"follow_remote_window"_qs},
        {u"Zoom cursor"_qs, u"zoom-cursor"_qs},
        {u"Show quality monitor"_qs, u"show_quality_monitor"_qs},
        {u"Mute"_qs, u"disable_audio"_qs},
        {u"Enable file copy and paste"_qs, kFileCopyPasteKey},
        {u"Disable clipboard"_qs, u"disable_clipboard"_qs},
        {u"Lock after session end"_qs, u"lock_after_session_end"_qs},
        {u"Privacy mode"_qs, u"privacy_mode"_qs},
        {u"True color (4:4:4)"_qs, u"i444"_qs},
        {u"Reverse mouse wheel"_qs, u"reverse_mouse_wheel"_qs},
        {u"swap-left-right-mouse"_qs, u"swap-left-right-mouse"_qs},
        {u"Show displays as individual windows"_qs, u"displays_as_individual_windows"_qs},
        {u"Use all my displays for the remote session"_qs, u"use_all_my_displays_for_the_remote_session"_qs},
        {u"Keep terminal sessions on disconnect"_qs, u"terminal-persistent"_qs},
        {u"Allow terminal apps to copy to clipboard"_qs, kTerminalClipboardKey},
    };
}

// Must pick the same store as setOtherDefaultSettingOption(), or a switch would not show what it
// has just saved.
QString getOtherDefaultSettingOption(WindowContext* context, const QString& key) {
    auto& core = context->core();
    return key == kTerminalClipboardKey ? core.mainGetLocalOption(key) : core.mainGetUserDefaultOption(key);
}

// The local option takes nothing but "Y" or "N": the empty "off" text that
// otherDefaultSettingValue() may give is written as "N". User defaults are stored as they come.
// Key and value are taken by value because the coroutine may still need them after the caller has
// returned.
QCoro::Task<> setOtherDefaultSettingOption(WindowContext* context, QString key, QString value) {
    if (key == kTerminalClipboardKey)
        co_await context->core().mainSetLocalOption(key, value == u"Y"_qs ? u"Y"_qs : u"N"_qs);
    else
        co_await context->core().mainSetUserDefaultOption(key, value);
}

// A fixed option is locked for every key; the terminal clipboard switch is also locked when
// settings as a whole are disabled.
bool isOtherDefaultSettingReadOnly(WindowContext* context, const QString& key) {
    if (isOptionFixed(context, key)) return true;
    return key == kTerminalClipboardKey && context->core().isDisableSettings();
}

// For file copy and paste, switching off is always the explicit "N". The other keys take the
// edition's text, so outside a custom client their "off" is an empty string.
QString otherDefaultSettingValue(const QString& key, bool on, bool customClient) {
    if (on) return u"Y"_qs;
    return key == kFileCopyPasteKey ? u"N"_qs : defaultOptionNo(customClient);
}

DisplaySettings::DisplaySettings(WindowContext* context, QWidget* parent)
    : SettingPage(context, u"DisplaySettings"_qs, {}, parent) {}

// The braces evaluate the card functions from left to right, which is also the order on the page.
// privacyModeCard() returns null when there is no choice to offer, hence the test before adding.
void DisplaySettings::build(QVBoxLayout* column, const SettingFacts& facts) {
    for (auto* card : {viewStyleCard(), scrollStyleCard(), imageQualityCard(), codecCard(), trackpadSpeedCard(),
                       privacyModeCard(), otherDefaultsCard(facts)})
        if (card) column->addWidget(card);
}

// The reader may be called long after this function has returned, so it keeps its own copy of the
// key and a guarded window pointer. Once the window is gone it answers with an empty string.
std::function<QString()> DisplaySettings::userDefaultReader(const QString& key) const {
    return [window = QPointer<WindowContext>(context()), key] {
        return window ? window->core().mainGetUserDefaultOption(key) : QString();
    };
}

// Starts the store and returns at once. The page, key and text are handed over as coroutine
// parameters instead of captures, because the lambda object is destroyed at the end of this
// statement while parameters live on in the coroutine's frame.
void DisplaySettings::storeDefault(const QString& key, const QString& value, bool rebuildAfter) {
    detach(
        [](QPointer<DisplaySettings> page, QString option, QString text, bool again) -> QCoro::Task<> {
            // The rebuild has to wait for the store, since build() reads the option back and would
            // otherwise show the old choice. The page may be destroyed during the wait, so it is
            // tested again afterwards.
            co_await page->context()->core().mainSetUserDefaultOption(option, text);
            if (page && again) page->rebuild();
        }(this, key, value, rebuildAfter),
        u"main_set_user_default_option: "_qs);
}

// The stored text is the group value and each row carries its own text, so the row whose text
// equals the stored one is the current choice. The result is always a SettingCard, which the
// callers that add further rows rely on when they cast it.
QWidget* DisplaySettings::radioCard(const QString& title, const QString& key,
                                    const QList<std::pair<QString, QString>>& rows) {
    auto* ui = context()->ui();
    auto card = new SettingCard(ui, title);
    card->setObjectName(u"card:"_qs + key);
    const QString group = context()->core().mainGetUserDefaultOption(key);
    std::function<void(const QString&)> choose;
    // For a fixed option the callback stays empty, so the rows show the value but have nothing to
    // store through.
    if (!isOptionFixed(context(), key)) {
        QPointer<DisplaySettings> self = this;
        choose = [self, key](const QString& value) {
            if (self) self->storeDefault(key, value);
        };
    }
    for (const auto& [label, value] : rows) {
        auto radio = new SettingRadio(ui, value, group, label, choose);
        radio->setReader(userDefaultReader(key));
        card->addRow(radio);
    }
    return card;
}

QWidget* DisplaySettings::viewStyleCard() {
    return radioCard(u"Default View Style"_qs, u"view_style"_qs,
                     {{u"Scale original"_qs, u"original"_qs}, {u"Scale adaptive"_qs, u"adaptive"_qs}});
}

QWidget* DisplaySettings::scrollStyleCard() {
    auto card = static_cast<SettingCard*>(radioCard(
        u"Default Scroll Style"_qs, u"scroll_style"_qs,
        {{u"ScrollAuto"_qs, u"scrollauto"_qs}, {u"Scrollbar"_qs, u"scrollbar"_qs}, {u"ScrollEdge"_qs, u"scrolledge"_qs}}));
    auto& core = context()->core();
    // The thickness row belongs to "scrolledge" alone. Choosing that radio stores and rebuilds,
    // and the new build then gets past this line.
    if (core.mainGetUserDefaultOption(u"scroll_style"_qs) != u"scrolledge"_qs) return card;
    const QString key = u"edge-scroll-edge-thickness"_qs;
    // Stored text may hold decimals, so it is rounded to whole pixels: "87.6" becomes 88, and text
    // that is no number becomes 100.
    const int thickness = int(std::lround(number(core.mainGetUserDefaultOption(key)).value_or(kDefaultEdge)));
    auto row = new QWidget;
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    indentUnderCheckBox(row);
    auto slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(u"edgeThickness"_qs);
    // The range comes before the value, because a slider cuts a value to its current range, which
    // by default ends at 99: a thickness of 100 would be lost. Both are set before the signals are
    // connected, so building the row stores nothing.
    slider->setRange(kEdgeMin, kEdgeMax);
    slider->setValue(std::clamp(thickness, kEdgeMin, kEdgeMax));
    slider->setEnabled(!isOptionFixed(context(), key));
    auto value = new QLabel(QString::number(thickness) + u"px"_qs);
    value->setObjectName(u"edgeThicknessValue"_qs);
    QPointer<OptionWatch> watch = watchOption(slider, userDefaultReader(key));
    layout->addWidget(slider, 1);
    layout->addWidget(value);
    QPointer<DisplaySettings> self = this;
    // Stored when the user lets go: a rebuild while dragging would take the slider away.
    connect(slider, &QSlider::valueChanged, value,
            [value](int moved) { value->setText(QString::number(moved) + u"px"_qs); });
    // The watch is given the very text that is about to be stored, before the store starts.
    const auto store = [self, slider, key, watch] {
        if (!self) return;
        const QString text = QString::number(slider->value());
        if (watch) watch->expect(text);
        self->storeDefault(key, text);
    };
    connect(slider, &QSlider::sliderReleased, this, store);
    // Keyboard, wheel-like steps and clicks on the groove do not end in a release, so they are
    // stored from here; drag moves are left to sliderReleased. The signal arrives before the
    // slider has taken its new value, so the store waits for the next pass of the event loop.
    // Without that delay the previous value would be saved.
    connect(slider, &QSlider::actionTriggered, this, [self, store](int action) {
        if (action == QAbstractSlider::SliderMove || !self) return;
        QTimer::singleShot(0, self, store);
    });
    card->addRow(row);
    return card;
}

QWidget* DisplaySettings::imageQualityCard() {
    auto card = static_cast<SettingCard*>(radioCard(u"Default Image Quality"_qs, u"image_quality"_qs,
                                                    {{u"Good image quality"_qs, u"best"_qs},
                                                     {u"Balanced"_qs, u"balanced"_qs},
                                                     {u"Optimize reaction time"_qs, u"low"_qs},
                                                     {u"Custom"_qs, u"custom"_qs}}));
    auto& core = context()->core();
    // The two sliders exist only while "custom" is chosen; the other qualities need no numbers.
    if (core.mainGetUserDefaultOption(u"image_quality"_qs) != u"custom"_qs) return card;
    CustomImageQualityEditor editor;
    editor.quality = number(core.mainGetUserDefaultOption(u"custom_image_quality"_qs)).value_or(kDefaultCustomQuality);
    editor.fps = number(core.mainGetUserDefaultOption(u"custom-fps"_qs)).value_or(kDefaultCustomFps);
    auto row = new QWidget;
    QPointer<WindowContext> window = context();
    // A fixed option has no setter (its slider is disabled) but still follows changes.
    const auto setter = [window, row, this](const QString& key) -> std::function<void(double)> {
        // The watch is made before the fixed test, so that a locked slider has one too. It hangs
        // on the row and goes away with it.
        QPointer<OptionWatch> watch = watchOption(row, userDefaultReader(key));
        if (isOptionFixed(context(), key)) return {};
        return [window, key, watch](double value) {
            if (!window) return;
            if (watch) watch->expect(decimalText(value));
            // Stored directly rather than through storeDefault(), whose rebuild would replace the
            // sliders while the user is working with them. A quality of 55 is saved as "55.0".
            detach(window->core().mainSetUserDefaultOption(key, decimalText(value)), u"main_set_user_default_option: "_qs);
        };
    };
    editor.setQuality = setter(u"custom_image_quality"_qs);
    editor.setFps = setter(u"custom-fps"_qs);
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    indentUnderCheckBox(row);
    layout->addWidget(customImageQualityWidget(context()->ui(), std::move(editor)), 1);
    card->addRow(row);
    return card;
}

// Four codecs are always offered, and H264 and H265 are added when the core reports hardware
// decoding for them. With {"h264": true, "h265": false} the card has five rows.
QWidget* DisplaySettings::codecCard() {
    QList<std::pair<QString, QString>> rows{
        {u"Auto"_qs, u"auto"_qs}, {u"VP8"_qs, u"vp8"_qs}, {u"VP9"_qs, u"vp9"_qs}, {u"AV1"_qs, u"av1"_qs}};
    try {
        const auto decodings = nlohmann::json::parse(context()->core().mainSupportedHwdecodings().toStdString());
        // A missing name or a value that is not a boolean counts as unsupported instead of
        // throwing, so one odd entry does not hide the other codec.
        const auto has = [&decodings](const char* name) {
            return decodings.contains(name) && decodings[name].is_boolean() && decodings[name].get<bool>();
        };
        if (has("h264")) rows.append({u"H264"_qs, u"h264"_qs});
        if (has("h265")) rows.append({u"H265"_qs, u"h265"_qs});
    } catch (const std::exception&) {
        // A malformed answer costs just the optional rows; the card is still built from the four
        // fixed ones.
        qvLog(u"failed to parse supported hwdecodings, err="_qs + currentExceptionLogText());
    }
    return radioCard(u"Default Codec"_qs, u"codec-preference"_qs, rows);
}

QWidget* DisplaySettings::trackpadSpeedCard() {
    auto* ui = context()->ui();
    auto card = new SettingCard(ui, u"Default trackpad speed"_qs);
    const QString key = u"trackpad-speed"_qs;
    bool ok = false;
    const int stored = context()->core().mainGetUserDefaultOption(key).trimmed().toInt(&ok);
    // Empty or non-numeric text gives the default of 100. The number sits in a shared object, so
    // it outlives this function for as long as the editor holds it.
    auto value = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{ok ? stored : kDefaultTrackpadSpeed});
    auto row = new QWidget;
    QPointer<OptionWatch> watch = watchOption(row, userDefaultReader(key));
    QPointer<WindowContext> window = context();
    // Both ways of editing end here, so the clamp to the widget's limits covers typed numbers as
    // well. No rebuild follows, which leaves the editor in place.
    const auto store = [window, key, watch](int speed) {
        if (!window) return;
        const QString text =
            QString::number(std::clamp(speed, TrackpadSpeedWidget::kMinSpeed, TrackpadSpeedWidget::kMaxSpeed));
        if (watch) watch->expect(text);
        detach(window->core().mainSetUserDefaultOption(key, text), u"trackpad-speed: "_qs);
    };
    TrackpadSpeedWidget::Callbacks callbacks;
    callbacks.onDebouncer = store;
    // Typed text that is not a whole number is dropped without a message and the stored speed
    // stays as it was.
    callbacks.onSubmitted = [store](const QString& text) {
        bool valid = false;
        const int speed = text.trimmed().toInt(&valid);
        if (valid) store(speed);
    };
    auto editor = new TrackpadSpeedWidget(value, callbacks);
    editor->setObjectName(u"trackpadSpeed"_qs);
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(SettingsStyle::kRowIndent, 0, 0, 0);
    layout->addWidget(editor, 1);
    card->addRow(row);
    return card;
}

// Returns null, and so no card, when the core's list cannot be parsed or offers fewer than two
// implementations. Unlike the radio cards above, this one works on a general option instead of a
// user default, so it cannot use radioCard() or storeDefault().
QWidget* DisplaySettings::privacyModeCard() {
    QList<std::pair<QString, QString>> impls;
    try {
        const auto list = nlohmann::json::parse(context()->core().mainSupportedPrivacyModeImpls().toStdString());
        // The list is made of pairs, the key first and the label second. An entry of another shape
        // is skipped, and it does not count towards the two that are needed.
        for (const auto& pair : list)
            if (pair.is_array() && pair.size() >= 2 && pair[0].is_string() && pair[1].is_string())
                impls.append({QString::fromStdString(pair[0].get<std::string>()),
                              QString::fromStdString(pair[1].get<std::string>())});
    } catch (const std::exception&) {
        qvLog(u"failed to parse supported privacy mode impls, err="_qs + currentExceptionLogText());
        return nullptr;
    }
    if (impls.size() < 2) return nullptr;
    auto* ui = context()->ui();
    auto& core = context()->core();
    const QString key = u"privacy-mode-impl-key"_qs;
    QString current = core.mainGetOptionSync(key);
    // An empty option means nothing was chosen yet; the core's default is then shown as selected.
    // The reader below applies the same rule, so that the two agree.
    if (current.isEmpty()) current = core.mainDefaultPrivacyModeImpl();
    auto card = new SettingCard(ui, u"Privacy mode"_qs);
    card->setObjectName(u"card:privacy-mode-impl-key"_qs);
    QPointer<DisplaySettings> self = this;
    const auto choose = [self, key](const QString& value) {
        if (!self) return;
        // The same pattern as in storeDefault(): state travels in parameters, and the page is
        // rebuilt after the store if it still exists.
        detach(
            [](QPointer<DisplaySettings> page, QString option, QString chosen) -> QCoro::Task<> {
                co_await page->context()->core().mainSetOption(option, chosen);
                if (page) page->rebuild();
            }(self, key, value),
            u"privacy-mode-impl-key: "_qs);
    };
    QPointer<WindowContext> window = context();
    const auto read = [window, key] {
        if (!window) return QString();
        const QString chosen = window->core().mainGetOptionSync(key);
        return chosen.isEmpty() ? window->core().mainDefaultPrivacyModeImpl() : chosen;
    };
    for (const auto& [implKey, label] : impls) {
        auto radio = new SettingRadio(ui, implKey, current, label, choose);
        radio->setReader(read);
        card->addRow(radio);
    }
    return card;
}

QWidget* DisplaySettings::otherDefaultsCard(const SettingFacts& facts) {
    auto* ui = context()->ui();
    auto card = new SettingCard(ui, u"Other Default Options"_qs);
    QPointer<DisplaySettings> self = this;
    QPointer<WindowContext> window = context();
    // Copied out because the setters run long after the caller's facts may be gone.
    const bool customClient = facts.customClient;
    for (const auto& setting : otherDefaultSettings()) {
        OptionCheckBox::Options options;
        options.enabled = !isOtherDefaultSettingReadOnly(context(), setting.key);
        const QString key = setting.key;
        // Just the exact text "Y" shows as ticked; "N", an empty option and a closed window all
        // read as off.
        options.optGetter = [window, key] { return window && getOtherDefaultSettingOption(window, key) == u"Y"_qs; };
        options.optSetter = [window, customClient](QString option, bool on) -> QCoro::Task<> {
            if (window)
                co_await setOtherDefaultSettingOption(window, option, otherDefaultSettingValue(option, on, customClient));
        };
        card->addRow(new OptionCheckBox(context(), setting.label, key, std::move(options)));
    }
    return card;
}
