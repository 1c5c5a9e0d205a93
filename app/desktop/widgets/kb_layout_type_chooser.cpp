/*
 * Asks for the local keyboard type when the peer's platform calls for it and neither known type is
 * stored. A press on a picture or radio button runs choose, which awaits the setter; in the dialog
 * that is storeLayoutType, which writes to the core, reads the value back and publishes it in the
 * window's observable. The pictures and radio buttons observe that value, so what they show
 * follows the stored type and not the press itself. The coroutines guard against the window or the
 * widget going away while they wait.
 */
#include "desktop/widgets/kb_layout_type_chooser.h"

#include "common/my_theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "detach.h"
#include "generated_bridge.h"
#include "window_context.h"
#include "window_ui.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {

// These strings are at once the stored values, the radio button labels and the keys of
// kbLayoutPicture, so changing one also changes which stored settings are recognised.
constexpr auto kIso = "ISO";
constexpr auto kNotIso = "Not ISO";

struct ChooserStyle {
    static constexpr QSize kBox{360, 200};
    static constexpr int kChooserWidth = 176;
    static constexpr int kDividerWidth = 8;
    static constexpr int kRadius = 6;
    static constexpr QMargins kMargin{10, 6, 10, 6};
    static constexpr int kPadding = 4;
    static constexpr int kBorder = 4;
    static constexpr int kPictureWidth = 140;
};

// The layout picture in its frame; the frame's border is the accent colour while its type is chosen.
class LayoutPicture : public QAbstractButton {
public:
    LayoutPicture(const QString& type, QWidget* parent = nullptr)
        : QAbstractButton(parent), _renderer(u":/"_qs + kbLayoutPicture(type)) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(type);
    }
    void setSelected(bool selected) {
        _selected = selected;
        update();
    }
    QSize sizeHint() const override {
        // The height bound of 1000 is loose, so for ordinary pictures the width of 140 decides. A
        // 280 x 200 picture becomes 140 x 100; the inset of 2 * (4 + 4) = 16 and the margins of 20
        // across and 12 down make the hint 176 x 128, exactly kChooserWidth wide.
        const QSize picture = _renderer.defaultSize().scaled(ChooserStyle::kPictureWidth, 1000, Qt::KeepAspectRatio);
        const int inset = 2 * (ChooserStyle::kBorder + ChooserStyle::kPadding);
        return {picture.width() + inset + ChooserStyle::kMargin.left() + ChooserStyle::kMargin.right(),
                picture.height() + inset + ChooserStyle::kMargin.top() + ChooserStyle::kMargin.bottom()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect()).marginsRemoved(ChooserStyle::kMargin.toMarginsF());
        const double half = ChooserStyle::kBorder / 2.0;
        QPainterPath path;
        // Half the border width inwards, so that the whole stroke lies within the frame.
        path.addRoundedRect(frame.adjusted(half, half, -half, -half), ChooserStyle::kRadius, ChooserStyle::kRadius);
        // The unselected frame keeps a transparent pen of the same width, and the picture's area
        // is inset by the border in both states, so selecting a type does not move the picture.
        painter.setPen(QPen(_selected ? MyTheme::theme(MyTheme::brightnessOf(this)).primary : QColor(Qt::transparent),
                            ChooserStyle::kBorder));
        painter.drawPath(path);
        const double inset = ChooserStyle::kBorder + ChooserStyle::kPadding;
        const QRectF area = frame.adjusted(inset, inset, -inset, -inset);
        QSizeF picture = QSizeF(_renderer.defaultSize()).scaled(area.size(), Qt::KeepAspectRatio);
        // Centred in the area, since keeping the aspect ratio can leave space on one pair of
        // sides.
        _renderer.render(&painter, QRectF(area.center() - QPointF(picture.width(), picture.height()) / 2, picture));
    }

private:
    QSvgRenderer _renderer;
    bool _selected = false;
};

// The arguments are taken by value because they must live in the coroutine's frame across the
// wait. The answer is true only when the value read back equals the requested one; the observable
// gets the value read back in either case.
QCoro::Task<bool> storeLayoutType(QPointer<WindowContext> context, QString type) {
    if (!context) co_return false;
    co_await context->core().setLocalKbLayoutType(type);
    // The window may have closed during the wait, so the pointer is tested again before the core
    // is used.
    if (!context) co_return false;
    const QString stored = context->core().getLocalKbLayoutType();
    kbLayoutType(context).set(stored);
    co_return stored == type;
}

} // namespace

// Looks the tag up first and registers a new observable on a miss, so callers that share a
// registry share one value and see each other's changes.
Observable<QString>& kbLayoutType(WindowContext* context) {
    auto& registry = context->registry();
    const QString tag = u"kb_layout_type"_qs;
    if (auto found = registry.findOrNull<Observable<QString>>(tag)) return *found;
    return registry.put(std::make_unique<Observable<QString>>(), tag, true);
}

QString getLocalPlatformForKBLayoutType(const QString& peerPlatform) {
    return peerPlatform == u"Mac OS"_qs ? u"Windows"_qs : QString();
}

QString kbLayoutPicture(const QString& type) {
    if (type == QLatin1String(kIso)) return u"assets/kb_layout_iso.svg"_qs;
    if (type == QLatin1String(kNotIso)) return u"assets/kb_layout_not_iso.svg"_qs;
    return {};
}

void showKBLayoutTypeChooserIfNeeded(WindowContext* context, const QString& peerPlatform,
                                     OverlayDialogManager* dialogManager) {
    const QString local = getLocalPlatformForKBLayoutType(peerPlatform);
    if (local.isEmpty()) return;
    const QString stored = context->core().getLocalKbLayoutType();
    // Published before the early return, so the window's copy matches the core even when no dialog
    // is needed, and the chooser starts from the stored type when one is.
    kbLayoutType(context).set(stored);
    // Tests for the two known values and not for an empty string, so an unknown stored value also
    // leads to the question.
    if (stored == QLatin1String(kIso) || stored == QLatin1String(kNotIso)) return;
    showKBLayoutTypeChooser(context, local, dialogManager);
}

void showKBLayoutTypeChooser(WindowContext* context, const QString& localPlatform,
                             OverlayDialogManager* dialogManager) {
    if (!dialogManager) return;
    QPointer<WindowContext> window = context;
    WindowUi* ui = dialogManager->ui();
    auto builder = [window, ui, localPlatform](DialogClose close, QWidget*) -> QWidget* {
        const auto done = [close] { close({}); };
        CustomAlertDialog::Params params;
        params.title = dialogTitle(ui, ui->tr(u"Select local keyboard type"_qs) + u" ("_qs + localPlatform + u")"_qs);
        // This lambda is not a coroutine itself: it hands copies to storeLayoutType, whose frame
        // then does not depend on the lambda's captures staying alive.
        params.content = new KBLayoutTypeChooser(kbLayoutType(window), [window](QString type) {
            return storeLayoutType(window, type);
        });
        params.actions = {dialogButton(ui, u"Close"_qs, done)};
        params.maxWidth = 500;
        params.onCancel = done;
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"kbLayoutTypeChooser"_qs);
        return dialog;
    };
    dialogManager->showDetached(builder);
}

KBLayoutTypeChooser::KBLayoutTypeChooser(Observable<QString>& current, SetValue setValue, QWidget* parent)
    : QWidget(parent), _current(current), _setValue(std::move(setValue)) {
    setFixedSize(ChooserStyle::kBox);
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    QPointer<KBLayoutTypeChooser> self = this;
    bool first = true;
    for (const char* name : {kIso, kNotIso}) {
        const QString type = QString::fromLatin1(name);
        // True for the first column only, so the gap goes between the columns and not before them.
        if (!std::exchange(first, false)) row->addSpacing(ChooserStyle::kDividerWidth);
        auto column = new QWidget;
        column->setFixedWidth(ChooserStyle::kChooserWidth);
        auto layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setAlignment(Qt::AlignCenter);
        auto picture = new LayoutPicture(type);
        auto radio = new QRadioButton(type);
        radio->setObjectName(u"kbLayout "_qs + type);
        // The observer below sets both radio buttons from the current value, so Qt's own grouping
        // must not interfere with unchecking one.
        radio->setAutoExclusive(false);
        layout->addWidget(picture, 0, Qt::AlignHCenter);
        layout->addWidget(radio, 0, Qt::AlignHCenter);
        const auto press = [self, type] {
            if (self) detach(self->choose(type), u"Failed to store the keyboard layout type: "_qs);
        };
        connect(picture, &QAbstractButton::clicked, this, press);
        connect(radio, &QRadioButton::clicked, this, press);
        // Any value other than the two types leaves both pictures and both radio buttons
        // unselected.
        observe(_current, radio, [picture, radio, type](const QString& value) {
            picture->setSelected(value == type);
            radio->setChecked(value == type);
        });
        row->addWidget(column);
    }
    row->addStretch(1);
}

QCoro::Task<> KBLayoutTypeChooser::choose(QString type) {
    if (type.isEmpty()) co_return;
    QPointer<KBLayoutTypeChooser> self = this;
    // A copy in the coroutine's frame: the widget, and its member with it, may be destroyed while
    // the call is still waiting.
    auto setValue = _setValue;
    const bool stored = co_await setValue(type);
    // _current is reached through this, so both branches need the widget to be alive still.
    if (self && stored) _current.set(type);
    else if (self) emit _current.changed(); // the pictures and radios go back to the stored type
}
